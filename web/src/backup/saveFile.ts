// The one way the front end writes a file the user names. On the desktop: the native save dialog,
// a refusal of folders that hold keys, settings or programs, and a write that never leaves the
// chosen name half-written (a sibling is written, its size checked, then renamed over the name).
// In browsers: a download, or the browser's save picker for streams.
import { cleanAttachmentName } from '../syntax/media';

export type SaveResult =
  | { ok: true; path?: string }
  | { ok: false; reason: 'cancelled' }
  | { ok: false; reason: 'failed'; error: string; blockedFolder?: string };

export interface SaveOptions {
  /** The type of a browser download; "application/octet-stream" by default. */
  mime?: string;
  /** The save dialog's file filters on the desktop. */
  filters?: Array<{ name: string; extensions: string[] }>;
  /** The file's permission bits on the desktop (0o600 for a private key); 0o644 by default. */
  mode?: number;
}

export type StreamWriter = (sink: { write(bytes: Uint8Array): Promise<void> }) => Promise<void>;

/** What the sibling written before the rename is called: the chosen path and this. */
export const SAVE_SIBLING_SUFFIX = '.zq-tmp';
/** The permission bits of a saved file unless the caller asks for others. */
export const DEFAULT_FILE_MODE = 0o644;
/** Bytes sent to the host in one write call. */
export const SAVE_WRITE_PIECE = 8 * 1024 * 1024;

/** The folders under the home folder the guard refuses, compared case-sensitively. */
export const PROTECTED_FOLDERS: readonly string[] = [
  '.ssh',
  '.gnupg',
  '.aws',
  '.kube',
  '.docker',
  '.config/gh',
  '.local/share/keyrings',
  'Library/LaunchAgents',
  'Applications',
  'bin',
  'AppData',
  'Documents/WindowsPowerShell',
  'Documents/PowerShell',
  'Library/Application Support/app.tessellarium',
  'Library/Caches/app.tessellarium',
  'Library/Logs/app.tessellarium',
  'Library/WebKit',
  '.config/app.tessellarium',
  '.local/share/app.tessellarium',
  '.cache/app.tessellarium',
];

/** A save the guard itself stopped: a short write, or a sibling it will not write through. */
export class SaveError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'SaveError';
  }
}

// Bidirectional controls go; control runs, DEL and "|" become one space; as the guard's one rule.
export function cleanSaveName(name: string): string {
  return cleanAttachmentName(name, 'download');
}

function toSlashes(path: string): string {
  const slashed = path.replace(/\\/g, '/');
  const parts: string[] = [];
  for (const part of slashed.split('/')) {
    if (part === '' || part === '.') continue;
    if (part === '..') parts.pop();
    else parts.push(part);
  }
  const drive = /^[A-Za-z]:/.test(slashed) ? '' : '/';
  return drive + parts.join('/');
}

function inside(path: string, folder: string): boolean {
  return path === folder || path.startsWith(folder.endsWith('/') ? folder : `${folder}/`);
}

/**
 * The protected folder a file path would be written into: the home folder, the separator and the entry, or one of
 * `extraFolders` (the app's own configuration, data and cache folders wherever the system puts
 * them) as given. Null when the path is free, or when the home folder is unknown and no extra
 * folder holds it.
 */
export function protectedFolder(path: string, home: string | null, extraFolders: readonly string[] = []): string | null {
  // The folder the file lands in is judged, so a file that merely bears a protected name (".ssh"
  // saved in the home folder) is free.
  const whole = toSlashes(path);
  const target = whole.slice(0, Math.max(whole.lastIndexOf('/'), 0)) || '/';
  if (home) {
    const separator = home.includes('\\') && !home.includes('/') ? '\\' : '/';
    const base = toSlashes(home);
    for (const entry of PROTECTED_FOLDERS) {
      if (inside(target, `${base === '/' ? '' : base}/${entry}`)) {
        const trimmed = home.replace(/[\\/]+$/, '');
        return `${trimmed}${separator}${entry.split('/').join(separator)}`;
      }
    }
  }
  for (const folder of extraFolders) {
    if (folder && inside(target, toSlashes(folder))) return folder;
  }
  return null;
}

export type SaveWords = {
  protectedFolder: (folder: string) => string;
  systemSaid: (reason: string) => string;
  shortWrite: (written: number, expected: number) => string;
};

