import { describe, expect, it } from 'vitest';
import { isValidPhrase, wordStates } from './phraseWords';

const twelve = 'abandon ability able about above absent absorb abstract absurd abuse access accident';

describe('phrase words', () => {
  it('accepts an unfinished last word only while typing', () => {
    expect(wordStates('abandon abil')).toEqual([
      { word: 'abandon', valid: true },
      { word: 'abil', valid: true },
    ]);
    expect(wordStates('abandon abil ').map((state) => state.valid)).toEqual([true, false]);
    expect(wordStates('abil abandon').map((state) => state.valid)).toEqual([false, true]);
    expect(wordStates('zzz').map((state) => state.valid)).toEqual([false]);
  });

  it('ignores case and spacing', () => {
    expect(wordStates('  ABANDON\n\tZoo ').map((state) => state.valid)).toEqual([true, true]);
  });

  it.each([
    [twelve, true],
    [`${twelve} ${twelve}`, true],
    [`${twelve} about`, false],
    [twelve.replace('absurd', 'absurdd'), false],
    ['', false],
  ])('complete entry of %j: %s', (text, expected) => {
    expect(isValidPhrase(text)).toBe(expected);
  });

  it('does not check the checksum (any 12 list words pass)', () => {
    expect(isValidPhrase(Array(12).fill('zoo').join(' '))).toBe(true);
  });
});
