// One recognition job: a picture is read at once; a PDF page by page, taking a page's own text
// layer when it has enough text and reading the picture of any other page.
import type { JobContext } from '../plugins/pluginJobs';

/** A page as the PDF reader offers it for recognition. */
export interface OcrPage {
  page: number;
  total: number;
  pages: number;
  text: string | null;
  png: Uint8Array | null;
}

export interface OcrJobSource {
  source: 'picture' | 'pdf';
  load: () => Promise<Uint8Array | null>;
}

export interface OcrJobDeps {
  recognize(bytes: Uint8Array, signal: AbortSignal): Promise<string>;
  readPdf(bytes: Uint8Array): AsyncIterable<OcrPage>;
}

/** The text read; for a PDF read only in part, the pages read and the pages in the file. */
export interface OcrJobResult {
  text: string;
  read?: number;
  pages?: number;
}

/** Runs the job; rejects with "read-failed" when the bytes cannot be had, else the recognizer's error. */
export async function runOcrJob(request: OcrJobSource, deps: OcrJobDeps, { signal, progress }: JobContext): Promise<OcrJobResult> {
  const bytes = await request.load();
  if (!bytes) throw new Error('read-failed');
  if (request.source === 'picture') {
    progress(0, 1);
    return { text: await deps.recognize(bytes, signal) };
  }
  const texts: string[] = [];
  let last: OcrPage | null = null;
  for await (const page of deps.readPdf(bytes)) {
    signal.throwIfAborted();
    progress(page.page - 1, page.total);
    const text = page.text ?? (page.png ? await deps.recognize(page.png, signal) : '');
    if (text.trim()) texts.push(text.trim());
    last = page;
  }
  const text = texts.join('\n\n');
  return last && last.pages > last.total ? { text, read: last.total, pages: last.pages } : { text };
}
