// The PDF library, set up once per page: one shared worker for every document, the image decoders
// in their plain-script form (the worker's script policy allows no WebAssembly) served beside the
// program under "pdfjs/<version>/", and a typed failure for documents that will not open.
import type { PDFDocumentLoadingTask, PDFDocumentProxy } from 'pdfjs-dist';
import workerUrl from 'pdfjs-dist/build/pdf.worker.min.mjs?url';

export type Pdfjs = typeof import('pdfjs-dist');

/** Why a document did not open: it needs a password, or its bytes are not a readable PDF. */
export class PdfOpenError extends Error {
  constructor(readonly kind: 'password' | 'failed', message: string) {
    super(message);
    this.name = 'PdfOpenError';
  }
}

/** An open document and the task that loaded it; `close` destroys both and may be called twice. */
export type OpenPdf = { document: PDFDocumentProxy; task: PDFDocumentLoadingTask; close: () => void };

type Loaded = { pdfjs: Pdfjs; worker: InstanceType<Pdfjs['PDFWorker']> };

let loading: Promise<Loaded> | null = null;

function loadShared(): Promise<Loaded> {
  loading ??= (async () => {
    const pdfjs = await import('pdfjs-dist');
    // The worker's file name keeps its "pdf.worker." start, which the desktop host serves under the
    // worker policy. Handed to every document, it outlives each of them: destroying a document's
    // task leaves a worker it was given running.
    const port = new Worker(new URL(workerUrl, document.baseURI), { type: 'module' });
    return { pdfjs, worker: pdfjs.PDFWorker.create({ port }) };
  })().catch((error: unknown) => {
    loading = null;
    throw error;
  });
  return loading;
}

/** The configured library; one load per page, forgotten when it fails so the next use tries again. */
export async function loadPdfjs(): Promise<Pdfjs> {
  return (await loadShared()).pdfjs;
}

/** Where the build puts the decoders of the library's own version (see vite.config.ts). */
export function decoderFolder(version: string): string {
  return new URL(`pdfjs/${version}/`, document.baseURI).href;
}

/**
 * Opens a document from `data` (the bytes are copied: the worker takes its buffer). Fails with a
 * `PdfOpenError` of kind `password` when the document asks for one that was not given or is wrong,
 * else `failed`; the loading task is destroyed on failure.
 */
export async function openPdf(data: Uint8Array, password?: string): Promise<OpenPdf> {
  let shared: Loaded;
  try {
    shared = await loadShared();
  } catch (error) {
    throw new PdfOpenError('failed', error instanceof Error ? error.message : String(error));
  }
  const { pdfjs, worker } = shared;
  const task = pdfjs.getDocument({
    data: data.slice(),
    worker,
    password,
    useWasm: false,
    wasmUrl: decoderFolder(pdfjs.version),
    // The worker may not fetch (its policy has no connect source); the page fetches for it.
    useWorkerFetch: false,
    // Scripts inside a document are never run, and no font program is compiled into code.
    enableXfa: false,
    isOffscreenCanvasSupported: true,
  });
  try {
    const pdf = await task.promise;
    let closed = false;
    return {
      document: pdf,
      task,
      close: () => {
        if (closed) return;
        closed = true;
        void task.destroy();
      },
    };
  } catch (error) {
    void task.destroy();
    const name = error instanceof Error ? error.name : '';
    const message = error instanceof Error ? error.message : String(error);
    throw new PdfOpenError(name === 'PasswordException' ? 'password' : 'failed', message);
  }
}
