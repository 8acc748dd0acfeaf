// A small QR code encoder: byte mode, error correction level M, versions 1 to 10 (up to 213
// bytes, far more than a sign-in code needs). The mask is chosen by the standard's penalty score.
// Everything happens here in the page: the text never leaves it.

export type QrMatrix = {
  version: number;
  mask: number;
  /** Modules per side. */
  size: number;
  /** Row-major, true for a dark module. */
  modules: boolean[];
};

type BlockLayout = { ecPerBlock: number; groups: ReadonlyArray<readonly [blocks: number, dataPerBlock: number]> };

/** Level M for versions 1..10: error correction codewords per block, and the blocks. */
const LEVEL_M: readonly BlockLayout[] = [
  { ecPerBlock: 10, groups: [[1, 16]] },
  { ecPerBlock: 16, groups: [[1, 28]] },
  { ecPerBlock: 26, groups: [[1, 44]] },
  { ecPerBlock: 18, groups: [[2, 32]] },
  { ecPerBlock: 24, groups: [[2, 43]] },
  { ecPerBlock: 16, groups: [[4, 27]] },
  { ecPerBlock: 18, groups: [[4, 31]] },
  { ecPerBlock: 22, groups: [[2, 38], [2, 39]] },
  { ecPerBlock: 22, groups: [[3, 36], [2, 37]] },
  { ecPerBlock: 26, groups: [[4, 43], [1, 44]] },
];

const ALIGNMENT_CENTRES: readonly (readonly number[])[] = [
  [],
  [6, 18],
  [6, 22],
  [6, 26],
  [6, 30],
  [6, 34],
  [6, 22, 38],
  [6, 24, 42],
  [6, 26, 46],
  [6, 28, 50],
];

export const MAX_VERSION = LEVEL_M.length;
/** Level M's two indicator bits are 00. */
const LEVEL_M_BITS = 0b00;
const FORMAT_MASK = 0b101010000010010;
const FORMAT_GENERATOR = 0b10100110111;
const VERSION_GENERATOR = 0b1111100100101;

function layout(version: number): BlockLayout {
  const found = LEVEL_M[version - 1];
  if (!found) throw new RangeError(`no QR version ${version}`);
  return found;
}

export function dataCapacity(version: number): number {
  return layout(version).groups.reduce((sum, [blocks, data]) => sum + blocks * data, 0);
}

function countBits(version: number): number {
  return version < 10 ? 8 : 16;
}

/** Bytes a version holds in byte mode, after the mode and count fields. */
export function byteCapacity(version: number): number {
  return Math.floor((dataCapacity(version) * 8 - 4 - countBits(version)) / 8);
}

// ---- Reed-Solomon over GF(256), polynomial x^8 + x^4 + x^3 + x^2 + 1 ----

const EXP = new Uint8Array(512);
const LOG = new Uint8Array(256);
{
  let value = 1;
  for (let power = 0; power < 255; power += 1) {
    EXP[power] = value;
    LOG[value] = power;
    value <<= 1;
    if (value & 0x100) value ^= 0x11d;
  }
  for (let power = 255; power < 512; power += 1) EXP[power] = EXP[power - 255]!;
}

export function gfMultiply(a: number, b: number): number {
  if (a === 0 || b === 0) return 0;
  return EXP[LOG[a]! + LOG[b]!]!;
}

/** α to the power, for the decoder in the tests. */
export function gfPower(power: number): number {
  return EXP[power % 255]!;
}

/** Coefficients of (x - α^0)(x - α^1)…(x - α^(degree-1)), highest first, without the leading 1. */
function generatorPolynomial(degree: number): Uint8Array {
  let poly = new Uint8Array([1]);
  for (let root = 0; root < degree; root += 1) {
    const next = new Uint8Array(poly.length + 1);
    for (let index = 0; index < poly.length; index += 1) {
      next[index] = next[index]! ^ poly[index]!;
      next[index + 1] = next[index + 1]! ^ gfMultiply(poly[index]!, EXP[root]!);
    }
    poly = next;
  }
  return poly.subarray(1);
}

