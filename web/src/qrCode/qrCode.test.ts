import { inflateSync } from 'node:zlib';
import { describe, expect, it } from 'vitest';
import { phraseSignInCode } from '../crypto/transferCode';
import { generatePhrase } from '../crypto/phrase';
import { encodeQr, formatBits, gfMultiply, gfPower, penaltyScore, qrSvgPath, reedSolomonRemainder, versionBits, type QrMatrix } from './qrCode';
import { qrPng } from './qrPng';

// ---- a small decoder, written from the standard independently of the encoder's tables ----

/** Level M blocks per version: [error correction per block, [blocks, data codewords] ...]. */
const BLOCKS_M: Record<number, [number, Array<[number, number]>]> = {
  1: [10, [[1, 16]]],
  2: [16, [[1, 28]]],
  3: [26, [[1, 44]]],
  4: [18, [[2, 32]]],
  5: [24, [[2, 43]]],
  6: [16, [[4, 27]]],
  7: [18, [[4, 31]]],
  8: [22, [[2, 38], [2, 39]]],
  9: [22, [[3, 36], [2, 37]]],
  10: [26, [[4, 43], [1, 44]]],
};

/** The masked format strings of level M, masks 0..7, as the standard lists them. */
const FORMAT_M = [
  '101010000010010',
  '101000100100101',
  '101111001111100',
  '101101101001011',
  '100010111111001',
  '100000011001110',
  '100111110010111',
  '100101010100000',
];

const MASK_TESTS: Array<(i: number, j: number) => boolean> = [
  (i, j) => (i + j) % 2 === 0,
  (i) => i % 2 === 0,
  (_i, j) => j % 3 === 0,
  (i, j) => (i + j) % 3 === 0,
  (i, j) => (Math.floor(i / 2) + Math.floor(j / 3)) % 2 === 0,
  (i, j) => ((i * j) % 2) + ((i * j) % 3) === 0,
  (i, j) => (((i * j) % 2) + ((i * j) % 3)) % 2 === 0,
  (i, j) => (((i * j) % 3) + ((i + j) % 2)) % 2 === 0,
];

function alignmentCentres(version: number): number[] {
  if (version === 1) return [];
  const last = version * 4 + 10;
  return version < 7 ? [6, last] : [6, (6 + last) / 2, last];
}

function functionArea(version: number, size: number): boolean[] {
  const area = new Array<boolean>(size * size).fill(false);
  const mark = (row: number, column: number) => {
    if (row >= 0 && column >= 0 && row < size && column < size) area[row * size + column] = true;
  };
  // finders with their separators, and the format areas beside them
  for (let row = 0; row < 9; row += 1) for (let column = 0; column < 9; column += 1) mark(row, column);
  for (let row = 0; row < 9; row += 1) for (let column = size - 8; column < size; column += 1) mark(row, column);
  for (let row = size - 8; row < size; row += 1) for (let column = 0; column < 9; column += 1) mark(row, column);
  for (let index = 0; index < size; index += 1) {
    mark(6, index);
    mark(index, 6);
  }
  const centres = alignmentCentres(version);
  for (const row of centres) {
    for (const column of centres) {
      if ((row === 6 && column === 6) || (row === 6 && column === size - 7) || (row === size - 7 && column === 6)) continue;
      for (let dy = -2; dy <= 2; dy += 1) for (let dx = -2; dx <= 2; dx += 1) mark(row + dy, column + dx);
    }
  }
  if (version >= 7) {
    for (let row = 0; row < 6; row += 1) {
      for (let column = size - 11; column < size - 8; column += 1) {
        mark(row, column);
        mark(column, row);
      }
    }
  }
  return area;
}

