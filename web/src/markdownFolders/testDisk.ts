// The folder view's host calls over a real temporary folder, for tests: links, modes and a sibling
// in the way behave as the system makes them, while the host's own scope checks stay out of play.
import { promises as fs, mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import type { SaveFs } from '../backup/saveFile';
import type { DiskCalls, DiskStat } from './sources';

const osError = (error: unknown): Error => {
  const code = (error as NodeJS.ErrnoException).code;
  const numbers: Record<string, number> = { ENOENT: 2, EACCES: 13, EEXIST: 17, ENOTDIR: 20, EISDIR: 21, ELOOP: 40 };
  return new Error(`${code ?? 'error'} (os error ${numbers[code ?? ''] ?? 5})`);
};

async function call<T>(work: () => Promise<T>): Promise<T> {
  try {
    return await work();
  } catch (error) {
    throw osError(error);
  }
}

function toStat(info: import('node:fs').Stats): DiskStat {
  return {
    isFile: info.isFile(),
    isDirectory: info.isDirectory(),
    isSymlink: info.isSymbolicLink(),
    size: info.size,
    mtime: info.mtimeMs,
    mode: info.mode,
    readonly: (info.mode & 0o200) === 0,
  };
}

export function tempFolder(): string {
  return mkdtempSync(join(tmpdir(), 'zq-md-'));
}

export function testDisk(): DiskCalls & { registered: string[] } {
  const handles = new Map<number, import('node:fs/promises').FileHandle>();
  let next = 1;
  const save: SaveFs = {
    createNew: (path, mode) =>
      call(async () => {
        const handle = await fs.open(path, 'wx', mode);
        await handle.chmod(mode);
        handles.set(next, handle);
        return next++;
      }),
    write: (handle, bytes) => call(async () => void (await handles.get(handle)!.write(bytes))),
    close: (handle) => call(async () => {
      await handles.get(handle)?.close();
      handles.delete(handle);
    }),
    stat: (path) => call(async () => {
      const info = await fs.stat(path);
      return { isFile: info.isFile(), isSymlink: false, size: info.size, nlink: info.nlink };
    }),
    lstat: (path) => call(async () => {
      const info = await fs.lstat(path);
      return { isFile: info.isFile(), isSymlink: info.isSymbolicLink(), size: info.size, nlink: info.nlink };
    }),
    remove: (path) => call(() => fs.rm(path)),
    rename: (from, to) => call(() => fs.rename(from, to)),
  };
  const registered: string[] = [];
  return {
    registered,
    readDir: (path) =>
      call(async () =>
        (await fs.readdir(path, { withFileTypes: true })).map((entry) => ({
          name: entry.name, isDirectory: entry.isDirectory(), isFile: entry.isFile(), isSymlink: entry.isSymbolicLink(),
        })),
      ),
    stat: (path) => call(async () => toStat(await fs.stat(path))),
    lstat: (path) => call(async () => toStat(await fs.lstat(path))),
    readFile: (path) => call(async () => new Uint8Array(await fs.readFile(path))),
    mkdir: (path) => call(() => fs.mkdir(path)),
    save,
    trash: (root, relPath) => call(async () => {
      await fs.mkdir(join(root, '.trash'), { recursive: true });
      await fs.rename(join(root, relPath), join(root, '.trash', relPath.split('/').pop()!));
    }),
    assetUrl: (path) => `asset://localhost/${encodeURIComponent(path)}`,
    registerAsset: (url) => registered.push(url),
    shortWrite: (written, expected) => `short write ${written}/${expected}`,
  };
}
