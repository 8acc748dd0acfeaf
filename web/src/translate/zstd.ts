// A Zstandard decoder (frames of raw, RLE and compressed blocks, no dictionaries): the translation
// engine and its models are published zstd-compressed, and the worker unpacks them itself so no
// second copy of the plain bytes ever lands in the plugin store.

export class ZstdError extends Error {
  constructor(what: string) {
    super(`zstd: ${what}`);
  }
}

const FRAME_MAGIC = 0xfd2fb528;
const MAX_BLOCK = 128 * 1024;

/** Reads a bit stream from its end towards its start, as Huffman and FSE streams are written. */
class BackwardBits {
  pos: number;
  constructor(
    private readonly data: Uint8Array,
    private readonly start: number,
    end: number,
  ) {
    const last = data[end - 1] ?? 0;
    if (end <= start || last === 0) throw new ZstdError('bad bit stream');
    this.pos = (end - 1 - start) * 8 + (31 - Math.clz32(last));
  }

  peek(count: number): number {
    let value = 0;
    for (let got = 0; got < count; ) {
      const bit = this.pos - count + got;
      const index = bit >> 3;
      const offset = bit & 7;
      const take = Math.min(8 - offset, count - got);
      const byte = index >= 0 ? (this.data[this.start + index] ?? 0) : 0;
      value += ((byte >> offset) & ((1 << take) - 1)) * 2 ** got;
      got += take;
    }
    return value;
  }

  read(count: number): number {
    if (count === 0) return 0;
    const value = this.peek(count);
    this.pos -= count;
    return value;
  }

  skip(count: number): void {
    this.pos -= count;
  }

  get overflowed(): boolean {
    return this.pos < 0;
  }
}

/** Reads a bit stream forwards (FSE table descriptions). */
class ForwardBits {
  bit = 0;
  constructor(
    private readonly data: Uint8Array,
    private readonly start: number,
  ) {}

  read(count: number): number {
    let value = 0;
    for (let got = 0; got < count; got += 1, this.bit += 1) {
      const byte = this.data[this.start + (this.bit >> 3)];
      if (byte === undefined) throw new ZstdError('truncated table');
      value += ((byte >> (this.bit & 7)) & 1) * 2 ** got;
    }
    return value;
  }

  peek(count: number): number {
    const saved = this.bit;
    const value = this.read(count);
    this.bit = saved;
    return value;
  }

  get bytesUsed(): number {
    return Math.ceil(this.bit / 8);
  }
}

interface FseTable {
  log: number;
  symbol: Uint8Array;
  bits: Uint8Array;
  base: Uint32Array;
}

const highBit = (value: number) => 31 - Math.clz32(value);

function buildFse(counts: readonly number[], log: number): FseTable {
  const size = 1 << log;
  const symbol = new Uint8Array(size);
  const bits = new Uint8Array(size);
  const base = new Uint32Array(size);
  const next: number[] = [];
  let high = size - 1;
  counts.forEach((count, s) => {
    if (count === -1) {
      symbol[high--] = s;
      next[s] = 1;
    } else next[s] = count;
  });
  const step = (size >> 1) + (size >> 3) + 3;
  let position = 0;
  counts.forEach((count, s) => {
    for (let i = 0; i < count; i += 1) {
      symbol[position] = s;
      do position = (position + step) & (size - 1);
      while (position > high);
    }
  });
  if (position !== 0) throw new ZstdError('bad distribution');
  for (let state = 0; state < size; state += 1) {
    const s = symbol[state] ?? 0;
    const nextState = next[s] ?? 0;
    next[s] = nextState + 1;
    const count = log - highBit(nextState);
    bits[state] = count;
    base[state] = (nextState << count) - size;
  }
  return { log, symbol, bits, base };
}

function rleTable(value: number): FseTable {
  return { log: 0, symbol: Uint8Array.of(value), bits: Uint8Array.of(0), base: Uint32Array.of(0) };
}