/** The error correction codewords of one block: the remainder of data·x^n divided by the generator. */
export function reedSolomonRemainder(data: ArrayLike<number>, ecCount: number): Uint8Array {
  const generator = generatorPolynomial(ecCount);
  const remainder = new Uint8Array(ecCount);
  for (let index = 0; index < data.length; index += 1) {
    const factor = data[index]! ^ remainder[0]!;
    remainder.copyWithin(0, 1);
    remainder[ecCount - 1] = 0;
    for (let term = 0; term < ecCount; term += 1) remainder[term] = remainder[term]! ^ gfMultiply(generator[term]!, factor);
  }
  return remainder;
}

// ---- codewords ----

class BitWriter {
  readonly bits: number[] = [];
  put(value: number, length: number): void {
    for (let bit = length - 1; bit >= 0; bit -= 1) this.bits.push((value >>> bit) & 1);
  }
}

/** Mode, count, the bytes, terminator and padding: exactly the version's data codewords. */
export function dataCodewords(bytes: Uint8Array, version: number): Uint8Array {
  const capacity = dataCapacity(version);
  const writer = new BitWriter();
  writer.put(0b0100, 4);
  writer.put(bytes.length, countBits(version));
  for (const byte of bytes) writer.put(byte, 8);
  const room = capacity * 8;
  if (writer.bits.length > room) throw new RangeError('text too long for this QR version');
  writer.put(0, Math.min(4, room - writer.bits.length));
  while (writer.bits.length % 8 !== 0) writer.bits.push(0);
  const codewords = new Uint8Array(capacity);
  for (let index = 0; index < writer.bits.length / 8; index += 1) {
    let byte = 0;
    for (let bit = 0; bit < 8; bit += 1) byte = (byte << 1) | writer.bits[index * 8 + bit]!;
    codewords[index] = byte;
  }
  for (let index = writer.bits.length / 8, pad = 0; index < capacity; index += 1, pad += 1) codewords[index] = pad % 2 === 0 ? 0xec : 0x11;
  return codewords;
}

/** Splits into blocks, adds each block's error correction, and interleaves column by column. */
export function finalCodewords(data: Uint8Array, version: number): Uint8Array {
  const { ecPerBlock, groups } = layout(version);
  const blocks: Uint8Array[] = [];
  let offset = 0;
  for (const [count, length] of groups) {
    for (let block = 0; block < count; block += 1) {
      blocks.push(data.subarray(offset, offset + length));
      offset += length;
    }
  }
  const corrections = blocks.map((block) => reedSolomonRemainder(block, ecPerBlock));
  const out: number[] = [];
  const longest = Math.max(...blocks.map((block) => block.length));
  for (let column = 0; column < longest; column += 1) {
    for (const block of blocks) if (column < block.length) out.push(block[column]!);
  }
  for (let column = 0; column < ecPerBlock; column += 1) for (const ec of corrections) out.push(ec[column]!);
  return new Uint8Array(out);
}

// ---- format and version information ----

function bchRemainder(value: number, generator: number, degree: number): number {
  let remainder = value << degree;
  const top = 31 - Math.clz32(generator);
  for (let bit = 31 - Math.clz32(remainder); bit >= top; bit -= 1) {
    if ((remainder >>> bit) & 1) remainder ^= generator << (bit - top);
  }
  return remainder;
}

/** The 15 format bits of level M and a mask, already masked with 101010000010010. */
export function formatBits(mask: number): number {
  const data = (LEVEL_M_BITS << 3) | mask;
  return ((data << 10) | bchRemainder(data, FORMAT_GENERATOR, 10)) ^ FORMAT_MASK;
}

/** The 18 version bits of versions 7 and up. */
export function versionBits(version: number): number {
  return (version << 12) | bchRemainder(version, VERSION_GENERATOR, 12);
}

// ---- the matrix ----

class Grid {
  readonly modules: boolean[];
  readonly reserved: boolean[];
  constructor(readonly size: number) {
    this.modules = new Array<boolean>(size * size).fill(false);
    this.reserved = new Array<boolean>(size * size).fill(false);
  }
  set(row: number, column: number, dark: boolean): void {
    this.modules[row * this.size + column] = dark;
    this.reserved[row * this.size + column] = true;
  }
  isReserved(row: number, column: number): boolean {
    return this.reserved[row * this.size + column]!;
  }
}

