import { describe, expect, it } from 'vitest';
import {
  cleanSaveName,
  protectedFolder,
  saveBlobWith,
  saveErrorText,
  saveStreamWith,
  type FileStat,
  type SaveFileDeps,
  type SaveFs,
} from './saveFile';

type Entry = { kind: 'file'; bytes: Uint8Array; nlink: number } | { kind: 'link' } | { kind: 'folder' };

// A folder in memory behaving as the host's commands do, with switches for the faults.
class MemoryFs implements SaveFs {
  entries = new Map<string, Entry>();
  handles = new Map<number, string>();
  next = 1;
  /** The disk fills after this many bytes in all. */
  room = Infinity;
  /** What stat adds to the real size (a cloud folder reporting less). */
  sizeSkew = 0;
  renameFails = false;
  log: string[] = [];

  modes = new Map<string, number>();
  async createNew(path: string, mode: number): Promise<number> {
    this.log.push(`create ${path}`);
    this.modes.set(path, mode);
    if (this.entries.has(path)) throw new Error('File exists (os error 17)');
    this.entries.set(path, { kind: 'file', bytes: new Uint8Array(), nlink: 1 });
    this.handles.set(this.next, path);
    return this.next++;
  }
  async write(handle: number, bytes: Uint8Array): Promise<void> {
    const path = this.handles.get(handle);
    const entry = path === undefined ? undefined : this.entries.get(path);
    if (!entry || entry.kind !== 'file') throw new Error('resource id is invalid');
    const used = [...this.entries.values()].reduce((sum, each) => sum + (each.kind === 'file' ? each.bytes.length : 0), 0);
    const fits = Math.max(0, Math.min(bytes.length, this.room - used));
    const grown = new Uint8Array(entry.bytes.length + fits);
    grown.set(entry.bytes);
    grown.set(bytes.subarray(0, fits), entry.bytes.length);
    entry.bytes = grown;
    if (fits < bytes.length) throw new Error('No space left on device (os error 28)');
  }
  async close(handle: number): Promise<void> {
    this.handles.delete(handle);
  }
  private info(path: string): FileStat {
    const entry = this.entries.get(path);
    if (!entry) throw new Error('No such file or directory (os error 2)');
    return {
      isFile: entry.kind === 'file',
      isSymlink: entry.kind === 'link',
      size: entry.kind === 'file' ? entry.bytes.length + this.sizeSkew : 0,
      nlink: entry.kind === 'file' ? entry.nlink : 1,
    };
  }
  async stat(path: string): Promise<FileStat> {
    return this.info(path);
  }
  async lstat(path: string): Promise<FileStat> {
    return this.info(path);
  }
  async remove(path: string): Promise<void> {
    this.log.push(`remove ${path}`);
    if (!this.entries.delete(path)) throw new Error('No such file or directory (os error 2)');
  }
  async rename(from: string, to: string): Promise<void> {
    if (this.renameFails) throw new Error('Permission denied (os error 13)');
    const entry = this.entries.get(from);
    if (!entry) throw new Error('No such file or directory (os error 2)');
    this.entries.delete(from);
    this.entries.set(to, entry);
  }
  text(path: string): string | undefined {
    const entry = this.entries.get(path);
    return entry?.kind === 'file' ? new TextDecoder().decode(entry.bytes) : undefined;
  }
}

const shortWrite = (written: number, expected: number) => `short ${written}/${expected}`;

function desktop(fs: MemoryFs, chosen: string | null = '/home/ada/Notes/out.txt') {
  const asked: string[] = [];
  const deps: SaveFileDeps = {
    native: true,
    choosePath: async (name) => {
      asked.push(name);
      return chosen;
    },
    fs,
    homeFolder: async () => '/home/ada',
    appFolders: async () => ['/xdg/config/app.tessellarium', '/xdg/data/app.tessellarium', '/xdg/cache/app.tessellarium'],
    download: () => {
      throw new Error('no downloads on the desktop');
    },
    words: { shortWrite },
  };
  return { deps, asked };
}

const blob = (text: string) => new Blob([text]);

