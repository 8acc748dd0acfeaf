// What the list and the item menu call to export: the export code itself loads on first use, and
// in the background a few seconds after start (or once the device comes online), so that an export
// chosen offline later still finds it.
import type { NoteRecord } from '../notes/noteRecord';
import { installListHooks, type ExportFormat } from '../notesView/listHooks';
import { showToast } from '../notesView/toasts';
import type { SingleFormat } from './appExports';

export const PRELOAD_DELAY_MS = 4000;

const loadExports = () => import('./appExports');

/** The selection's archives for the list's bulk entries; the Word archive has its own writer. */
export async function exportItems(items: NoteRecord[], format: ExportFormat): Promise<void> {
  if (format !== 'docx') {
    await (await loadExports()).exportSelection(items, format);
    return;
  }
  const { runSelectionDocx } = await import('./docx/wordExportApp');
  const ending = await runSelectionDocx(items);
  if (ending.text) showToast(ending.text, 4000);
}

/** One item's file from its menu. */
export async function exportOne(item: NoteRecord, format: SingleFormat, lockedSections: readonly string[]): Promise<void> {
  await (await loadExports()).runSingleExport(item, format, lockedSections);
}

/** One item printed from its menu. */
export async function printOne(item: NoteRecord, lockedSections: readonly string[]): Promise<void> {
  await (await loadExports()).runPrint(item, lockedSections);
}

let installed = false;

/** Offers the exports to the list and starts the background load; once per page. */
export function installExports(): void {
  if (installed) return;
  installed = true;
  installListHooks({ exportItems });
  const preload = () => void loadExports().catch(() => undefined);
  setTimeout(() => {
    if (typeof navigator === 'undefined' || navigator.onLine) preload();
    else window.addEventListener('online', preload, { once: true });
  }, PRELOAD_DELAY_MS);
}
