import { createRequire } from 'node:module';
import { describe, expect, it } from 'vitest';
import { embed, readStaticModel, tokenize } from './staticModel';
import { rowOf, writeStaticModel } from './testModel';

// The tokenizer library of @huggingface/transformers ships only its CommonJS build.
const { Tokenizer } = createRequire(import.meta.url)('@huggingface/tokenizers') as {
  Tokenizer: new (json: unknown, config: unknown) => { encode(text: string, options: { add_special_tokens: boolean }): { ids: number[] } };
};

const TOKENS = [
  '[UNK]', 'the', 'cat', 'sat', 'on', 'mat', 'un', '##aff', '##able', '##s', '##ing', 'run', 'play', ',', '.', '!', '-', '(', ')', '$',
  'cafe', 'naive', 'resume', '日', '本', '語', 'a', '##b', '##c', 'ab', 'über', 'uber', 'straße', 'strasse', 'καλη', 'μερα', 'мир', 'привет',
  '##ed', 'walk', 'x', '##x', '¿', '…', '「', '」', 'ii', 'i', '##i', 'co', '##op', '2026', '-', '12',
];
const DIMS = 4;
const model = (() => {
  const { vocabulary, vectors } = writeStaticModel(TOKENS.map((token, id) => ({ token, row: rowOf(DIMS, (id % 7) + 1, id % 5, 1) })));
  return readStaticModel(vocabulary, vectors);
})();

describe('reading the vectors and vocabulary files', () => {
  const { vocabulary, vectors } = writeStaticModel([
    { token: 'alpha', row: [1, 2, 3], scale: 0.5 },
    { token: 'beta', row: [-4, 5, -6], scale: 2 },
  ]);
  const grown = new Uint8Array(vectors.byteLength + 1);
  grown.set(vectors);

  it.each([
    ['a vectors file one byte short', vocabulary, vectors.slice(0, -1), 'static model: bad size'],
    ['a vectors file one byte long', vocabulary, grown, 'static model: bad size'],
    ['a file shorter than its header', vocabulary, vectors.slice(0, 8), 'static model: bad size'],
    ['another magic', vocabulary, Uint8Array.from([0x5a, 0x51, 0x45, 0x57, ...vectors.slice(4)]), 'static model: bad magic'],
    ['an empty file', vocabulary, new Uint8Array(0), 'static model: bad magic'],
    ['a vocabulary with a line more', `${vocabulary}gamma\n`, vectors, 'static model: vocab and table differ'],
    ['a vocabulary with a line less', 'alpha\n', vectors, 'static model: vocab and table differ'],
  ])('refuses %s', (_, text, bytes, message) => {
    expect(() => readStaticModel(text, bytes)).toThrow(message);
  });

  it('takes the vocabulary with or without its closing line feed, and reads scales and rows in place', () => {
    for (const text of [vocabulary, vocabulary.slice(0, -1)]) {
      const read = readStaticModel(text, vectors);
      expect([read.size, read.dims, [...read.vocab]]).toEqual([2, 3, [['alpha', 0], ['beta', 1]]]);
      expect([...read.scales]).toEqual([0.5, 2]);
      expect([...read.rows]).toEqual([1, 2, 3, -4, 5, -6]);
    }
  });

  it('reads a file that starts inside a larger buffer', () => {
    const padded = new Uint8Array(vectors.byteLength + 3);
    padded.set(vectors, 3);
    expect([...readStaticModel(vocabulary, padded.subarray(3)).rows]).toEqual([1, 2, 3, -4, 5, -6]);
  });
});

describe('tokenizing', () => {
  const bert = new Tokenizer(
    {
      normalizer: { type: 'BertNormalizer', clean_text: true, handle_chinese_chars: true, strip_accents: true, lowercase: true },
      pre_tokenizer: { type: 'BertPreTokenizer' },
      model: { type: 'WordPiece', vocab: Object.fromEntries(TOKENS.map((token, id) => [token, id]).reverse()), unk_token: '[UNK]', continuing_subword_prefix: '##', max_input_chars_per_word: 100 },
      added_tokens: [],
      decoder: null,
      post_processor: null,
    },
    {},
  );
  const unknown = TOKENS.indexOf('[UNK]');

  it.each([
    'The cat sat on the mat.',
    'unaffable cats, running! playing-walked',
    'Café NAÏVE résumé',
    '日本語 and 日本',
    'über Straße strasse',
    'Καλή μέρα, мир привет',
    '¿qué… 「cat」 $12-2026 (co-op) coop',
    'ab abc abcx xxx x ii iii',
    'tab\tnew\nline\r\u00a0nbsp\u2003em',
    'zero\u200bwidth soft\u00adhyphen nul\u0000byte bad\ufffdchar',
    'İi cat\u0301',
    'unknownword the',
  ])('agrees with the BERT WordPiece tokenizer on %j once [UNK] is dropped', (text) => {
    const theirs = bert.encode(text, { add_special_tokens: false }).ids.filter((id) => id !== unknown);
    expect(tokenize(model, text)).toEqual(theirs);
  });

  it('drops a word of 101 letters and keeps one of 100', () => {
    const withTail = (length: number) => `a${'b'.repeat(length - 1)}`;
    const ids = (text: string) => tokenize(model, text);
    expect(ids(`${withTail(100)} cat`)).toEqual([TOKENS.indexOf('ab'), ...new Array(98).fill(TOKENS.indexOf('##b')), TOKENS.indexOf('cat')]);
    expect(ids(`${withTail(101)} cat`)).toEqual([TOKENS.indexOf('cat')]);
  });

  it('stops at 512 token ids, where the BERT tokenizer would go on', () => {
    const text = 'the cat '.repeat(300);
    const ids = tokenize(model, text);
    expect(ids).toHaveLength(512);
    expect(bert.encode(text, { add_special_tokens: false }).ids).toHaveLength(600);
    expect(ids.slice(-2)).toEqual([TOKENS.indexOf('the'), TOKENS.indexOf('cat')]);
  });
});

describe('embedding a text', () => {
  const { vocabulary, vectors } = writeStaticModel([
    { token: 'north', row: [3, 0], scale: 2 },
    { token: 'south', row: [-3, 0], scale: 2 },
    { token: 'east', row: [0, 8], scale: 0.25 },
  ]);
  const small = readStaticModel(vocabulary, vectors);

  it('sums the scaled rows and divides by the length', () => {
    expect([...embed(small, 'North east')!]).toEqual([Math.fround(6 / Math.sqrt(40)), Math.fround(2 / Math.sqrt(40))]);
  });

  it.each([
    ['no known token', 'west'],
    ['nothing', ''],
    ['rows that cancel out', 'north south'],
  ])('has no vector for a text with %s', (_, text) => {
    expect(embed(small, text)).toBeNull();
  });
});
