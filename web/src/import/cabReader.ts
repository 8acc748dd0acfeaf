// Our reader for Microsoft cabinet files, the package OneNote exports a notebook as. The listing is
// charged against the import's budget before anything is read; a folder's data is decoded block by
// block only as far as the file asked for, each block charged as it expands, so a forged header or
// a bomb gets no further than the caps. Paths follow the zip reader's rules.
import { inflateSync } from 'fflate';
import { ArchiveError, ImportBudget } from './importBudget';
import type { ArchiveEntry, ImportArchive } from './importTypes';
import { dosTime, normaliseEntryPath } from './zipReader';

const SIGNATURE = 0x4643534d; // "MSCF"
const HEADER_SIZE = 36;
const FOLDER_SIZE = 8;
const FILE_SIZE = 16;
const DATA_SIZE = 8;
const NAME_MOST = 256;
const BLOCK_MOST = 32_768;

const PREVIOUS_CABINET = 0x0001;
const NEXT_CABINET = 0x0002;
const RESERVE_PRESENT = 0x0004;
const NAME_IS_UTF8 = 0x80;
// File folder indexes from 0xFFFD up say the file starts in the cabinet before or runs on into the next.
const CONTINUED_FOLDER = 0xfffd;

const STORED = 0;
const MSZIP = 1;
const LZX = 3;

/**
 * Why a cabinet cannot be read: "split" (it is one of several files), "too-large" (its listing or
 * its expansion passes the import's budget), "damaged" (any fault of structure or data, or a
 * compression kind we do not read). `message` is the reader's own detail for the logs.
 */
export type CabFailure = 'split' | 'too-large' | 'damaged';

export class CabError extends Error {
  readonly kind: CabFailure;
  constructor(kind: CabFailure, detail: string) {
    super(detail);
    this.name = 'CabError';
    this.kind = kind;
  }
}

const damaged = (detail: string): CabError => new CabError('damaged', detail);

/** One file of a cabinet: where its bytes lie in the expanded data of its folder. */
export interface CabEntry extends ArchiveEntry {
  readonly folder: number;
  /** Where the file starts in its folder's expanded data. */
  readonly offset: number;
}

/**
 * A cabinet's files in the cabinet's order; every read fails with a `CabError`. Reading files in
 * the cabinet's order decodes each folder once. Its text keeps a byte-order mark, as a zip's does.
 */
export type CabArchive = ImportArchive<CabEntry>;

interface Source {
  readonly size: number;
  read(start: number, end: number): Promise<Uint8Array>;
}

function sourceOf(data: Blob | Uint8Array): Source {
  if (data instanceof Uint8Array) return { size: data.length, read: async (start, end) => data.subarray(start, end) };
  return { size: data.size, read: async (start, end) => new Uint8Array(await data.slice(start, end).arrayBuffer()) };
}

const u16 = (bytes: Uint8Array, at: number): number => bytes[at]! | (bytes[at + 1]! << 8);
const u32 = (bytes: Uint8Array, at: number): number => (bytes[at]! | (bytes[at + 1]! << 8) | (bytes[at + 2]! << 16) | (bytes[at + 3]! << 24)) >>> 0;

interface Folder {
  readonly dataStart: number;
  readonly blocks: number;
  readonly method: number;
  /** LZX only: the window's size as a power of two. */
  readonly windowBits: number;
}

/**
 * The expanded bytes a folder's next data block gives, told the size the block states and whether
 * it is the folder's last. Stored and MSZIP blocks give exactly their own bytes; LZX may give them
 * later, a frame at a time, but by the last block it has given all the blocks state.
 */
type BlockDecoder = (data: Uint8Array, expanded: number, last: boolean) => Uint8Array;

function storedDecoder(): BlockDecoder {
  return (data, expanded) => {
    if (data.length !== expanded) throw damaged('stored block size mismatch');
    return data;
  };
}

/**
 * MSZIP blocks are "CK" and a deflate stream each, but every block may refer back into the 32 KB
 * before it, so each is inflated with the folder's last 32 KB as its dictionary.
 */
