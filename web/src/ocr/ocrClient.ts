// The page side of text recognition: which script's models the interface language calls for, the
// pinned files of that script, and one recognition through the plugin worker.
import type { PluginFilePin } from '../plugins/catalogue';
import type { EngineLoader } from '../plugins/engineClient';
import type { OcrScript } from './ocrEngine';

export const DETECTION_STEM = 'ppocrv6-small-det';

const RECOGNITION_STEMS: Readonly<Record<OcrScript, string>> = {
  base: 'ppocrv6-small-rec',
  eslav: 'ppocrv5-eslav-rec',
  arabic: 'ppocrv5-arabic-rec',
  th: 'ppocrv5-th-rec',
  korean: 'ppocrv5-korean-rec',
};

const SCRIPT_OF_LANGUAGE: Readonly<Record<string, OcrScript>> = { ru: 'eslav', uk: 'eslav', ar: 'arabic', th: 'th', ko: 'korean' };

/** The script for an interface locale ("uk", "pt-BR" ...): its language's own models, else "base". */
export function scriptForLocale(locale: string): OcrScript {
  const language = (locale.split('-', 1)[0] ?? '').toLowerCase();
  return Object.hasOwn(SCRIPT_OF_LANGUAGE, language) ? (SCRIPT_OF_LANGUAGE[language] as OcrScript) : 'base';
}

/**
 * The pin of a stem among the plugin's files: the path "ocr/<stem>-<digest>.<ext>", whose rest holds
 * no further "-" (so a model's stem never picks its dictionary). Throws "ocr file <stem>" when the
 * catalogue lacks it, which only a broken build can do.
 */
export function ocrFilePin(files: readonly PluginFilePin[], stem: string): PluginFilePin {
  const prefix = `ocr/${stem}-`;
  const found = files.find((pin) => pin.path.startsWith(prefix) && !pin.path.slice(prefix.length).includes('-'));
  if (!found) throw new Error(`ocr file ${stem}`);
  return found;
}

export interface OcrClientDeps {
  loader: Pick<EngineLoader, 'ensureLoaded' | 'run'>;
  /** The "ocr" plugin's pinned files. */
  files: () => readonly PluginFilePin[];
  /** The interface locale of the moment. */
  locale: () => string;
}

export function createOcrClient(deps: OcrClientDeps) {
  return {
    /**
     * The text of a picture's encoded bytes, read with the interface language's models (loaded
     * into the worker first when they are not). Rejects with the download's or the worker's error
     * word, or an AbortError.
     */
    async recognize(bytes: Uint8Array, signal?: AbortSignal): Promise<string> {
      const script = scriptForLocale(deps.locale());
      const pluginId = `ocr:${script}`;
      const files = deps.files();
      const stem = RECOGNITION_STEMS[script];
      await deps.loader.ensureLoaded(
        pluginId,
        { det: ocrFilePin(files, DETECTION_STEM), [`rec-${script}`]: ocrFilePin(files, stem), [`dict-${script}`]: ocrFilePin(files, `${stem}-dict`) },
        true,
        signal,
      );
      signal?.throwIfAborted();
      const image = bytes.slice().buffer;
      const text = await deps.loader.run(pluginId, { image, script }, undefined, [image]);
      return typeof text === 'string' ? text : '';
    },
  };
}

export type OcrClient = ReturnType<typeof createOcrClient>;
