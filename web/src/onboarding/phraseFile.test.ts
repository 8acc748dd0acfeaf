import { describe, expect, test } from 'vitest';
import type { SaveResult } from '../backup/saveFile';
import { generatePhrase } from '../crypto/phrase';
import { PHRASE_FILE_NAME, PHRASE_QR_FILE_NAME, phraseFileText, phraseQrImage, savePhraseFile, savePhraseQr, settingsQrPixels, type BlobSaver } from './phraseFile';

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

  test('a save reports a cancel apart from a failure, and hands the text to the guard', async () => {
    const written: [string, string, unknown][] = [];
    const saver = (result: SaveResult): BlobSaver => async (blob, name, options) => {
      written.push([name, await blob.text(), options.filters]);
      return result;
    };
    expect(await savePhraseFile(PHRASE, saver({ ok: false, reason: 'cancelled' }))).toBe('cancelled');
    expect(await savePhraseFile(PHRASE, saver({ ok: false, reason: 'failed', error: 'disk full' }))).toBe('failed');
    expect(await savePhraseFile(PHRASE, saver({ ok: true, path: '/home/u/x.txt' }))).toBe('saved');
    expect(written[2]).toEqual([PHRASE_FILE_NAME, phraseFileText(PHRASE), [{ name: 'Text', extensions: ['txt'] }]]);
  });

  test('the QR image goes under its own name as a 320-pixel PNG', async () => {
    const asked: string[] = [];
    let written: Uint8Array | null = null;
    const saver: BlobSaver = async (blob, name) => {
      asked.push(name);
      written = new Uint8Array(await blob.arrayBuffer());
      return { ok: true };
    };
    expect(await savePhraseQr(PHRASE, saver)).toBe('saved');
    expect(asked).toEqual([PHRASE_QR_FILE_NAME]);
    const image = written! as Uint8Array;
    expect(image).toEqual(phraseQrImage(PHRASE));
    const header = new DataView(image.buffer, image.byteOffset + 16, 8);
    expect([header.getUint32(0), header.getUint32(4)]).toEqual([320, 320]);
  });

  test.each([
    [12, 180],
    [24, 240],
  ])('the settings draw the QR of a %i-word phrase at %i pixels', (words, pixels) => {
    const phrase = generatePhrase(words);
    expect(settingsQrPixels(phrase)).toBe(pixels);
    const image = phraseQrImage(phrase, settingsQrPixels(phrase));
    const header = new DataView(image.buffer, image.byteOffset + 16, 8);
    expect([header.getUint32(0), header.getUint32(4)]).toEqual([pixels, pixels]);
  });
});