function mszipDecoder(): BlockDecoder {
  let history = new Uint8Array(0);
  return (data, expanded) => {
    if (data.length < 2 || data[0] !== 0x43 || data[1] !== 0x4b) throw damaged('MSZIP block without its signature');
    // One byte of room past the stated size shows a block that expands further than it says.
    let out: Uint8Array;
    try {
      out = inflateSync(data.subarray(2), { out: new Uint8Array(expanded + 1), ...(history.length > 0 ? { dictionary: history } : {}) });
    } catch (error) {
      throw damaged(`MSZIP block: ${error instanceof Error ? error.message : String(error)}`);
    }
    if (out.length !== expanded) throw damaged('MSZIP block size mismatch');
    if (out.length >= BLOCK_MOST) history = out.slice(out.length - BLOCK_MOST);
    else {
      const joined = new Uint8Array(Math.min(BLOCK_MOST, history.length + out.length));
      const kept = joined.length - out.length;
      joined.set(history.subarray(history.length - kept));
      joined.set(out, kept);
      history = joined;
    }
    return out;
  };
}

// LZX: position slots per window size, and each slot's extra bits and base offset.
const LZX_SLOTS: Record<number, number> = { 15: 30, 16: 32, 17: 34, 18: 36, 19: 38, 20: 42, 21: 50 };
const LZX_EXTRA = Array.from({ length: 50 }, (_, slot) => (slot < 4 ? 0 : Math.min(17, (slot - 2) >> 1)));
const LZX_BASE = LZX_EXTRA.reduce<number[]>((bases, _, slot) => [...bases, slot === 0 ? 0 : bases[slot - 1]! + (1 << LZX_EXTRA[slot - 1]!)], []);
const LZX_PRETREE = 20;
const LZX_LENGTHS = 249;
const LZX_ALIGNED = 8;
const LZX_VERBATIM = 1;
const LZX_ALIGNED_BLOCK = 2;
const LZX_UNCOMPRESSED = 3;
const HUFFMAN_BITS = 16;

/** Thrown when an LZX frame needs input that has not arrived yet: the frame is tried again with more. */
class LzxShort extends Error {}

/**
 * Bits of an LZX stream: 16-bit little-endian words, each read from its top bit down. Words past
 * the input read as zeros so a code near its end can be looked up, but taking those bits fails
 * with `LzxShort` (at the folder's end, two bytes of such padding are allowed). Uncompressed
 * blocks switch it to bytes: it is then empty and `at` is the next byte.
 */
class LzxBits {
  private buffer = 0;
  private left = 0;
  private at = 0;
  private readonly limit: number;
  constructor(
    private readonly data: Uint8Array,
    last: boolean,
  ) {
    this.limit = (data.length + (last ? 2 : 0)) * 8;
  }

  private fill(): void {
    while (this.left <= 16) {
      const word = (this.data[this.at] ?? 0) | ((this.data[this.at + 1] ?? 0) << 8);
      this.at += 2;
      this.buffer = ((this.buffer << 16) | word) >>> 0;
      this.left += 16;
    }
  }

  peek(count: number): number {
    this.fill();
    return (this.buffer >>> (this.left - count)) & ((1 << count) - 1);
  }

  /** Whether fewer than `count` bits of real input are left. */
  short(count: number): boolean {
    return this.at * 8 - this.left + count > this.limit;
  }

  skip(count: number): void {
    this.left -= count;
    this.buffer = (this.buffer & (2 ** this.left - 1)) >>> 0;
    if (this.at * 8 - this.left > this.limit) throw new LzxShort('LZX input ends inside its frame');
  }

  read(count: number): number {
    if (count === 0) return 0;
    if (count > 16) return this.read(count - 16) * 65536 + this.read(16);
    const value = this.peek(count);
    this.skip(count);
    return value;
  }

  /** Switches to bytes at the next word's start, dropping 1 to 16 bits, as an uncompressed block's header asks. */
  toBytes(): void {
    this.fill();
    this.skip(this.left % 16 === 0 ? 16 : this.left % 16);
    this.at -= this.left / 8;
    this.buffer = 0;
    this.left = 0;
  }

  /** The next `count` bytes; only between `toBytes` and the next bit read. */
  bytes(count: number): Uint8Array {
    if (this.at + count > this.data.length) throw new LzxShort('LZX uncompressed block ends inside its frame');
    const taken = this.data.subarray(this.at, this.at + count);
    this.at += count;
    return taken;
  }

