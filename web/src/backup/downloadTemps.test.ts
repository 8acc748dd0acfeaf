import { describe, expect, it } from 'vitest';
import { DOWNLOAD_TEMP_MAX_AGE_MS, downloadThroughTemp, removeDownloadTemps, type DownloadTempEnv, type TempDirectory, type TempLocks } from './downloadTemps';

// Temporary download files over a fake origin-private directory and fake web locks: the file is
// written, downloaded and removed under its lock, and the clean-up removes what nobody holds.

const NOW = 1_750_000_000_000;

function fakeDirectory(names: string[] = []) {
  const files = new Map<string, Uint8Array[]>(names.map((name) => [name, []]));
  const directory: TempDirectory = {
    async getFileHandle(name, options) {
      if (!files.has(name)) {
        if (!options?.create) throw new DOMException('missing', 'NotFoundError');
        files.set(name, []);
      }
      return {
        createWritable: async () => ({
          write: async (bytes: Uint8Array) => void files.get(name)!.push(bytes.slice()),
          close: async () => undefined,
          abort: async () => undefined,
        }),
        getFile: async () => new File(files.get(name)! as BlobPart[], name),
      } as unknown as FileSystemFileHandle;
    },
    async removeEntry(name) {
      files.delete(name);
    },
    async *keys() {
      yield* [...files.keys()];
    },
  };
  return { directory, files };
}

function fakeLocks(held: Set<string>): TempLocks {
  return {
    async request(name, options, callback) {
      if (held.has(name)) {
        if (options.ifAvailable) return callback(null);
        throw new Error('would wait');
      }
      held.add(name);
      try {
        return await callback({ name });
      } finally {
        held.delete(name);
      }
    },
  };
}

function env(directory: TempDirectory | null, locks: TempLocks | null, extra: Partial<DownloadTempEnv> = {}): DownloadTempEnv {
  return { directory: async () => directory, locks, now: () => NOW, random: () => 0.5, download: () => undefined, wait: async () => undefined, ...extra };
}

describe('temporary download files', () => {
  it('writes the file under its lock, downloads it and removes it once the link has lived', async () => {
    const { directory, files } = fakeDirectory();
    const held = new Set<string>();
    let release!: () => void;
    const linkLived = new Promise<void>((resolve) => (release = resolve));
    const downloads: { name: string; text: string; lockedWhileDownloading: boolean }[] = [];
    const used = env(directory, fakeLocks(held), {
      download: (file, name) => void file.text().then((text) => downloads.push({ name, text, lockedWhileDownloading: held.size === 1 })),
      wait: () => linkLived,
    });
    const answered = await downloadThroughTemp(used, 'backup.zip', async (sink) => {
      await sink.write(new TextEncoder().encode('PK'));
      await sink.write(new TextEncoder().encode('-rest'));
    });
    expect(answered).toBe(true);
    const [temp] = [...files.keys()];
    expect(temp).toMatch(/^zq-dl-1750000000000-[0-9a-z]{8}$/);
    expect(held.has(temp!)).toBe(true);
    await Promise.resolve();
    expect(downloads).toEqual([{ name: 'backup.zip', text: 'PK-rest', lockedWhileDownloading: true }]);

    release();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(files.size).toBe(0);
    expect(held.size).toBe(0);
  });

  it('removes the file of a failed write and answers false where there is no directory', async () => {
    const { directory, files } = fakeDirectory();
    await expect(downloadThroughTemp(env(directory, fakeLocks(new Set())), 'x.zip', async () => Promise.reject(new Error('disk full')))).rejects.toThrow('disk full');
    expect(files.size).toBe(0);
    expect(await downloadThroughTemp(env(null, null), 'x.zip', async () => undefined)).toBe(false);
  });

  const old = `zq-dl-${NOW - DOWNLOAD_TEMP_MAX_AGE_MS - 1}-aaaaaaaa`;
  const recent = `zq-dl-${NOW - 1000}-bbbbbbbb`;
  it.each([
    ['everything on sign-out', false, true, [], ['notes.db']],
    ['with web locks, only files no page holds', true, true, [recent], [recent, 'notes.db']],
    ['without web locks, only files older than a day', true, false, [], [recent, 'notes.db']],
  ])('the clean-up removes %s', async (_, keepRunning, withLocks, heldNames, left) => {
    const { directory, files } = fakeDirectory([old, recent, 'notes.db']);
    await removeDownloadTemps(env(directory, withLocks ? fakeLocks(new Set(heldNames)) : null), { keepRunning });
    expect([...files.keys()].sort()).toEqual([...left].sort());
  });

  it('a sign-out removes a file whose link is still alive', async () => {
    const { directory, files } = fakeDirectory();
    const used = env(directory, fakeLocks(new Set()), { wait: () => new Promise(() => undefined) });
    await downloadThroughTemp(used, 'x.zip', async (sink) => sink.write(new Uint8Array([1])));
    expect(files.size).toBe(1);
    await removeDownloadTemps(env(directory, null));
    expect(files.size).toBe(0);
  });
});
