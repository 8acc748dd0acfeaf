// The Word exports as the notes view runs them on this device: the freshest bodies, the device's
// pictures, the user's page-number and line-spacing settings, the save-file guard, and the closing
// sentence for what could not be exported. Loaded on demand from the item menu and the list.
import i18n from '../../i18n';
import { describeMissing } from '../../backup/backupActions';
import { localDateStamp } from '../../backup/backupFormat';
import { missingWords } from '../../backup/missingWords';
import { saveFailureText } from '../../backup/saveFileNative';
import { listHooks } from '../../notesView/listHooks';
import { notesRepo } from '../../notes/notesRepo';
import type { NoteRecord } from '../../notes/noteRecord';
import { loadLocalSettings } from '../../settings/settingsStore';
import { appExportEnv } from '../appExports';
import { exportAllDocxZip, exportSingleDocx, type WordExportDeps } from './wordExports';

export const SELECTION_PREFIX = 'tessellarium-selection';

let running: AbortController | null = null;

function appDeps(): WordExportDeps {
  const settings = loadLocalSettings();
  return { env: appExportEnv(), pageNumbers: settings.pageNumbers, today: () => localDateStamp(new Date()) };
}

async function freshest(items: readonly NoteRecord[]): Promise<NoteRecord[]> {
  const out: NoteRecord[] = [];
  for (const item of items) {
    await listHooks().flushEditingBody(item.id);
    out.push((await notesRepo.getNote(item.id)) ?? item);
  }
  return out;
}

/** What the export ends with for the status line: the failure, the missing media, or nothing. */
function closingText(outcome: Awaited<ReturnType<typeof exportSingleDocx>>): string {
  if (outcome.failed) return saveFailureText(outcome.failed, i18n.t('importExport:backupWindow.exportFailed'));
  if (outcome.cancelled) return '';
  return describeMissing(outcome.missing, missingWords((key, values) => i18n.t(key, values)));
}

/** One item as a Word document (the item menu's entry); answers the status text, empty when quiet. */
export async function runSingleDocx(item: NoteRecord): Promise<string> {
  try {
    const [fresh] = await freshest([item]);
    return closingText(await exportSingleDocx(fresh!, appDeps()));
  } catch (error) {
    console.warn('[export] Word export failed:', error);
    return i18n.t('importExport:backupWindow.exportFailed');
  }
}

/**
 * The selection as a zip of Word documents; a new archive export aborts a running one. Answers
 * whether a file was saved and the status text (empty when there is nothing to say).
 */
export async function runSelectionDocx(items: readonly NoteRecord[]): Promise<{ saved: boolean; text: string }> {
  running?.abort();
  const controller = new AbortController();
  running = controller;
  try {
    const fresh = await freshest(items);
    const outcome = await exportAllDocxZip(fresh, appDeps(), { prefix: SELECTION_PREFIX, signal: controller.signal });
    return { saved: !outcome.failed && !outcome.cancelled, text: closingText(outcome) };
  } catch (error) {
    console.warn('[export] Word archive failed:', error);
    return { saved: false, text: i18n.t('importExport:backupWindow.exportFailed') };
  } finally {
    if (running === controller) running = null;
  }
}