/** Reads a normalised distribution; answers the table and the bytes it took. */
function readFseTable(data: Uint8Array, start: number, maxLog: number, maxSymbol: number): { table: FseTable; used: number } {
  const bits = new ForwardBits(data, start);
  const log = bits.read(4) + 5;
  if (log > maxLog) throw new ZstdError('table too large');
  let remaining = (1 << log) + 1;
  let threshold = 1 << log;
  let width = log + 1;
  const counts: number[] = [];
  let previousZero = false;
  while (remaining > 1 && counts.length <= maxSymbol) {
    if (previousZero) {
      let repeat = bits.read(2);
      let zeros = repeat;
      while (repeat === 3) {
        repeat = bits.read(2);
        zeros += repeat;
      }
      for (let i = 0; i < zeros; i += 1) counts.push(0);
      if (counts.length > maxSymbol) throw new ZstdError('bad distribution');
    }
    const max = 2 * threshold - 1 - remaining;
    const low = bits.peek(width - 1);
    let value: number;
    if (low < max) {
      value = low;
      bits.read(width - 1);
    } else {
      value = bits.read(width);
      if (value >= threshold) value -= max;
    }
    const count = value - 1;
    remaining -= Math.abs(count);
    counts.push(count);
    previousZero = count === 0;
    while (remaining < threshold) {
      width -= 1;
      threshold >>= 1;
    }
  }
  if (remaining !== 1) throw new ZstdError('bad distribution');
  return { table: buildFse(counts, log), used: bits.bytesUsed };
}

const LL_DEFAULT = buildFse([4, 3, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 3, 2, 1, 1, 1, 1, 1, -1, -1, -1, -1], 6);
const ML_DEFAULT = buildFse(
  [1, 4, 3, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, -1, -1, -1, -1, -1, -1, -1],
  6,
);
const OF_DEFAULT = buildFse([1, 1, 1, 1, 1, 1, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, -1, -1, -1, -1, -1], 5);

const LL_BASE = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 18, 20, 22, 24, 28, 32, 40, 48, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768, 65536];
const LL_BITS = [0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16];
const ML_BASE = [
  3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 37, 39, 41, 43, 47, 51, 59, 67, 83, 99, 131, 259, 515, 1027, 2051,
  4099, 8195, 16387, 32771, 65539,
];
const ML_BITS = [...new Array<number>(32).fill(0), 1, 1, 1, 1, 2, 2, 3, 3, 4, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16];

interface Huffman {
  maxBits: number;
  symbol: Uint8Array;
  bits: Uint8Array;
}

function buildHuffman(weights: number[]): Huffman {
  let total = 0;
  for (const weight of weights) if (weight > 0) total += 1 << (weight - 1);
  if (total === 0) throw new ZstdError('bad Huffman weights');
  const maxBits = highBit(total) + 1;
  const rest = (1 << maxBits) - total;
  if (rest & (rest - 1)) throw new ZstdError('bad Huffman weights');
  weights.push(highBit(rest) + 1);
  if (maxBits > 11) throw new ZstdError('Huffman code too long');
  const size = 1 << maxBits;
  const symbol = new Uint8Array(size);
  const bits = new Uint8Array(size);
  let position = 0;
  for (let weight = 1; weight <= maxBits; weight += 1) {
    weights.forEach((w, s) => {
      if (w !== weight) return;
      const span = 1 << (w - 1);
      symbol.fill(s, position, position + span);
      bits.fill(maxBits + 1 - w, position, position + span);
      position += span;
    });
  }
  return { maxBits, symbol, bits };
}

function readHuffman(data: Uint8Array, start: number): { table: Huffman; used: number } {
  const header = data[start];
  if (header === undefined) throw new ZstdError('truncated');
  const weights: number[] = [];
  if (header >= 128) {
    const count = header - 127;
    const used = 1 + Math.ceil(count / 2);
    for (let i = 0; i < count; i += 1) {
      const byte = data[start + 1 + (i >> 1)];
      if (byte === undefined) throw new ZstdError('truncated');
      weights.push(i % 2 === 0 ? byte >> 4 : byte & 15);
    }
    return { table: buildHuffman(weights), used };
  }
  const end = start + 1 + header;
  if (end > data.length) throw new ZstdError('truncated');
  const { table, used } = readFseTable(data, start + 1, 6, 255);
  const stream = new BackwardBits(data, start + 1 + used, end);
  let one = stream.read(table.log);
  let two = stream.read(table.log);
  const step = (state: number) => (table.base[state] ?? 0) + stream.read(table.bits[state] ?? 0);
  for (;;) {
    if (weights.length > 255) throw new ZstdError('bad Huffman weights');
    weights.push(table.symbol[one] ?? 0);
    one = step(one);
    if (stream.overflowed) {
      weights.push(table.symbol[two] ?? 0);
      break;
    }
    weights.push(table.symbol[two] ?? 0);
    two = step(two);
    if (stream.overflowed) {
      weights.push(table.symbol[one] ?? 0);
      break;
    }
  }
  return { table: buildHuffman(weights), used: 1 + header };
}