  /** Drops the bits to the next word's start, as every frame ends; answers the byte position reached. */
  endFrame(): number {
    if (this.left > 0) this.skip(this.left % 16);
    return this.at - this.left / 8;
  }
}

/** A canonical Huffman code as a table indexed by the next 16 bits: symbol and code length; null for a tree with no codes. */
function huffmanTable(lengths: Uint8Array): Int32Array | null {
  const table = new Int32Array(1 << HUFFMAN_BITS).fill(-1);
  let code = 0;
  let any = false;
  for (let length = 1; length <= HUFFMAN_BITS; length += 1) {
    for (let symbol = 0; symbol < lengths.length; symbol += 1) {
      if (lengths[symbol] !== length) continue;
      any = true;
      const span = 1 << (HUFFMAN_BITS - length);
      const start = code * span;
      if (start + span > table.length) throw damaged('LZX code lengths over-subscribed');
      table.fill((symbol << 5) | length, start, start + span);
      code += 1;
    }
    code <<= 1;
  }
  return any ? table : null;
}

function decodeSymbol(bits: LzxBits, table: Int32Array | null): number {
  if (table === null) throw damaged('LZX symbol from an empty tree');
  const entry = table[bits.peek(HUFFMAN_BITS)]!;
  if (entry < 0) {
    // A code cut off by the end of the input so far looks like no code at all.
    if (bits.short(HUFFMAN_BITS)) throw new LzxShort('LZX input ends inside a code');
    throw damaged('LZX code not in its tree');
  }
  bits.skip(entry & 31);
  return entry >> 5;
}

/** Reads code lengths for `lengths[first, last)` through a pretree, each as a change from the length before. */
function readLengths(bits: LzxBits, lengths: Uint8Array, first: number, last: number): void {
  const pretree = new Uint8Array(LZX_PRETREE);
  for (let index = 0; index < LZX_PRETREE; index += 1) pretree[index] = bits.read(4);
  const table = huffmanTable(pretree);
  for (let at = first; at < last; ) {
    const code = decodeSymbol(bits, table);
    let run = 1;
    let value: number;
    if (code === 17) {
      run = bits.read(4) + 4;
      value = 0;
    } else if (code === 18) {
      run = bits.read(5) + 20;
      value = 0;
    } else if (code === 19) {
      run = bits.read(1) + 4;
      const next = decodeSymbol(bits, table);
      if (next > 16) throw damaged('LZX length run out of range');
      value = (lengths[at]! - next + 17) % 17;
    } else {
      value = (lengths[at]! - code + 17) % 17;
    }
    if (at + run > last) throw damaged('LZX length run out of range');
    lengths.fill(value, at, at + run);
    at += run;
  }
}

const LZX_FRAME = 32_768;

/** What an LZX stream carries from one frame to the next. */
interface LzxState {
  mainTable: Int32Array | null;
  lengthTable: Int32Array | null;
  alignedTable: Int32Array | null;
  repeated: number[];
  started: boolean;
  translationSize: number;
  translationSeen: boolean;
  blockType: number;
  blockLeft: number;
  blockLength: number;
  /** Bytes put out so far. */
  total: number;
  frames: number;
}

const joinBytes = (a: Uint8Array, b: Uint8Array): Uint8Array => {
  if (a.length === 0) return b;
  const joined = new Uint8Array(a.length + b.length);
  joined.set(a);
  joined.set(b, a.length);
  return joined;
};

/**
 * LZX folders: one bit stream over all the folder's data blocks, cut into 32 KB frames of output
 * (the last one shorter), each ending on a word of its own. A frame's input may run on into the
 * next data block, and a block's stated size need not end a frame, so frames are decoded once
 * the blocks so far state enough output, and a frame whose input has not all arrived is tried
 * again from where it began when more comes. One window, repeated offsets, code lengths and the
 * current block carry over from frame to frame. Calls rewritten by the encoder's 0xE8
 * translation are undone on each frame as it is handed out.
 */
