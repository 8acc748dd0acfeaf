import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { degrees, PDFDocument, StandardFonts } from 'pdf-lib';
import { describe, expect, it } from 'vitest';
import { buildPdf, compressPdf, EncryptedSourceError, newPdfName, pagePictureName, pageRanges, pictureBase, pictureKind, picturesToPdf, placePicture } from './pdfOps';

// A PDF whose pages start at the given rotations; each page's width (first + its index) tells it apart.
async function labelled(prefix: string, rotations: number[], first = 300): Promise<Uint8Array> {
  const doc = await PDFDocument.create();
  const font = await doc.embedFont(StandardFonts.Helvetica);
  rotations.forEach((rotation, index) => {
    const page = doc.addPage([first + index, 400]);
    page.drawText(`${prefix}${index + 1}`, { x: 20, y: 200, font, size: 20 });
    page.setRotation(degrees(rotation));
  });
  return doc.save();
}

const pagesOf = async (bytes: Uint8Array) => (await PDFDocument.load(bytes)).getPages();

describe('buildPdf', () => {
  it('copies pages from several sources in list order and adds the rotation to each page\'s own', async () => {
    const a = { bytes: await labelled('A', [270, 0, 90]), name: 'a.pdf' };
    const b = { bytes: await labelled('B', [0], 500), name: 'b.pdf' };
    const built = await buildPdf([a, b], [
      { sourceIndex: 1, pageIndex: 0, rotation: 180 },
      { sourceIndex: 0, pageIndex: 0, rotation: 90 },
      { sourceIndex: 0, pageIndex: 2, rotation: 0 },
      { sourceIndex: 0, pageIndex: 1, rotation: 270 },
    ]);
    const pages = await pagesOf(built);
    expect(pages.map((page) => page.getRotation().angle)).toEqual([180, 0, 90, 270]);
    expect(pages.map((page) => page.getWidth())).toEqual([500, 300, 302, 301]);
  });

  it.each([
    [[], 'Cannot build a PDF with zero pages.'],
    [[{ sourceIndex: 2, pageIndex: 0, rotation: 0 }], 'Missing source PDF at index 2.'],
    [[{ sourceIndex: 0, pageIndex: 3, rotation: 0 }], 'Page 4 is out of range (1-3).'],
  ])('refuses %j with its message', async (ops, message) => {
    const a = { bytes: await labelled('A', [0, 0, 0]), name: 'a.pdf' };
    await expect(buildPdf([a], ops)).rejects.toThrow(message);
  });

  it('refuses a source with an owner password instead of writing pages it cannot decrypt', async () => {
    const locked = { bytes: new Uint8Array(readFileSync(resolve(__dirname, 'fixtures/owner-password.pdf'))), name: 'locked.pdf' };
    const plain = { bytes: await labelled('A', [0]), name: 'a.pdf' };
    const attempt = buildPdf([plain, locked], [{ sourceIndex: 0, pageIndex: 0, rotation: 0 }, { sourceIndex: 1, pageIndex: 0, rotation: 90 }]);
    await expect(attempt).rejects.toBeInstanceOf(EncryptedSourceError);
    await expect(attempt).rejects.toThrow('locked.pdf is encrypted, so its pages cannot be copied into a new PDF.');
  });
});

