// The PDF editor's work on bytes: copying pages into a new document, bundling page pictures or
// photos into one, and the names and page ranges its saved files carry. Pure apart from pdf-lib.
import { degrees, PDFDocument } from 'pdf-lib';
import { cleanAttachmentName } from '../../syntax/media';

export type PageOp = { sourceIndex: number; pageIndex: number; rotation: number };
export type PdfSource = { bytes: Uint8Array; name: string };
export type PagePicture = { jpeg: Uint8Array; widthPt: number; heightPt: number; widthPx: number; heightPx: number };
export type PreparedPicture = { bytes: Uint8Array; kind: 'jpeg' | 'png'; width?: number; height?: number };
export type PageSize = 'fit' | 'a4' | 'letter';

export const PAGE_SIZES: Record<Exclude<PageSize, 'fit'>, [number, number]> = { a4: [595.28, 841.89], letter: [612, 792] };
/** Room left free around a picture on a paper-sized page, in points, on every side. */
const PAPER_MARGIN = 24;

/**
 * A source whose owner password would have to be honoured to copy its pages: pdf-lib cannot decrypt,
 * so a copy made from it would hold unreadable content streams while looking saved.
 */
export class EncryptedSourceError extends Error {
  constructor(readonly sourceName: string) {
    super(`${sourceName} is encrypted, so its pages cannot be copied into a new PDF.`);
    this.name = 'EncryptedSourceError';
  }
}

/** A quarter-turn sum kept in 0..270 whatever the signs. */
export const addRotation = (own: number, added: number): number => (((own + added) % 360) + 360) % 360;

/**
 * A new document of the listed pages in list order, each turned by its added rotation. Each source is
 * read once. Fails with the texts below, or `EncryptedSourceError` for an encrypted source.
 */
export async function buildPdf(sources: readonly PdfSource[], ops: readonly PageOp[]): Promise<Uint8Array> {
  if (ops.length === 0) throw new Error('Cannot build a PDF with zero pages.');
  const out = await PDFDocument.create();
  const read = new Map<number, PDFDocument>();
  for (const op of ops) {
    const source = sources[op.sourceIndex];
    if (!source) throw new Error(`Missing source PDF at index ${op.sourceIndex}.`);
    let doc = read.get(op.sourceIndex);
    if (!doc) {
      doc = await PDFDocument.load(source.bytes, { ignoreEncryption: true, updateMetadata: false });
      if (doc.isEncrypted) throw new EncryptedSourceError(source.name);
      read.set(op.sourceIndex, doc);
    }
    const count = doc.getPageCount();
    if (!Number.isInteger(op.pageIndex) || op.pageIndex < 0 || op.pageIndex >= count) {
      throw new Error(`Page ${op.pageIndex + 1} is out of range (1-${count}).`);
    }
    let copied;
    try {
      [copied] = await out.copyPages(doc, [op.pageIndex]);
    } catch {
      throw new Error(`Failed to copy page ${op.pageIndex + 1}.`);
    }
    if (!copied) throw new Error(`Failed to copy page ${op.pageIndex + 1}.`);
    if (op.rotation !== 0) copied.setRotation(degrees(addRotation(copied.getRotation().angle, op.rotation)));
    out.addPage(copied);
  }
  return out.save({ useObjectStreams: true });
}

/** One page per picture, each the size of the page it was drawn from (the picture's own where that is 0). */
export async function compressPdf(pictures: readonly PagePicture[]): Promise<Uint8Array> {
  if (pictures.length === 0) throw new Error('Cannot compress a PDF with zero pages.');
  const out = await PDFDocument.create();
  for (const picture of pictures) {
    const image = await out.embedJpg(picture.jpeg);
    const width = picture.widthPt > 0 ? picture.widthPt : image.width;
    const height = picture.heightPt > 0 ? picture.heightPt : image.height;
    const page = out.addPage([width, height]);
    page.drawImage(image, { x: 0, y: 0, width, height });
  }
  return out.save({ useObjectStreams: true });
}

