// The scanner window over the note: straighten the chosen picture, and put the page into the note where
// the cursor was, as a picture or as a one-page PDF attachment. "Retake" chooses a new photo for it.
import type { Editor } from '@tiptap/core';
import { createElement } from 'react';
import { createRoot } from 'react-dom/client';
import { insertAttachmentFiles, insertPictureFiles } from '../editor/pictureInsert';
import { ScanEditor, type ScanDone } from './ScanEditor';
import { chooseOnePicture } from './scanStart';

/** Puts the scanned page into the note at `position` (clamped to the note as it is now). */
export async function insertScan(editor: Editor, position: number, done: ScanDone): Promise<void> {
  if (editor.isDestroyed || done.kind === 'text') return;
  const at = Math.min(position, editor.state.doc.content.size);
  editor.commands.setTextSelection(at);
  if (done.kind === 'picture') await insertPictureFiles(editor, [done.file]);
  else await insertAttachmentFiles(editor, [done.file]);
}

/** Opens the scanner window on `file`; the page it gives goes into the note at `position`. */
export function openScanner(editor: Editor, position: number, file: File): void {
  const host = document.createElement('div');
  const root = createRoot(host);
  let shown = false;
  let choices = 0;
  const close = () => {
    root.unmount();
    host.remove();
  };
  const open = (file: File) => {
    if (!shown) {
      document.body.append(host);
      shown = true;
    }
    root.render(
      createElement(ScanEditor, {
        // A new choice replaces the photo in the open window.
        key: (choices += 1),
        file,
        flat: false,
        // Text recognition has no engine on this device yet, so the text choices stay hidden.
        withTextOffer: false,
        onRetake: () => chooseOnePicture(open),
        onClose: close,
        onDone: (done) => {
          close();
          void insertScan(editor, position, done);
        },
      }),
    );
  };
  open(file);
}