function decodeHuffmanStream(table: Huffman, data: Uint8Array, start: number, end: number, out: Uint8Array, from: number, count: number): void {
  const stream = new BackwardBits(data, start, end);
  for (let i = 0; i < count; i += 1) {
    const index = stream.peek(table.maxBits);
    out[from + i] = table.symbol[index] ?? 0;
    stream.skip(table.bits[index] ?? 0);
  }
  if (stream.pos !== 0) throw new ZstdError('bad literals');
}

/** The state carried from block to block within a frame. */
interface FrameState {
  huffman: Huffman | null;
  ll: FseTable | null;
  of: FseTable | null;
  ml: FseTable | null;
  reps: [number, number, number];
}

class Output {
  bytes: Uint8Array;
  length = 0;
  constructor(capacity: number) {
    this.bytes = new Uint8Array(Math.max(capacity, 1024));
  }
  reserve(more: number): void {
    if (this.length + more <= this.bytes.length) return;
    const grown = new Uint8Array(Math.max(this.bytes.length * 2, this.length + more));
    grown.set(this.bytes.subarray(0, this.length));
    this.bytes = grown;
  }
  append(data: Uint8Array): void {
    this.reserve(data.length);
    this.bytes.set(data, this.length);
    this.length += data.length;
  }
  copyMatch(offset: number, length: number): void {
    if (offset > this.length || offset === 0) throw new ZstdError('offset out of range');
    this.reserve(length);
    const bytes = this.bytes;
    let from = this.length - offset;
    let to = this.length;
    if (offset >= length) bytes.copyWithin(to, from, from + length);
    else for (let i = 0; i < length; i += 1) bytes[to++] = bytes[from++] ?? 0;
    this.length += length;
  }
}

function readLiterals(data: Uint8Array, start: number, end: number, state: FrameState): { literals: Uint8Array; used: number } {
  const byte0 = data[start] ?? 0;
  const type = byte0 & 3;
  const format = (byte0 >> 2) & 3;
  const at = (offset: number) => {
    const value = data[start + offset];
    if (value === undefined || start + offset >= end) throw new ZstdError('truncated');
    return value;
  };
  if (type === 0 || type === 1) {
    let size: number;
    let header: number;
    if (format === 0 || format === 2) {
      size = byte0 >> 3;
      header = 1;
    } else if (format === 1) {
      size = (byte0 >> 4) + (at(1) << 4);
      header = 2;
    } else {
      size = (byte0 >> 4) + (at(1) << 4) + (at(2) << 12);
      header = 3;
    }
    if (size > MAX_BLOCK) throw new ZstdError('literals too large');
    if (type === 0) {
      if (start + header + size > end) throw new ZstdError('truncated');
      return { literals: data.slice(start + header, start + header + size), used: header + size };
    }
    return { literals: new Uint8Array(size).fill(at(header)), used: header + 1 };
  }
  const header = format < 2 ? 3 : format === 2 ? 4 : 5;
  const width = format < 2 ? 10 : format === 2 ? 14 : 18;
  let value = 0;
  for (let i = 0; i < header; i += 1) value += at(i) * 2 ** (8 * i);
  const regenerated = Math.floor(value / 16) % 2 ** width;
  const compressed = Math.floor(value / 2 ** (4 + width)) % 2 ** width;
  const streams = format === 0 ? 1 : 4;
  let position = start + header;
  const streamEnd = position + compressed;
  if (streamEnd > end || regenerated > MAX_BLOCK) throw new ZstdError('truncated');
  if (type === 2) {
    const { table, used } = readHuffman(data, position);
    state.huffman = table;
    position += used;
  } else if (!state.huffman) throw new ZstdError('no Huffman table to repeat');
  const table = state.huffman;
  const literals = new Uint8Array(regenerated);
  if (streams === 1) decodeHuffmanStream(table, data, position, streamEnd, literals, 0, regenerated);
  else {
    const sizes = [0, 1, 2].map((i) => (data[position + 2 * i] ?? 0) + ((data[position + 2 * i + 1] ?? 0) << 8));
    position += 6;
    const last = streamEnd - position - sizes.reduce((a, b) => a + b, 0);
    if (last <= 0) throw new ZstdError('bad literals');
    sizes.push(last);
    const each = Math.ceil(regenerated / 4);
    let written = 0;
    sizes.forEach((size, i) => {
      const count = i < 3 ? each : regenerated - 3 * each;
      decodeHuffmanStream(table, data, position, position + size, literals, written, count);
      position += size;
      written += count;
    });
  }
  return { literals, used: streamEnd - start };
}