function lzxDecoder(windowBits: number): BlockDecoder {
  const windowSize = 2 ** windowBits;
  const window = new Uint8Array(windowSize);
  const mainSize = 256 + LZX_SLOTS[windowBits]! * 8;
  const mainLengths = new Uint8Array(mainSize);
  const lengthLengths = new Uint8Array(LZX_LENGTHS);
  let s: LzxState = {
    mainTable: null,
    lengthTable: null,
    alignedTable: null,
    repeated: [1, 1, 1],
    started: false,
    translationSize: 0,
    translationSeen: false,
    blockType: 0,
    blockLeft: 0,
    blockLength: 0,
    total: 0,
    frames: 0,
  };
  // Input from the start of the frame not yet decoded; output the blocks so far state.
  let input: Uint8Array = new Uint8Array(0);
  let stated = 0;
  // After a frame ran short: how much input to wait for before trying it again, so a folder of
  // tiny blocks does not decode each frame once per block.
  let retryAt = 0;

  const startBlock = (bits: LzxBits): void => {
    s.blockType = bits.read(3);
    s.blockLength = s.blockLeft = bits.read(24);
    if (s.blockLength === 0) throw damaged('empty LZX block');
    if (s.blockType === LZX_ALIGNED_BLOCK) {
      const aligned = new Uint8Array(LZX_ALIGNED);
      for (let index = 0; index < LZX_ALIGNED; index += 1) aligned[index] = bits.read(3);
      s.alignedTable = huffmanTable(aligned);
    }
    if (s.blockType === LZX_VERBATIM || s.blockType === LZX_ALIGNED_BLOCK) {
      readLengths(bits, mainLengths, 0, 256);
      readLengths(bits, mainLengths, 256, mainSize);
      s.mainTable = huffmanTable(mainLengths);
      if (mainLengths[0xe8] !== 0) s.translationSeen = true;
      readLengths(bits, lengthLengths, 0, LZX_LENGTHS);
      s.lengthTable = huffmanTable(lengthLengths);
    } else if (s.blockType === LZX_UNCOMPRESSED) {
      s.translationSeen = true;
      bits.toBytes();
      const header = bits.bytes(12);
      s.repeated = [0, 4, 8].map((offset) => u32(header, offset));
    } else {
      throw damaged(`LZX block type ${s.blockType}`);
    }
  };

  /** One frame of `size` bytes, or null when its input has not all arrived (and `last` is false). */
  const decodeFrame = (size: number, last: boolean): Uint8Array | null => {
    const saved: LzxState = { ...s, repeated: [...s.repeated] };
    const savedMain = mainLengths.slice();
    const savedLengths = lengthLengths.slice();
    const frameStart = s.total;
    // The frame overwrites `size` bytes of the window, which a second try may still need.
    const windowAt = frameStart % windowSize;
    const savedWindow = joinBytes(window.slice(windowAt, windowAt + size), window.slice(0, Math.max(0, windowAt + size - windowSize)));
    const out = new Uint8Array(size);
    let produced = 0;
    const put = (byte: number): void => {
      window[s.total % windowSize] = byte;
      out[produced++] = byte;
      s.total += 1;
    };
    const bits = new LzxBits(input, last);
    try {
      if (!s.started) {
        s.started = true;
        if (bits.read(1) === 1) s.translationSize = bits.read(32);
      }
      while (produced < size) {
        if (s.blockLeft === 0) {
          // An uncompressed block of odd length is followed by one byte of padding.
          if (s.blockType === LZX_UNCOMPRESSED && s.blockLength % 2 === 1) bits.bytes(1);
          startBlock(bits);
        }
        if (s.blockType === LZX_UNCOMPRESSED) {
          const run = Math.min(s.blockLeft, size - produced);
          const bytes = bits.bytes(run);
          for (let index = 0; index < run; index += 1) put(bytes[index]!);
          s.blockLeft -= run;
          continue;
        }
        const symbol = decodeSymbol(bits, s.mainTable);
        if (symbol < 256) {
          put(symbol);
          s.blockLeft -= 1;
          continue;
        }
        const slot = (symbol - 256) >> 3;
        let length = (symbol - 256) & 7;
        if (length === 7) length += decodeSymbol(bits, s.lengthTable);
        length += 2;
        let offset: number;
        const repeated = s.repeated;
        if (slot < 3) {
          offset = repeated[slot]!;
          repeated[slot] = repeated[0]!;
          repeated[0] = offset;
        } else {
          const extra = LZX_EXTRA[slot]!;
          let footer: number;
          if (s.blockType === LZX_ALIGNED_BLOCK && extra >= 3) footer = bits.read(extra - 3) * 8 + decodeSymbol(bits, s.alignedTable);
          else footer = bits.read(extra);
          offset = LZX_BASE[slot]! - 2 + footer;
          s.repeated = [offset, repeated[0]!, repeated[1]!];
        }
        if (offset <= 0 || offset > s.total || offset > windowSize) throw damaged('LZX match before the start of the data');
        if (produced + length > size || length > s.blockLeft) throw damaged('LZX match past its frame');
        for (let index = 0; index < length; index += 1) put(window[(s.total - offset + windowSize) % windowSize]!);
        s.blockLeft -= length;
      }
      input = input.subarray(bits.endFrame());
    } catch (error) {
      if (!(error instanceof LzxShort)) throw error;
      if (last) throw damaged(error.message);
      s = saved;
      mainLengths.set(savedMain);
      lengthLengths.set(savedLengths);
      window.set(savedWindow.subarray(0, windowSize - windowAt), windowAt);
      if (savedWindow.length > windowSize - windowAt) window.set(savedWindow.subarray(windowSize - windowAt));
      return null;
    }
    if (s.translationSize !== 0 && s.translationSeen && s.frames < 32_768 && size > 10) untranslate(out, frameStart, s.translationSize);
    s.frames += 1;
    return out;
  };

  return (data, expanded, last) => {
    input = joinBytes(input, data);
    stated += expanded;
    const frames: Uint8Array[] = [];
    while (stated > s.total) {
      const size = Math.min(LZX_FRAME, stated - s.total);
      // Only the folder's end makes a frame short; before it, wait for the blocks that finish it.
      if (!last && (size < LZX_FRAME || input.length < retryAt)) break;
      const frame = decodeFrame(size, last);
      if (frame === null) {
        retryAt = input.length * 2;
        break;
      }
      retryAt = 0;
      frames.push(frame);
    }
    if (frames.length === 1) return frames[0]!;
    const out = new Uint8Array(frames.reduce((sum, frame) => sum + frame.length, 0));
    let at = 0;
    for (const frame of frames) {
      out.set(frame, at);
      at += frame.length;
    }
    return out;
  };
}