/** The user's message for a failed save: the protected-folder text, else `base` and the system's reason. */
export function saveErrorText(result: SaveResult, base: string, words: SaveWords): string {
  if (result.ok || result.reason !== 'failed') return base;
  if (result.blockedFolder) return words.protectedFolder(result.blockedFolder);
  const collapsed = result.error.replace(/\s+/g, ' ').trim();
  if (!collapsed) return base;
  const reason = collapsed.length > 200 ? `${collapsed.slice(0, 199)}…` : collapsed;
  return `${base} ${words.systemSaid(reason)}`;
}

// ---------------------------------------------------------------------------------------------
// The sibling writer, over the framework's file-system commands.

export interface FileStat {
  isFile: boolean;
  isSymlink: boolean;
  size: number;
  nlink: number;
}

/** The file-system commands the sibling writer needs; `nativeSaveFs` is the host's. */
export interface SaveFs {
  /** Creates the file with these permission bits only when nothing is at the name; answers its handle. */
  createNew(path: string, mode: number): Promise<number>;
  write(handle: number, bytes: Uint8Array): Promise<void>;
  close(handle: number): Promise<void>;
  stat(path: string): Promise<FileStat>;
  lstat(path: string): Promise<FileStat>;
  remove(path: string): Promise<void>;
  rename(from: string, to: string): Promise<void>;
}

/** The IPC call as the shell offers it: JSON arguments or a raw body with headers. */
export type RawInvoke = (
  command: string,
  args?: Record<string, unknown> | Uint8Array,
  options?: { headers: Record<string, string> },
) => Promise<unknown>;

function readStat(value: unknown): FileStat {
  const record = (typeof value === 'object' && value !== null ? value : {}) as Record<string, unknown>;
  return {
    isFile: record.isFile === true,
    isSymlink: record.isSymlink === true,
    size: typeof record.size === 'number' ? record.size : -1,
    nlink: typeof record.nlink === 'number' ? record.nlink : 0,
  };
}

export function nativeSaveFs(invoke: RawInvoke): SaveFs {
  return {
    createNew: async (path, mode) => {
      const handle = await invoke('plugin:fs|open', { path, options: { write: true, createNew: true, mode } });
      if (typeof handle !== 'number') throw new Error('no file handle');
      return handle;
    },
    write: async (handle, bytes) => {
      await invoke('plugin:fs|write', bytes, { headers: { rid: String(handle) } });
    },
    close: async (handle) => {
      await invoke('plugin:resources|close', { rid: handle });
    },
    stat: async (path) => readStat(await invoke('plugin:fs|stat', { path })),
    lstat: async (path) => readStat(await invoke('plugin:fs|lstat', { path })),
    remove: async (path) => {
      await invoke('plugin:fs|remove', { path });
    },
    rename: async (from, to) => {
      await invoke('plugin:fs|rename', { oldPath: from, newPath: to });
    },
  };
}

const errorText = (error: unknown): string => (error instanceof Error ? error.message : String(error));
const alreadyThere = (error: unknown): boolean => /os error 17\)|File exists/.test(errorText(error));

// The sibling, made new. A leftover plain file of an earlier failed save is cleared and made
// again; a link, a folder or a file with other names (hard links) is never written through.
async function createSibling(fs: SaveFs, sibling: string, mode: number): Promise<number> {
  try {
    return await fs.createNew(sibling, mode);
  } catch (error) {
    if (!alreadyThere(error)) throw error;
  }
  const found = await fs.lstat(sibling);
  if (!found.isFile || found.isSymlink || found.nlink !== 1) {
    throw new SaveError(`${sibling} is in the way and is not a plain file`);
  }
  await fs.remove(sibling);
  return fs.createNew(sibling, mode);
}

/**
 * Writes a file whole: `fill` hands its bytes to the sink, they go into the sibling, the sibling's
 * size is checked and it is renamed over `path`. On any failure the sibling is removed, so `path`
 * keeps its old bytes or stays absent. Throws `SaveError` with the short-write text, or the
 * system's error.
 */
export async function replaceFileWhole(
  fs: SaveFs,
  path: string,
  fill: StreamWriter,
  shortWrite: (written: number, expected: number) => string,
  mode: number = DEFAULT_FILE_MODE,
): Promise<void> {
  const sibling = path + SAVE_SIBLING_SUFFIX;
  // The sibling is made with the final mode, so the bytes are never readable by more than that.
  const handle = await createSibling(fs, sibling, mode);
  let expected = 0;
  try {
    try {
      await fill({
        write: async (bytes) => {
          for (let at = 0; at < bytes.length; at += SAVE_WRITE_PIECE) {
            const piece = bytes.subarray(at, Math.min(bytes.length, at + SAVE_WRITE_PIECE));
            await fs.write(handle, piece);
            expected += piece.length;
          }
        },
      });
    } finally {
      await fs.close(handle);
    }
    const { size } = await fs.stat(sibling);
    if (size >= 0 && size !== expected) throw new SaveError(shortWrite(size, expected));
    await fs.rename(sibling, path);
  } catch (error) {
    try {
      await fs.remove(sibling);
    } catch {
      // Already gone, or the folder refuses; the chosen name is untouched either way.
    }
    throw error;
  }
}

