import { invoke, save } from '../platform/nativeShell';
import { inNativeShell } from '../platform/platform';
import { utf8Bytes } from '../crypto/encoding';
import { phraseSignInCode } from '../crypto/transferCode';
import { encodeQr } from '../qrCode/qrCode';
import { qrPng } from '../qrCode/qrPng';

// The recovery phrase as a text file, and its sign-in code as a QR image, for the user to keep. In the desktop app it goes through the
// native save dialog and the file command; in a browser it is an ordinary download.

export const PHRASE_FILE_NAME = 'tessellarium-recovery-phrase.txt';
export const PHRASE_QR_FILE_NAME = 'tessellarium-phrase-qr.png';
export const PHRASE_QR_PIXELS = 320;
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

export interface FileSaver {
  /** Asks where to save; null when the user cancelled. */
  choosePath(name: string): Promise<string | null>;
  write(path: string, bytes: Uint8Array): Promise<void>;
}

function nativeSaverFor(filterName: string, extension: string): FileSaver {
  return {
    choosePath: (name) => save({ defaultPath: name, filters: [{ name: filterName, extensions: [extension] }] }),
    write: async (path, bytes) => {
      await invoke('plugin:fs|write_file', bytes, { headers: { path: encodeURIComponent(path) } });
    },
  };
}

export const nativeSaver: FileSaver = nativeSaverFor('Text', 'txt');
export const nativePngSaver: FileSaver = nativeSaverFor('PNG image', 'png');

function browserDownload(name: string, bytes: Uint8Array, type: string): void {
  const url = URL.createObjectURL(new Blob([bytes as BlobPart], { type }));
  const anchor = document.createElement('a');
  anchor.href = url;
  anchor.download = name;
  anchor.click();
  setTimeout(() => URL.revokeObjectURL(url), 1_000);
}

/** Any short text the user should keep (a two-factor backup key), saved like the phrase file. */
export function saveTextFile(name: string, text: string, saver: FileSaver | null = inNativeShell ? nativeSaver : null): Promise<SaveOutcome> {
  return saveBytes(name, () => utf8Bytes(text), 'text/plain', saver);
}

export function savePhraseFile(phrase: string, saver: FileSaver | null = inNativeShell ? nativeSaver : null): Promise<SaveOutcome> {
  return saveBytes(PHRASE_FILE_NAME, () => utf8Bytes(phraseFileText(phrase)), 'text/plain', saver);
}

/** The phrase's sign-in code as a QR image, drawn here; nothing is sent anywhere. */
export function phraseQrImage(phrase: string): Uint8Array {
  return qrPng(encodeQr(phraseSignInCode(phrase)), PHRASE_QR_PIXELS, PHRASE_QR_MARGIN);
}

export function savePhraseQr(phrase: string, saver: FileSaver | null = inNativeShell ? nativePngSaver : null): Promise<SaveOutcome> {
  return saveBytes(PHRASE_QR_FILE_NAME, () => phraseQrImage(phrase), 'image/png', saver);
}

async function saveBytes(name: string, content: () => Uint8Array, type: string, saver: FileSaver | null): Promise<SaveOutcome> {
  try {
    const bytes = content();
    if (saver === null) {
      browserDownload(name, bytes, type);
      return 'saved';
    }
    const path = await saver.choosePath(name);
    if (path === null) return 'cancelled';
    await saver.write(path, bytes);
    return 'saved';
  } catch {
    return 'failed';
  }
}