function readFormat(matrix: QrMatrix): { first: string; second: string } {
  const { size } = matrix;
  const dark = (row: number, column: number) => (matrix.modules[row * size + column] ? '1' : '0');
  // bit 14 first, as the standard writes the string
  const firstBits: string[] = [];
  for (let index = 0; index <= 5; index += 1) firstBits[index] = dark(index, 8);
  firstBits[6] = dark(7, 8);
  firstBits[7] = dark(8, 8);
  firstBits[8] = dark(8, 7);
  for (let index = 9; index < 15; index += 1) firstBits[index] = dark(8, 14 - index);
  const secondBits: string[] = [];
  for (let index = 0; index < 8; index += 1) secondBits[index] = dark(8, size - 1 - index);
  for (let index = 8; index < 15; index += 1) secondBits[index] = dark(size - 15 + index, 8);
  return { first: firstBits.reverse().join(''), second: secondBits.reverse().join('') };
}

function decode(matrix: QrMatrix): { text: string; mask: number; blocksValid: boolean } {
  const { size } = matrix;
  const version = (size - 17) / 4;
  expect(Number.isInteger(version)).toBe(true);
  const { first, second } = readFormat(matrix);
  expect(second).toBe(first);
  const mask = FORMAT_M.indexOf(first);
  expect(mask, `format ${first} is a level-M format string`).toBeGreaterThanOrEqual(0);
  expect(matrix.modules[(size - 8) * size + 8], 'the dark module').toBe(true);

  const area = functionArea(version, size);
  const bits: number[] = [];
  for (let right = size - 1; right >= 1; right -= 2) {
    if (right === 6) right = 5;
    const upward = ((size - 1 - right) >> 1) % 2 === 0;
    for (let step = 0; step < size; step += 1) {
      const row = upward ? size - 1 - step : step;
      for (const column of [right, right - 1]) {
        if (area[row * size + column]) continue;
        const dark = matrix.modules[row * size + column] === true;
        bits.push(dark !== MASK_TESTS[mask]!(row, column) ? 1 : 0);
      }
    }
  }
  const codewords: number[] = [];
  for (let index = 0; index + 8 <= bits.length; index += 8) codewords.push(bits.slice(index, index + 8).reduce((byte, bit) => (byte << 1) | bit, 0));

  const [ecPerBlock, groups] = BLOCKS_M[version]!;
  const lengths = groups.flatMap(([count, length]) => new Array<number>(count).fill(length));
  const blocks = lengths.map(() => [] as number[]);
  let cursor = 0;
  for (let column = 0; column < Math.max(...lengths); column += 1) {
    lengths.forEach((length, block) => {
      if (column < length) blocks[block]!.push(codewords[cursor++]!);
    });
  }
  for (let column = 0; column < ecPerBlock; column += 1) for (const block of blocks) block.push(codewords[cursor++]!);

  // every root α^0..α^(ec-1) of the generator is a root of a valid block
  const blocksValid = blocks.every((block) => {
    for (let root = 0; root < ecPerBlock; root += 1) {
      let value = 0;
      for (const coefficient of block) value = gfMultiply(value, gfPower(root)) ^ coefficient;
      if (value !== 0) return false;
    }
    return true;
  });

  const data = blocks.flatMap((block, index) => block.slice(0, lengths[index]));
  const stream = data.flatMap((byte) => [7, 6, 5, 4, 3, 2, 1, 0].map((shift) => (byte >> shift) & 1));
  let position = 0;
  const take = (count: number) => {
    let value = 0;
    for (let index = 0; index < count; index += 1) value = (value << 1) | stream[position++]!;
    return value;
  };
  expect(take(4), 'byte mode').toBe(0b0100);
  const length = take(version < 10 ? 8 : 16);
  const bytes = new Uint8Array(length);
  for (let index = 0; index < length; index += 1) bytes[index] = take(8);
  return { text: new TextDecoder('utf-8', { fatal: true }).decode(bytes), mask, blocksValid };
}

// ---- the tests ----

