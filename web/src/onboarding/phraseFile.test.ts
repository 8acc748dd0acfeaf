import { describe, expect, test } from 'vitest';
import { PHRASE_QR_FILE_NAME, phraseFileText, phraseQrImage, savePhraseFile, savePhraseQr, type FileSaver } from './phraseFile';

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

  test('the QR image goes under its own name as a 320-pixel PNG, and a failed write is reported', async () => {
    const asked: string[] = [];
    let written: Uint8Array | null = null;
    const saver: FileSaver = {
      choosePath: async (name) => {
        asked.push(name);
        return '/home/u/qr.png';
      },
      write: async (_at, bytes) => {
        written = bytes;
      },
    };
    expect(await savePhraseQr(PHRASE, saver)).toBe('saved');
    expect(asked).toEqual([PHRASE_QR_FILE_NAME]);
    const image = written! as Uint8Array;
    expect(image).toEqual(phraseQrImage(PHRASE));
    const header = new DataView(image.buffer, image.byteOffset + 16, 8);
    expect([header.getUint32(0), header.getUint32(4)]).toEqual([320, 320]);
    const failing: FileSaver = { choosePath: async () => '/home/u/qr.png', write: async () => Promise.reject(new Error('read-only')) };
    expect(await savePhraseQr(PHRASE, failing)).toBe('failed');
  });
});