describe('protected folders', () => {
  const home = '/home/ada';
  const extra = ['/xdg/config/app.tessellarium'];
  it.each([
    ['/home/ada/.ssh/id.txt', '/home/ada/.ssh'],
    ['/home/ada/.ssh/deeper/id.txt', '/home/ada/.ssh'],
    ['/home/ada/Notes/../.ssh/id.txt', '/home/ada/.ssh'],
    ['/home/ada/.config/gh/hosts.yml', '/home/ada/.config/gh'],
    ['/home/ada/.cache/app.tessellarium/x.zip', '/home/ada/.cache/app.tessellarium'],
    ['/xdg/config/app.tessellarium/backup-dest.json', '/xdg/config/app.tessellarium'],
    ['/home/ada/.ssh', null], // a file named like the folder, in the home folder
    ['/home/ada/appdata/x.txt', null], // the comparison minds case
    ['/home/ada/.sshkeys/x.txt', null],
    ['/home/ada/Notes/x.txt', null],
    ['/home/bob/.ssh/x.txt', null],
  ])('%s → %s', (path, folder) => {
    expect(protectedFolder(path, home, extra)).toBe(folder);
  });

  it('names the folder with the platform separator', () => {
    expect(protectedFolder('C:\\Users\\ada\\AppData\\Roaming\\x.txt', 'C:\\Users\\ada')).toBe('C:\\Users\\ada\\AppData');
  });
});

describe('saving on the desktop', () => {
  it('cleans the name, writes the whole file and answers its path', async () => {
    const fs = new MemoryFs();
    const { deps, asked } = desktop(fs);
    const result = await saveBlobWith(deps, blob('hello'), ' a\u202Eb|c\u0001\u0002d  ');
    expect(asked).toEqual(['ab c d']);
    expect(result).toEqual({ ok: true, path: '/home/ada/Notes/out.txt' });
    expect(fs.text('/home/ada/Notes/out.txt')).toBe('hello');
    expect([...fs.entries.keys()]).toEqual(['/home/ada/Notes/out.txt']);
    expect(cleanSaveName('\u2066|\u0007 ')).toBe('download');
  });

  it('makes the file with the mode asked for, 0644 otherwise', async () => {
    const fs = new MemoryFs();
    const { deps } = desktop(fs);
    await saveBlobWith(deps, blob('key'), 'id_ed25519', { mode: 0o600 });
    expect(fs.modes.get('/home/ada/Notes/out.txt.zq-tmp')).toBe(0o600);
    await saveBlobWith(deps, blob('open'), 'x.txt');
    expect(fs.modes.get('/home/ada/Notes/out.txt.zq-tmp')).toBe(0o644);
  });

  it('answers cancelled and a refused folder without writing anything', async () => {
    const fs = new MemoryFs();
    expect(await saveBlobWith(desktop(fs, null).deps, blob('x'), 'a.txt')).toEqual({ ok: false, reason: 'cancelled' });
    const refused = await saveBlobWith(desktop(fs, '/home/ada/.ssh/authorized_keys').deps, blob('x'), 'a.txt');
    expect(refused).toMatchObject({ ok: false, reason: 'failed', blockedFolder: '/home/ada/.ssh' });
    expect(fs.log).toEqual([]);
  });

  // The chosen name holds "old" beforehand; each failure must leave it so and no sibling behind.
  it.each([
    ['the disk fills', (fs: MemoryFs) => (fs.room = 6), /No space left/],
    ['the folder reports fewer bytes', (fs: MemoryFs) => (fs.sizeSkew = -2), /^short 9\/11$/],
    ['the rename is refused', (fs: MemoryFs) => (fs.renameFails = true), /Permission denied/],
  ])('when %s the old file keeps its bytes', async (_what, fault, message) => {
    const fs = new MemoryFs();
    const path = '/home/ada/Notes/out.txt';
    fs.entries.set(path, { kind: 'file', bytes: new TextEncoder().encode('old'), nlink: 1 });
    fault(fs);
    const result = await saveBlobWith(desktop(fs).deps, blob('new content'), 'out.txt');
    expect(result).toMatchObject({ ok: false, reason: 'failed' });
    expect(result.ok === false && result.reason === 'failed' ? result.error : '').toMatch(message);
    expect(fs.text(path)).toBe('old');
    expect(fs.entries.has(`${path}.zq-tmp`)).toBe(false);
  });

  it('replaces a leftover plain sibling but never writes through a link or a hard-linked file', async () => {
    const path = '/home/ada/Notes/out.txt';
    const sibling = `${path}.zq-tmp`;
    const cases: Array<[string, Entry, boolean]> = [
      ['plain leftover', { kind: 'file', bytes: new TextEncoder().encode('stale'), nlink: 1 }, true],
      ['hard-linked', { kind: 'file', bytes: new TextEncoder().encode('other name'), nlink: 2 }, false],
      ['link', { kind: 'link' }, false],
      ['folder', { kind: 'folder' }, false],
    ];
    for (const [what, entry, saves] of cases) {
      const fs = new MemoryFs();
      fs.entries.set(path, { kind: 'file', bytes: new TextEncoder().encode('old'), nlink: 1 });
      fs.entries.set(sibling, entry);
      const result = await saveBlobWith(desktop(fs).deps, blob('new'), 'out.txt');
      expect(result.ok, what).toBe(saves);
      expect(fs.text(path), what).toBe(saves ? 'new' : 'old');
      if (!saves) expect(fs.entries.get(sibling), what).toBe(entry);
      else expect(fs.entries.has(sibling), what).toBe(false);
    }
  });

  it('streams chunks into one file, an empty stream into an empty file', async () => {
    const fs = new MemoryFs();
    const { deps } = desktop(fs);
    const chunks = ['one ', '', 'two'];
    const streamed = await saveStreamWith(deps, 'big.zip', async (sink) => {
      for (const chunk of chunks) await sink.write(new TextEncoder().encode(chunk));
    });
    expect(streamed).toEqual({ ok: true, path: '/home/ada/Notes/out.txt' });
    expect(fs.text('/home/ada/Notes/out.txt')).toBe('one two');
    expect(await saveStreamWith(deps, 'empty.zip', async () => {})).toMatchObject({ ok: true });
    expect(fs.text('/home/ada/Notes/out.txt')).toBe('');

    const failing = await saveStreamWith(deps, 'broken.zip', async (sink) => {
      await sink.write(new TextEncoder().encode('part'));
      throw new Error('reading the picture failed');
    });
    expect(failing).toEqual({ ok: false, reason: 'failed', error: 'reading the picture failed' });
    expect(fs.text('/home/ada/Notes/out.txt')).toBe('');
    expect(fs.entries.size).toBe(1);
  });
});