describe('Reed-Solomon and the code words', () => {
  it('field arithmetic wraps with the polynomial 0x11D', () => {
    expect(gfPower(8)).toBe(0x1d);
    expect(gfMultiply(gfPower(200), gfPower(100))).toBe(gfPower(45));
    expect(gfMultiply(0, 0x53)).toBe(0);
  });

  it('gives the error correction of the standard\'s worked example (01234567 at 1-M)', () => {
    const data = [0x10, 0x20, 0x0c, 0x56, 0x61, 0x80, 0xec, 0x11, 0xec, 0x11, 0xec, 0x11, 0xec, 0x11, 0xec, 0x11];
    expect([...reedSolomonRemainder(data, 10)]).toEqual([0xa5, 0x24, 0xd4, 0xc1, 0xed, 0x36, 0xc7, 0x87, 0x2c, 0x55]);
  });
});

describe('format and version information', () => {
  it.each(FORMAT_M.map((text, mask) => [mask, text] as const))('mask %i at level M is %s', (mask, text) => {
    expect(formatBits(mask).toString(2).padStart(15, '0')).toBe(text);
  });

  it.each([
    [7, 0x07c94],
    [8, 0x085bc],
    [9, 0x09a99],
    [10, 0x0a4d3],
  ])('version %i carries the BCH code %s', (version, bits) => {
    expect(versionBits(version)).toBe(bits);
  });
});

describe('the symbol', () => {
  const FINDER = ['1111111', '1000001', '1011101', '1011101', '1011101', '1000001', '1111111'];
  const phrase24 = phraseSignInCode(generatePhrase(24));

  it('has three finder patterns with light separators and alternating timing lines', () => {
    const matrix = encodeQr(phrase24);
    const { size, modules } = matrix;
    const cell = (row: number, column: number) => (modules[row * size + column] ? '1' : '0');
    for (const [top, left] of [[0, 0], [0, size - 7], [size - 7, 0]] as const) {
      const seen = FINDER.map((_, row) => FINDER.map((__, column) => cell(top + row, left + column)).join(''));
      expect(seen).toEqual(FINDER);
    }
    for (let index = 0; index < 8; index += 1) {
      expect(cell(7, index)).toBe('0');
      expect(cell(index, 7)).toBe('0');
      expect(cell(7, size - 1 - index)).toBe('0');
      expect(cell(size - 8, index)).toBe('0');
    }
    for (let index = 8; index < size - 8; index += 1) {
      expect(cell(6, index)).toBe(index % 2 === 0 ? '1' : '0');
      expect(cell(index, 6)).toBe(index % 2 === 0 ? '1' : '0');
    }
  });

  it.each([
    ['a 12-word sign-in code', phraseSignInCode(generatePhrase(12)), 3],
    ['a 24-word sign-in code', phrase24, 5],
    ['text with letters beyond ASCII', 'Grüße, 東京 — ✓'.repeat(4), 6],
    ['150 bytes (two block groups, version information)', 'x'.repeat(150), 8],
    ['213 bytes (the longest, with a 16-bit count)', 'y'.repeat(213), 10],
  ])('%s reads back through a decoder, with every block\'s error correction valid', (_name, text, version) => {
    const matrix = encodeQr(text);
    expect(matrix.version).toBe(version);
    const decoded = decode(matrix);
    expect(decoded.text).toBe(text);
    expect(decoded.mask).toBe(matrix.mask);
    expect(decoded.blocksValid).toBe(true);
  });

  it('decodes under every mask, and picks the mask with the lowest penalty', () => {
    const scores = [0, 1, 2, 3, 4, 5, 6, 7].map((mask) => {
      const forced = encodeQr(phrase24, { mask });
      expect(decode(forced).text).toBe(phrase24);
      return penaltyScore(forced.modules, forced.size);
    });
    const chosen = encodeQr(phrase24);
    expect(penaltyScore(chosen.modules, chosen.size)).toBe(Math.min(...scores));
  });

  it('refuses text longer than the largest version holds', () => {
    expect(() => encodeQr('z'.repeat(214))).toThrow(RangeError);
  });
});

