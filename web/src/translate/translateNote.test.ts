import { describe, expect, it } from 'vitest';
import { catalogue, PIN_TABLE } from '../plugins/catalogue';
import { defaultTarget, sourceCode, type Code } from './languageChoice';
import { scriptedTranslate } from './scriptedBergamot';
import { createNoteTranslator, type PairLoader } from './translateNote';

/** A loader over the scripted translator that records loads, unloads and batch sizes. */
function fakeLoader(options: { throwBatch?: number } = {}) {
  const loaded = new Set<string>();
  const log: string[] = [];
  let batches = 0;
  const loader: PairLoader = {
    async ensureLoaded(id, files) {
      log.push(`load ${id} ${Object.keys(files).filter((path) => path.includes('/model-')).join(' ')}`);
      loaded.add(id);
    },
    async run(id, input) {
      const { to, texts, html } = input as { to: string; texts: string[]; html: boolean };
      log.push(`${html ? 'html' : 'plain'} ${texts.length}`);
      batches += 1;
      if (html && batches === options.throwBatch) throw new Error('engine error');
      if (!loaded.has(id)) throw new Error('not-loaded');
      return texts.map((text) => scriptedTranslate(text, to, html));
    },
    isLoaded: (id) => loaded.has(id),
    async unload(id) {
      log.push(`unload ${id}`);
      loaded.delete(id);
    },
  };
  return { loader, log };
}

const translator = (loader: PairLoader) => createNoteTranslator({ loader, catalogue, pins: PIN_TABLE });
const signal = () => new AbortController().signal;

describe('translating a note', () => {
  it('sends 30 units in batches of 12, 12 and 6 and reports progress per batch', async () => {
    const { loader, log } = fakeLoader();
    const progress: string[] = [];
    const note = Array.from({ length: 30 }, (_, i) => `Line number ${i}`).join('\n');
    const result = await translator(loader).translate(note, 'en', 'de', signal(), (done, total) => progress.push(`${done}/${total}`));
    expect(log.filter((entry) => entry.startsWith('html'))).toEqual(['html 12', 'html 12', 'html 6']);
    expect(progress).toEqual(['0/30', '12/30', '24/30', '30/30']);
    expect(result.markdown.split('\n')[0]).toBe('Line_de number_de 0');
    expect(result.untranslated).toBe(0);
  });

  it('loads German to French as de-en and en-fr, and unloads the old pair before the next loads', async () => {
    const { loader, log } = fakeLoader();
    const notes = translator(loader);
    const result = await notes.translate('Hallo Welt', 'de', 'fr', signal(), () => {});
    expect(result.markdown).toBe('Hallo_fr Welt_fr');
    await notes.translate('Hallo', 'de', 'fr', signal(), () => {});
    await notes.translate('Hallo', 'de', 'it', signal(), () => {});
    expect(log.filter((entry) => !/^(html|plain)/.test(entry))).toEqual([
      'load translate:de>fr translate/model-de-en.bin.zst translate/model-en-fr.bin.zst',
      'unload translate:de>fr',
      'load translate:de>it translate/model-de-en.bin.zst translate/model-en-it.bin.zst',
    ]);
  });

  it.each([
    ['drops a placeholder', 'Run `x` DROPMARK now', 'Run_de  DROPMARK_de now_de `x`', 0],
    ['repeats a placeholder', 'Run `x` REPEATMARK now', 'Run_de `x`  REPEATMARK_de now_de', 0],
    ['holds only tags', 'Some TAGSONLY words', 'Some TAGSONLY words', 1],
  ])('retries an answer that %s as plain text, keeping the source when that fails too', async (_name, note, expected, untranslated) => {
    const { loader, log } = fakeLoader();
    const result = await translator(loader).translate(note, 'en', 'de', signal(), () => {});
    expect(log.filter((entry) => /^(html|plain)/.test(entry))).toEqual(['html 1', 'plain 1']);
    expect(result).toEqual({ markdown: expected, untranslated });
  });

  it('retries a batch that throws unit by unit through the plain forms', async () => {
    const { loader, log } = fakeLoader({ throwBatch: 1 });
    const result = await translator(loader).translate('One line\n\nTwo lines', 'en', 'de', signal(), () => {});
    expect(log.filter((entry) => /^(html|plain)/.test(entry))).toEqual(['html 2', 'plain 2']);
    expect(result.markdown).toBe('One_de line_de\n\nTwo_de lines_de');
  });

  it('answers a note with nothing to translate unchanged, without loading anything', async () => {
    const { loader, log } = fakeLoader();
    const note = '```\ncode\n```\n|---|---|';
    expect(await translator(loader).translate(note, 'en', 'de', signal(), () => {})).toEqual({ markdown: note, untranslated: 0 });
    expect(log).toEqual([]);
  });

  it('stops between batches once cancelled', async () => {
    const { loader } = fakeLoader();
    const controller = new AbortController();
    const note = Array.from({ length: 20 }, (_, i) => `Line ${i}`).join('\n');
    const pending = translator(loader).translate(note, 'en', 'de', controller.signal, (done) => done === 12 && controller.abort());
    await expect(pending).rejects.toThrow();
  });
});

describe('choosing the languages', () => {
  it.each([
    ['no', 'Hei', 'en', 'nb'],
    ['zh', '這個國家', 'en', 'zh-Hant'],
    ['zh', '这个国家', 'en', 'zh-Hans'],
    ['zh', '国國', 'zh-TW', 'zh-Hant'],
    ['zh', '国國', 'en', 'zh-Hans'],
  ])('maps a detected %s note (%s, interface %s) to %s', (detected, note, ui, code) => {
    expect(sourceCode(detected, note, ui)).toEqual({ code, offered: true });
  });

  it('reports a detected language that cannot be translated', () => {
    expect(sourceCode('sw', 'Habari', 'en')).toEqual({ code: 'sw', offered: false });
  });

  const sorted: Code[] = ['af', 'ar', 'de', 'en', 'fr'];
  it.each([
    ['the interface language when it differs', 'fr', 'de', null, [], 'de'],
    ['the stored target when the note is in the interface language', 'de', 'de', 'it', [], 'it'],
    ['English when nothing is stored', 'de', 'de', null, [], 'en'],
    ['English for an interface the map does not list', 'de', 'zh-CN', null, [], 'en'],
    ['the first installed language for an English note', 'en', 'en', null, ['fr' as Code], 'fr'],
    ['the first sorted language for an English note', 'en', 'en', null, [], 'af'],
    ['not the stored target when it is the source', 'de', 'de', 'de', [], 'en'],
  ])('picks %s', (_name, source, uiLanguage, stored, installed, expected) => {
    expect(defaultTarget({ source: source as Code, uiLanguage, stored, installed: installed as Code[], sorted })).toBe(expected);
  });
});
