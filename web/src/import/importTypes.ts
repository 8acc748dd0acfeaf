// The shapes an import passes along: what a converter produces from another program's export, and
// the one contract every converter meets. Converters write nothing; the writer takes it from here.
import type { Folder } from '../folders/folders';
import type { ImportBudget } from './importBudget';

export type Flagish = boolean | 0 | 1;

/** One item as a converter produced it, before it is written. Times are ISO 8601 texts. */
export interface ImportItem {
  title: string;
  body: string;
  tags: string[];
  createdAt: string;
  updatedAt: string;
  editedAt?: string;
  type?: string;
  /** A folder of the import's own folder list, and its names from the top. */
  folderId?: string | null;
  folderPath?: string[];
  starred?: Flagish;
  trashed?: Flagish;
  archived?: Flagish;
  locked?: Flagish;
  pinProtected?: Flagish;
  trackers?: Record<string, unknown>;
  /** Set only by the program's own backup: the item's id there. */
  id?: string;
  colorKey?: string;
  browserTags?: string[];
}

export interface ImportBlob {
  name: string;
  mime?: string;
  data: Uint8Array;
  /** Kept as a file even when it is a picture. */
  file?: boolean;
  /** The picture was already sized down. */
  processed?: boolean;
  ceiling?: 'contact';
}

export interface ParsedImport {
  notes: ImportItem[];
  warnings: string[];
  transforms: string[];
  source: string;
  folders?: Folder[];
  /** Placeholder key used in bodies → the bytes it stands for. */
  blobs?: Map<string, ImportBlob>;
  settings?: Record<string, unknown>;
  originalFolderIds?: Record<string, string>;
  /** The own backup's pictures and files: their summed size, and each one's by id. */
  blobBytes?: number;
  blobSizes?: Record<string, number>;
}

export type ImportProgress = (text: string) => void;

/** A converter: reads the file, reports progress texts, answers the parsed import or fails with a message the user reads. */
export type ImportConverter = (file: File, progress: ImportProgress) => Promise<ParsedImport>;

export const flag = (value: unknown): 0 | 1 => (value === true || value === 1 ? 1 : 0);

/** The key a reader puts where a file of its archive goes until the file is stored: "evatt:000001". */
export const placeholderKey = (prefix: string, count: number): string => `${prefix}:${String(count).padStart(6, '0')}`;

/** One file of an archive an import reads. */
export interface ArchiveEntry {
  /** Normalised: "/" separators, no "." segments, never hidden, "__MACOSX/" or ".." paths. */
  readonly path: string;
  /** The last segment of `path`. */
  readonly name: string;
  /** The size the archive declares (reads stop at the caps whatever it says). */
  readonly size: number;
  /** When the file was last changed (ms since the epoch), or null when the archive does not say. */
  readonly modified: number | null;
}

/**
 * A read-only archive on the run's budget, whichever kind it is (zip, tar, cabinet): its files are
 * listed once and each read when asked for. Each reader fails in its own words (`ArchiveError`, the
 * tar's texts, `CabError`).
 */
export interface ImportArchive<Entry extends ArchiveEntry = ArchiveEntry> {
  /** The files a converter may see, in the archive's order. */
  readonly entries: readonly Entry[];
  readonly budget: ImportBudget;
  /** The entry at a path (normalised first), or undefined. */
  find(path: string): Entry | undefined;
  /** The entry's bytes; fails past the entry cap. */
  bytes(entry: Entry): Promise<Uint8Array>;
  /** The entry as UTF-8 text; fails past the entry cap. */
  text(entry: Entry): Promise<string>;
  /** A picture, sound, video or attachment: its bytes, or null past the media cap (for the caller to count as skipped). */
  media(entry: Entry): Promise<Uint8Array | null>;
}
