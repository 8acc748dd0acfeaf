import { invoke, save } from '../platform/nativeShell';
import { inNativeShell } from '../platform/platform';
import { utf8Bytes } from '../crypto/encoding';

// The recovery phrase as a text file the user keeps. In the desktop app it goes through the
// native save dialog and the file command; in a browser it is an ordinary download.

export const PHRASE_FILE_NAME = 'tessellarium-recovery-phrase.txt';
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

export const nativeSaver: FileSaver = {
  choosePath: (name) => save({ defaultPath: name, filters: [{ name: 'Text', extensions: ['txt'] }] }),
  write: async (path, bytes) => {
    await invoke('plugin:fs|write_file', bytes, { headers: { path: encodeURIComponent(path) } });
  },
};

function browserDownload(name: string, bytes: Uint8Array): void {
  const url = URL.createObjectURL(new Blob([bytes as BlobPart], { type: 'text/plain' }));
  const anchor = document.createElement('a');
  anchor.href = url;
  anchor.download = name;
  anchor.click();
  setTimeout(() => URL.revokeObjectURL(url), 1_000);
}

export async function savePhraseFile(phrase: string, saver: FileSaver | null = inNativeShell ? nativeSaver : null): Promise<SaveOutcome> {
  const bytes = utf8Bytes(phraseFileText(phrase));
  try {
    if (saver === null) {
      browserDownload(PHRASE_FILE_NAME, bytes);
      return 'saved';
    }
    const path = await saver.choosePath(PHRASE_FILE_NAME);
    if (path === null) return 'cancelled';
    await saver.write(path, bytes);
    return 'saved';
  } catch {
    return 'failed';
  }
}
