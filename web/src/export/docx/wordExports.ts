// The Word exports of notes: one item as a .docx, and a selection or the library as a zip of
// .docx files. Each item's web page (the same document as the web-page export, with its vault
// table or contact sheet) is converted by the Word writer and saved through the save-file guard.
import type { MissingMedia } from '../../backup/fullBackup';
import type { ExportOutcome } from '../../backup/backupActions';
import { exportSlug, uniqueExportSlugs } from '../../backup/exportNames';
import type { SaveOptions, SaveResult } from '../../backup/saveFile';
import { StoredZipWriter } from '../../backup/zipWriter';
import { buildCalendarFiles } from '../../calendar/calendarFiles';
import type { PageNumbers } from '../../settings/pagePrefs';
import { mergeMissing } from '../media';
import { prepareNoteDocument, type ExportEnv, type ExportItem } from '../noteExports';
import { DOCX_MIME, renderHtmlToDocxBytes } from './exportDocx';
import type { Rasterizer } from './redraw';

export interface WordExportDeps {
  /** The exports' view of the app: media, folders, the save guard and the item's document. */
  env: ExportEnv;
  pageNumbers: PageNumbers | null;
  /** Today's local date as "YYYY-MM-DD", for archive names. */
  today: () => string;
  /** Who redraws pictures Word cannot show; the browser's canvas when not given. */
  rasterizer?: Rasterizer | null;
}

export type WordProgress = (report: { step: 'notes' | 'zip'; done?: number; total?: number }) => void;

const LEFT_OUT_OF_ARCHIVES = new Set(['drawing', 'canvas', 'doodle', 'template']);

/** The item as Word bytes: its web page converted, with its title, page colour and page numbers. */
export async function noteWordBytes(item: ExportItem, deps: WordExportDeps, missing: MissingMedia[]): Promise<Uint8Array> {
  const prepared = await prepareNoteDocument(item, deps.env, false);
  mergeMissing(missing, prepared.missing);
  return renderHtmlToDocxBytes(prepared.html, {
    title: item.title, pageBg: deps.env.pageBackground?.(item) ?? null, pageNumbers: deps.pageNumbers, rasterizer: deps.rasterizer,
  });
}

function outcome(result: SaveResult, missing: MissingMedia[]): ExportOutcome {
  if (result.ok) return result.path ? { missing, savedPath: result.path } : { missing };
  if (result.reason === 'cancelled') return { missing, cancelled: true };
  return { missing, failed: result };
}

const SAVE_OPTIONS: SaveOptions = { mime: DOCX_MIME, filters: [{ name: 'Word document', extensions: ['docx'] }] };

/** One item as a Word document named after its title. */
export async function exportSingleDocx(item: ExportItem, deps: WordExportDeps): Promise<ExportOutcome> {
  const missing: MissingMedia[] = [];
  const bytes = await noteWordBytes(item, deps, missing);
  const result = await deps.env.saveBlob(new Blob([bytes as BlobPart], { type: DOCX_MIME }), `${exportSlug(item.title)}.docx`, SAVE_OPTIONS);
  return outcome(result, missing);
}

/**
 * The items as a zip of Word documents, prefix + "-" + date + "-docx.zip", with one calendar file
 * when any item is dated. Drawings, canvases, doodles and templates are left out. The abort signal is checked before each item and at the end;
 * an abort answers `cancelled`.
 */
export async function exportAllDocxZip(
  items: readonly ExportItem[],
  deps: WordExportDeps,
  options: { prefix?: string; signal?: AbortSignal; progress?: WordProgress } = {},
): Promise<ExportOutcome> {
  const kept = items.filter((item) => !LEFT_OUT_OF_ARCHIVES.has(item.type ?? 'note'));
  const slugs = uniqueExportSlugs(kept);
  const missing: MissingMedia[] = [];
  const entries: { name: string; bytes: Uint8Array }[] = [];
  for (const [index, item] of kept.entries()) {
    if (options.signal?.aborted) return { missing, cancelled: true };
    options.progress?.({ step: 'notes', done: index, total: kept.length });
    entries.push({ name: `${slugs[index]}.docx`, bytes: await noteWordBytes(item, deps, missing) });
  }
  options.progress?.({ step: 'zip' });
  if (options.signal?.aborted) return { missing, cancelled: true };
  const name = `${options.prefix ?? 'tessellarium-backup'}-${deps.today()}-docx.zip`;
  const result = await deps.env.saveStream(
    name,
    async (sink) => {
      const zip = new StoredZipWriter(sink);
      for (const entry of entries) await zip.add(entry.name, entry.bytes);
      const [calendar] = buildCalendarFiles(kept, { now: deps.env.now() });
      if (calendar !== undefined) await zip.add('calendar.ics', new TextEncoder().encode(calendar));
      await zip.finish();
    },
    { mime: 'application/zip', filters: [{ name: 'Zip archive', extensions: ['zip'] }] },
  );
  return outcome(result, missing);
}
