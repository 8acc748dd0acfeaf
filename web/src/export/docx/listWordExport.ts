// Puts the Word archive behind the list's bulk export hook. The archive code itself loads on first
// use; other export kinds go on to whatever handler was installed before this one.
import { installListHooks, listHooks, type ExportFormat } from '../../notesView/listHooks';
import type { NoteRecord } from '../../notes/noteRecord';

/** Thrown to end a bulk export with a sentence of its own (empty when it ends quietly). */
export class ExportEnded extends Error {}

export function installWordListExport(): void {
  const before = listHooks().exportItems;
  installListHooks({
    exportItems: async (items: NoteRecord[], format: ExportFormat) => {
      if (format !== 'docx') {
        if (before) return before(items, format);
        throw new ExportEnded('');
      }
      const { runSelectionDocx } = await import('./wordExportApp');
      const ending = await runSelectionDocx(items);
      if (!ending.saved || ending.text) throw new ExportEnded(ending.text);
    },
  });
}
