import type { QrMatrix } from './qrCode';

// The QR code as a one-bit greyscale PNG, built here so the image needs neither a canvas nor a
// compressor: the pixel rows go into stored (uncompressed) deflate blocks, which every PNG reader
// accepts. A 320-pixel image is about 13 KB this way.

const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let index = 0; index < 256; index += 1) {
    let value = index;
    for (let bit = 0; bit < 8; bit += 1) value = value & 1 ? 0xedb88320 ^ (value >>> 1) : value >>> 1;
    table[index] = value >>> 0;
  }
  return table;
})();

function crc32(bytes: Uint8Array): number {
  let crc = 0xffffffff;
  for (const byte of bytes) crc = CRC_TABLE[(crc ^ byte) & 0xff]! ^ (crc >>> 8);
  return (crc ^ 0xffffffff) >>> 0;
}

function adler32(bytes: Uint8Array): number {
  let a = 1;
  let b = 0;
  for (const byte of bytes) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  return ((b << 16) | a) >>> 0;
}

function uint32(value: number): number[] {
  return [(value >>> 24) & 0xff, (value >>> 16) & 0xff, (value >>> 8) & 0xff, value & 0xff];
}

function chunk(type: string, data: Uint8Array): number[] {
  const typed = new Uint8Array(4 + data.length);
  typed.set([...type].map((letter) => letter.charCodeAt(0)));
  typed.set(data, 4);
  return [...uint32(data.length), ...typed, ...uint32(crc32(typed))];
}

function zlibStored(raw: Uint8Array): Uint8Array {
  const out: number[] = [0x78, 0x01];
  const blockSize = 0xffff;
  const blocks = Math.max(1, Math.ceil(raw.length / blockSize));
  for (let block = 0; block < blocks; block += 1) {
    const piece = raw.subarray(block * blockSize, (block + 1) * blockSize);
    const length = piece.length;
    out.push(block === blocks - 1 ? 1 : 0, length & 0xff, length >>> 8, ~length & 0xff, (~length >>> 8) & 0xff);
    for (const byte of piece) out.push(byte);
  }
  out.push(...uint32(adler32(raw)));
  return new Uint8Array(out);
}

/** A square PNG of `pixels` per side with a light quiet zone of `margin` modules; dark modules are black. */
export function qrPng(matrix: QrMatrix, pixels: number, margin: number): Uint8Array {
  const span = matrix.size + 2 * margin;
  const rowBytes = Math.ceil(pixels / 8);
  const raw = new Uint8Array(pixels * (rowBytes + 1));
  for (let y = 0; y < pixels; y += 1) {
    const row = Math.floor((y * span) / pixels) - margin;
    const start = y * (rowBytes + 1);
    raw[start] = 0; // filter: none
    for (let x = 0; x < pixels; x += 1) {
      const column = Math.floor((x * span) / pixels) - margin;
      const inside = row >= 0 && column >= 0 && row < matrix.size && column < matrix.size;
      const dark = inside && matrix.modules[row * matrix.size + column] === true;
      // one-bit greyscale: 1 is white
      if (!dark) raw[start + 1 + (x >>> 3)] = raw[start + 1 + (x >>> 3)]! | (0x80 >>> (x & 7));
    }
  }
  const header = new Uint8Array([...uint32(pixels), ...uint32(pixels), 1, 0, 0, 0, 0]);
  return new Uint8Array([
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a,
    ...chunk('IHDR', header),
    ...chunk('IDAT', zlibStored(raw)),
    ...chunk('IEND', new Uint8Array(0)),
  ]);
}
