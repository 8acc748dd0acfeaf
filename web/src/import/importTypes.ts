// The shapes an import passes along: what a converter produces from another program's export, and
// the one contract every converter meets. Converters write nothing; the writer takes it from here.
import type { Folder } from '../folders/folders';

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