describe('saving in a browser', () => {
  it('downloads the blob, or collects a stream when there is no save picker', async () => {
    const downloads: Array<[string, string, string]> = [];
    const deps: SaveFileDeps = {
      ...desktop(new MemoryFs()).deps,
      native: false,
      download: (file, name) => {
        void file.text().then((text) => downloads.push([name, text, file.type]));
      },
    };
    expect(await saveBlobWith(deps, blob('abc'), 'notes.md')).toEqual({ ok: true });
    const streamed = await saveStreamWith(
      deps,
      'all.zip',
      async (sink) => {
        await sink.write(new TextEncoder().encode('a'));
        await sink.write(new TextEncoder().encode('b'));
      },
      { mime: 'application/zip' },
    );
    expect(streamed).toEqual({ ok: true });
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(downloads).toEqual([
      ['notes.md', 'abc', ''],
      ['all.zip', 'ab', 'application/zip'],
    ]);
  });

  it('answers cancelled when the picker is dismissed', async () => {
    const deps: SaveFileDeps = {
      ...desktop(new MemoryFs()).deps,
      native: false,
      savePicker: async () => {
        throw new DOMException('dismissed', 'AbortError');
      },
    };
    expect(await saveStreamWith(deps, 'a.zip', async () => {})).toEqual({ ok: false, reason: 'cancelled' });
  });
});

describe('save error text', () => {
  const words = {
    protectedFolder: (folder: string) => `not into ${folder}`,
    systemSaid: (reason: string) => `The system said: ${reason}`,
    shortWrite,
  };
  it.each([
    [{ ok: false, reason: 'failed', error: 'x', blockedFolder: '/h/.ssh' } as const, 'not into /h/.ssh'],
    [{ ok: false, reason: 'failed', error: '  disk\n full ' } as const, 'Saving failed. The system said: disk full'],
    [{ ok: false, reason: 'failed', error: '' } as const, 'Saving failed.'],
    [{ ok: false, reason: 'failed', error: 'e'.repeat(201) } as const, `Saving failed. The system said: ${'e'.repeat(199)}…`],
    [{ ok: false, reason: 'failed', error: 'e'.repeat(200) } as const, `Saving failed. The system said: ${'e'.repeat(200)}`],
  ])('%j', (result, text) => {
    expect(saveErrorText(result, 'Saving failed.', words)).toBe(text);
  });
});
