// Where Markdown files come from and go back to: a folder on disk through the host's file-system
// calls, or, in a browser, a directory handle. Both answer the same two shapes, so the view and
// its tests never ask which one they hold.
import { replaceFileWhole, type SaveFs } from '../backup/saveFile';
import { decodeFile, FILE_MAX_BYTES, isListedFile, isWalkedFolder, safePicturePath } from './fileText';

export interface FileStamp {
  size: number;
  mtime: number;
}

export interface MarkdownFileRef {
  name: string;
  location: string;
  read(): Promise<string>;
  write(text: string | Uint8Array): Promise<void>;
  /** Size and modification time; null when the file is gone or cannot be asked. */
  stamp(): Promise<FileStamp | null>;
}

export interface ScanEntry {
  relPath: string;
  dir: string;
  ref: MarkdownFileRef;
}

export interface MarkdownFolderRef {
  name: string;
  location: string;
  scan(): Promise<ScanEntry[]>;
  /** A source the renderer may show for a picture named relative to the folder; null when refused. */
  resolveAsset(relPath: string): Promise<string | null>;
  createFile(relPath: string, text: string): Promise<MarkdownFileRef>;
  trashFile(relPath: string): Promise<void>;
  writeAsset(relPath: string, bytes: Uint8Array): Promise<void>;
}

/** Creating a file over one that exists. */
export class FileExistsError extends Error {
  constructor(relPath: string) {
    super(`file_exists: ${relPath}`);
    this.name = 'FileExistsError';
  }
}

/** A write the folder rules refuse before anything is written ("symlink: ", "read_only: ", "bad_path: "). */
export class RefusedWriteError extends Error {
  constructor(readonly kind: 'symlink' | 'read_only' | 'bad_path', path: string) {
    super(`${kind}: ${path}`);
    this.name = 'RefusedWriteError';
  }
}

function sortEntries(entries: ScanEntry[]): ScanEntry[] {
  return entries.sort((a, b) => a.relPath.localeCompare(b.relPath));
}

function scanEntry(relPath: string, ref: MarkdownFileRef): ScanEntry {
  const cut = relPath.lastIndexOf('/');
  return { relPath, dir: cut < 0 ? '' : relPath.slice(0, cut + 1), ref };
}

// ---------------------------------------------------------------------------------------------
// On disk.

export interface DiskEntry {
  name: string;
  isDirectory: boolean;
  isFile: boolean;
  isSymlink: boolean;
}

export interface DiskStat {
  isFile: boolean;
  isDirectory: boolean;
  isSymlink: boolean;
  size: number;
  mtime: number;
  mode: number;
  readonly: boolean;
}

/** The host calls a folder on disk needs; `nativeDisk` in `appFolders.ts` is the real one. */
export interface DiskCalls {
  readDir(path: string): Promise<DiskEntry[]>;
  stat(path: string): Promise<DiskStat>;
  lstat(path: string): Promise<DiskStat>;
  /** The file's bytes through the host's opened-file reader, at most `max` of them. */
  readFile(path: string, max: number): Promise<Uint8Array>;
  mkdir(path: string): Promise<void>;
  save: SaveFs;
  trash(root: string, relPath: string): Promise<void>;
  /** The address the page may load a granted file from. */
  assetUrl(path: string): string;
  registerAsset(url: string): void;
  shortWrite(written: number, expected: number): string;
}

const separatorOf = (root: string): string => (root.includes('\\') && !root.includes('/') ? '\\' : '/');
const nameOf = (path: string): string => path.split(/[\\/]/).filter((part) => part !== '').pop() ?? path;
const notFound = (error: unknown): boolean => /os error 2\)|No such file/i.test(error instanceof Error ? error.message : String(error));

// Writes to one path run one after another, across every folder and file of the page.
const writeQueues = new Map<string, Promise<unknown>>();
function queued<T>(path: string, work: () => Promise<T>): Promise<T> {
  const before = writeQueues.get(path) ?? Promise.resolve();
  const run = before.then(work, work);
  const settled = run.catch(() => undefined);
  writeQueues.set(path, settled);
  void settled.then(() => {
    if (writeQueues.get(path) === settled) writeQueues.delete(path);
  });
  return run;
}

/** The file at `path`, read through the host's reader and written through a sibling. */
export function diskFile(calls: DiskCalls, path: string, root: string | null = null): MarkdownFileRef {
  return {
    name: nameOf(path),
    location: path,
    read: async () => decodeFile(await calls.readFile(path, FILE_MAX_BYTES)),
    stamp: async () => {
      try {
        const found = await calls.stat(path);
        return { size: found.size, mtime: found.mtime };
      } catch {
        return null;
      }
    },
    write: (text) => queued(path, () => writeDiskFile(calls, root, path, text)),
  };
}

