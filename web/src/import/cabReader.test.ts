import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
import { CabError, type CabFailure, openCab } from './cabReader';
import { gcabCabinet } from './cabTesting';
import { type LzxBlockOptions, lzxBlocks, lzxStream } from './lzxTesting';
import { ImportBudget, type ImportLimits } from './importBudget';

const scratch = mkdtempSync(join(tmpdir(), 'cab-'));
afterAll(() => rmSync(scratch, { recursive: true, force: true }));

/** Text that compresses, but not to nothing, so blocks refer back across their edges. */
function wordy(length: number, seed: number): Uint8Array {
  const words = ['page', 'section', 'outline', 'ink', 'table', 'notebook', 'tag', 'to-do', 'revision'];
  let state = seed;
  let text = '';
  while (text.length < length) {
    state = (state * 1103515245 + 12345) >>> 0;
    text += words[state % words.length]! + (state % 7 === 0 ? '\n' : ' ');
  }
  return new TextEncoder().encode(text.slice(0, length));
}

interface FixtureFile {
  name: string;
  data: Uint8Array;
  folder?: number;
  date?: number;
  time?: number;
  attributes?: number;
}

interface FixtureOptions {
  flags?: number;
  version?: number;
  compression?: number;
  /** Cuts this many bytes off the end. */
  truncate?: number;
  /** Splits the folder's data into blocks of this size. */
  blockSize?: number;
  /** Data blocks written as they are, instead of the files' bytes stored. */
  packed?: { data: Uint8Array; expanded: number }[];
}

/** A cabinet with one folder (stored unless packed blocks are given), written by hand so its fields can say what a test needs. */
function storedCab(files: FixtureFile[], options: FixtureOptions = {}): Uint8Array {
  const encoder = new TextEncoder();
  const names = files.map((file) => encoder.encode(file.name));
  const folderAt = 36;
  const filesAt = folderAt + 8;
  const tableSize = names.reduce((sum, name) => sum + 16 + name.length + 1, 0);
  const dataAt = filesAt + tableSize;
  const joined = new Uint8Array(files.reduce((sum, file) => sum + file.data.length, 0));
  let offset = 0;
  for (const file of files) {
    joined.set(file.data, offset);
    offset += file.data.length;
  }
  const blockSize = options.blockSize ?? 32_768;
  const blocks: { data: Uint8Array; expanded: number }[] = options.packed ? [...options.packed] : [];
  if (!options.packed) for (let at = 0; at < joined.length; at += blockSize) blocks.push({ data: joined.subarray(at, at + blockSize), expanded: Math.min(blockSize, joined.length - at) });
  const total = dataAt + blocks.reduce((sum, block) => sum + 8 + block.data.length, 0);
  const out = new Uint8Array(total);
  const view = new DataView(out.buffer);
  out.set(encoder.encode('MSCF'), 0);
  view.setUint32(8, total, true);
  view.setUint32(16, filesAt, true);
  out[24] = 3;
  out[25] = options.version ?? 1;
  view.setUint16(26, 1, true);
  view.setUint16(28, files.length, true);
  view.setUint16(30, options.flags ?? 0, true);
  view.setUint32(folderAt, dataAt, true);
  view.setUint16(folderAt + 4, blocks.length, true);
  view.setUint16(folderAt + 6, options.compression ?? 0, true);
  let at = filesAt;
  offset = 0;
  files.forEach((file, index) => {
    view.setUint32(at, file.data.length, true);
    view.setUint32(at + 4, offset, true);
    view.setUint16(at + 8, file.folder ?? 0, true);
    view.setUint16(at + 10, file.date ?? 0, true);
    view.setUint16(at + 12, file.time ?? 0, true);
    view.setUint16(at + 14, file.attributes ?? 0, true);
    out.set(names[index]!, at + 16);
    at += 16 + names[index]!.length + 1;
    offset += file.data.length;
  });
  for (const block of blocks) {
    view.setUint16(at + 4, block.data.length, true);
    view.setUint16(at + 6, block.expanded, true);
    out.set(block.data, at + 8);
    at += 8 + block.data.length;
  }
  return options.truncate ? out.slice(0, total - options.truncate) : out;
}

async function failure(run: () => Promise<unknown>): Promise<CabFailure> {
  try {
    await run();
  } catch (error) {
    if (error instanceof CabError) return error.kind;
    throw error;
  }
  throw new Error('expected a cabinet error');
}

const text = (value: string): Uint8Array => new TextEncoder().encode(value);