describe('penalty rules', () => {
  it('scores runs, 2x2 blocks and the dark balance of an all-light symbol', () => {
    // five rows and five columns of 5: 3 each; 16 blocks of 2x2: 3 each; no dark at all: 10 x 10
    expect(penaltyScore(new Array<boolean>(25).fill(false), 5)).toBe(30 + 48 + 100);
  });

  it('gives a balanced checkerboard nothing', () => {
    const size = 6;
    expect(penaltyScore(Array.from({ length: size * size }, (_, index) => (Math.floor(index / size) + (index % size)) % 2 === 0), size)).toBe(0);
  });

  it('adds 40 for a finder-like pattern with four light modules before it', () => {
    const size = 11;
    const row = '00001011101'.split('').map((bit) => bit === '1');
    const checker = Array.from({ length: size * size }, (_, index) => (Math.floor(index / size) + (index % size)) % 2 === 0);
    const withPattern = [...row, ...checker.slice(size)];
    const without = [...checker];
    // the row's longest run is 4 and the dark count stays near half, so only the pattern scores
    expect(penaltyScore(without, size)).toBe(0);
    expect(penaltyScore(withPattern, size)).toBe(40);
  });
});

describe('images', () => {
  it('draws one unit square per dark module inside the quiet zone', () => {
    const matrix = encodeQr('hello');
    const squares = qrSvgPath(matrix, 4).match(/M\d+ \d+h1v1h-1z/g) ?? [];
    expect(squares).toHaveLength(matrix.modules.filter(Boolean).length);
    expect(qrSvgPath(matrix, 4).startsWith('M4 4h1v1h-1z')).toBe(true);
  });

  it('writes a valid one-bit PNG whose pixels are the modules, with a light quiet zone', () => {
    const matrix = encodeQr(phraseSignInCode(generatePhrase(12)));
    const pixels = 320;
    const png = qrPng(matrix, pixels, 4);
    expect([...png.subarray(0, 8)]).toEqual([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
    const view = new DataView(png.buffer, png.byteOffset, png.byteLength);
    const chunks = new Map<string, Uint8Array>();
    for (let offset = 8; offset < png.length; ) {
      const length = view.getUint32(offset);
      const type = String.fromCharCode(...png.subarray(offset + 4, offset + 8));
      chunks.set(type, png.subarray(offset + 8, offset + 8 + length));
      offset += 12 + length;
      if (type === 'IEND') {
        // the CRC of an empty IEND is always AE 42 60 82
        expect([...png.subarray(offset - 4, offset)]).toEqual([0xae, 0x42, 0x60, 0x82]);
        expect(offset).toBe(png.length);
      }
    }
    const header = new DataView(chunks.get('IHDR')!.buffer, chunks.get('IHDR')!.byteOffset, 13);
    expect([header.getUint32(0), header.getUint32(4), header.getUint8(8), header.getUint8(9)]).toEqual([pixels, pixels, 1, 0]);
    const raw = inflateSync(chunks.get('IDAT')!);
    const rowBytes = pixels / 8 + 1;
    expect(raw.length).toBe(rowBytes * pixels);
    const span = matrix.size + 8;
    const pixelDark = (x: number, y: number) => ((raw[y * rowBytes + 1 + (x >> 3)]! >> (7 - (x & 7))) & 1) === 0;
    for (let row = 0; row < matrix.size; row += 1) {
      for (let column = 0; column < matrix.size; column += 1) {
        const x = Math.floor(((column + 4 + 0.5) * pixels) / span);
        const y = Math.floor(((row + 4 + 0.5) * pixels) / span);
        expect(pixelDark(x, y), `module ${row},${column}`).toBe(matrix.modules[row * matrix.size + column]);
      }
    }
    for (let index = 0; index < pixels; index += 1) {
      expect(pixelDark(index, 0)).toBe(false);
      expect(pixelDark(0, index)).toBe(false);
      expect(pixelDark(pixels - 1, index)).toBe(false);
    }
  });
});