// Each folder between the root and the entry, and the entry itself, looked at without following
// links, only to name the link in the message: the host refuses writes through links anyway.
async function refuseLinksBelow(calls: DiskCalls, root: string, path: string): Promise<void> {
  const separator = separatorOf(root);
  const rest = path.slice(root.length).split(/[\\/]/).filter((part) => part !== '');
  let at = root.replace(/[\\/]+$/, '');
  for (const part of rest) {
    at = `${at}${separator}${part}`;
    let found: DiskStat;
    try {
      found = await calls.lstat(at);
    } catch (error) {
      if (notFound(error)) return;
      throw error;
    }
    if (found.isSymlink) throw new RefusedWriteError('symlink', at);
  }
}

async function writeDiskFile(calls: DiskCalls, root: string | null, path: string, text: string | Uint8Array): Promise<void> {
  if (root !== null) await refuseLinksBelow(calls, root, path);
  let mode: number | undefined;
  try {
    const found = await calls.lstat(path);
    if (found.isSymlink) throw new RefusedWriteError('symlink', path);
    if (found.readonly) throw new RefusedWriteError('read_only', path);
    mode = found.mode & 0o7777;
  } catch (error) {
    if (!notFound(error)) throw error;
  }
  const bytes = typeof text === 'string' ? new TextEncoder().encode(text) : text;
  await replaceFileWhole(calls.save, path, (sink) => sink.write(bytes), calls.shortWrite, mode);
}

async function existsOnDisk(calls: DiskCalls, path: string): Promise<boolean> {
  try {
    await calls.lstat(path);
    return true;
  } catch (error) {
    if (notFound(error)) return false;
    throw error;
  }
}

/** The folder at `root` on disk. */
export function diskFolder(calls: DiskCalls, root: string): MarkdownFolderRef {
  const separator = separatorOf(root);
  const base = root.replace(/[\\/]+$/, '');
  const pathOf = (relPath: string): string => `${base}${separator}${relPath.split('/').join(separator)}`;
  const checked = (relPath: string): string => {
    const safe = safePicturePath(relPath);
    if (safe === null) throw new RefusedWriteError('bad_path', relPath);
    return safe;
  };

  async function ensureParents(relPath: string): Promise<void> {
    const parts = relPath.split('/').slice(0, -1);
    let at = base;
    for (const part of parts) {
      at = `${at}${separator}${part}`;
      if (!(await existsOnDisk(calls, at))) await calls.mkdir(at);
    }
  }

  return {
    name: nameOf(root),
    location: root,
    async scan() {
      const entries: ScanEntry[] = [];
      // Linked folders are never walked and linked files never listed: what the list shows is what
      // the folder itself holds.
      const walk = async (dir: string, prefix: string) => {
        for (const entry of await calls.readDir(dir)) {
          if (entry.isSymlink) continue;
          const relPath = prefix + entry.name;
          if (entry.isDirectory && isWalkedFolder(entry.name)) await walk(`${dir}${separator}${entry.name}`, `${relPath}/`);
          else if (entry.isFile && isListedFile(entry.name)) entries.push(scanEntry(relPath, diskFile(calls, pathOf(relPath), root)));
        }
      };
      await walk(base, '');
      return sortEntries(entries);
    },
    async resolveAsset(relPath) {
      const safe = safePicturePath(relPath);
      if (safe === null) return null;
      const path = pathOf(safe);
      try {
        await refuseLinksBelow(calls, root, path);
        const found = await calls.lstat(path);
        if (!found.isFile) return null;
      } catch {
        return null;
      }
      const url = calls.assetUrl(path);
      calls.registerAsset(url);
      return url;
    },
    async createFile(relPath, text) {
      const safe = checked(relPath);
      const path = pathOf(safe);
      await refuseLinksBelow(calls, root, path);
      if (await existsOnDisk(calls, path)) throw new FileExistsError(relPath);
      await ensureParents(safe);
      const ref = diskFile(calls, path, root);
      await ref.write(text);
      return ref;
    },
    async trashFile(relPath) {
      await calls.trash(root, checked(relPath));
    },
    async writeAsset(relPath, bytes) {
      const safe = checked(relPath);
      const path = pathOf(safe);
      await refuseLinksBelow(calls, root, path);
      await ensureParents(safe);
      await queued(path, () => writeDiskFile(calls, root, path, bytes));
    },
  };
}

// ---------------------------------------------------------------------------------------------
// In a browser, over the File System Access API.

type DirectoryHandle = FileSystemDirectoryHandle & { values(): AsyncIterable<FileSystemHandle> };

