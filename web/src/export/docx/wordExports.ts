// The Word exports of notes: one note as a .docx, and a selection or the library as a zip of
// .docx files. Each note's Markdown is rendered as the note view renders it, its pictures are
// inlined from the device, and the result goes through the converter and the save-file guard.
import type { MediaSource, MissingMedia } from '../../backup/fullBackup';
import type { ExportOutcome } from '../../backup/backupActions';
import { exportSlug, uniqueExportSlugs } from '../../backup/exportNames';
import type { SaveOptions, SaveResult, StreamWriter } from '../../backup/saveFile';
import { StoredZipWriter } from '../../backup/zipWriter';
import { renderNoteBody } from '../../markdown/bodyLayout';
import { prepareRender, renderMarkdown } from '../../markdown/render';
import { hasMarkdownBody, type NoteRecord } from '../../notes/noteRecord';
import type { PageNumbers } from '../../settings/pagePrefs';
import { DOCX_MIME, prepareHtmlForDocx, renderHtmlToDocxBytes } from './exportDocx';

export interface WordExportDeps {
  media: MediaSource;
  saveBlob: (blob: Blob, name: string, options: SaveOptions) => Promise<SaveResult>;
  saveStream: (name: string, writer: StreamWriter, options: SaveOptions) => Promise<SaveResult>;
  pageNumbers: PageNumbers | null;
  lineSpacing: string;
  locale: string;
  /** Today's local date as "YYYY-MM-DD", for archive names. */
  today: () => string;
}

export type WordProgress = (report: { step: 'notes' | 'zip'; done?: number; total?: number }) => void;

const PICTURE_REFERENCE = /zq:img\/([0-9a-f-]{36})/g;
const LEFT_OUT_OF_ARCHIVES = new Set(['drawing', 'canvas', 'doodle', 'template']);

function pictureType(bytes: Uint8Array): string {
  if (bytes.length < 12) return 'image/jpeg';
  const head = String.fromCharCode(...bytes.subarray(0, 12));
  if (bytes[0] === 137 && head.slice(1, 4) === 'PNG') return 'image/png';
  if (head.startsWith('GIF8')) return 'image/gif';
  if (head.startsWith('RIFF') && head.slice(8, 12) === 'WEBP') return 'image/webp';
  if (head.startsWith('BM')) return 'image/bmp';
  return 'image/jpeg';
}

function base64(bytes: Uint8Array): string {
  let text = '';
  for (let at = 0; at < bytes.length; at += 0x8000) text += String.fromCharCode(...bytes.subarray(at, at + 0x8000));
  return btoa(text);
}

/** Replaces picture references by data URLs; unreadable pictures keep their reference and are listed. */
async function inlinePictures(body: string, media: MediaSource, missing: Map<string, MissingMedia>): Promise<string> {
  const ids = [...new Set([...body.matchAll(PICTURE_REFERENCE)].map((m) => m[1]!))];
  const urls = new Map<string, string>();
  await Promise.all(
    ids.map(async (id) => {
      try {
        const bytes = await media.picture(id);
        if (!bytes) missing.set(id, { id, kind: 'image', reason: 'notFound' });
        else urls.set(id, `data:${pictureType(bytes)};base64,${base64(bytes)}`);
      } catch (error) {
        const reason = error instanceof Error && error.name === 'Format2TooLargeError' ? 'tooLarge' : 'failed';
        if (reason === 'failed') console.warn('[export] picture could not be read:', id, error);
        missing.set(id, { id, kind: 'image', reason });
      }
    }),
  );
  return body.replace(PICTURE_REFERENCE, (whole, id: string) => urls.get(id) ?? whole);
}

function escapeHtml(text: string): string {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

/** The note as the prepared HTML document the Word writer converts. */
export async function noteWordHtml(item: NoteRecord, deps: Pick<WordExportDeps, 'media' | 'lineSpacing' | 'locale'>, missing: Map<string, MissingMedia>): Promise<string> {
  const title = item.title.trim() || 'Untitled';
  let content = '';
  if (hasMarkdownBody(item.type)) {
    const body = await inlinePictures(item.body, deps.media, missing);
    await prepareRender(body);
    content = renderNoteBody(renderMarkdown(body, deps.locale), deps.lineSpacing);
  }
  const html = `<!doctype html><html lang="${escapeHtml(deps.locale)}"><head><meta charset="utf-8"><title>${escapeHtml(title)}</title></head><body><div class="page"><header class="note-head"><h1 class="note-title" dir="auto">${escapeHtml(title)}</h1></header><article class="content">${content}</article></div></body></html>`;
  return prepareHtmlForDocx(html);
}

function outcome(result: SaveResult, missing: MissingMedia[]): ExportOutcome {
  if (result.ok) return result.path ? { missing, savedPath: result.path } : { missing };
  if (result.reason === 'cancelled') return { missing, cancelled: true };
  return { missing, failed: result };
}

const SAVE_OPTIONS: SaveOptions = { mime: DOCX_MIME, filters: [{ name: 'Word document', extensions: ['docx'] }] };

/** One item as a Word document named after its title. */
export async function exportSingleDocx(item: NoteRecord, deps: WordExportDeps): Promise<ExportOutcome> {
  const missing = new Map<string, MissingMedia>();
  const html = await noteWordHtml(item, deps, missing);
  const bytes = await renderHtmlToDocxBytes(html, { title: item.title, pageNumbers: deps.pageNumbers });
  const result = await deps.saveBlob(new Blob([bytes as BlobPart], { type: DOCX_MIME }), `${exportSlug(item.title)}.docx`, SAVE_OPTIONS);
  return outcome(result, [...missing.values()]);
}

/**
 * The items as a zip of Word documents, prefix + "-" + date + "-docx.zip". Drawings, canvases,
 * doodles and templates are left out. The abort signal is checked before each item and at the end;
 * an abort answers `cancelled`.
 */
export async function exportAllDocxZip(
  items: readonly NoteRecord[],
  deps: WordExportDeps,
  options: { prefix?: string; signal?: AbortSignal; progress?: WordProgress } = {},
): Promise<ExportOutcome> {
  const kept = items.filter((item) => !LEFT_OUT_OF_ARCHIVES.has(item.type ?? 'note'));
  const slugs = uniqueExportSlugs(kept);
  const missing = new Map<string, MissingMedia>();
  const entries: { name: string; bytes: Uint8Array }[] = [];
  for (const [index, item] of kept.entries()) {
    if (options.signal?.aborted) return { missing: [...missing.values()], cancelled: true };
    options.progress?.({ step: 'notes', done: index, total: kept.length });
    const html = await noteWordHtml(item, deps, missing);
    entries.push({ name: `${slugs[index]}.docx`, bytes: await renderHtmlToDocxBytes(html, { title: item.title, pageNumbers: deps.pageNumbers }) });
  }
  options.progress?.({ step: 'zip' });
  if (options.signal?.aborted) return { missing: [...missing.values()], cancelled: true };
  const name = `${options.prefix ?? 'tessellarium-backup'}-${deps.today()}-docx.zip`;
  const result = await deps.saveStream(
    name,
    async (sink) => {
      const zip = new StoredZipWriter(sink);
      for (const entry of entries) await zip.add(entry.name, entry.bytes);
      await zip.finish();
    },
    { mime: 'application/zip', filters: [{ name: 'Zip archive', extensions: ['zip'] }] },
  );
  return outcome(result, [...missing.values()]);
}