// ---------------------------------------------------------------------------------------------
// The guard.

export interface SaveFileDeps {
  /** True in the desktop program: dialog, guard and sibling writer; false: browser downloads. */
  native: boolean;
  /** The save dialog; null when the user cancelled. */
  choosePath: (name: string, options: SaveOptions) => Promise<string | null>;
  fs: SaveFs;
  /** The home folder ($HOME), or null when unknown. */
  homeFolder: () => Promise<string | null>;
  /** The app's own configuration, data and cache folders. */
  appFolders: () => Promise<string[]>;
  download: (blob: Blob, name: string) => void;
  /**
   * Streams into a temporary file of the origin-private file system and downloads it; answers
   * false where the browser has none (the chunks are then collected in memory).
   */
  tempDownload?: (name: string, writer: StreamWriter) => Promise<boolean>;
  /** The browser's save picker, when it offers one. */
  savePicker?: (name: string) => Promise<{ write(bytes: Uint8Array): Promise<void>; close(): Promise<void> }>;
  words: Pick<SaveWords, 'shortWrite'>;
}

async function chooseDesktopPath(
  deps: SaveFileDeps,
  name: string,
  options: SaveOptions,
): Promise<string | SaveResult> {
  const path = await deps.choosePath(name, options);
  if (path === null) return { ok: false, reason: 'cancelled' };
  const [home, extra] = await Promise.all([deps.homeFolder().catch(() => null), deps.appFolders().catch(() => [])]);
  const blocked = protectedFolder(path, home, extra);
  if (blocked !== null) return { ok: false, reason: 'failed', error: 'protected folder', blockedFolder: blocked };
  return path;
}

function failed(error: unknown): SaveResult {
  return { ok: false, reason: 'failed', error: errorText(error) };
}

/** Saves a blob under a name the user confirms. Answers the save result; never throws. */
export async function saveBlobWith(deps: SaveFileDeps, blob: Blob, suggestedName: string, options: SaveOptions = {}): Promise<SaveResult> {
  const name = cleanSaveName(suggestedName);
  try {
    if (!deps.native) {
      deps.download(blob, name);
      return { ok: true };
    }
    const chosen = await chooseDesktopPath(deps, name, options);
    if (typeof chosen !== 'string') return chosen;
    await replaceFileWhole(
      deps.fs,
      chosen,
      async (sink) => {
        for (let at = 0; at < blob.size; at += SAVE_WRITE_PIECE) {
          await sink.write(new Uint8Array(await blob.slice(at, at + SAVE_WRITE_PIECE).arrayBuffer()));
        }
      },
      deps.words.shortWrite,
      options.mode,
    );
    return { ok: true, path: chosen };
  } catch (error) {
    return failed(error);
  }
}

/** Saves what `writer` hands over chunk by chunk, for files too large to hold whole. Never throws. */
export async function saveStreamWith(deps: SaveFileDeps, suggestedName: string, writer: StreamWriter, options: SaveOptions = {}): Promise<SaveResult> {
  const name = cleanSaveName(suggestedName);
  try {
    if (deps.native) {
      const chosen = await chooseDesktopPath(deps, name, options);
      if (typeof chosen !== 'string') return chosen;
      await replaceFileWhole(deps.fs, chosen, writer, deps.words.shortWrite, options.mode);
      return { ok: true, path: chosen };
    }
    if (deps.savePicker) {
      let target: Awaited<ReturnType<NonNullable<SaveFileDeps['savePicker']>>> | null = null;
      try {
        target = await deps.savePicker(name);
      } catch (error) {
        if (error instanceof DOMException && error.name === 'AbortError') return { ok: false, reason: 'cancelled' };
        target = null;
      }
      if (target) {
        const chosen = target;
        await writer({ write: (bytes) => chosen.write(bytes) });
        await chosen.close();
        return { ok: true };
      }
    }
    if (deps.tempDownload && (await deps.tempDownload(name, writer))) return { ok: true };
    const parts: Uint8Array[] = [];
    await writer({
      write: async (bytes) => {
        parts.push(bytes.slice());
      },
    });
    deps.download(new Blob(parts as BlobPart[], { type: options.mime ?? 'application/octet-stream' }), name);
    return { ok: true };
  } catch (error) {
    return failed(error);
  }
}
