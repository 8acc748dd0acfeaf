// What counts as a PDF, and the door to the PDF module: the module and the library it holds are
// fetched only once a PDF is first shown, covered, edited or read.

/** True when the type (parameters cut, any case) is "application/pdf", or is empty or "application/octet-stream" and the trimmed name ends in ".pdf". */
export function isPdfFile(mime: string | null | undefined, name: string | null | undefined): boolean {
  const type = (mime ?? '').split(';')[0]?.trim().toLowerCase() ?? '';
  if (type === 'application/pdf') return true;
  return (type === '' || type === 'application/octet-stream') && (name ?? '').trim().toLowerCase().endsWith('.pdf');
}

export type PdfModule = typeof import('./pdfModule');

let module: Promise<PdfModule> | null = null;

/** The PDF module; a failed load is forgotten so the next use tries again. */
export function loadPdfModule(): Promise<PdfModule> {
  module ??= import('./pdfModule').catch((error: unknown) => {
    module = null;
    throw error;
  });
  return module;
}
