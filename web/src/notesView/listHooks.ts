// What the list asks of areas that arrive with their own modules: the sync engine, the export
// archives and the open editor. Each installs its answer when it starts; until then a sync pass
// is not started (there is nothing to sync with) and exports are not offered.
import type { NoteRecord } from '../notes/noteRecord';

export type ExportFormat = 'markdown' | 'html' | 'docx';

const hooks = {
  requestSyncPass: (): void => {},
  exportItems: null as ((items: NoteRecord[], format: ExportFormat) => Promise<void>) | null,
  /** An open editor reloads an item whose body changed underneath it. */
  reloadOpenItem: (_id: string): void => {},
  /** Typed text not yet written for a note; none before the editor has loaded. */
  hasBufferedTyping: (_id: string): boolean => false,
  flushEditingBody: (_id: string): Promise<void> => Promise.resolve(),
  /** Writes the text the open editors still hold into the database (before a sync pass reads it). */
  saveOpenEditors: (): Promise<void> => Promise.resolve(),
  /** Tells the editing state that a note changed outside the editor (for its version history). */
  recordEdit: (_id: string, _before: NoteRecord, _body: string): void => {},
};

export function installListHooks(next: Partial<typeof hooks>): void {
  Object.assign(hooks, next);
}

export function listHooks(): Readonly<typeof hooks> {
  return hooks;
}
