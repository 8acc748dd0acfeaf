// Where text-recognition requests open: the notes view mounts this host, which takes every "ocr"
// request and shows a fresh sheet for it, replacing any open one.
import { Suspense, useEffect, useState } from 'react';
import { lazyModal } from '../boot/lazyWithRetry';
import { ensureOcrLoaded } from '../i18n';
import { openPluginCard, registerPluginJobSheet, type OcrJobRequest } from '../notesView/pluginJobRequest';

const ShippedOcrSheet = lazyModal(() => import('./ShippedOcrSheet'));

export function OcrSheetHost() {
  const [open, setOpen] = useState<{ request: OcrJobRequest; key: number } | null>(null);
  useEffect(() => {
    let opened = 0;
    return registerPluginJobSheet('ocr', (request) => {
      opened += 1;
      const key = opened;
      // The sheet's texts come with it; a failed fetch still opens it, on the English texts.
      void ensureOcrLoaded()
        .catch(() => undefined)
        .then(() => setOpen({ request, key }));
    });
  }, []);
  if (!open) return null;
  return (
    <Suspense fallback={null}>
      <ShippedOcrSheet
        key={open.key}
        request={open.request}
        noteId={open.request.noteId}
        onOpenCard={() => openPluginCard('ocr')}
        onClose={() => setOpen((current) => (current?.key === open.key ? null : current))}
      />
    </Suspense>
  );
}
