import { chmodSync, linkSync, mkdirSync, readFileSync, statSync, symlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { beforeEach, describe, expect, it } from 'vitest';
import { diskFile, diskFolder, FileExistsError, freeTrashName } from './sources';
import { tempFolder, testDisk } from './testDisk';

let top: string;
let root: string;

beforeEach(() => {
  top = tempFolder();
  root = join(top, 'notes');
  mkdirSync(join(root, 'sub/deeper'), { recursive: true });
  mkdirSync(join(root, 'node_modules'));
  mkdirSync(join(root, '.obsidian'));
  mkdirSync(join(top, 'secret'));
  writeFileSync(join(top, 'secret/key.md'), 'secret');
  writeFileSync(join(top, 'secret/pic.png'), 'png');
  writeFileSync(join(root, 'b.md'), '# B\n');
  writeFileSync(join(root, 'a.txt'), 'a');
  writeFileSync(join(root, 'sub/deeper/c.markdown'), 'c');
  writeFileSync(join(root, 'sub/pic.png'), 'png');
  writeFileSync(join(root, 'node_modules/x.md'), 'x');
  writeFileSync(join(root, '.obsidian/y.md'), 'y');
  writeFileSync(join(root, '.hidden.md'), 'h');
  writeFileSync(join(root, 'image.jpg'), 'j');
  symlinkSync(join(top, 'secret'), join(root, 'link'));
  symlinkSync(join(top, 'secret/key.md'), join(root, 'linked.md'));
});

const text = (path: string) => readFileSync(path, 'utf8');

describe('scanning a folder on disk', () => {
  it('lists Markdown and text files, sorted, without hidden, linked or node_modules entries', async () => {
    const entries = await diskFolder(testDisk(), root).scan();
    expect(entries.map((entry) => [entry.relPath, entry.dir])).toEqual([
      ['a.txt', ''],
      ['b.md', ''],
      ['sub/deeper/c.markdown', 'sub/deeper/'],
    ]);
    expect(await entries[1]!.ref.read()).toBe('# B\n');
  });
});

describe('writing a file on disk', () => {
  it('replaces the file whole and keeps its mode', async () => {
    const path = join(root, 'b.md');
    chmodSync(path, 0o640);
    await diskFile(testDisk(), path, root).write('new text');
    expect(text(path)).toBe('new text');
    expect(statSync(path).mode & 0o777).toBe(0o640);
    expect(() => statSync(`${path}.zq-tmp`)).toThrow();
  });

  it.each([
    ['a linked file', (disk: ReturnType<typeof testDisk>) => diskFile(disk, join(root, 'linked.md'), root).write('x'), /^symlink: .*linked\.md$/],
    ['a file below a linked folder', (disk: ReturnType<typeof testDisk>) => diskFile(disk, join(root, 'link/key.md'), root).write('x'), /^symlink: .*notes\/link$/],
    ['creating below a linked folder', (disk: ReturnType<typeof testDisk>) => diskFolder(disk, root).createFile('link/new.md', 'x'), /^symlink: .*notes\/link$/],
    ['a pasted picture into a linked folder', (disk: ReturnType<typeof testDisk>) => diskFolder(disk, root).writeAsset('link/pic.png', new Uint8Array([1])), /^symlink: /],
  ])('refuses %s and leaves the target alone', async (_case, write, message) => {
    await expect(write(testDisk())).rejects.toThrow(message);
    expect(text(join(top, 'secret/key.md'))).toBe('secret');
    expect(text(join(top, 'secret/pic.png'))).toBe('png');
    expect(() => statSync(join(top, 'secret/new.md'))).toThrow();
  });

  it('refuses a read-only file', async () => {
    const path = join(root, 'b.md');
    chmodSync(path, 0o444);
    await expect(diskFile(testDisk(), path, root).write('x')).rejects.toThrow(/^read_only: /);
    expect(text(path)).toBe('# B\n');
  });

  it.each([
    ['a folder named like the sibling', (path: string) => mkdirSync(`${path}.zq-tmp`)],
    ['a leftover sibling linked to another file', (path: string) => symlinkSync(join(top, 'secret/key.md'), `${path}.zq-tmp`)],
    ['a leftover sibling hard-linked to another file', (path: string) => linkSync(join(top, 'secret/key.md'), `${path}.zq-tmp`)],
  ])('fails with %s in the way, leaving both files unchanged', async (_case, block) => {
    const path = join(root, 'b.md');
    block(path);
    await expect(diskFile(testDisk(), path, root).write('x')).rejects.toThrow();
    expect(text(path)).toBe('# B\n');
    expect(text(join(top, 'secret/key.md'))).toBe('secret');
  });

  it('clears a plain leftover sibling of an earlier failed save', async () => {
    const path = join(root, 'b.md');
    writeFileSync(`${path}.zq-tmp`, 'half');
    await diskFile(testDisk(), path, root).write('whole');
    expect(text(path)).toBe('whole');
  });
});

describe('creating, pictures and the trash', () => {
  it('creates missing folders, and refuses a file that exists', async () => {
    const folder = diskFolder(testDisk(), root);
    await folder.createFile('notes/new.md', 'first');
    expect(text(join(root, 'notes/new.md'))).toBe('first');
    const again = folder.createFile('notes/new.md', 'second');
    await expect(again).rejects.toBeInstanceOf(FileExistsError);
    await expect(again).rejects.toThrow('file_exists: notes/new.md');
    expect(text(join(root, 'notes/new.md'))).toBe('first');
  });

  it.each([
    ['sub/pic.png', true],
    ['../secret/pic.png', false],
    ['C:/x.png', false],
    ['/etc/x.png', false],
    ['link/pic.png', false],
    ['sub/missing.png', false],
  ])('picture %s is shown: %s', async (path, shown) => {
    const disk = testDisk();
    const url = await diskFolder(disk, root).resolveAsset(path);
    expect(url !== null).toBe(shown);
    expect(disk.registered).toEqual(url === null ? [] : [url]);
  });

  it('names a trashed copy by the first free name', async () => {
    const taken = new Set(['a.md', 'a 2.md', 'a 3.md']);
    expect(await freeTrashName('a.md', async (name) => taken.has(name))).toBe('a 4.md');
    expect(await freeTrashName('b.md', async (name) => taken.has(name))).toBe('b.md');
    expect(await freeTrashName('c.md', async () => true, () => 1234)).toBe('c 1234.md');
  });
});