/** Undoes the encoder's rewrite of x86 call targets (0xE8 and an absolute 32-bit address) in one frame. */
function untranslate(out: Uint8Array, frameStart: number, size: number): void {
  for (let index = 0; index < out.length - 10; index += 1) {
    if (out[index] !== 0xe8) continue;
    const position = frameStart + index;
    const absolute = u32(out, index + 1) | 0;
    if (absolute >= -position && absolute < size) {
      const relative = absolute >= 0 ? absolute - position : absolute + size;
      out[index + 1] = relative & 0xff;
      out[index + 2] = (relative >>> 8) & 0xff;
      out[index + 3] = (relative >>> 16) & 0xff;
      out[index + 4] = (relative >>> 24) & 0xff;
    }
    index += 4;
  }
}

function decoderFor(folder: Folder): BlockDecoder {
  if (folder.method === STORED) return storedDecoder();
  if (folder.method === MSZIP) return mszipDecoder();
  if (folder.method === LZX) return lzxDecoder(folder.windowBits);
  throw damaged(`compression kind ${folder.method} is not read`);
}

/**
 * A folder's expanded data, decoded forward on demand. Blocks wholly before the file last asked
 * for are let go, so reading the files in order holds little more than one file at a time; a file
 * before those starts the folder over.
 */
class FolderReader {
  private decode!: BlockDecoder;
  private next = 0;
  private block = 0;
  private produced = 0;
  private held: Uint8Array[] = [];
  private heldStart = 0;
  // How far the folder has been charged: decoding it again after a restart expands nothing new.
  private charged = 0;

  constructor(
    private readonly source: Source,
    private readonly folder: Folder,
    private readonly reserve: number,
    private readonly budget: ImportBudget,
  ) {
    this.restart();
  }

