// The first step of a scan, loaded with the editor: the file chooser must open within the user's
// click, before the scanner's own code has loaded, or the web view refuses to show it.
import type { Editor } from '@tiptap/core';
import { editorSlots } from '../editor/editorSlots';

/** Opens the file chooser for one picture; `chosen` gets it (nothing happens when the user cancels). */
export function chooseOnePicture(chosen: (file: File) => void): void {
  const input = document.createElement('input');
  input.type = 'file';
  input.accept = 'image/*,.heic,.heif';
  input.addEventListener('change', () => {
    const file = input.files?.[0];
    if (file) chosen(file);
  });
  input.click();
}

/** Runs a scan for the editor: remembers the cursor, asks for the photo, then opens the scanner on it. */
export function startScan(editor: Editor): void {
  const position = editor.state.selection.from;
  chooseOnePicture((file) => {
    import('./scanEntry').then(
      ({ openScanner }) => openScanner(editor, position, file),
      (error: unknown) => editorSlots().showError(String(error)),
    );
  });
}
