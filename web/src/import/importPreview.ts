// What the Import tab shows between reading a file and writing it: counts by kind, the options that
// apply, the heads-up note, the first items, and the texts of every way a run can fail.
import { formatFileSize } from '../editor/mediaStore';
import { intlLocale } from '../i18n/locales';
import { cleanTag } from '../notes/tags';
import { inlineTagsOf } from '../syntax/inlineTags';
import { ArchiveError, formatImportSize } from './importBudget';
import type { ImportBlob, ImportItem, ParsedImport } from './importTypes';
import type { PictureResizer } from './importBlobs';
import { isOversize } from './splitter';

export type Translate = (key: string, values?: Record<string, unknown>) => string;

/** Kinds in the order the tiles show them. */
export const KIND_ORDER = ['note', 'task', 'event', 'link', 'contact', 'drawing', 'canvas', 'doodle', 'journal', 'login', 'card', 'identity', 'ssh-key', 'wifi', 'persona'] as const;

export type PreviewOptions = { folderTags: boolean; browserTags: boolean };

export type Preview = {
  kinds: { kind: string; count: number }[];
  total: number;
  folders: number;
  files: number;
  oversize: number;
  contactPhotos: number;
  hasBrowserTags: boolean;
  headsUp: 'backup' | 'links' | 'contacts' | 'events' | 'new';
  first: ImportItem[];
  more: number;
};

const kindOf = (item: ImportItem): string => item.type ?? 'note';

export function buildPreview(parsed: ParsedImport): Preview {
  const counts = new Map<string, number>();
  for (const item of parsed.notes) counts.set(kindOf(item), (counts.get(kindOf(item)) ?? 0) + 1);
  const kinds = KIND_ORDER.filter((kind) => counts.has(kind)).map((kind) => ({ kind, count: counts.get(kind)! }));
  const notes = parsed.notes;
  const all = (test: (item: ImportItem) => boolean) => notes.length > 0 && notes.every(test);
  let headsUp: Preview['headsUp'] = 'new';
  if (all((item) => item.id !== undefined)) headsUp = 'backup';
  else if (all((item) => kindOf(item) === 'link')) headsUp = 'links';
  else if (all((item) => kindOf(item) === 'contact')) headsUp = 'contacts';
  else if (all((item) => kindOf(item) === 'event')) headsUp = 'events';
  const blobs = parsed.blobs ?? new Map<string, ImportBlob>();
  return {
    kinds,
    total: notes.length,
    folders: parsed.folders?.length ?? 0,
    files: blobs.size,
    oversize: notes.filter(isOversize).length,
    contactPhotos: [...blobs.values()].filter((blob) => blob.ceiling === 'contact').length,
    hasBrowserTags: notes.some((item) => (item.browserTags?.length ?? 0) > 0),
    headsUp,
    first: notes.slice(0, 8),
    more: Math.max(0, notes.length - 8),
  };
}

/** Distinct tags over every item as the options will write them, inline tags of the bodies included. */
export function uniqueTagCount(parsed: ParsedImport, options: PreviewOptions): number {
  const tags = new Set<string>();
  for (const item of parsed.notes) {
    for (const tag of item.tags ?? []) tags.add(tag);
    if (options.folderTags && parsed.source !== 'tessellarium') for (const name of item.folderPath ?? []) tags.add(cleanTag(name));
    if (options.browserTags) for (const tag of item.browserTags ?? []) tags.add(cleanTag(tag));
    if (typeof item.body === 'string' && item.body.includes('#')) for (const tag of inlineTagsOf(item.body)) tags.add(tag);
  }
  tags.delete('');
  return tags.size;
}

const capitalise = (text: string): string => text.charAt(0).toLocaleUpperCase() + text.slice(1);

/** The tile label of a kind, capitalised. */
export const kindLabel = (kind: string, count: number, t: Translate): string => capitalise(t(`importExport:counts.${kind}`, { count }));

/** The counts part of the Import button: "0 items", "3 journal entries", or "12 items". */
export function importCounts(preview: Preview, t: Translate): string {
  if (preview.total === 0) return t('importExport:preview.noItems');
  if (preview.kinds.length === 1) {
    const { kind, count: amount } = preview.kinds[0]!;
    const label = t(`importExport:counts.${kind}`, { count: amount });
    return t('importExport:preview.kindCount', { amount, kind: label });
  }
  return t('importExport:preview.allItems', { count: preview.total });
}

/**
 * The size the contact photos will take: up to 20 of them, spread evenly, are sized down with the
 * contact-photo profile, and the median size counts for each.
 */