  private restart(): void {
    this.decode = decoderFor(this.folder);
    this.next = this.folder.dataStart;
    this.block = 0;
    this.produced = 0;
    this.held = [];
    this.heldStart = 0;
  }

  private async decodeBlock(): Promise<void> {
    if (this.block >= this.folder.blocks) throw damaged('file runs past its folder');
    const headEnd = this.next + DATA_SIZE + this.reserve;
    if (headEnd > this.source.size) throw damaged('data block out of range');
    const head = await this.source.read(this.next, this.next + DATA_SIZE);
    const packed = u16(head, 4);
    const expanded = u16(head, 6);
    // A block stating no size continues in the next cabinet; one past 32 KB no writer makes.
    if (expanded === 0 || expanded > BLOCK_MOST) throw damaged('data block size out of range');
    if (headEnd + packed > this.source.size) throw damaged('data block out of range');
    const data = await this.source.read(headEnd, headEnd + packed);
    this.next = headEnd + packed;
    this.block += 1;
    const out = this.decode(data, expanded, this.block === this.folder.blocks);
    if (this.produced + out.length > this.charged) {
      this.budget.chargeBytes(this.produced + out.length - this.charged);
      this.charged = this.produced + out.length;
    }
    this.held.push(out);
    this.produced += out.length;
  }

  async read(offset: number, length: number): Promise<Uint8Array> {
    if (offset < this.heldStart) this.restart();
    const end = offset + length;
    while (this.produced < end) {
      await this.decodeBlock();
      this.letGo(offset);
    }
    this.letGo(offset);
    const bytes = new Uint8Array(length);
    let at = this.heldStart;
    for (const chunk of this.held) {
      const from = Math.max(offset, at);
      const to = Math.min(end, at + chunk.length);
      if (from < to) bytes.set(chunk.subarray(from - at, to - at), from - offset);
      at += chunk.length;
    }
    return bytes;
  }

  private letGo(before: number): void {
    while (this.held.length > 0 && this.heldStart + this.held[0]!.length <= before) {
      this.heldStart += this.held.shift()!.length;
    }
  }
}

const utf8 = new TextDecoder('utf-8', { fatal: true });
const latin1 = new TextDecoder('latin1');

function readName(bytes: Uint8Array, start: number, utf: boolean): { name: string; end: number } {
  const limit = Math.min(bytes.length, start + NAME_MOST + 1);
  let end = start;
  while (end < limit && bytes[end] !== 0) end += 1;
  if (end >= limit) throw damaged('file name without its end');
  try {
    return { name: (utf ? utf8 : latin1).decode(bytes.subarray(start, end)), end: end + 1 };
  } catch {
    throw damaged('file name is not UTF-8');
  }
}

/** Budget failures are the cabinet's "too large"; anything else passes through. */
function asCabError(error: unknown): unknown {
  if (error instanceof ArchiveError) return new CabError('too-large', error.detail);
  return error;
}

class Cabinet implements CabArchive {
  private readonly byPath = new Map<string, CabEntry>();
  private readonly readers = new Map<number, FolderReader>();

  constructor(
    private readonly source: Source,
    private readonly folders: readonly Folder[],
    private readonly dataReserve: number,
    readonly entries: readonly CabEntry[],
    readonly budget: ImportBudget,
  ) {
    for (const entry of entries) if (!this.byPath.has(entry.path)) this.byPath.set(entry.path, entry);
  }

  find(path: string): CabEntry | undefined {
    const normal = normaliseEntryPath(path);
    return normal === null ? undefined : this.byPath.get(normal);
  }

  async bytes(entry: CabEntry): Promise<Uint8Array> {
    try {
      if (entry.size > this.budget.limits.entryBytes) throw new CabError('too-large', `${entry.path} states ${entry.size} bytes`);
      let reader = this.readers.get(entry.folder);
      if (reader === undefined) {
        reader = new FolderReader(this.source, this.folders[entry.folder]!, this.dataReserve, this.budget);
        this.readers.set(entry.folder, reader);
      }
      return await reader.read(entry.offset, entry.size);
    } catch (error) {
      throw asCabError(error);
    }
  }

  async text(entry: CabEntry): Promise<string> {
    return new TextDecoder('utf-8', { ignoreBOM: true }).decode(await this.bytes(entry));
  }

