// Shows the translation sheet for a request, in a root of its own over the app.
import { createElement } from 'react';
import { createRoot } from 'react-dom/client';
import { ensureTranslateNoteLoaded } from '../i18n';
import type { TranslateJobRequest } from '../notesView/pluginJobRequest';
import { TranslateSheet } from './TranslateSheet';

export async function openTranslateSheet(request: TranslateJobRequest): Promise<void> {
  await ensureTranslateNoteLoaded();
  const host = document.createElement('div');
  document.body.append(host);
  const root = createRoot(host);
  const close = () => {
    root.unmount();
    host.remove();
  };
  root.render(createElement(TranslateSheet, { request, noteId: request.noteId, onClose: close }));
}
