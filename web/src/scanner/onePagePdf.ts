// The scanned page as a one-page PDF, written by hand around the JPEG: the picture is embedded as it is
// (DCTDecode), so the page keeps the exact bytes the scanner encoded and no PDF library is loaded.

import { PAPER_LONG_SIDE, type Paper } from './scanGeometry';

export class JpegHeaderError extends Error {}

/** The frame header's size and component count; throws "not a JPEG" or "JPEG has no frame header". */
export function jpegFrame(bytes: Uint8Array): { width: number; height: number; components: number } {
  if (bytes.length < 2 || bytes[0] !== 0xff || bytes[1] !== 0xd8) throw new JpegHeaderError('not a JPEG');
  let at = 2;
  while (at + 1 < bytes.length) {
    if (bytes[at] !== 0xff) {
      at += 1;
      continue;
    }
    const marker = bytes[at + 1]!;
    if (marker === 0xff) {
      at += 1;
      continue;
    }
    if (marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc) {
      if (at + 9 >= bytes.length) break;
      return {
        height: (bytes[at + 5]! << 8) | bytes[at + 6]!,
        width: (bytes[at + 7]! << 8) | bytes[at + 8]!,
        components: bytes[at + 9]!,
      };
    }
    // Markers without a length (start of image, restarts) stand alone; the rest skip their segment.
    if (marker === 0xd8 || marker === 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {
      at += 2;
      continue;
    }
    if (at + 3 >= bytes.length) break;
    at += 2 + ((bytes[at + 2]! << 8) | bytes[at + 3]!);
  }
  throw new JpegHeaderError('JPEG has no frame header');
}

// toFixed rounds the exact binary value: 841.89 / 2 is just below 420.945 and must give 420.94.
const twoDecimals = (value: number) => Number(value.toFixed(2));
/** A number with at most two decimals and no trailing zeros, as PDF readers expect it. */
const pdfNumber = (value: number) => String(twoDecimals(value));

/** The page size in points: the paper's long side (A4 without paper), the other side by the picture's aspect. */
export function pdfPageSize(pixelWidth: number, pixelHeight: number, paper: Paper | null): { width: number; height: number } {
  const long = PAPER_LONG_SIDE[paper ?? 'a4'];
  const aspect = pixelWidth / pixelHeight;
  return aspect >= 1 ? { width: twoDecimals(long), height: twoDecimals(long / aspect) } : { width: twoDecimals(long * aspect), height: twoDecimals(long) };
}

/** A one-page PDF whose page is filled by the JPEG; throws the frame errors and "only gray or RGB JPEG". */
export function onePagePdf(jpeg: Uint8Array, paper: Paper | null): Uint8Array {
  const frame = jpegFrame(jpeg);
  if (frame.components !== 1 && frame.components !== 3) throw new JpegHeaderError('only gray or RGB JPEG');
  const size = pdfPageSize(frame.width, frame.height, paper);
  const W = pdfNumber(size.width);
  const H = pdfNumber(size.height);
  const encoder = new TextEncoder();
  const pieces: Uint8Array[] = [];
  let length = 0;
  const push = (piece: Uint8Array | string) => {
    const bytes = typeof piece === 'string' ? encoder.encode(piece) : piece;
    pieces.push(bytes);
    length += bytes.length;
  };
  const offsets: number[] = [];
  const object = (n: number, body: string) => {
    offsets[n] = length;
    push(`${n} 0 obj\n${body}\nendobj\n`);
  };
  push('%PDF-1.4\n');
  push(new Uint8Array([0x25, 0xe2, 0xe3, 0xcf, 0xd3, 0x0a]));
  object(1, '<< /Type /Catalog /Pages 2 0 R >>');
  object(2, '<< /Type /Pages /Kids [3 0 R] /Count 1 >>');
  object(3, `<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ${W} ${H}] /Resources << /XObject << /Im0 4 0 R >> >> /Contents 5 0 R >>`);
  offsets[4] = length;
  const colour = frame.components === 1 ? 'DeviceGray' : 'DeviceRGB';
  push(`4 0 obj\n<< /Type /XObject /Subtype /Image /Width ${frame.width} /Height ${frame.height} /ColorSpace /${colour} /BitsPerComponent 8 /Filter /DCTDecode /Length ${jpeg.length} >>\nstream\n`);
  push(jpeg);
  push('\nendstream\nendobj\n');
  const drawing = `q ${W} 0 0 ${H} 0 0 cm /Im0 Do Q`;
  object(5, `<< /Length ${encoder.encode(drawing).length} >>\nstream\n${drawing}\nendstream`);
  const xref = length;
  push('xref\n0 6\n0000000000 65535 f \n');
  for (let n = 1; n <= 5; n++) push(`${String(offsets[n]).padStart(10, '0')} 00000 n \n`);
  push(`trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`);
  const out = new Uint8Array(length);
  let at = 0;
  for (const piece of pieces) {
    out.set(piece, at);
    at += piece.length;
  }
  return out;
}
