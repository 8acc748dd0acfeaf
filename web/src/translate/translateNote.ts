// Translating a whole note as a job: the pair loaded (one at a time), the units sent twelve at a
// time as HTML, every refused or failed answer retried as plain text, and the note rebuilt with
// any unit that still fails kept as written.
import { catalogue as shippedCatalogue, PIN_TABLE, TRANSLATE_ENGINE_FILE, type Catalogue, type PluginFilePin } from '../plugins/catalogue';
import { engineLoader } from '../plugins/engineClient';
import { pluginWorkers } from '../plugins/pluginWorkers';
import { fromHtml, fromPlain, join, segment, type SegmentedNote } from './translationUnits';

export const BATCH = 12;

export interface PairLoader {
  ensureLoaded(pluginId: string, files: Readonly<Record<string, PluginFilePin>>, needsRuntime: boolean, signal?: AbortSignal): Promise<void>;
  run(pluginId: string, input: unknown, progress?: (done: number, total: number) => void): Promise<unknown>;
  isLoaded(pluginId: string): boolean;
  unload(pluginId: string): Promise<void>;
}

export interface TranslateNoteDeps {
  loader: PairLoader;
  catalogue: Catalogue;
  pins: Readonly<Record<string, PluginFilePin>>;
}

export interface TranslatedNote {
  markdown: string;
  untranslated: number;
}

export const pairId = (from: string, to: string) => `translate:${from}>${to}`;

/** The files of a pair by key: the engine, then the direct direction or the two through English. */
export function pairFiles(deps: Pick<TranslateNoteDeps, 'catalogue' | 'pins'>, from: string, to: string): Record<string, PluginFilePin> {
  const directions = from === 'en' || to === 'en' ? [[from, to]] : [[from, 'en'], ['en', to]];
  const files: Record<string, PluginFilePin> = {};
  for (const path of [TRANSLATE_ENGINE_FILE, ...directions.flatMap(([source, target]) => deps.catalogue.directionPaths(source ?? '', target ?? ''))]) {
    const pin = deps.pins[path];
    if (pin) files[path] = pin;
  }
  return files;
}

const usable = (text: string) => /[\p{L}\p{N}]/u.test(text.replace(/⟦\d+⟧/g, '').replace(/<[^>]*>/g, ''));

export function createNoteTranslator(deps: TranslateNoteDeps) {
  let loadedPair: string | null = null;

  async function loadPair(from: string, to: string, signal: AbortSignal): Promise<string> {
    const id = pairId(from, to);
    if (deps.loader.isLoaded(id)) return id;
    // One pair at a time: the old one's memory is given back before the new one is read in.
    if (loadedPair && loadedPair !== id && deps.loader.isLoaded(loadedPair)) await deps.loader.unload(loadedPair);
    loadedPair = null;
    await deps.loader.ensureLoaded(id, pairFiles(deps, from, to), false, signal);
    loadedPair = id;
    return id;
  }

  return {
    /**
     * The note translated. Rejects with the loader's words ("bad-file", "engine-failed",
     * "not-loaded", "worker-died" ...) or an AbortError; a batch's failure alone never ends it.
     */
    async translate(markdown: string, from: string, to: string, signal: AbortSignal, progress: (done: number, total: number) => void): Promise<TranslatedNote> {
      const note: SegmentedNote = segment(markdown);
      if (note.units.length === 0) return { markdown, untranslated: 0 };
      const id = await loadPair(from, to, signal);
      const total = note.units.length;
      progress(0, total);
      const texts: (string | null)[] = new Array<string | null>(total).fill(null);
      const run = async (batch: string[], html: boolean): Promise<(string | undefined)[]> => {
        try {
          const out = await deps.loader.run(id, { from, to, texts: batch, html });
          return Array.isArray(out) ? out.map((text) => (typeof text === 'string' ? text : undefined)) : [];
        } catch (error) {
          if (signal.aborted || !deps.loader.isLoaded(id)) throw error;
          return [];
        }
      };
      for (let start = 0; start < total; start += BATCH) {
        signal.throwIfAborted();
        const indexes = note.units.slice(start, start + BATCH).map((_, i) => start + i);
        const answers = await run(indexes.map((i) => note.units[i]?.html ?? ''), true);
        const retry: number[] = [];
        indexes.forEach((unitIndex, i) => {
          const answer = answers[i];
          const unit = note.units[unitIndex];
          const rebuilt = unit && answer !== undefined && usable(answer) ? fromHtml(unit, answer) : null;
          if (rebuilt === null) retry.push(unitIndex);
          else texts[unitIndex] = rebuilt;
        });
        if (retry.length > 0) {
          signal.throwIfAborted();
          const plain = await run(retry.map((i) => note.units[i]?.plain ?? ''), false);
          retry.forEach((unitIndex, i) => {
            const answer = plain[i];
            const unit = note.units[unitIndex];
            if (unit && answer !== undefined && usable(answer)) texts[unitIndex] = fromPlain(unit, answer);
          });
        }
        progress(Math.min(start + BATCH, total), total);
      }
      const untranslated = note.lines.filter((line) => line.some((segmentOf) => typeof segmentOf === 'number' && texts[segmentOf] === null)).length;
      return { markdown: join(note, texts.map((text, i) => text ?? note.units[i]?.source ?? '')), untranslated };
    },
    /** The pair loaded by the last translation, if the worker still holds it. */
    loadedPair: () => (loadedPair && deps.loader.isLoaded(loadedPair) ? loadedPair : null),
  };
}

export const noteTranslator = createNoteTranslator({
  loader: { ensureLoaded: engineLoader.ensureLoaded, run: engineLoader.run, isLoaded: pluginWorkers.isLoaded, unload: pluginWorkers.unload },
  catalogue: shippedCatalogue,
  pins: PIN_TABLE,
});
