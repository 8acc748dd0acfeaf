// The page rendering services: covers and strips for the attachment chip, thumbnails and page
// pictures for the PDF editor, and the page reader of text recognition. Each opens its own document
// from the bytes it is given and destroys it when done, also on failure.
import type { PDFDocumentProxy, PDFPageProxy } from 'pdfjs-dist';
import { openPdf } from './pdfjs';
import {
  COVER_WIDTH,
  OCR_MAX_PAGES,
  OCR_SCALE,
  STRIP_WIDTH,
  THUMBNAIL_QUALITY,
  THUMBNAIL_WIDTH,
  budgetScale,
  enoughText,
  pageText,
  pictureScale,
} from './pdfLayout';

export type PdfCoverPicture = { url: string; pages: number };
export type PagePicture = { pageNumber: number; blob: Blob; widthPt: number; heightPt: number };
export type ReadingStep = { page: number; total: number; pages: number; text: string | null; png: Uint8Array | null };
export type PictureOptions = { scale: number; mime: string; quality?: number };

async function withDocument<T>(data: Uint8Array, work: (pdf: PDFDocumentProxy) => Promise<T>): Promise<T> {
  const opened = await openPdf(data);
  try {
    return await work(opened.document);
  } finally {
    opened.close();
  }
}

async function withPage<T>(pdf: PDFDocumentProxy, number: number, work: (page: PDFPageProxy) => Promise<T>): Promise<T> {
  const page = await pdf.getPage(number);
  try {
    return await work(page);
  } finally {
    page.cleanup();
  }
}

const freeCanvas = (canvas: HTMLCanvasElement) => {
  canvas.width = 0;
  canvas.height = 0;
};

/** Draws `page` at `scale` (each side at least 1 pixel) and encodes it; null when it cannot be encoded. */
async function pagePicture(page: PDFPageProxy, scale: number, mime: string, quality?: number, signal?: AbortSignal): Promise<Blob | null> {
  const viewport = page.getViewport({ scale });
  const canvas = document.createElement('canvas');
  canvas.width = Math.max(1, Math.floor(viewport.width));
  canvas.height = Math.max(1, Math.floor(viewport.height));
  const onAbort = () => freeCanvas(canvas);
  signal?.addEventListener('abort', onAbort);
  try {
    await page.render({ canvas, viewport }).promise;
    return await new Promise<Blob | null>((done) => canvas.toBlob(done, mime, mime === 'image/jpeg' ? quality : undefined));
  } finally {
    signal?.removeEventListener('abort', onAbort);
    freeCanvas(canvas);
  }
}

/** Page `number` drawn `width` pixels wide as PNG, as an object URL; throws when it cannot be drawn. */
async function pageUrl(pdf: PDFDocumentProxy, number: number, width: number): Promise<string> {
  return withPage(pdf, number, async (page) => {
    const base = page.getViewport({ scale: 1 });
    const picture = await pagePicture(page, budgetScale(width / base.width, base.width, base.height), 'image/png');
    if (!picture) throw new Error(`Failed to render page ${number}.`);
    return URL.createObjectURL(picture);
  });
}

/** The cover: page 1, 900 px wide, and the page count. Throws a `PdfOpenError` when the file does not open. */
export function drawCover(data: Uint8Array): Promise<PdfCoverPicture> {
  return withDocument(data, async (pdf) => ({ url: await pageUrl(pdf, 1, COVER_WIDTH), pages: pdf.numPages }));
}

/** Pages 2 up to min(count, page count), 360 px wide; stops at the first page that fails and gives what it has. */
export function drawStrip(data: Uint8Array, count: number): Promise<string[]> {
  return withDocument(data, async (pdf) => {
    const urls: string[] = [];
    for (let number = 2; number <= Math.min(count, pdf.numPages); number += 1) {
      try {
        urls.push(await pageUrl(pdf, number, STRIP_WIDTH));
      } catch {
        break;
      }
    }
    return urls;
  });
}

/** Every page 260 px wide as JPEG, handed to `onPage` in order; stops before the next page once `signal` is aborted. */
export function renderPdfThumbnails(
  data: Uint8Array,
  onPage: (index: number, url: string, aspect: number) => void,
  signal?: AbortSignal,
): Promise<{ pageCount: number }> {
  return withDocument(data, async (pdf) => {
    for (let number = 1; number <= pdf.numPages && !signal?.aborted; number += 1) {
      await withPage(pdf, number, async (page) => {
        const base = page.getViewport({ scale: 1 });
        const aspect = base.height / base.width;
        const picture = await pagePicture(page, THUMBNAIL_WIDTH / base.width, 'image/jpeg', THUMBNAIL_QUALITY, signal);
        if (picture && !signal?.aborted) onPage(number - 1, URL.createObjectURL(picture), aspect);
      });
    }
    return { pageCount: pdf.numPages };
  });
}

const aborted = () => new DOMException('Aborted', 'AbortError');

/**
 * The listed pages (1-based, in the given order) as pictures. The scale keeps the pixel budget and a
 * longer side of at most 8,192 pixels. Fails with an `AbortError` once `signal` is aborted, and with
 * "Failed to render page N." when a picture cannot be encoded.
 */
export function renderPdfPagesToBlobs(
  data: Uint8Array,
  pageNumbers: readonly number[],
  options: PictureOptions,
  onProgress?: (done: number, total: number) => void,
  signal?: AbortSignal,
): Promise<PagePicture[]> {
  return withDocument(data, async (pdf) => {
    const pictures: PagePicture[] = [];
    for (const number of pageNumbers) {
      if (signal?.aborted) throw aborted();
      const picture = await withPage(pdf, number, async (page) => {
        const base = page.getViewport({ scale: 1 });
        const blob = await pagePicture(page, pictureScale(options.scale, base.width, base.height), options.mime, options.quality, signal);
        if (signal?.aborted) throw aborted();
        if (!blob) throw new Error(`Failed to render page ${number}.`);
        return { pageNumber: number, blob, widthPt: base.width, heightPt: base.height };
      });
      pictures.push(picture);
      onProgress?.(pictures.length, pageNumbers.length);
    }
    return pictures;
  });
}

/**
 * Reads pages 1 to min(page count, 50) for text recognition: a page with enough text gives its text,
 * any other page a PNG at scale 2 (within the pixel budget and the largest edge).
 */
export async function* readPdfForOcr(data: Uint8Array): AsyncGenerator<ReadingStep> {
  const opened = await openPdf(data);
  try {
    const pdf = opened.document;
    const total = Math.min(pdf.numPages, OCR_MAX_PAGES);
    for (let number = 1; number <= total; number += 1) {
      const step = await withPage(pdf, number, async (page): Promise<ReadingStep> => {
        const content = await page.getTextContent();
        const text = pageText(content.items.filter((item) => 'str' in item));
        const about = { page: number, total, pages: pdf.numPages };
        if (enoughText(text)) return { ...about, text, png: null };
        const base = page.getViewport({ scale: 1 });
        const picture = await pagePicture(page, pictureScale(OCR_SCALE, base.width, base.height), 'image/png');
        if (!picture) return { ...about, text: text || null, png: null };
        return { ...about, text: null, png: new Uint8Array(await picture.arrayBuffer()) };
      });
      yield step;
    }
  } finally {
    opened.close();
  }
}

export { OCR_MAX_PAGES };