function handleFile(handle: FileSystemFileHandle, location: string): MarkdownFileRef {
  return {
    name: handle.name,
    location,
    read: async () => {
      const file = await handle.getFile();
      if (file.size > FILE_MAX_BYTES) return decodeFile(new Uint8Array(FILE_MAX_BYTES + 1));
      return decodeFile(new Uint8Array(await file.arrayBuffer()));
    },
    stamp: async () => {
      try {
        const file = await handle.getFile();
        return { size: file.size, mtime: file.lastModified };
      } catch {
        return null;
      }
    },
    // The browser writes into a swap file and puts it in place when the stream closes.
    write: (text) =>
      queued(`handle:${location}`, async () => {
        const stream = await handle.createWritable();
        try {
          await stream.write(typeof text === 'string' ? text : new Blob([text as BlobPart]));
          await stream.close();
        } catch (error) {
          await stream.abort().catch(() => undefined);
          throw error;
        }
      }),
  };
}

async function folderAt(root: DirectoryHandle, parts: string[], create: boolean): Promise<DirectoryHandle> {
  let at = root;
  for (const part of parts) at = (await at.getDirectoryHandle(part, { create })) as DirectoryHandle;
  return at;
}

async function fileExists(folder: DirectoryHandle, name: string): Promise<boolean> {
  try {
    await folder.getFileHandle(name);
    return true;
  } catch {
    return false;
  }
}

/** The first free name in ".trash": the name, then "STEM 2.EXT" to "STEM 999.EXT", then "STEM MILLISECONDS.EXT". */
export async function freeTrashName(name: string, taken: (name: string) => Promise<boolean>, now: () => number = Date.now): Promise<string> {
  if (!(await taken(name))) return name;
  const dot = name.lastIndexOf('.');
  const stem = dot > 0 ? name.slice(0, dot) : name;
  const extension = dot > 0 ? name.slice(dot) : '';
  for (let number = 2; number <= 999; number += 1) {
    const candidate = `${stem} ${number}${extension}`;
    if (!(await taken(candidate))) return candidate;
  }
  return `${stem} ${now()}${extension}`;
}

/** The folder behind a directory handle. */
export function handleFolder(root: DirectoryHandle, blobUrl: (blob: Blob) => string = (blob) => URL.createObjectURL(blob)): MarkdownFolderRef {
  const split = (relPath: string): { parts: string[]; name: string } => {
    const safe = safePicturePath(relPath);
    if (safe === null) throw new RefusedWriteError('bad_path', relPath);
    const parts = safe.split('/');
    return { parts: parts.slice(0, -1), name: parts[parts.length - 1]! };
  };
  return {
    name: root.name,
    location: root.name,
    async scan() {
      const entries: ScanEntry[] = [];
      const walk = async (dir: DirectoryHandle, prefix: string) => {
        for await (const entry of dir.values()) {
          const relPath = prefix + entry.name;
          if (entry.kind === 'directory' && isWalkedFolder(entry.name)) await walk(entry as DirectoryHandle, `${relPath}/`);
          else if (entry.kind === 'file' && isListedFile(entry.name)) entries.push(scanEntry(relPath, handleFile(entry as FileSystemFileHandle, `${root.name}/${relPath}`)));
        }
      };
      await walk(root, '');
      return sortEntries(entries);
    },
    async resolveAsset(relPath) {
      try {
        const { parts, name } = split(relPath);
        const folder = await folderAt(root, parts, false);
        return blobUrl(await (await folder.getFileHandle(name)).getFile());
      } catch {
        return null;
      }
    },
    async createFile(relPath, text) {
      const { parts, name } = split(relPath);
      const folder = await folderAt(root, parts, true);
      if (await fileExists(folder, name)) throw new FileExistsError(relPath);
      const ref = handleFile(await folder.getFileHandle(name, { create: true }), `${root.name}/${relPath}`);
      await ref.write(text);
      return ref;
    },
    async trashFile(relPath) {
      const { parts, name } = split(relPath);
      const folder = await folderAt(root, parts, false);
      const file = await (await folder.getFileHandle(name)).getFile();
      const trash = await folderAt(root, ['.trash'], true);
      const free = await freeTrashName(name, (candidate) => fileExists(trash, candidate));
      const copy = await (await trash.getFileHandle(free, { create: true })).createWritable();
      await copy.write(file);
      await copy.close();
      await folder.removeEntry(name);
    },
    async writeAsset(relPath, bytes) {
      const { parts, name } = split(relPath);
      const folder = await folderAt(root, parts, true);
      await handleFile(await folder.getFileHandle(name, { create: true }), `${root.name}/${relPath}`).write(bytes);
    },
  };
}
