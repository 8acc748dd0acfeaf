import { describe, expect, it } from 'vitest';
import { jpegFrame, onePagePdf, pdfPageSize } from './onePagePdf';

/** The head of a JPEG up to its frame header: what the writer reads; the rest is carried unread. */
function jpegHead(width: number, height: number, components: number, { padding = false, sof = 0xc0 } = {}): Uint8Array {
  const app0 = [0xff, 0xe0, 0x00, 0x10, 0x4a, 0x46, 0x49, 0x46, 0x00, 0x01, 0x01, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00];
  // A Huffman table marker (C4) sits in the start-of-frame range but is not a frame.
  const dht = [0xff, 0xc4, 0x00, 0x04, 0x00, 0x00];
  const frame = [0xff, sof, 0x00, 8 + 3 * components, 0x08, height >> 8, height & 255, width >> 8, width & 255, components];
  return new Uint8Array([0xff, 0xd8, ...(padding ? [0xff, 0xff] : []), ...app0, ...dht, ...frame, 0xff, 0xd9]);
}

const latin1 = (bytes: Uint8Array) => Array.from(bytes, (b) => String.fromCharCode(b)).join('');

describe('jpegFrame', () => {
  it.each([
    ['a baseline frame after other segments', jpegHead(2048, 1024, 3), { width: 2048, height: 1024, components: 3 }],
    ['padding bytes and a progressive frame', jpegHead(300, 40000, 1, { padding: true, sof: 0xc2 }), { width: 300, height: 40000, components: 1 }],
  ])('reads %s', (_, bytes, frame) => {
    expect(jpegFrame(bytes)).toEqual(frame);
  });

  it.each([
    ['not a JPEG', new Uint8Array([0x89, 0x50, 0x4e, 0x47])],
    ['JPEG has no frame header', new Uint8Array([0xff, 0xd8, 0xff, 0xe0, 0x00, 0x04, 0x00, 0x00, 0xff, 0xd9])],
  ])('fails with "%s"', (message, bytes) => {
    expect(() => jpegFrame(bytes)).toThrow(message);
  });
});

describe('onePagePdf', () => {
  it.each([
    [1448, 2048, 'a4', { width: 595.24, height: 841.89 }],
    [2048, 1024, null, { width: 841.89, height: 420.94 }],
    [1000, 1000, 'letter', { width: 792, height: 792 }],
    [1700, 2200, 'letter', { width: 612, height: 792 }],
  ] as const)('sizes a %s × %s page on %s', (width, height, paper, size) => {
    expect(pdfPageSize(width, height, paper)).toEqual(size);
  });

  it('refuses a CMYK picture', () => {
    expect(() => onePagePdf(jpegHead(10, 10, 4), null)).toThrow('only gray or RGB JPEG');
  });

  it('writes the page around the JPEG with a cross-reference table that points at each object', () => {
    const jpeg = jpegHead(2048, 1024, 3);
    const pdf = onePagePdf(jpeg, null);
    const text = latin1(pdf);
    expect(Array.from(pdf.slice(0, 15))).toEqual([...'%PDF-1.4\n'].map((c) => c.charCodeAt(0)).concat([0x25, 0xe2, 0xe3, 0xcf, 0xd3, 0x0a]));
    expect(text).toContain('3 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 841.89 420.94] /Resources << /XObject << /Im0 4 0 R >> >> /Contents 5 0 R >>\nendobj\n');
    expect(text).toContain(`4 0 obj\n<< /Type /XObject /Subtype /Image /Width 2048 /Height 1024 /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode /Length ${jpeg.length} >>\nstream\n${latin1(jpeg)}\nendstream\nendobj\n`);
    expect(text).toContain('5 0 obj\n<< /Length 36 >>\nstream\nq 841.89 0 0 420.94 0 0 cm /Im0 Do Q\nendstream\nendobj\n');
    const xref = text.indexOf('xref\n');
    expect(text.endsWith(`trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`)).toBe(true);
    const rows = text.slice(xref).split('\n').slice(2, 8);
    expect(rows[0]).toBe('0000000000 65535 f ');
    rows.slice(1).forEach((row, index) => {
      expect(row).toMatch(/^\d{10} 00000 n $/);
      expect(text.slice(Number(row.slice(0, 10))).startsWith(`${index + 1} 0 obj\n`)).toBe(true);
    });
  });

  it('marks a one-component picture as grey', () => {
    expect(latin1(onePagePdf(jpegHead(10, 20, 1), 'a4'))).toContain('/ColorSpace /DeviceGray');
  });
});