function drawFinder(grid: Grid, top: number, left: number): void {
  for (let row = -1; row <= 7; row += 1) {
    for (let column = -1; column <= 7; column += 1) {
      const y = top + row;
      const x = left + column;
      if (y < 0 || x < 0 || y >= grid.size || x >= grid.size) continue;
      const ring = Math.max(Math.abs(row - 3), Math.abs(column - 3));
      // rings from the centre: 3x3 dark core, light ring, dark ring, then the light separator
      grid.set(y, x, ring !== 2 && ring !== 4);
    }
  }
}

function drawFunctionPatterns(grid: Grid, version: number): void {
  const size = grid.size;
  drawFinder(grid, 0, 0);
  drawFinder(grid, 0, size - 7);
  drawFinder(grid, size - 7, 0);
  for (let index = 8; index < size - 8; index += 1) {
    grid.set(6, index, index % 2 === 0);
    grid.set(index, 6, index % 2 === 0);
  }
  const centres = ALIGNMENT_CENTRES[version - 1] ?? [];
  const last = centres.length - 1;
  centres.forEach((row, rowIndex) => {
    centres.forEach((column, columnIndex) => {
      const onFinder = (rowIndex === 0 && columnIndex === 0) || (rowIndex === 0 && columnIndex === last) || (rowIndex === last && columnIndex === 0);
      if (onFinder) return;
      for (let dy = -2; dy <= 2; dy += 1) {
        for (let dx = -2; dx <= 2; dx += 1) grid.set(row + dy, column + dx, Math.max(Math.abs(dy), Math.abs(dx)) !== 1);
      }
    });
  });
  // Reserve the format areas now; their bits are written once the mask is known.
  drawFormat(grid, 0);
  if (version >= 7) {
    const bits = versionBits(version);
    for (let index = 0; index < 18; index += 1) {
      const dark = ((bits >>> index) & 1) === 1;
      const a = size - 11 + (index % 3);
      const b = Math.floor(index / 3);
      grid.set(b, a, dark);
      grid.set(a, b, dark);
    }
  }
}

function drawFormat(grid: Grid, mask: number): void {
  const size = grid.size;
  const bits = formatBits(mask);
  const bit = (index: number) => ((bits >>> index) & 1) === 1;
  for (let index = 0; index <= 5; index += 1) grid.set(index, 8, bit(index));
  grid.set(7, 8, bit(6));
  grid.set(8, 8, bit(7));
  grid.set(8, 7, bit(8));
  for (let index = 9; index < 15; index += 1) grid.set(8, 14 - index, bit(index));
  for (let index = 0; index < 8; index += 1) grid.set(8, size - 1 - index, bit(index));
  for (let index = 8; index < 15; index += 1) grid.set(size - 15 + index, 8, bit(index));
  grid.set(size - 8, 8, true);
}

/** Places the codewords' bits up and down two-column strips from the bottom right, skipping the timing column. */
function placeCodewords(grid: Grid, codewords: Uint8Array): void {
  const size = grid.size;
  let bitIndex = 0;
  const total = codewords.length * 8;
  for (let right = size - 1; right >= 1; right -= 2) {
    if (right === 6) right = 5;
    for (let step = 0; step < size; step += 1) {
      const upward = ((right + 1) & 2) === 0;
      const row = upward ? size - 1 - step : step;
      for (let offset = 0; offset < 2; offset += 1) {
        const column = right - offset;
        if (grid.isReserved(row, column)) continue;
        const dark = bitIndex < total && ((codewords[bitIndex >>> 3]! >>> (7 - (bitIndex & 7))) & 1) === 1;
        grid.modules[row * size + column] = dark;
        bitIndex += 1;
      }
    }
  }
}