export async function estimatePhotoBytes(blobs: ReadonlyMap<string, ImportBlob>, resize: PictureResizer): Promise<number> {
  const photos = [...blobs.values()].filter((blob) => blob.ceiling === 'contact');
  if (photos.length === 0) return 0;
  const step = Math.max(1, Math.floor(photos.length / 20));
  const sizes: number[] = [];
  for (let index = 0; index < photos.length && sizes.length < 20; index += step) {
    const photo = photos[index]!;
    const sized = photo.processed ? null : await resize(photo.data, photo.mime ?? 'image/jpeg', 'contact');
    sizes.push((sized ?? photo.data).length);
  }
  sizes.sort((a, b) => a - b);
  const middle = Math.floor(sizes.length / 2);
  const median = sizes.length % 2 === 1 ? sizes[middle]! : (sizes[middle - 1]! + sizes[middle]!) / 2;
  return Math.round(median * photos.length);
}

export type Failure = { message: string; detail: string | null };

const LANGUAGE_ERRORS = new Set(['SyntaxError', 'TypeError', 'RangeError', 'ReferenceError', 'EvalError', 'URIError']);

/**
 * An archive failure in the reader's language; the error's own English message is for logs. The
 * entry cap names a zip only when the zip reader hit it; a tar or cabinet reads as an archive.
 */
function archiveText(error: ArchiveError, t: Translate, locale: string): string {
  const { name = '', size, limit = 0, container = 'zip' } = error.params;
  const formatLocale = intlLocale(locale);
  switch (error.kind) {
    case 'corrupt':
    case 'unreadable':
      return t('importLog:archive.unopenable');
    case 'entry-too-large':
      return size === undefined
        ? t('importLog:archive.entryTooLarge', { name, limit: formatImportSize(limit, formatLocale) })
        : t('importLog:archive.entryTooLargeDeclared', { name, size: formatImportSize(size, formatLocale), limit: formatImportSize(limit, formatLocale) });
    case 'budget-entries':
      return t(container === 'zip' ? 'importLog:archive.tooManyEntries' : 'importLog:archive.tooManyArchiveEntries', { limit: new Intl.NumberFormat(formatLocale).format(limit) });
    case 'budget-bytes':
      return t('importLog:archive.tooLarge', { limit: formatImportSize(limit, formatLocale) });
  }
}

/**
 * The texts of a run that failed while reading: archive failures translated with the reader's own
 * words as detail, converter texts as they stand, language-level faults in words a person can act
 * on. `locale` sets how figures are written.
 */
export function readFailure(error: unknown, importer: string, file: { name: string; size: number }, t: Translate, locale: string): Failure {
  if (error instanceof ArchiveError) return { message: archiveText(error, t, locale), detail: error.detail };
  const name = error instanceof Error || (typeof DOMException !== 'undefined' && error instanceof DOMException) ? (error as Error).name : '';
  const message = error instanceof Error || (typeof DOMException !== 'undefined' && error instanceof DOMException) ? (error as Error).message : String(error);
  const languageLevel = (typeof DOMException !== 'undefined' && error instanceof DOMException) || LANGUAGE_ERRORS.has(name);
  if (languageLevel) {
    if (name === 'RangeError' && /memory|alloc/i.test(message)) return { message: t('importLog:errors.tooLarge', { size: formatFileSize(file.size) }), detail: `${name}: ${message}` };
    return { message: t('importLog:errors.unreadable', { importer }), detail: `${name}: ${message}` };
  }
  // Other errors that carry a detail of their own keep it for "Technical details".
  const detail = typeof error === 'object' && error !== null && typeof (error as { detail?: unknown }).detail === 'string' ? (error as { detail: string }).detail : null;
  return { message: message || t('importLog:errors.unreadable', { importer }), detail };
}

/** The texts of a write that did not happen, or happened without its media. */
export function writeFailure(
  outcome: { kind: 'refused'; errors: string[] } | { kind: 'failed'; error: unknown; written: boolean } | { kind: 'media'; detail: string },
  t: Translate,
): Failure {
  if (outcome.kind === 'refused') return { message: t('importLog:errors.nothingImported', { detail: outcome.errors.join('\n') }), detail: null };
  if (outcome.kind === 'media') return { message: t('importLog:errors.mediaFailed', { detail: outcome.detail }), detail: null };
  const message = outcome.error instanceof Error ? outcome.error.message : String(outcome.error);
  return outcome.written ? { message, detail: null } : { message: t('importLog:errors.nothingImported', { detail: message }), detail: null };
}

/** The toast after an import: the count with the skipped ones, or the restore's three figures. */
export function importedToast(result: { imported: number; skippedDuplicates?: number; updated?: number; unchanged?: number }, t: Translate): string {
  if ((result.updated ?? 0) > 0 || (result.unchanged ?? 0) > 0) {
    return t('importExport:toast.restored', { added: result.imported, updated: result.updated ?? 0, unchanged: result.unchanged ?? 0 });
  }
  const imported = t('importExport:toast.imported', { count: result.imported });
  const skipped = result.skippedDuplicates ?? 0;
  return skipped > 0 ? `${imported} ${t('importExport:toast.skipped', { count: skipped })}` : imported;
}
