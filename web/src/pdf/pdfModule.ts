// The PDF module fetched on demand (through `loadPdfModule`): the page view, the cover and the
// rendering services, with the library they hold.
export { PdfPages, type PdfPagesProps } from './PdfPages';
export { PdfCover } from './PdfCover';
export { drawCover, drawStrip, readPdfForOcr, renderPdfPagesToBlobs, renderPdfThumbnails, OCR_MAX_PAGES } from './pdfRender';
export { openPdf, loadPdfjs, PdfOpenError } from './pdfjs';
