// How any part of the page asks for the PDF editor: a request of one of three kinds handed to the
// one handler the notes view registers. Without a handler (no notes view shown) nothing opens.

/** What a save route answers: done, or the text to show. */
export type SaveAnswer = { ok: true } | { ok: false; error: string };

export type PdfEditRequest =
  | {
      kind: 'edit';
      uuid: string;
      filename: string;
      /** The note around the file can take a replacement, a copy or pictures. */
      editable: boolean;
      load: () => Promise<Uint8Array | null>;
      onReplace?: (file: File) => Promise<SaveAnswer>;
      onSaveCopy?: (file: File) => Promise<SaveAnswer>;
      onInsertImages?: (files: File[]) => Promise<SaveAnswer>;
    }
  | { kind: 'merge'; items: { uuid: string; filename: string; load: () => Promise<Uint8Array | null> }[]; onSavePdf?: (file: File) => Promise<SaveAnswer> }
  | { kind: 'imagesToPdf'; items: { name: string; load: () => Promise<{ bytes: Uint8Array; mime: string } | null> }[]; onSavePdf?: (file: File) => Promise<SaveAnswer> };

export type PdfEditHandler = (request: PdfEditRequest) => void;

let handler: PdfEditHandler | null = null;

/** Installs the one handler; gives the function that removes it again (only if it is still the one). */
export function registerPdfEditHandler(next: PdfEditHandler): () => void {
  handler = next;
  return () => {
    if (handler === next) handler = null;
  };
}

/** Hands a request to the editor; false when no handler is there to open it. */
export function requestPdfEdit(request: PdfEditRequest): boolean {
  if (!handler) return false;
  handler(request);
  return true;
}

export const isPictureFile = (mime: string): boolean => /^image\//i.test((mime.split(';')[0] ?? '').trim());
