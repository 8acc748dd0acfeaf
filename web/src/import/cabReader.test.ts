import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
import { CabError, type CabFailure, openCab } from './cabReader';
import { gcabCabinet } from './cabTesting';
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

/** Bits written the way LZX reads them: from the top bit down, in 16-bit little-endian words. */
class LzxWriter {
  private readonly bytes: number[] = [];
  private word = 0;
  private filled = 0;

  write(value: number, count: number): void {
    for (let bit = count - 1; bit >= 0; bit -= 1) {
      this.word = (this.word << 1) | (Math.floor(value / 2 ** bit) % 2);
      this.filled += 1;
      if (this.filled === 16) {
        this.bytes.push(this.word & 0xff, this.word >> 8);
        this.word = 0;
        this.filled = 0;
      }
    }
  }

  /** Pads to the next word; `whole` adds a word of padding when already there, as an uncompressed block needs. */
  pad(whole = false): void {
    if (this.filled > 0) this.write(0, 16 - this.filled);
    else if (whole) this.write(0, 16);
  }

  raw(data: Iterable<number>): void {
    this.bytes.push(...data);
  }

  take(): Uint8Array {
    const out = new Uint8Array(this.bytes);
    this.bytes.length = 0;
    return out;
  }
}

/** Canonical codes for code lengths, as the reader builds them. */
function canonical(lengths: number[]): { code: number; length: number }[] {
  const codes = lengths.map((length) => ({ code: 0, length }));
  let code = 0;
  for (let length = 1; length <= 16; length += 1) {
    lengths.forEach((each, symbol) => {
      if (each === length) codes[symbol]!.code = code++;
    });
    code <<= 1;
  }
  return codes;
}

const LZX_WINDOW_BITS = 16;
const LZX_EXTRA = Array.from({ length: 32 }, (_, slot) => (slot < 4 ? 0 : Math.min(17, (slot - 2) >> 1)));
const LZX_BASE = LZX_EXTRA.reduce<number[]>((bases, _, slot) => [...bases, slot === 0 ? 0 : bases[slot - 1]! + (1 << LZX_EXTRA[slot - 1]!)], []);

/**
 * A small LZX encoder for a 2^16 window: one verbatim block with fixed complete trees and greedy
 * matches that never cross a 32 KB frame, or one uncompressed block. Answers one data block per frame.
 */
function lzxFrames(data: Uint8Array, kind: 'verbatim' | 'uncompressed'): { data: Uint8Array; expanded: number }[] {
  const writer = new LzxWriter();
  const frames: { data: Uint8Array; expanded: number }[] = [];
  writer.write(0, 1);
  writer.write(kind === 'verbatim' ? 1 : 3, 3);
  writer.write(data.length, 24);
  if (kind === 'uncompressed') {
    writer.pad(true);
    writer.raw([1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0]);
    for (let start = 0; start < data.length; start += 32_768) {
      writer.raw(data.subarray(start, start + 32_768));
      if (start + 32_768 >= data.length && data.length % 2 === 1) writer.raw([0]);
      frames.push({ data: writer.take(), expanded: Math.min(32_768, data.length - start) });
    }
    return frames;
  }
  const pretreeLengths = Array.from({ length: 20 }, (_, symbol) => (symbol < 12 ? 4 : 5));
  const pretree = canonical(pretreeLengths);
  const writeLengths = (lengths: number[]): void => {
    for (const length of pretreeLengths) writer.write(length, 4);
    // Each length as its change from the one before (zero in a first block).
    for (const length of lengths) {
      const code = pretree[(17 - length) % 17]!;
      writer.write(code.code, code.length);
    }
  };
  const mainLengths = new Array<number>(256 + 32 * 8).fill(9);
  const lengthLengths = Array.from({ length: 249 }, (_, symbol) => (symbol < 242 ? 8 : 7));
  writeLengths(mainLengths.slice(0, 256));
  writeLengths(mainLengths.slice(256));
  writeLengths(lengthLengths);
  const main = canonical(mainLengths);
  const lengthCodes = canonical(lengthLengths);
  const recent = new Map<number, number>();
  for (let frameStart = 0; frameStart < data.length; frameStart += 32_768) {
    const frameEnd = Math.min(data.length, frameStart + 32_768);
    for (let at = frameStart; at < frameEnd; ) {
      const key = at + 2 < data.length ? (data[at]! << 16) | (data[at + 1]! << 8) | data[at + 2]! : -1;
      const candidate = key >= 0 ? recent.get(key) : undefined;
      if (key >= 0) recent.set(key, at);
      let length = 0;
      if (candidate !== undefined && at - candidate < 2 ** LZX_WINDOW_BITS - 3) {
        while (length < 257 && at + length < frameEnd && data[candidate + length] === data[at + length]) length += 1;
      }
      if (length < 3) {
        const code = main[data[at]!]!;
        writer.write(code.code, code.length);
        at += 1;
        continue;
      }
      const formatted = at - candidate! + 2;
      let slot = 3;
      while (slot + 1 < LZX_BASE.length && LZX_BASE[slot + 1]! <= formatted) slot += 1;
      const header = Math.min(length - 2, 7);
      const code = main[256 + slot * 8 + header]!;
      writer.write(code.code, code.length);
      if (header === 7) writer.write(lengthCodes[length - 9]!.code, lengthCodes[length - 9]!.length);
      writer.write(formatted - LZX_BASE[slot]!, LZX_EXTRA[slot]!);
      at += length;
    }
    writer.pad();
    frames.push({ data: writer.take(), expanded: frameEnd - frameStart });
  }
  return frames;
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

  it.each(['verbatim', 'uncompressed'] as const)('reads LZX folders written as %s blocks, as cabextract does', async (kind) => {
    // Past two frames, repeating beyond 32 KB so matches reach back across frames, and of odd length.
    const first = wordy(70_001, 6);
    const second = wordy(5_000, 7);
    const data = new Uint8Array([...first, ...second]);
    const frames = lzxFrames(data, kind);
    // The verbatim stream really is made of matches, not only literals.
    if (kind === 'verbatim') expect(frames.reduce((sum, frame) => sum + frame.data.length, 0)).toBeLessThan(data.length / 2);
    const cab = storedCab(
      [
        { name: 'big.one', data: first },
        { name: 'small.one', data: second },
      ],
      { compression: 3 | (16 << 8), packed: frames },
    );
    const archive = await openCab(cab, new ImportBudget());
    expect(await archive.bytes(archive.entries[1]!)).toEqual(second);
    expect(await archive.bytes(archive.entries[0]!)).toEqual(first);
    const path = join(scratch, `${kind}.cab`);
    writeFileSync(path, cab);
    expect(new Uint8Array(execFileSync('cabextract', ['-q', '-p', '-F', 'small.one', path]))).toEqual(second);
  });

  const one = [{ name: 'a.one', data: text('page') }];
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
  ])('fails reading %s', async (_, cab, limits, kind) => {
    const archive = await openCab(cab, small(limits));
    expect(await failure(() => archive.bytes(archive.entries[0]!))).toBe(kind);
  });
});