function chooseTable(mode: number, data: Uint8Array, position: number, fallback: FseTable, previous: FseTable | null, maxLog: number, maxSymbol: number): { table: FseTable; used: number } {
  if (mode === 0) return { table: fallback, used: 0 };
  if (mode === 1) {
    const value = data[position];
    if (value === undefined) throw new ZstdError('truncated');
    return { table: rleTable(value), used: 1 };
  }
  if (mode === 2) return readFseTable(data, position, maxLog, maxSymbol);
  if (!previous) throw new ZstdError('no table to repeat');
  return { table: previous, used: 0 };
}

function decodeBlock(data: Uint8Array, start: number, end: number, state: FrameState, out: Output): void {
  const { literals, used } = readLiterals(data, start, end, state);
  let position = start + used;
  const first = data[position] ?? 0;
  let count: number;
  if (position >= end || first === 0) {
    out.append(literals);
    return;
  } else if (first < 128) {
    count = first;
    position += 1;
  } else if (first < 255) {
    count = ((first - 128) << 8) + (data[position + 1] ?? 0);
    position += 2;
  } else {
    count = (data[position + 1] ?? 0) + ((data[position + 2] ?? 0) << 8) + 0x7f00;
    position += 3;
  }
  const modes = data[position] ?? 0;
  position += 1;
  const ll = chooseTable(modes >> 6, data, position, LL_DEFAULT, state.ll, 9, 35);
  position += ll.used;
  const of = chooseTable((modes >> 4) & 3, data, position, OF_DEFAULT, state.of, 8, 31);
  position += of.used;
  const ml = chooseTable((modes >> 2) & 3, data, position, ML_DEFAULT, state.ml, 9, 52);
  position += ml.used;
  state.ll = ll.table;
  state.of = of.table;
  state.ml = ml.table;
  if (position > end) throw new ZstdError('truncated');

  const stream = new BackwardBits(data, position, end);
  let llState = stream.read(ll.table.log);
  let ofState = stream.read(of.table.log);
  let mlState = stream.read(ml.table.log);
  const reps = state.reps;
  let literal = 0;
  for (let i = 0; i < count; i += 1) {
    const ofCode = of.table.symbol[ofState] ?? 0;
    const llCode = ll.table.symbol[llState] ?? 0;
    const mlCode = ml.table.symbol[mlState] ?? 0;
    if (llCode > 35 || mlCode > 52 || ofCode > 31) throw new ZstdError('bad sequence');
    const offsetValue = 2 ** ofCode + stream.read(ofCode);
    const matchLength = (ML_BASE[mlCode] ?? 0) + stream.read(ML_BITS[mlCode] ?? 0);
    const literalLength = (LL_BASE[llCode] ?? 0) + stream.read(LL_BITS[llCode] ?? 0);
    let offset: number;
    if (offsetValue > 3) {
      offset = offsetValue - 3;
      reps[2] = reps[1];
      reps[1] = reps[0];
      reps[0] = offset;
    } else {
      const index = offsetValue - 1 + (literalLength === 0 ? 1 : 0);
      if (index === 0) offset = reps[0];
      else {
        offset = index === 3 ? reps[0] - 1 : reps[index] ?? 0;
        if (index !== 1) reps[2] = reps[1];
        reps[1] = reps[0];
        reps[0] = offset;
      }
    }
    if (i < count - 1) {
      llState = (ll.table.base[llState] ?? 0) + stream.read(ll.table.bits[llState] ?? 0);
      mlState = (ml.table.base[mlState] ?? 0) + stream.read(ml.table.bits[mlState] ?? 0);
      ofState = (of.table.base[ofState] ?? 0) + stream.read(of.table.bits[ofState] ?? 0);
    }
    if (literal + literalLength > literals.length) throw new ZstdError('bad sequence');
    out.append(literals.subarray(literal, literal + literalLength));
    literal += literalLength;
    out.copyMatch(offset, matchLength);
  }
  if (stream.pos !== 0) throw new ZstdError('bad sequences');
  out.append(literals.subarray(literal));
}