// The smallest JPEG a browser would make: 1 x 1 pixel, grey.
const TINY_JPEG = Uint8Array.from(Buffer.from(
  '/9j/4AAQSkZJRgABAQEASABIAAD/2wBDAP//////////////////////////////////////////////////////////////////////////////////////wgALCAABAAEBAREA/8QAFBABAAAAAAAAAAAAAAAAAAAAAP/aAAgBAQABPxA=',
  'base64',
));
// 2 x 1 pixel PNG.
const SMALL_PNG = Uint8Array.from(Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAIAAAABCAYAAAD0eNT6AAAAEUlEQVR4nGP4z8DwHxkzIAsAZAkL9avDoGsAAAAASUVORK5CYII=', 'base64'));

describe('pages from pictures', () => {
  it('compress makes each page the size of the page it was drawn from, or of the picture when that is unknown', async () => {
    const built = await compressPdf([
      { jpeg: TINY_JPEG, widthPt: 612, heightPt: 792, widthPx: 1, heightPx: 1 },
      { jpeg: TINY_JPEG, widthPt: 0, heightPt: 0, widthPx: 1, heightPx: 1 },
    ]);
    expect((await pagesOf(built)).map((page) => [page.getWidth(), page.getHeight()])).toEqual([[612, 792], [1, 1]]);
    await expect(compressPdf([])).rejects.toThrow('Cannot compress a PDF with zero pages.');
  });

  it('places a square picture on A4 547.28 points wide, centred, and fits the page to the picture otherwise', () => {
    const a4 = placePicture(1000, 1000, 'a4');
    expect(a4.width).toBeCloseTo(547.28, 2);
    expect(a4.x).toBeCloseTo(24, 2);
    expect(a4.y).toBeCloseTo((841.89 - 547.28) / 2, 2);
    // A small picture is enlarged until the tighter margin is reached.
    expect(placePicture(100, 200, 'letter').height).toBeCloseTo(792 - 48, 2);
    expect(placePicture(640, 480, 'fit')).toEqual({ page: [640, 480], x: 0, y: 0, width: 640, height: 480 });
  });

  it('bundles JPEG and PNG pictures, one page each', async () => {
    const built = await picturesToPdf([{ bytes: TINY_JPEG, kind: 'jpeg' }, { bytes: SMALL_PNG, kind: 'png' }], 'fit');
    expect((await pagesOf(built)).map((page) => [page.getWidth(), page.getHeight()])).toEqual([[1, 1], [2, 1]]);
    await expect(picturesToPdf([], 'a4')).rejects.toThrow('Cannot create a PDF with zero images.');
  });

  it.each([
    ['image/jpeg', 'jpeg'],
    [' Image/JPG; q=1', 'jpeg'],
    ['image/png', 'png'],
    ['', 'png'],
    ['image/webp', 'convert'],
    ['image/heic', 'convert'],
  ])('takes %j as %s', (mime, kind) => expect(pictureKind(mime)).toBe(kind));
});

describe('names and ranges', () => {
  it.each([
    [[5, 1, 2, 3], '1-3, 5'],
    [[4, 4, 9, 7, 8, 1], '1, 4, 7-9'],
    [[0, -2, 1.5, 2], '2'],
    [[], ''],
  ])('writes %j as %j', (numbers, ranges) => expect(pageRanges(numbers)).toBe(ranges));

  it.each([
    ['report.PDF', 'pages 1-3, 5', 'report (pages 1-3, 5).pdf'],
    ['report.pdf', '', 'report.pdf'],
    ['  \u202Eodd|name\t.pdf ', 'edited', 'odd name (edited).pdf'],
    ['', 'compressed', 'document (compressed).pdf'],
    ['.pdf', 'x', 'document (x).pdf'],
    ['notes', '\u0007', 'notes (copy).pdf'],
  ])('names a copy of %j with %j as %j', (name, label, expected) => expect(newPdfName(name, label)).toBe(expected));

  it('numbers page pictures padded to the page count, or plain for a single picture', () => {
    const base = pictureBase('Scan.pdf');
    expect(Array.from({ length: 12 }, (_, index) => pagePictureName(base, index + 1, 12, 'png'))).toContain('Scan-page-01.png');
    expect(pagePictureName(base, 12, 12, 'png')).toBe('Scan-page-12.png');
    expect(pagePictureName(base, 7, 12, 'jpg', false)).toBe('Scan-page-7.jpg');
    expect(pictureBase('.pdf')).toBe('page');
  });
});
