// Pictures for the Word converter: their bytes from a data URL or the exporter's converted set,
// their type sniffed from the bytes and their natural size read from the file header.

export type PictureType = 'png' | 'jpg' | 'gif' | 'bmp' | 'svg' | 'webp' | 'avif' | 'tiff' | 'ico';
export type PictureSource = Uint8Array | { data: Uint8Array | string; fallback?: Uint8Array };
export type Picture = { type: PictureType; bytes: Uint8Array; width: number; height: number; fallback: Uint8Array | null };

const TRANSPARENT_PNG = Uint8Array.from(atob('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg=='), (c) => c.charCodeAt(0));

function ascii(bytes: Uint8Array, from: number, length: number): string {
  return String.fromCharCode(...bytes.subarray(from, from + length));
}

/** Reads a data URL (Base64 or percent-encoded); null when it is not one. */
export function dataUrlBytes(address: string): Uint8Array | null {
  const match = /^data:([^,]*?),(.*)$/s.exec(address.trim());
  if (!match) return null;
  const meta = match[1]!;
  const payload = match[2]!;
  try {
    if (/;base64$/i.test(meta)) return Uint8Array.from(atob(payload.replace(/\s+/g, '')), (c) => c.charCodeAt(0));
    return new TextEncoder().encode(decodeURIComponent(payload));
  } catch {
    // A damaged data URL is a picture without bytes: left out.
    return null;
  }
}

function sniff(bytes: Uint8Array): PictureType | null {
  if (bytes.length >= 8 && bytes[0] === 0x89 && ascii(bytes, 1, 3) === 'PNG') return 'png';
  if (bytes.length >= 3 && bytes[0] === 0xff && bytes[1] === 0xd8 && bytes[2] === 0xff) return 'jpg';
  if (ascii(bytes, 0, 4) === 'GIF8') return 'gif';
  if (ascii(bytes, 0, 2) === 'BM') return 'bmp';
  if (ascii(bytes, 0, 4) === 'RIFF' && ascii(bytes, 8, 4) === 'WEBP') return 'webp';
  if (ascii(bytes, 4, 4) === 'ftyp' && /avi[fs]/.test(ascii(bytes, 8, 4))) return 'avif';
  if (ascii(bytes, 0, 4) === 'II*\0' || ascii(bytes, 0, 4) === 'MM\0*') return 'tiff';
  if (bytes[0] === 0 && bytes[1] === 0 && bytes[2] === 1 && bytes[3] === 0) return 'ico';
  const head = new TextDecoder().decode(bytes.subarray(0, 8192));
  if (/<svg[\s>]/i.test(head)) return 'svg';
  return null;
}

function pngSize(bytes: Uint8Array): [number, number] {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  return bytes.length >= 24 ? [view.getUint32(16), view.getUint32(20)] : [1, 1];
}

function jpegSize(bytes: Uint8Array): [number, number] {
  let at = 2;
  while (at + 9 < bytes.length) {
    if (bytes[at] !== 0xff) {
      at += 1;
      continue;
    }
    const marker = bytes[at + 1]!;
    const length = (bytes[at + 2]! << 8) | bytes[at + 3]!;
    if (marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc) {
      return [(bytes[at + 7]! << 8) | bytes[at + 8]!, (bytes[at + 5]! << 8) | bytes[at + 6]!];
    }
    at += 2 + length;
  }
  return [1, 1];
}

const SVG_UNITS: Record<string, number> = { px: 1, pt: 4 / 3, pc: 16, in: 96, cm: 96 / 2.54, mm: 96 / 25.4, q: 96 / 101.6, em: 16, ex: 8, '': 1 };

function svgLength(text: string | undefined): number | null {
  const match = text ? /^\s*([0-9.]+)\s*([a-z]*)\s*$/i.exec(text) : null;
  if (!match) return null;
  const unit = match[2]!.toLowerCase();
  return unit in SVG_UNITS ? parseFloat(match[1]!) * SVG_UNITS[unit]! : null;
}

function svgSize(bytes: Uint8Array): [number, number] {
  const head = new TextDecoder().decode(bytes.subarray(0, 8192));
  const tag = /<svg\b[^>]*>/i.exec(head)?.[0] ?? '';
  const attr = (name: string) => new RegExp(`\\s${name}\\s*=\\s*["']([^"']*)["']`, 'i').exec(tag)?.[1];
  const width = svgLength(attr('width'));
  const height = svgLength(attr('height'));
  const box = attr('viewBox')?.trim().split(/[\s,]+/).map(Number);
  const boxOk = box && box.length === 4 && box[2]! > 0 && box[3]! > 0;
  if (width && height) return [width, height];
  if (boxOk) {
    const [, , w, h] = box as [number, number, number, number];
    if (width) return [width, (width * h) / w];
    if (height) return [(height * w) / h, height];
    return [w, h];
  }
  return [width ?? 300, height ?? 150];
}

function gifSize(bytes: Uint8Array): [number, number] {
  return [bytes[6]! | (bytes[7]! << 8), bytes[8]! | (bytes[9]! << 8)];
}

function bmpSize(bytes: Uint8Array): [number, number] {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  return bytes.length >= 26 ? [Math.abs(view.getInt32(18, true)), Math.abs(view.getInt32(22, true))] : [1, 1];
}

const PLACEABLE = new Set<PictureType>(['png', 'jpg', 'gif', 'bmp', 'svg']);

/**
 * The picture behind an address, or null when Word cannot place it: no address, an address that
 * is neither a data URL nor one of `images`, or a type other than PNG, JPEG, GIF, BMP and SVG.
 */
export function readPicture(address: string | undefined, images: ReadonlyMap<string, PictureSource>): Picture | null {
  if (!address) return null;
  let given = images.get(address);
  if (given === undefined) {
    try {
      given = images.get(new URL(address, 'http://x/').href.replace(/^http:\/\/x\//, ''));
    } catch {
      // An address that does not resolve is looked up as written only.
    }
  }
  let bytes: Uint8Array | null;
  let fallback: Uint8Array | null = null;
  if (given instanceof Uint8Array) bytes = given;
  else if (given) {
    bytes = typeof given.data === 'string' ? new TextEncoder().encode(given.data) : given.data;
    fallback = given.fallback ?? null;
  } else bytes = dataUrlBytes(address);
  if (!bytes || bytes.length === 0) return null;
  const type = sniff(bytes);
  if (!type || !PLACEABLE.has(type)) return null;
  const [width, height] = type === 'png' ? pngSize(bytes) : type === 'jpg' ? jpegSize(bytes) : type === 'gif' ? gifSize(bytes) : type === 'bmp' ? bmpSize(bytes) : svgSize(bytes);
  if (type === 'svg') {
    const fallbackType = fallback ? sniff(fallback) : null;
    fallback = fallback && fallbackType && ['png', 'jpg', 'gif', 'bmp'].includes(fallbackType) ? fallback : TRANSPARENT_PNG;
  }
  return { type, bytes, width: Math.max(1, width), height: Math.max(1, height), fallback };
}

/** The fallback's own type, for the writer. */
export function rasterType(bytes: Uint8Array): 'png' | 'jpg' | 'gif' | 'bmp' {
  const type = sniff(bytes);
  return type === 'jpg' || type === 'gif' || type === 'bmp' ? type : 'png';
}
