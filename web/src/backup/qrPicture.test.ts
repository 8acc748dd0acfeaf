import { describe, expect, it } from 'vitest';
import { generatePhrase } from '../crypto/phrase';
import { phraseSignInCode } from '../crypto/transferCode';
import { QrPictureError, readPhrasePicture, readQrPicture, type QrScan } from './qrPicture';

// The decoding itself runs in Chromium on pictures made by qrencode (tests/browser/backup.test.mjs);
// here the scanner is faked to pin down what its answers and failures become.

const picture = new Blob([new Uint8Array([137, 80, 78, 71])], { type: 'image/png' });
const phrase = generatePhrase();
const answers = (text: string): QrScan => async () => text;
// The library rejects with plain strings, not errors.
const rejects: QrScan = () => Promise.reject('No QR code found');

describe('reading a phrase from a QR picture', () => {
  it.each([
    ['a transfer code', answers(phraseSignInCode(phrase)), { phrase }],
    ['a sign-in link', answers(`https://example.test/#phrase=${encodeURIComponent(phrase.toUpperCase().replace(/ /g, '  '))}`), { phrase }],
    ['a QR of something else', answers('WIFI:S:home;T:WPA;P:secret;;'), { error: 'notSignInCode' }],
    ['no readable QR', rejects, { error: 'unreadable' }],
    ['an empty code', answers(''), { error: 'unreadable' }],
  ])('%s', async (_, scan, expected) => {
    expect(await readPhrasePicture(picture, scan)).toEqual(expected);
  });

  it('answers any QR text as is and turns every scanner failure into one error', async () => {
    expect(await readQrPicture(picture, answers('otpauth://totp/x?secret=AAAA'))).toBe('otpauth://totp/x?secret=AAAA');
    await expect(readQrPicture(picture, rejects)).rejects.toBeInstanceOf(QrPictureError);
    await expect(readQrPicture(picture, () => Promise.reject(new Error('worker died')))).rejects.toBeInstanceOf(QrPictureError);
  });
});