  async media(entry: CabEntry): Promise<Uint8Array | null> {
    return entry.size > this.budget.limits.mediaBytes ? null : this.bytes(entry);
  }
}

/**
 * Opens a cabinet (a File or its bytes) on the run's budget and answers its listing. Fails with a
 * `CabError`: "split" when the cabinet is continued from or into another file, "too-large" when
 * its files are more than the budget has room for, "damaged" for any structural fault and for
 * compression kinds other than stored, MSZIP and LZX.
 */
export async function openCab(data: Blob | Uint8Array, budget: ImportBudget): Promise<CabArchive> {
  try {
    return await readCabinet(sourceOf(data), budget);
  } catch (error) {
    throw asCabError(error);
  }
}

async function readCabinet(source: Source, budget: ImportBudget): Promise<CabArchive> {
  if (source.size < HEADER_SIZE) throw damaged('shorter than a cabinet header');
  const fixed = await source.read(0, HEADER_SIZE);
  if (u32(fixed, 0) !== SIGNATURE) throw damaged('no cabinet signature');
  if (fixed[25] !== 1) throw damaged(`cabinet version ${fixed[25]}.${fixed[24]}`);
  const flags = u16(fixed, 30);
  if ((flags & (PREVIOUS_CABINET | NEXT_CABINET)) !== 0) throw new CabError('split', 'cabinet continues in another file');
  if (u32(fixed, 8) > source.size) throw damaged('cabinet shorter than its header states');
  const filesAt = u32(fixed, 16);
  const folderCount = u16(fixed, 26);
  const fileCount = u16(fixed, 28);
  budget.chargeEntries(fileCount, 'archive');

  // Everything up to the end of the file table: the names are at most 256 bytes each.
  const head = await source.read(0, Math.min(source.size, filesAt + fileCount * (FILE_SIZE + NAME_MOST + 1)));
  let at = HEADER_SIZE;
  let folderReserve = 0;
  let dataReserve = 0;
  if ((flags & RESERVE_PRESENT) !== 0) {
    if (head.length < HEADER_SIZE + 4) throw damaged('reserve sizes out of range');
    folderReserve = head[HEADER_SIZE + 2]!;
    dataReserve = head[HEADER_SIZE + 3]!;
    at += 4 + u16(head, HEADER_SIZE);
  }

  const folders: Folder[] = [];
  for (let index = 0; index < folderCount; index += 1) {
    if (at + FOLDER_SIZE > head.length || at + FOLDER_SIZE > filesAt) throw damaged('folder table out of range');
    const type = u16(head, at + 6);
    const method = type & 0x000f;
    const windowBits = (type >> 8) & 0x1f;
    if (method !== STORED && method !== MSZIP && method !== LZX) throw damaged(`compression kind ${method}`);
    if (method === LZX && (windowBits < 15 || windowBits > 21)) throw damaged(`LZX window 2^${windowBits}`);
    const dataStart = u32(head, at);
    if (dataStart >= source.size) throw damaged('folder data out of range');
    folders.push({ dataStart, blocks: u16(head, at + 4), method, windowBits });
    at += FOLDER_SIZE + folderReserve;
  }

  const entries: CabEntry[] = [];
  at = filesAt;
  for (let index = 0; index < fileCount; index += 1) {
    if (at + FILE_SIZE > head.length) throw damaged('file table out of range');
    const size = u32(head, at);
    const offset = u32(head, at + 4);
    const folder = u16(head, at + 8);
    const date = u16(head, at + 10);
    const time = u16(head, at + 12);
    const attributes = u16(head, at + 14);
    if (folder >= CONTINUED_FOLDER) throw new CabError('split', 'file continues in another cabinet');
    if (folder >= folders.length) throw damaged('file in a folder that does not exist');
    const { name, end } = readName(head, at + FILE_SIZE, (attributes & NAME_IS_UTF8) !== 0);
    at = end;
    const path = normaliseEntryPath(name);
    if (path === null || path.endsWith('/')) continue;
    entries.push({ path, name: path.slice(path.lastIndexOf('/') + 1), size, folder, offset, modified: dosTime(date, time) });
  }
  return new Cabinet(source, folders, dataReserve, entries, budget);
}