/** `wordy` text with x86 calls (0xE8 and a relative target) through it, many of them within reach of a translation of `size`. */
function withCalls(length: number, seed: number, size: number): Uint8Array {
  const data = wordy(length, seed);
  const view = new DataView(data.buffer);
  // Calls at frame edges too: the last ten bytes of a frame, and the short last frame, stay as they are.
  const places = [...Array.from({ length: Math.floor(length / 97) }, (_, index) => 40 + index * 97), 32_768 - 12, 32_768 - 10, 32_768 - 7, 65_536 - 11, length - 6];
  places.forEach((at, index) => {
    if (at + 5 > length) return;
    // Forward and backward within reach, past either end, and far enough forward to come back as a negative target.
    const targets = [100, -at, -at - 1, size - at + 3, size, 0x7fffffff, -5];
    data[at] = 0xe8;
    view.setInt32(at + 1, targets[index % targets.length]!, true);
  });
  return data;
}

describe('openCab', () => {
  it('reads MSZIP folders written by gcab, whose blocks refer back into the block before, charging them once', async () => {
    const contents: Record<string, Uint8Array> = {
      'Open Notebook.onetoc2': wordy(300, 1),
      'Group/Section A.one': wordy(90_000, 2),
      'Section B.one': wordy(45_000, 3),
    };
    const bytes = gcabCabinet(contents);

    for (const data of [bytes, new File([bytes], 'notebook.onepkg')]) {
      // Room for the folder once: starting it over for an earlier file expands nothing new.
      const archive = await openCab(data, new ImportBudget({ totalBytes: 136_000 }));
      expect(archive.entries.map((entry) => entry.path).sort()).toEqual(Object.keys(contents).sort());
      // In the cabinet's order, then backwards, which starts the folder over.
      for (const entry of [...archive.entries, ...[...archive.entries].reverse()]) {
        expect(await archive.bytes(entry)).toEqual(contents[entry.path]);
      }
      expect(archive.find('Group\\Section A.one')?.name).toBe('Section A.one');
    }
  });

  it('reads stored folders across blocks, with paths, names and dates as the zip reader gives them', async () => {
    const long = wordy(5_000, 4);
    const cab = storedCab(
      [
        { name: 'Notebook\\Section.one', data: long, date: (44 << 9) | (5 << 5) | 1, time: (12 << 11) | (30 << 5) | 7 },
        { name: 'Notebook\\.hidden', data: text('no') },
        { name: '..\\outside.one', data: text('no') },
        { name: 'Notebook\\Über.one', data: text('ü'), attributes: 0x80 },
        { name: 'Notebook\\\xe9t\xe9.one', data: text('latin') },
      ],
      { blockSize: 1_000 },
    );
    // The last name is written as UTF-8 without the flag, so it reads as single bytes.
    const archive = await openCab(cab, new ImportBudget());
    expect(archive.entries.map((entry) => entry.path)).toEqual(['Notebook/Section.one', 'Notebook/Über.one', 'Notebook/Ã©tÃ©.one']);
    expect(archive.entries.map((entry) => entry.modified)).toEqual([new Date(2024, 4, 1, 12, 30, 14).getTime(), null, null]);
    expect(await archive.bytes(archive.entries[0]!)).toEqual(long);
    expect(new TextDecoder().decode(await archive.bytes(archive.entries[1]!))).toBe('ü');
    expect(archive.budget.entries).toBe(5);
  });

  // Past two frames and of odd length, repeating beyond 32 KB so matches reach back across frames.
  const plain = (): Uint8Array[] => [wordy(70_001, 6), wordy(5_000, 7)];
  // Two full frames and one of seven bytes, with calls for a translation of 50,000 bytes.
  const calls = (): Uint8Array[] => {
    const data = withCalls(65_543, 8, 50_000);
    return [data.subarray(0, 40_000), data.subarray(40_000)];
  };
  it.each<[string, () => Uint8Array[], LzxBlockOptions]>([
    ['verbatim, a block per frame', plain, { kind: 'verbatim' }],
    ['uncompressed, a block per frame', plain, { kind: 'uncompressed' }],
    ['verbatim, frames running across blocks', plain, { kind: 'verbatim', blocks: 5 }],
    ['uncompressed, frames running across blocks', plain, { kind: 'uncompressed', blocks: 3 }],
    ['verbatim with calls translated', calls, { kind: 'verbatim', translation: 50_000 }],
    ['uncompressed with calls translated, frames across blocks', calls, { kind: 'uncompressed', translation: 50_000, blocks: 4 }],
    ['verbatim with calls translated, frames across blocks', calls, { kind: 'verbatim', translation: 50_000, blocks: 7 }],
  ])('reads LZX folders written %s, as cabextract does', async (_, contents, options) => {
    const [first, second] = contents() as [Uint8Array, Uint8Array];
    const data = new Uint8Array([...first, ...second]);
    const blocks = lzxBlocks(data, options);
    // The verbatim stream really is made of matches, not only literals.
    if (options.kind === 'verbatim') expect(blocks.reduce((sum, block) => sum + block.data.length, 0)).toBeLessThan(data.length / 2);
    const cab = storedCab(
      [
        { name: 'big.one', data: first },
        { name: 'small.one', data: second },
      ],
      { compression: 3 | (16 << 8), packed: blocks },
    );
    const archive = await openCab(cab, new ImportBudget());
    expect(await archive.bytes(archive.entries[1]!)).toEqual(second);
    expect(await archive.bytes(archive.entries[0]!)).toEqual(first);
    const path = join(scratch, 'lzx.cab');
    writeFileSync(path, cab);
    for (const [name, expected] of [['big.one', first], ['small.one', second]] as const) {
      expect(new Uint8Array(execFileSync('cabextract', ['-q', '-p', '-F', name, path]))).toEqual(expected);
    }
  });

  it('finds calls translated, so a check without the translation would fail', () => {
    const [first] = calls();
    const translated = lzxStream(first!, { kind: 'uncompressed', translation: 50_000 }).stream;
    const untouched = lzxStream(first!, { kind: 'uncompressed' }).stream;
    // Past the header (translation size, block header, repeated offsets) the raw bytes differ only by the rewritten calls.
    expect(translated.subarray(20, 20 + first!.length)).not.toEqual(first);
    expect(untouched.subarray(16, 16 + first!.length)).toEqual(first);
  });

  const one = [{ name: 'a.one', data: text('page') }];
  /** A cabinet of one file compressed with LZX, its data blocks changed by `change`. */
  const lzxCab = (options: LzxBlockOptions, change: (blocks: { data: Uint8Array; expanded: number }[]) => { data: Uint8Array; expanded: number }[]): Uint8Array => {
    const data = wordy(40_000, 9);
    return storedCab([{ name: 'a.one', data }], { compression: 3 | (16 << 8), packed: change(lzxBlocks(data, options)) });
  };
  const small = (limits: Partial<ImportLimits>) => new ImportBudget(limits);

  it.each<[string, () => Promise<unknown>, CabFailure]>([
    ['continued from a previous cabinet', () => openCab(storedCab(one, { flags: 1 }), new ImportBudget()), 'split'],
    ['continued into a next cabinet', () => openCab(storedCab(one, { flags: 2 }), new ImportBudget()), 'split'],
    ['a file running on into the next cabinet', () => openCab(storedCab([{ name: 'a.one', data: text('x'), folder: 0xfffe }]), new ImportBudget()), 'split'],
    ['a cabinet cut short', () => openCab(storedCab(one, { truncate: 2 }), new ImportBudget()), 'damaged'],
    ['not a cabinet', () => openCab(text('PK\u0003\u0004 and more than thirty-six bytes of zip'), new ImportBudget()), 'damaged'],
    ['another major version', () => openCab(storedCab(one, { version: 2 }), new ImportBudget()), 'damaged'],
    ['Quantum compression', () => openCab(storedCab(one, { compression: 2 }), new ImportBudget()), 'damaged'],
    ['an LZX window past 2^21', () => openCab(storedCab(one, { compression: 3 | (22 << 8) }), new ImportBudget()), 'damaged'],
    ['a file in a folder that does not exist', () => openCab(storedCab([{ name: 'a.one', data: text('x'), folder: 3 }]), new ImportBudget()), 'damaged'],
    ['more files than the budget has room for', () => openCab(storedCab([...one, { name: 'b.one', data: text('x') }]), small({ maxEntries: 1 })), 'too-large'],
  ])('refuses %s', async (_, run, kind) => {
    expect(await failure(run)).toBe(kind);
  });

  it.each<[string, Uint8Array, Partial<ImportLimits>, CabFailure]>([
    ['a file past its folder', storedCab(one).map((byte, index) => (index === 44 ? 99 : byte)), {}, 'damaged'],
    ['a block that is not MSZIP', storedCab(one, { compression: 1 }), {}, 'damaged'],
    ['expansion past the whole budget', storedCab([{ name: 'a.one', data: wordy(3_000, 5) }], { blockSize: 1_000 }), { totalBytes: 2_000 }, 'too-large'],
    ['one file past the entry cap', storedCab([{ name: 'a.one', data: wordy(3_000, 5) }]), { entryBytes: 2_000 }, 'too-large'],
    ['an LZX stream cut short', lzxCab({ kind: 'verbatim' }, (blocks) => blocks.map((block, index) => (index === 1 ? { ...block, data: block.data.subarray(0, 100) } : block))), {}, 'damaged'],
    // Each block gives a byte of input and states a whole frame: the frame waits for its input, then the input ends.
    ['LZX blocks stating more than their input holds', lzxCab({ kind: 'verbatim' }, (blocks) => [...blocks[0]!.data.subarray(0, 300)].map((byte) => ({ data: new Uint8Array([byte]), expanded: 32_768 }))), {}, 'damaged'],
  ])('fails reading %s', async (_, cab, limits, kind) => {
    const archive = await openCab(cab, small(limits));
    expect(await failure(() => archive.bytes(archive.entries[0]!))).toBe(kind);
  });
});
