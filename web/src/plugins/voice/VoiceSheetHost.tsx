// Mounted once by the notes view: takes every voice request of the note editor and opens the sheet
// "Transcribe" for it, or the plugin's card while the plugin is not on. The sheet and the engine
// client load with the first request.
import { Suspense, useEffect, useState } from 'react';
import { announceChunkFailure, lazyModal } from '../../boot/lazyWithRetry';
import { registerPluginJobSheet, type VoiceJobRequest } from '../../notesView/pluginJobRequest';

const VoiceSheet = lazyModal(() => import('./VoiceSheet'));

export function VoiceSheetHost() {
  const [open, setOpen] = useState<{ request: VoiceJobRequest; key: number } | null>(null);
  useEffect(() => {
    let opened = 0;
    return registerPluginJobSheet('voice', (request) => {
      void import('./VoiceSheet')
        .then(({ prepareVoiceSheet }) => prepareVoiceSheet())
        .then((ready) => {
          if (!ready) return;
          opened += 1;
          setOpen({ request, key: opened });
        }, announceChunkFailure);
    });
  }, []);
  if (!open) return null;
  return (
    <Suspense fallback={null}>
      <VoiceSheet key={open.key} request={open.request} onClose={() => setOpen((current) => (current?.key === open.key ? null : current))} />
    </Suspense>
  );
}