/** The picture's place on its page: the picture's own size for `fit`, else scaled into the margins and centred. */
export function placePicture(width: number, height: number, size: PageSize): { page: [number, number]; x: number; y: number; width: number; height: number } {
  if (size === 'fit') return { page: [width, height], x: 0, y: 0, width, height };
  const [pageWidth, pageHeight] = PAGE_SIZES[size];
  const scale = Math.min((pageWidth - 2 * PAPER_MARGIN) / width, (pageHeight - 2 * PAPER_MARGIN) / height);
  const drawnWidth = width * scale;
  const drawnHeight = height * scale;
  return { page: [pageWidth, pageHeight], x: (pageWidth - drawnWidth) / 2, y: (pageHeight - drawnHeight) / 2, width: drawnWidth, height: drawnHeight };
}

/** One page per prepared picture, placed by `placePicture`. */
export async function picturesToPdf(pictures: readonly PreparedPicture[], size: PageSize): Promise<Uint8Array> {
  if (pictures.length === 0) throw new Error('Cannot create a PDF with zero images.');
  const out = await PDFDocument.create();
  for (const picture of pictures) {
    const image = picture.kind === 'jpeg' ? await out.embedJpg(picture.bytes) : await out.embedPng(picture.bytes);
    const place = placePicture(image.width, image.height, size);
    out.addPage(place.page).drawImage(image, { x: place.x, y: place.y, width: place.width, height: place.height });
  }
  return out.save({ useObjectStreams: true });
}

/** How a picture of this type is embedded: as it is for JPEG and PNG, else after turning it into PNG. */
export function pictureKind(mime: string): 'jpeg' | 'png' | 'convert' {
  const type = (mime.split(';')[0] ?? '').trim().toLowerCase() || 'image/png';
  if (type === 'image/jpeg' || type === 'image/jpg') return 'jpeg';
  return type === 'image/png' ? 'png' : 'convert';
}

/** "report (pages 1-3).pdf" from "report.pdf" and "pages 1-3"; the name alone when the label is empty. */
export function newPdfName(name: string, label: string): string {
  const base = cleanAttachmentName(name, 'document.pdf').replace(/\.pdf$/i, '').trim() || 'document';
  const tag = label === '' ? '' : cleanAttachmentName(label, 'copy');
  return tag === '' ? `${base}.pdf` : `${base} (${tag}).pdf`;
}

/** "1-3, 5" for 5, 1, 2, 3: distinct positive whole numbers in runs. */
export function pageRanges(numbers: readonly number[]): string {
  const sorted = [...new Set(numbers.filter((value) => Number.isInteger(value) && value > 0))].sort((a, b) => a - b);
  const runs: string[] = [];
  for (let index = 0; index < sorted.length; ) {
    let end = index;
    while (end + 1 < sorted.length && sorted[end + 1] === sorted[end]! + 1) end += 1;
    runs.push(end === index ? String(sorted[index]) : `${sorted[index]}-${sorted[end]}`);
    index = end + 1;
  }
  return runs.join(', ');
}

/** The base of exported page pictures: the document name without ".pdf", cleaned, "page" when nothing is left. */
export function pictureBase(name: string): string {
  return cleanAttachmentName(cleanAttachmentName(name, '').replace(/\.pdf$/i, ''), 'page');
}

/** "report-page-07.png": the page number padded to the digits of the page count. */
export function pagePictureName(base: string, pageNumber: number, pageCount: number, extension: 'jpg' | 'png', padded = true): string {
  const digits = padded ? String(pageCount).length : 0;
  return `${base}-page-${String(pageNumber).padStart(digits, '0')}.${extension}`;
}

/** The share saved by compressing, in whole percent, never below 0. */
export const percentSmaller = (before: number, after: number): number => (before > 0 ? Math.max(0, Math.round((1 - after / before) * 100)) : 0);
