// What the editor asks of areas that live outside it: the icon set, the file preview, the host's
// rename of a stored file, the host's commands, and the small questions a slash entry needs answered. Each area fills its
// own slot when it loads; until then the editor uses the plain fallbacks here.

import type { PickedPlace } from '../places/placePicker';

export type EditorSlots = {
  /** Asks the user for a line of text; null when they cancel. */
  askText(label: string, initial?: string): Promise<string | null> | string | null;
  /** Draws an inline icon (':icon[...]' or ':logo[...]'); null or absent shows the icon's name. */
  drawIcon?: (spec: string) => Node | null;
  /** Lets the user pick a place by name, coordinates or map link, or read a route file; null when they close the dialog. */
  pickPlace?: ((note: { id: string | null }) => Promise<PickedPlace | null>) | undefined;
  /** Lets the user pick an icon and gives its token, such as ':icon[star]'. */
  pickIcon?: () => Promise<string | null>;
  /**
   * Shows a stored file (`source.src` is its "zq:file/" reference; `source.onEdit` the note's own edit
   * action for it); false when it cannot be shown, and without the slot, the file is handed to the
   * browser as a download.
   */
  previewFile?: (file: Blob, name: string, source?: { src: string; onEdit?: () => void }) => boolean;
  /** Told when the user renamed a stored file in a note. */
  renamedFile?: (uuid: string, name: string) => void;
  /** Shows a short error message to the user. */
  showError(message: string): void;
  /** Calls a command of the native host; absent outside the native shell (nothing is asked then). */
  hostInvoke?: (command: string, args?: Record<string, unknown> | Uint8Array) => Promise<unknown>;
};

const fallback: EditorSlots = {
  askText: (label, initial = '') => globalThis.prompt?.(label, initial) ?? null,
  showError: (message) => console.error(message),
};

let slots: EditorSlots = fallback;

export const editorSlots = (): EditorSlots => slots;

/** Fills some slots; the rest keep what they had. */
export function fillEditorSlots(filled: Partial<EditorSlots>): void {
  slots = { ...slots, ...filled };
}

export function resetEditorSlots(): void {
  slots = fallback;
}
