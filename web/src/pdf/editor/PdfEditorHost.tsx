// The one place the PDF editor opens: the notes view mounts this host, which takes every request
// handed to `requestPdfEdit` and shows a fresh editor window for it, replacing any open one.
import { Suspense, useEffect, useState } from 'react';
import { lazyModal } from '../../boot/lazyWithRetry';
import { ensurePdfEditorLoaded } from '../../i18n';
import { registerPdfEditHandler, type PdfEditRequest, type SaveAnswer } from './pdfEditRequest';

// A window whose code cannot be fetched closes and says so, as other dialogs do.
const PdfEditorModal = lazyModal(() => import('./PdfEditorModal'));

export interface PdfEditorHostProps {
  onSaveNewFile: (file: File) => Promise<SaveAnswer>;
  onNotify: (text: string) => void;
}

export function PdfEditorHost({ onSaveNewFile, onNotify }: PdfEditorHostProps) {
  const [open, setOpen] = useState<{ request: PdfEditRequest; key: number } | null>(null);
  useEffect(() => {
    let opened = 0;
    return registerPdfEditHandler((request) => {
      opened += 1;
      const key = opened;
      // The window's texts are fetched with it; a failed fetch still opens it, on the English texts.
      void ensurePdfEditorLoaded()
        .catch(() => undefined)
        .then(() => setOpen({ request, key }));
    });
  }, []);
  if (!open) return null;
  return (
    <Suspense fallback={null}>
      <PdfEditorModal key={open.key} request={open.request} onSaveNewFile={onSaveNewFile} onNotify={onNotify} onClose={() => setOpen((current) => (current?.key === open.key ? null : current))} />
    </Suspense>
  );
}
