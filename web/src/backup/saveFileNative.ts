// The save-file guard as the app uses it: the shell's dialog and file commands on the desktop, a
// download or the browser's save picker elsewhere, and the texts in the user's language.
import i18n from '../i18n';
import { invoke, save } from '../platform/nativeShell';
import { inNativeShell } from '../platform/platform';
import { downloadThroughTemp, type DownloadTempEnv, type TempDirectory, type TempLocks } from './downloadTemps';
import {
  nativeSaveFs,
  saveBlobWith,
  saveErrorText,
  saveStreamWith,
  type SaveFileDeps,
  type SaveOptions,
  type SaveResult,
  type SaveWords,
  type StreamWriter,
} from './saveFile';

// The framework path API's numbers for the home folder and the app's configuration, local data
// and cache folders.
const HOME_DIRECTORY = 21;
const APP_FOLDER_DIRECTORIES = [13, 15, 16];

async function resolveDirectory(directory: number): Promise<string | null> {
  const answer = await invoke('plugin:path|resolve_directory', { directory });
  return typeof answer === 'string' && answer !== '' ? answer : null;
}

function browserDownload(blob: Blob, name: string, linkMs = 10_000): void {
  const url = URL.createObjectURL(blob);
  const anchor = document.createElement('a');
  anchor.href = url;
  anchor.download = name;
  anchor.rel = 'noopener';
  anchor.style.display = 'none';
  document.body.appendChild(anchor);
  anchor.click();
  anchor.remove();
  setTimeout(() => URL.revokeObjectURL(url), linkMs);
}

/** The browser's origin-private file system and web locks, for temporary download files. */
export const downloadTempEnv: DownloadTempEnv = {
  directory: async () => {
    const storage = typeof navigator === 'undefined' ? undefined : navigator.storage;
    if (!storage || typeof storage.getDirectory !== 'function') return null;
    return (await storage.getDirectory()) as unknown as TempDirectory;
  },
  locks: typeof navigator !== 'undefined' && navigator.locks ? (navigator.locks as unknown as TempLocks) : null,
  now: () => Date.now(),
  random: () => Math.random(),
  download: browserDownload,
  wait: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
};

type PickerWindow = { showSaveFilePicker?: (options: { suggestedName: string }) => Promise<FileSystemFileHandle> };

export const saveWords: SaveWords = {
  protectedFolder: (folder) => i18n.t('importExport:save.protectedFolder', { folder }),
  systemSaid: (reason) => i18n.t('importExport:save.systemSaid', { reason }),
  shortWrite: (written, expected) => i18n.t('importExport:save.shortWrite', { written, expected }),
};

export function appSaveDeps(): SaveFileDeps {
  const picker = typeof window !== 'undefined' ? (window as unknown as PickerWindow).showSaveFilePicker : undefined;
  return {
    native: inNativeShell,
    choosePath: (name, options) => save({ defaultPath: name, filters: options.filters }),
    fs: nativeSaveFs((command, args, options) => invoke(command, args, options)),
    homeFolder: () => resolveDirectory(HOME_DIRECTORY),
    appFolders: async () => {
      const found = await Promise.all(APP_FOLDER_DIRECTORIES.map((directory) => resolveDirectory(directory).catch(() => null)));
      return found.filter((folder): folder is string => folder !== null);
    },
    download: browserDownload,
    tempDownload: inNativeShell ? undefined : (name, writer) => downloadThroughTemp(downloadTempEnv, name, writer),
    savePicker: picker
      ? async (name) => {
          const handle = await picker.call(window, { suggestedName: name });
          const stream = await handle.createWritable();
          return { write: (bytes) => stream.write(bytes as BufferSource), close: () => stream.close() };
        }
      : undefined,
    words: saveWords,
  };
}

/** Saves a blob through the guard; see `saveBlobWith`. */
export function saveFile(blob: Blob, suggestedName: string, options: SaveOptions = {}): Promise<SaveResult> {
  return saveBlobWith(appSaveDeps(), blob, suggestedName, options);
}

/** Saves a stream through the guard; see `saveStreamWith`. */
export function saveStream(suggestedName: string, writer: StreamWriter, options: SaveOptions = {}): Promise<SaveResult> {
  return saveStreamWith(appSaveDeps(), suggestedName, writer, options);
}

/** The user's message for a failed save, in their language. */
export function saveFailureText(result: SaveResult, base: string): string {
  return saveErrorText(result, base, saveWords);
}