const u32 = (data: Uint8Array, at: number) => ((data[at] ?? 0) | ((data[at + 1] ?? 0) << 8) | ((data[at + 2] ?? 0) << 16) | ((data[at + 3] ?? 0) << 24)) >>> 0;

/**
 * The bytes a zstd stream (one or more frames) decompresses to. Throws ZstdError on anything that
 * is not a whole, well-formed stream (a truncated or damaged file). `sizeHint` sizes the output.
 */
export function decompressZstd(data: Uint8Array, sizeHint = 0): Uint8Array {
  const out = new Output(sizeHint || data.length * 4);
  let position = 0;
  if (data.length === 0) throw new ZstdError('empty');
  while (position < data.length) {
    if (position + 4 > data.length) throw new ZstdError('truncated');
    const magic = u32(data, position);
    position += 4;
    if ((magic & 0xfffffff0) >>> 0 === 0x184d2a50) {
      position += 4 + u32(data, position);
      if (position > data.length) throw new ZstdError('truncated');
      continue;
    }
    if (magic !== FRAME_MAGIC) throw new ZstdError('not a zstd frame');
    const descriptor = data[position] ?? 0;
    position += 1;
    if (descriptor & 8) throw new ZstdError('reserved bit set');
    const singleSegment = (descriptor >> 5) & 1;
    const sizeFlag = descriptor >> 6;
    const dictionaryBytes = [0, 1, 2, 4][descriptor & 3] ?? 0;
    const sizeBytes = [singleSegment, 2, 4, 8][sizeFlag] ?? 0;
    position += (singleSegment ? 0 : 1) + dictionaryBytes + sizeBytes;
    if (dictionaryBytes && data.subarray(position - sizeBytes - dictionaryBytes, position - sizeBytes).some((byte) => byte !== 0)) {
      throw new ZstdError('dictionaries are not supported');
    }
    const state: FrameState = { huffman: null, ll: null, of: null, ml: null, reps: [1, 4, 8] };
    for (let last = false; !last; ) {
      if (position + 3 > data.length) throw new ZstdError('truncated');
      const header = (data[position] ?? 0) | ((data[position + 1] ?? 0) << 8) | ((data[position + 2] ?? 0) << 16);
      position += 3;
      last = (header & 1) === 1;
      const type = (header >> 1) & 3;
      const size = header >>> 3;
      if (type === 1) {
        if (position >= data.length) throw new ZstdError('truncated');
        out.reserve(size);
        out.bytes.fill(data[position] ?? 0, out.length, out.length + size);
        out.length += size;
        position += 1;
        continue;
      }
      if (type === 3 || size > MAX_BLOCK) throw new ZstdError('bad block');
      if (position + size > data.length) throw new ZstdError('truncated');
      if (type === 0) out.append(data.subarray(position, position + size));
      else decodeBlock(data, position, position + size, state, out);
      position += size;
    }
    if (descriptor & 4) position += 4;
    if (position > data.length) throw new ZstdError('truncated');
  }
  return out.bytes.slice(0, out.length);
}
