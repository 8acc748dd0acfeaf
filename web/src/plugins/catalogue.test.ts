import { describe, expect, it } from 'vitest';
import { createCatalogue, PLUGIN_KEYS, type PinTable } from './catalogue';
import testPins from './pins/test.json';

// The test build's table is generated from the fixture folder, which is laid out as the host's.
describe('the catalogue over the generated test table', () => {
  const catalogue = createCatalogue(testPins as PinTable);
  const paths = (key: (typeof PLUGIN_KEYS)[number]) => catalogue.fileSet(key)?.map((pin) => pin.path) ?? [];

  it('offers every key, with the 114 directions behind the 57 languages', () => {
    expect(catalogue.keys).toEqual(PLUGIN_KEYS);
    expect(PLUGIN_KEYS).toHaveLength(60);
    const directions = new Set(PLUGIN_KEYS.flatMap((key) => paths(key).filter((path) => path.startsWith('translate/model-'))));
    expect(directions.size).toBe(114);
  });

  it.each([
    ['translate.de', ['vocab-en-de'], 6],
    ['translate.fr', ['vocab-en-fr', 'vocab-fr-en'], 7],
    ['translate.ja', ['srcvocab-en-ja', 'trgvocab-en-ja', 'vocab-ja-en'], 8],
    ['translate.zh-Hant', ['srcvocab-en-zh-hant', 'trgvocab-en-zh-hant', 'srcvocab-zh-hant-en', 'trgvocab-zh-hant-en'], 9],
  ] as const)('gives %s its vocabularies, a shared one once, beside the engine', (key, vocabularies, count) => {
    const files = paths(key);
    expect(files).toHaveLength(count);
    expect(files[0]).toMatch(/^translate\/bergamot-engine-[0-9a-f]{12}\.wasm\.zst$/);
    expect(files.filter((path) => /vocab-/.test(path)).map((path) => /translate\/(\w+-[a-z-]+?)-[0-9a-f]{12}\./.exec(path)?.[1])).toEqual(vocabularies);
  });

  it('puts the runtime last for the engines that need it, and nowhere else', () => {
    for (const key of ['ocr', 'voice', 'cleanup'] as const) expect(paths(key).at(-1)).toMatch(/^runtime\/ort-wasm-simd-threaded-/);
    expect(paths('translate.de').some((path) => path.startsWith('runtime/'))).toBe(false);
    expect(catalogue.ownSize('translate.de')).toBe(catalogue.setSize('translate.de') - (catalogue.definition('translate')?.files[0]?.bytes ?? 0));
  });
});
