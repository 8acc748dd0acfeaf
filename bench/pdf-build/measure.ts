// The timed work of the PDF build bench: two 500-page documents with text on every page, and the
// editor's Build copying all their pages into one.
import { PDFDocument, StandardFonts } from 'pdf-lib';
import { buildPdf } from '../../web/src/pdf/editor/pdfOps';

export const PAGES = 500;

/** A document of `PAGES` letter pages, each with a few lines of its own text. */
export async function makePdf(label: string): Promise<Uint8Array> {
  const doc = await PDFDocument.create();
  const font = await doc.embedFont(StandardFonts.Helvetica);
  for (let index = 0; index < PAGES; index += 1) {
    const page = doc.addPage([612, 792]);
    for (let line = 0; line < 20; line += 1) page.drawText(`${label} page ${index + 1}, line ${line + 1}: the quick brown fox jumps over the lazy dog`, { x: 48, y: 740 - line * 30, font, size: 11 });
  }
  return doc.save();
}

/** Both documents merged by Build, every page in order; answers the new document's bytes. */
export function mergeAll(a: Uint8Array, b: Uint8Array): Promise<Uint8Array> {
  const ops = [0, 1].flatMap((sourceIndex) => Array.from({ length: PAGES }, (_, pageIndex) => ({ sourceIndex, pageIndex, rotation: 0 })));
  return buildPdf([{ bytes: a, name: 'a.pdf' }, { bytes: b, name: 'b.pdf' }], ops);
}

/** The page count of a document, to check both sides made the same thing. */
export async function pageCount(bytes: Uint8Array): Promise<number> {
  return (await PDFDocument.load(bytes)).getPageCount();
}
