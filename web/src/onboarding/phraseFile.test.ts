import { describe, expect, test } from 'vitest';
import { phraseFileText, savePhraseFile, type FileSaver } from './phraseFile';

const PHRASE = 'legal winner thank year wave sausage worth useful legal winner thank yellow';

describe('the phrase file', () => {
  test('numbers every word, repeats the phrase on one line and ends with the footer and an empty line', () => {
    const lines = phraseFileText(PHRASE).split('\n');
    expect(lines.slice(0, 3)).toEqual(['Tessellarium recovery phrase', '', '1. legal']);
    expect(lines[13]).toBe('12. yellow');
    expect(lines.slice(14)).toEqual([
      '',
      'All 12 words on one line:',
      PHRASE,
      '',
      'These 12 words are the only way into your notes. Store this file somewhere safe and never share it.',
      '',
    ]);
  });

  test('a save reports a cancel apart from a failure, and writes the text where the dialog pointed', async () => {
    const written: [string, string][] = [];
    const saver = (path: string | null, fail = false): FileSaver => ({
      choosePath: async () => path,
      write: async (at, bytes) => {
        if (fail) throw new Error('disk full');
        written.push([at, new TextDecoder().decode(bytes)]);
      },
    });
    expect(await savePhraseFile(PHRASE, saver(null))).toBe('cancelled');
    expect(await savePhraseFile(PHRASE, saver('/home/u/x.txt', true))).toBe('failed');
    expect(written).toEqual([]);
    expect(await savePhraseFile(PHRASE, saver('/home/u/x.txt'))).toBe('saved');
    expect(written).toEqual([['/home/u/x.txt', phraseFileText(PHRASE)]]);
  });
});
