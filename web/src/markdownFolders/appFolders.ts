// The folder view's outside needs as the running app fills them: the host's file-system calls, its
// dialogs and the remembered folder. The only module of the area that touches the shell.
import { nativeSaveFs } from '../backup/saveFile';
import { registerAssetSource } from '../markdown/linkSafety';
import { OpenedFileError } from '../notesView/pendingOpens';
import { invoke, open } from '../platform/nativeShell';
import { createFolderMemory, type PermissionHandle } from './folderMemory';
import type { SaveToNotesDeps } from './folderSession';
import { diskFile, diskFolder, handleFolder, type DiskCalls, type DiskEntry, type DiskStat } from './sources';
import type { MarkdownFolderEnv } from './useMarkdownFolder';

function record(value: unknown): Record<string, unknown> {
  return typeof value === 'object' && value !== null ? (value as Record<string, unknown>) : {};
}

function readStat(value: unknown): DiskStat {
  const found = record(value);
  const number = (key: string) => (typeof found[key] === 'number' ? (found[key] as number) : 0);
  return {
    isFile: found.isFile === true,
    isDirectory: found.isDirectory === true,
    isSymlink: found.isSymlink === true,
    size: number('size'),
    mtime: number('mtime'),
    mode: number('mode'),
    readonly: found.readonly === true,
  };
}

function readEntries(value: unknown): DiskEntry[] {
  if (!Array.isArray(value)) throw new Error('bad read_dir reply');
  return value.map(record).filter((entry) => typeof entry.name === 'string').map((entry) => ({
    name: entry.name as string,
    isDirectory: entry.isDirectory === true,
    isFile: entry.isFile === true,
    isSymlink: entry.isSymlink === true,
  }));
}

function readBytes(value: unknown): Uint8Array {
  if (value instanceof Uint8Array) return value;
  if (value instanceof ArrayBuffer) return new Uint8Array(value);
  if (Array.isArray(value)) return Uint8Array.from(value as number[]);
  throw new Error('bad file reply');
}

/** The host's calls for folders on disk. */
export function nativeDisk(shortWrite: (written: number, expected: number) => string): DiskCalls {
  return {
    readDir: async (path) => readEntries(await invoke('plugin:fs|read_dir', { path })),
    stat: async (path) => readStat(await invoke('plugin:fs|stat', { path })),
    lstat: async (path) => readStat(await invoke('plugin:fs|lstat', { path })),
    readFile: async (path, max) => {
      try {
        return readBytes(await invoke('read_opened_file', { path, max }));
      } catch (error) {
        const text = error instanceof Error ? error.message : String(error);
        if (text === 'tooLarge' || text === 'notText') throw new OpenedFileError(text, text);
        throw error;
      }
    },
    mkdir: async (path) => {
      await invoke('plugin:fs|mkdir', { path, options: { recursive: false } });
    },
    save: nativeSaveFs((command, args, options) => invoke(command, args, options)),
    trash: async (root, relPath) => {
      await invoke('trash_markdown_file', { root, relPath });
    },
    assetUrl: (path) => `asset://localhost/${encodeURIComponent(path)}`,
    registerAsset: registerAssetSource,
    shortWrite,
  };
}

/** A single handed-over file's picture, granted by the host for this run; its address or null. */
export async function grantFilePicture(path: string, picture: string): Promise<string | null> {
  const granted = await invoke('grant_file_picture', { path, picture }).catch(() => null);
  if (typeof granted !== 'string' || granted === '') return null;
  const url = `asset://localhost/${encodeURIComponent(granted)}`;
  registerAssetSource(url);
  return url;
}

/** The native folder dialog: directory, recursive scope, starting at `from`; null when cancelled. */
export async function chooseFolderPath(title: string, from?: string): Promise<string | null> {
  const picked = await open({ title, directory: true, recursive: true, ...(from ? { defaultPath: from } : {}) });
  return typeof picked === 'string' ? picked : null;
}

/** The app's folder memory: on the desktop forgetting also drops the host's persisted scope. */
export const folderMemory = createFolderMemory({
  forgetScope: (path) => invoke('forget_folder_scope', { path }),
});

/** Forgets the remembered folder; for the account switch, a restore and the deletion of local data. */
export function forgetRememberedFolder(): Promise<void> {
  return folderMemory.forgetFolder().catch(() => undefined);
}

type PickerWindow = { showDirectoryPicker?: (options: { mode: 'readwrite' }) => Promise<FileSystemDirectoryHandle> };

/** The folder view's needs in this app: folders on disk on the desktop, directory handles in a browser that has them; null otherwise. */
export function markdownFolderEnv(options: {
  desktop: boolean;
  words: { chooseFolder: string; shortWrite: (written: number, expected: number) => string };
  notes: SaveToNotesDeps;
  showNote(id: string): void;
  toast(text: string): void;
}): MarkdownFolderEnv | null {
  const disk = nativeDisk(options.words.shortWrite);
  const picker = (globalThis as PickerWindow).showDirectoryPicker;
  if (!options.desktop && typeof picker !== 'function') return null;
  const common = {
    memory: folderMemory,
    diskFolder: (path: string) => diskFolder(disk, path),
    handleFolder: (handle: PermissionHandle) => handleFolder(handle as Parameters<typeof handleFolder>[0]),
    choosePath: (from: string) => chooseFolderPath(options.words.chooseFolder, from),
    singleFile: (path: string) => diskFile(disk, path),
    grantPicture: grantFilePicture,
    notes: options.notes,
    showNote: options.showNote,
    toast: options.toast,
  };
  return {
    ...common,
    async pickFolder() {
      if (options.desktop) {
        const path = await chooseFolderPath(options.words.chooseFolder);
        return path === null ? null : { remembered: { kind: 'path', path }, folder: common.diskFolder(path) };
      }
      const handle = await picker!.call(globalThis, { mode: 'readwrite' });
      return { remembered: { kind: 'handle', handle }, folder: common.handleFolder(handle) };
    },
  };
}