export const MASKS: ReadonlyArray<(row: number, column: number) => boolean> = [
  (row, column) => (row + column) % 2 === 0,
  (row) => row % 2 === 0,
  (_row, column) => column % 3 === 0,
  (row, column) => (row + column) % 3 === 0,
  (row, column) => (Math.floor(row / 2) + Math.floor(column / 3)) % 2 === 0,
  (row, column) => ((row * column) % 2) + ((row * column) % 3) === 0,
  (row, column) => (((row * column) % 2) + ((row * column) % 3)) % 2 === 0,
  (row, column) => (((row + column) % 2) + ((row * column) % 3)) % 2 === 0,
];

function applyMask(grid: Grid, mask: number): boolean[] {
  const test = MASKS[mask]!;
  return grid.modules.map((dark, index) => {
    const row = Math.floor(index / grid.size);
    const column = index % grid.size;
    return grid.reserved[index] ? dark : dark !== test(row, column);
  });
}

// ---- penalty ----

/** The four penalty rules of the standard: runs, 2x2 blocks, finder-like patterns, dark balance. */
export function penaltyScore(modules: readonly boolean[], size: number): number {
  const at = (row: number, column: number) => modules[row * size + column]!;
  let score = 0;
  const finderLike = [true, false, true, true, true, false, true];
  for (let line = 0; line < size; line += 1) {
    for (const horizontal of [true, false]) {
      const get = (index: number) => (horizontal ? at(line, index) : at(index, line));
      let run = 1;
      for (let index = 1; index <= size; index += 1) {
        if (index < size && get(index) === get(index - 1)) {
          run += 1;
          continue;
        }
        if (run >= 5) score += 3 + (run - 5);
        run = 1;
      }
      for (let start = 0; start + 7 <= size; start += 1) {
        if (!finderLike.every((dark, offset) => get(start + offset) === dark)) continue;
        const lightBefore = start >= 4 && [1, 2, 3, 4].every((gap) => !get(start - gap));
        const lightAfter = start + 11 <= size && [0, 1, 2, 3].every((gap) => !get(start + 7 + gap));
        if (lightBefore) score += 40;
        if (lightAfter) score += 40;
      }
    }
  }
  for (let row = 0; row + 1 < size; row += 1) {
    for (let column = 0; column + 1 < size; column += 1) {
      const colour = at(row, column);
      if (at(row, column + 1) === colour && at(row + 1, column) === colour && at(row + 1, column + 1) === colour) score += 3;
    }
  }
  const dark = modules.filter(Boolean).length;
  const total = size * size;
  score += 10 * Math.floor(Math.abs(dark * 20 - total * 10) / total);
  return score;
}

// ---- the whole encoder ----

export function smallestVersion(byteLength: number): number {
  for (let version = 1; version <= MAX_VERSION; version += 1) if (byteLength <= byteCapacity(version)) return version;
  throw new RangeError('text too long for a QR code');
}

/** Encodes text as UTF-8 in byte mode. `mask` forces a mask instead of the lowest penalty. */
export function encodeQr(text: string, options: { mask?: number } = {}): QrMatrix {
  const bytes = new TextEncoder().encode(text);
  const version = smallestVersion(bytes.length);
  const size = version * 4 + 17;
  const grid = new Grid(size);
  drawFunctionPatterns(grid, version);
  placeCodewords(grid, finalCodewords(dataCodewords(bytes, version), version));
  let best: { mask: number; modules: boolean[]; score: number } | null = null;
  const candidates = options.mask === undefined ? [0, 1, 2, 3, 4, 5, 6, 7] : [options.mask];
  for (const mask of candidates) {
    drawFormat(grid, mask);
    const modules = applyMask(grid, mask);
    const score = penaltyScore(modules, size);
    if (best === null || score < best.score) best = { mask, modules, score };
  }
  return { version, mask: best!.mask, size, modules: best!.modules };
}

/** One SVG path of unit squares for the dark modules, offset by the quiet zone. */
export function qrSvgPath(matrix: QrMatrix, margin: number): string {
  const parts: string[] = [];
  for (let row = 0; row < matrix.size; row += 1) {
    for (let column = 0; column < matrix.size; column += 1) {
      if (matrix.modules[row * matrix.size + column]) parts.push(`M${column + margin} ${row + margin}h1v1h-1z`);
    }
  }
  return parts.join('');
}
