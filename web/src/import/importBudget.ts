// The limits of one import's archive reads. One budget serves a whole run, so archives inside
// archives (inner zips, tar files, cabinets, gzip members) draw on the same caps as the outer one
// and nesting cannot multiply what a forged file expands to.
import { importLogTexts } from './importLogTexts';

const archiveTexts = importLogTexts('archive');

export const IMPORT_TOTAL_BYTES = 1_073_741_824;
export const IMPORT_MAX_ENTRIES = 500_000;
export const IMPORT_ENTRY_BYTES = 268_435_456;
export const IMPORT_MEDIA_BYTES = 100_000_000;

export interface ImportLimits {
  totalBytes: number;
  maxEntries: number;
  entryBytes: number;
  mediaBytes: number;
}

export const IMPORT_LIMITS: Readonly<ImportLimits> = {
  totalBytes: IMPORT_TOTAL_BYTES,
  maxEntries: IMPORT_MAX_ENTRIES,
  entryBytes: IMPORT_ENTRY_BYTES,
  mediaBytes: IMPORT_MEDIA_BYTES,
};

const UNITS = ['bytes', 'KB', 'MB', 'GB', 'TB'];

/**
 * A byte count as people read file sizes: binary steps, at most one decimal, so the 1 GiB cap
 * reads "1 GB" and the 256 MiB entry cap "256 MB". With a locale the figure takes its decimal
 * mark ("1,5 GB" in German); without one it stays as the English error messages write it.
 */
export function formatImportSize(bytes: number, locale?: string): string {
  let value = Math.max(0, bytes);
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  if (unit === 0) return `${Math.round(value)} ${value === 1 ? 'byte' : 'bytes'}`;
  const shown = value >= 10 ? Math.round(value) : Math.round(value * 10) / 10;
  return `${locale === undefined ? shown : new Intl.NumberFormat(locale).format(shown)} ${UNITS[unit]}`;
}

/**
 * Every failure of an archive read: `message` is the English sentence for logs and tests (the
 * import window shows its translation, made from `kind` and `params`) and `detail` the reader's
 * own text for "Technical details". `kind` tells them apart:
 * "corrupt" (the structure is damaged; detail "Corrupted zip: …"), "unreadable" (an entry cannot
 * be read: encrypted, unknown method, bad data), "budget-bytes" and "budget-entries" (the whole
 * import passed a cap), "entry-too-large" (one entry passed its cap).
 */
export type ArchiveErrorKind = 'corrupt' | 'unreadable' | 'budget-bytes' | 'budget-entries' | 'entry-too-large';

export const UNOPENABLE_ARCHIVE_TEXT = 'This file could not be opened. It may be incomplete or damaged. Export it again and pick the new file.';

/** The values a translated sentence needs: the entry's name, its declared size and the cap, in bytes or entries. */
/** What a reader opened: a zip, or another archive (tar, cabinet). The entry cap's text names it. */
export type ArchiveContainer = 'zip' | 'archive';

export interface ArchiveErrorParams {
  name?: string;
  size?: number;
  limit?: number;
  container?: ArchiveContainer;
}

export class ArchiveError extends Error {
  readonly kind: ArchiveErrorKind;
  readonly detail: string;
  readonly params: ArchiveErrorParams;
  constructor(kind: ArchiveErrorKind, message: string, detail: string, params: ArchiveErrorParams = {}) {
    super(message);
    this.name = 'ArchiveError';
    this.kind = kind;
    this.detail = detail;
    this.params = params;
  }
}

/** A damaged archive structure; `reason` is one of the fixed words after "Corrupted zip: ". */
export function corruptArchive(reason: string): ArchiveError {
  return new ArchiveError('corrupt', UNOPENABLE_ARCHIVE_TEXT, `Corrupted zip: ${reason}`);
}

/** An archive whose structure is sound but one entry cannot be read (encrypted, unknown method, bad data). */
export function unreadableArchive(detail: string): ArchiveError {
  return new ArchiveError('unreadable', UNOPENABLE_ARCHIVE_TEXT, detail);
}

/** One entry over its cap: with the size the archive declares when it declares one past the cap. */
export function entryTooLarge(name: string, limit: number, declared?: number): ArchiveError {
  const message =
    declared !== undefined
      ? `${name} expands to ${formatImportSize(declared)}, more than the ${formatImportSize(limit)} an import can read at once. Remove it from the export and try again.`
      : `${name} expands past the ${formatImportSize(limit)} an import can read at once. Remove it from the export and try again.`;
  return new ArchiveError('entry-too-large', message, declared !== undefined ? `declared ${declared} bytes` : `more than ${limit} bytes`, {
    name,
    limit,
    ...(declared !== undefined ? { size: declared } : {}),
  });
}

/**
 * The running total of one import. `chargeEntries` and `chargeBytes` throw an `ArchiveError`
 * ("budget-entries", "budget-bytes") as soon as the whole import passes a cap; callers never
 * swallow it.
 */
export class ImportBudget {
  readonly limits: Readonly<ImportLimits>;
  private entryCount = 0;
  private byteCount = 0;

  constructor(limits: Partial<ImportLimits> = {}) {
    this.limits = { ...IMPORT_LIMITS, ...limits };
  }

  get entries(): number {
    return this.entryCount;
  }

  get bytes(): number {
    return this.byteCount;
  }

  chargeEntries(count: number, container: ArchiveContainer): void {
    this.entryCount += count;
    if (this.entryCount > this.limits.maxEntries) {
      const max = this.limits.maxEntries.toLocaleString('en-US');
      throw new ArchiveError(
        'budget-entries',
        `This ${container} lists more than ${max} files, more than any real export holds. Export it again and pick the new file.`,
        `more than ${this.limits.maxEntries} entries`,
        { limit: this.limits.maxEntries, container },
      );
    }
  }

  chargeBytes(count: number): void {
    this.byteCount += count;
    if (this.byteCount > this.limits.totalBytes) {
      throw new ArchiveError(
        'budget-bytes',
        `This file expands to more than ${formatImportSize(this.limits.totalBytes)}, more than any real export holds. Export it again and pick the new file.`,
        `more than ${this.limits.totalBytes} bytes decompressed`,
        { limit: this.limits.totalBytes },
      );
    }
  }
}

/** The warning a converter adds for media it skipped past the media cap, in the user's language (sizes as plans state them, in decimal megabytes). */
export function skippedMediaWarning(count: number, limit: number = IMPORT_MEDIA_BYTES): string {
  const size = `${Math.round(limit / 1_000_000)} MB`;
  return archiveTexts.counted('mediaSkipped', count, 'Skipped {{count}} file larger than {{size}}, the largest file any plan can sync.', 'Skipped {{count}} files larger than {{size}}, the largest file any plan can sync.', { size });
}
