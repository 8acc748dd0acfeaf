// Test-only: a small LZX encoder for cabinet folders, so the cabinet reader's LZX decoding is
// checked against cabextract on streams made here. It writes one verbatim block with fixed
// complete trees and greedy matches, or one uncompressed block; it can rewrite x86 calls as the
// 0xE8 translation asks, and cut the stream into data blocks that do not end where frames end.

const FRAME = 32_768;

/** Bits written the way LZX reads them: from the top bit down, in 16-bit little-endian words. */
class LzxWriter {
  private readonly bytes: number[] = [];
  private word = 0;
  private filled = 0;

  get length(): number {
    return this.bytes.length;
  }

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
    for (const byte of data) this.bytes.push(byte);
  }

  take(): Uint8Array {
    return new Uint8Array(this.bytes);
  }
}

/** Canonical codes for code lengths, as a decoder builds them. */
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

const WINDOW_BITS = 16;
const EXTRA = Array.from({ length: 32 }, (_, slot) => (slot < 4 ? 0 : Math.min(17, (slot - 2) >> 1)));
const BASE = EXTRA.reduce<number[]>((bases, _, slot) => [...bases, slot === 0 ? 0 : bases[slot - 1]! + (1 << EXTRA[slot - 1]!)], []);

/**
 * The encoder's side of the 0xE8 translation, frame by frame: a call's relative target within
 * reach of `size` becomes an absolute one. The last ten bytes of a frame, frames of ten bytes or
 * fewer, and the four bytes after each 0xE8 are left alone, as the decoder leaves them.
 */
export function translateCalls(data: Uint8Array, size: number): Uint8Array {
  const out = data.slice();
  const view = new DataView(out.buffer);
  for (let frameStart = 0; frameStart < out.length; frameStart += FRAME) {
    const frameSize = Math.min(FRAME, out.length - frameStart);
    if (frameSize <= 10) continue;
    for (let at = frameStart; at < frameStart + frameSize - 10; at += 1) {
      if (out[at] !== 0xe8) continue;
      const relative = view.getInt32(at + 1, true);
      if (relative >= -at && relative < size) view.setInt32(at + 1, relative < size - at ? relative + at : relative - size, true);
      at += 4;
    }
  }
  return out;
}

export interface LzxOptions {
  kind: 'verbatim' | 'uncompressed';
  /** Rewrites calls with the 0xE8 translation for a file of this size (0 or absent: none). */
  translation?: number;
}

/** The LZX stream of `data` in a 2^16 window, and where each 32 KB frame's input ends in it. */
export function lzxStream(data: Uint8Array, options: LzxOptions): { stream: Uint8Array; frameEnds: number[] } {
  const writer = new LzxWriter();
  const frameEnds: number[] = [];
  const translation = options.translation ?? 0;
  const source = translation > 0 ? translateCalls(data, translation) : data;
  writer.write(translation > 0 ? 1 : 0, 1);
  if (translation > 0) {
    writer.write(Math.floor(translation / 65536), 16);
    writer.write(translation % 65536, 16);
  }
  writer.write(options.kind === 'verbatim' ? 1 : 3, 3);
  writer.write(source.length, 24);
  if (options.kind === 'uncompressed') {
    writer.pad(true);
    writer.raw([1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0]);
    for (let start = 0; start < source.length; start += FRAME) {
      writer.raw(source.subarray(start, start + FRAME));
      frameEnds.push(writer.length);
    }
    if (source.length % 2 === 1) writer.raw([0]);
    frameEnds[frameEnds.length - 1] = writer.length;
    return { stream: writer.take(), frameEnds };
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
  for (let frameStart = 0; frameStart < source.length; frameStart += FRAME) {
    const frameEnd = Math.min(source.length, frameStart + FRAME);
    for (let at = frameStart; at < frameEnd; ) {
      const key = at + 2 < source.length ? (source[at]! << 16) | (source[at + 1]! << 8) | source[at + 2]! : -1;
      const candidate = key >= 0 ? recent.get(key) : undefined;
      if (key >= 0) recent.set(key, at);
      let length = 0;
      // Matches never cross a frame's end.
      if (candidate !== undefined && at - candidate < 2 ** WINDOW_BITS - 3) {
        while (length < 257 && at + length < frameEnd && source[candidate + length] === source[at + length]) length += 1;
      }
      if (length < 3) {
        const code = main[source[at]!]!;
        writer.write(code.code, code.length);
        at += 1;
        continue;
      }
      const formatted = at - candidate! + 2;
      let slot = 3;
      while (slot + 1 < BASE.length && BASE[slot + 1]! <= formatted) slot += 1;
      const header = Math.min(length - 2, 7);
      const code = main[256 + slot * 8 + header]!;
      writer.write(code.code, code.length);
      if (header === 7) writer.write(lengthCodes[length - 9]!.code, lengthCodes[length - 9]!.length);
      writer.write(formatted - BASE[slot]!, EXTRA[slot]!);
      at += length;
    }
    // Every frame ends on a word.
    writer.pad();
    frameEnds.push(writer.length);
  }
  return { stream: writer.take(), frameEnds };
}

export interface LzxBlockOptions extends LzxOptions {
  /**
   * Cuts the stream into this many data blocks of about equal input, each stating an equal share
   * of the output, so frames run across blocks; by default one block per frame.
   */
  blocks?: number;
}

/** The data blocks of a cabinet folder holding `data` compressed with LZX. */
export function lzxBlocks(data: Uint8Array, options: LzxBlockOptions): { data: Uint8Array; expanded: number }[] {
  const { stream, frameEnds } = lzxStream(data, options);
  if (options.blocks === undefined) {
    return frameEnds.map((end, index) => ({ data: stream.subarray(index === 0 ? 0 : frameEnds[index - 1]!, end), expanded: Math.min(FRAME, data.length - index * FRAME) }));
  }
  const count = options.blocks;
  const share = Math.ceil(data.length / count);
  if (share > FRAME) throw new Error('a data block states at most 32 KB');
  return Array.from({ length: count }, (_, index) => ({
    data: stream.subarray(Math.round((stream.length * index) / count), Math.round((stream.length * (index + 1)) / count)),
    expanded: Math.min(share, data.length - index * share),
  }));
}
