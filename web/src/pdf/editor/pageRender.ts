// Page pictures for the PDF editor's compressing and exporting, each page turned as the user turned
// it, drawn by pdf.js in its worker onto a canvas of bounded size.
import type { PDFDocumentProxy } from 'pdfjs-dist';

/** Bounds on one page picture, so a poster-sized page cannot exhaust the canvas or memory. */
export const MAX_EDGE = 4096;
export const MAX_PIXELS = 16_777_216;

export type PageImage = { pageIndex: number; blob: Blob; widthPt: number; heightPt: number; widthPx: number; heightPx: number };

/** The scale actually used for a page of this size in points: the asked one, lowered to fit the bounds. */
export function boundedScale(widthPt: number, heightPt: number, scale: number): number {
  const edge = MAX_EDGE / Math.max(widthPt, heightPt, 1);
  const area = Math.sqrt(MAX_PIXELS / Math.max(widthPt * heightPt, 1));
  return Math.min(scale, edge, area);
}

function canvasBlob(canvas: HTMLCanvasElement, mime: string, quality: number): Promise<Blob> {
  return new Promise((resolve, reject) => canvas.toBlob((blob) => (blob ? resolve(blob) : reject(new Error('Could not draw the page'))), mime, quality));
}

// `turn` is added to the page's own rotation, so a picture shows the page as the user turned it.
async function drawPage(doc: PDFDocumentProxy, pageIndex: number, scale: (widthPt: number, heightPt: number) => number, mime: string, quality: number, turn = 0): Promise<PageImage> {
  const page = await doc.getPage(pageIndex + 1);
  try {
    const rotation = (((page.rotate + turn) % 360) + 360) % 360;
    const natural = page.getViewport({ scale: 1, rotation });
    const viewport = page.getViewport({ scale: boundedScale(natural.width, natural.height, scale(natural.width, natural.height)), rotation });
    const canvas = document.createElement('canvas');
    canvas.width = Math.max(1, Math.floor(viewport.width));
    canvas.height = Math.max(1, Math.floor(viewport.height));
    const context = canvas.getContext('2d');
    if (!context) throw new Error('Canvas unavailable');
    // JPEG has no transparency: pages without a background would turn black.
    context.fillStyle = '#ffffff';
    context.fillRect(0, 0, canvas.width, canvas.height);
    await page.render({ canvas, canvasContext: context, viewport }).promise;
    const blob = await canvasBlob(canvas, mime, quality);
    const out = { pageIndex, blob, widthPt: natural.width, heightPt: natural.height, widthPx: canvas.width, heightPx: canvas.height };
    canvas.width = 0;
    canvas.height = 0;
    return out;
  } finally {
    page.cleanup();
  }
}

export type PageRef = { doc: PDFDocumentProxy; pageIndex: number; rotation: number };

/**
 * Pictures of the given pages at `scale`, in the order given, each turned by its added rotation; fails
 * with "Aborted" once `signal` aborts. Drawn from the opened sources, so encrypted files work too.
 */
export async function renderPageImages(
  pages: readonly PageRef[],
  options: { scale: number; mime: 'image/jpeg' | 'image/png'; quality: number; signal?: AbortSignal; onProgress?: (done: number, total: number) => void },
): Promise<PageImage[]> {
  const out: PageImage[] = [];
  for (const page of pages) {
    if (options.signal?.aborted) throw new Error('Aborted');
    out.push(await drawPage(page.doc, page.pageIndex, () => options.scale, options.mime, options.quality, page.rotation));
    options.onProgress?.(out.length, pages.length);
  }
  return out;
}
