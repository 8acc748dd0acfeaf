import type { SaveOptions, SaveResult } from '../backup/saveFile';
import { saveFile } from '../backup/saveFileNative';
import { utf8Bytes } from '../crypto/encoding';
import { phraseSignInCode } from '../crypto/transferCode';
import { encodeQr } from '../qrCode/qrCode';
import { qrPng } from '../qrCode/qrPng';

// The recovery phrase as a text file, and its sign-in code as a QR image, for the user to keep,
// saved through the save-file guard (the native dialog and a whole-file write on the desktop, a
// download in a browser).

export const PHRASE_FILE_NAME = 'tessellarium-recovery-phrase.txt';
export const PHRASE_QR_FILE_NAME = 'tessellarium-phrase-qr.png';
export const PHRASE_QR_PIXELS = 320;
/** The settings' QR: a 12-word code fits a smaller image; longer phrases need more modules. */
export const PHRASE_QR_PIXELS_SHORT = 180;
export const PHRASE_QR_PIXELS_LONG = 240;
export const PHRASE_QR_MARGIN = 4;
export const SAVE_FAILED_MESSAGE =
  'Saving failed, so the file may be empty or incomplete. Save it again and check that it holds your phrase.';

export function phraseFileText(phrase: string): string {
  const words = phrase.trim().split(/\s+/);
  const count = words.length;
  const one = count === 1;
  return [
    'Tessellarium recovery phrase',
    '',
    ...words.map((word, index) => `${index + 1}. ${word}`),
    '',
    one ? `The ${count} word on one line:` : `All ${count} words on one line:`,
    words.join(' '),
    '',
    one
      ? `This ${count} word is the only way into your notes. Store this file somewhere safe and never share it.`
      : `These ${count} words are the only way into your notes. Store this file somewhere safe and never share it.`,
    '',
  ].join('\n');
}

export type SaveOutcome = 'saved' | 'cancelled' | 'failed';

/** Hands a file to the save-file guard; the app's is `saveFile`, tests pass a fake. */
export type BlobSaver = (blob: Blob, name: string, options: SaveOptions) => Promise<SaveResult>;

const TEXT_FILTERS = [{ name: 'Text', extensions: ['txt'] }];
const PNG_FILTERS = [{ name: 'PNG image', extensions: ['png'] }];

/** Any short text the user should keep (a two-factor backup key), saved like the phrase file. */
export function saveTextFile(name: string, text: string, saver: BlobSaver = saveFile): Promise<SaveOutcome> {
  return saveBytes(name, () => utf8Bytes(text), 'text/plain', TEXT_FILTERS, saver);
}

export function savePhraseFile(phrase: string, saver: BlobSaver = saveFile): Promise<SaveOutcome> {
  return saveBytes(PHRASE_FILE_NAME, () => utf8Bytes(phraseFileText(phrase)), 'text/plain', TEXT_FILTERS, saver);
}

export function settingsQrPixels(phrase: string): number {
  return phrase.trim().split(/\s+/).length <= 12 ? PHRASE_QR_PIXELS_SHORT : PHRASE_QR_PIXELS_LONG;
}

/** The phrase's sign-in code as a QR image, drawn here; nothing is sent anywhere. */
export function phraseQrImage(phrase: string, pixels: number = PHRASE_QR_PIXELS): Uint8Array {
  return qrPng(encodeQr(phraseSignInCode(phrase)), pixels, PHRASE_QR_MARGIN);
}

export function savePhraseQr(phrase: string, saver: BlobSaver = saveFile, pixels: number = PHRASE_QR_PIXELS): Promise<SaveOutcome> {
  return saveBytes(PHRASE_QR_FILE_NAME, () => phraseQrImage(phrase, pixels), 'image/png', PNG_FILTERS, saver);
}

async function saveBytes(
  name: string,
  content: () => Uint8Array,
  type: string,
  filters: SaveOptions['filters'],
  saver: BlobSaver,
): Promise<SaveOutcome> {
  try {
    const bytes = content();
    const result = await saver(new Blob([bytes as BlobPart], { type }), name, { mime: type, filters });
    if (result.ok) return 'saved';
    return result.reason === 'cancelled' ? 'cancelled' : 'failed';
  } catch {
    return 'failed';
  }
}
