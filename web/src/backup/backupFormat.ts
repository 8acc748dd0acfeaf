// The sealed backup files: the text backup's payload (".zqbackup", the items' text and metadata
// with a few settings), the seal over it and over a full backup's zip (".zqbackupz"), and opening
// them again with the account's keys or with another recovery phrase.
import { deriveEncryptionKey } from '../crypto/keys';
import { openWithRing } from '../crypto/keyRing';
import { isValidPhrase, phraseToSeed } from '../crypto/phrase';
import { BACKUP_TOO_SMALL, BACKUP_VERSION, decodeBackup, decodeZipBackup, encodeBackup, encodeZipBackup } from '../crypto/seal';
import { zeroBytes } from '../crypto/encoding';
import type { Folder } from '../folders/folders';
import type { NoteRecord } from '../notes/noteRecord';

export const BACKUP_KEY_UNAVAILABLE = 'backup key unavailable';

/** One item of a text backup, keys in the order the file holds them. */
export interface BackupItem {
  id: string;
  title: string;
  body: string;
  tags: string[];
  createdAt: string;
  updatedAt: string;
  starred: number;
  trashed?: 1;
  type: string;
  locked: number;
  pinProtected: number;
  folderId?: string;
  archived?: 1;
  trackers?: Record<string, unknown>;
  editedAt?: string;
}

export interface BackupPayload {
  version: number;
  exportedAt: string;
  notes: BackupItem[];
  folders?: Folder[];
  itemStyles?: Record<string, unknown>;
  customThemes?: Record<string, unknown>;
  customIcons?: Record<string, unknown>;
  factors?: unknown[];
  customHabits?: unknown[];
  spaceSlots?: Record<string, unknown>;
}

export type BackupNote = Pick<NoteRecord, 'id' | 'title' | 'body' | 'tags' | 'createdAt' | 'updatedAt' | 'starred' | 'trashed' | 'locked' | 'pinProtected'> &
  Partial<Pick<NoteRecord, 'type' | 'folderId' | 'archived' | 'trackers' | 'editedAt'>>;

type Groups = Record<string, unknown> | undefined;

const hasKeys = (value: Groups): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value) && Object.keys(value).length > 0;

function backupItem(note: BackupNote): BackupItem {
  const item: BackupItem = {
    id: note.id,
    title: note.title,
    body: note.body,
    tags: [...note.tags],
    createdAt: note.createdAt,
    updatedAt: note.updatedAt,
    starred: note.starred,
    type: '',
    locked: note.locked,
    pinProtected: note.pinProtected,
  };
  // Rebuilt in the file's key order: `trashed` sits between `starred` and `type`.
  const ordered: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(item)) {
    if (key === 'type') {
      if (note.trashed === 1) ordered.trashed = 1;
      ordered.type = note.type || 'note';
      continue;
    }
    ordered[key] = value;
  }
  if (note.folderId) ordered.folderId = note.folderId;
  if (note.archived === 1) ordered.archived = 1;
  if (hasKeys(note.trackers as Groups)) ordered.trackers = note.trackers;
  if (note.editedAt) ordered.editedAt = note.editedAt;
  return ordered as unknown as BackupItem;
}

/**
 * The text backup's JSON: version 3, the export time, every item (trashed ones too) and the
 * settings groups that have anything in them. `exportedAt` defaults to now.
 */
export function buildBackupPayload(
  notes: readonly BackupNote[],
  folders: readonly Folder[] = [],
  exportedAt: string = new Date().toISOString(),
  itemStyles?: Record<string, unknown>,
  customThemes?: Record<string, unknown>,
  factors: readonly unknown[] = [],
  customHabits: readonly unknown[] = [],
  customIcons?: Record<string, unknown>,
  spaceSlots?: Record<string, unknown>,
): BackupPayload {
  const payload: BackupPayload = { version: BACKUP_VERSION, exportedAt, notes: notes.map(backupItem) };
  if (folders.length > 0) payload.folders = [...folders];
  if (hasKeys(itemStyles)) payload.itemStyles = itemStyles;
  if (hasKeys(customThemes)) payload.customThemes = customThemes;
  if (hasKeys(customIcons)) payload.customIcons = customIcons;
  if (factors.length > 0) payload.factors = [...factors];
  if (customHabits.length > 0) payload.customHabits = [...customHabits];
  if (hasKeys(spaceSlots)) payload.spaceSlots = spaceSlots;
  return payload;
}

/** A working copy of the backup key; throws "backup key unavailable" for none, empty or all zero. */
export function backupKeyCopy(key: Uint8Array | null | undefined): Uint8Array {
  if (!key || key.length === 0 || key.every((byte) => byte === 0)) throw new Error(BACKUP_KEY_UNAVAILABLE);
  return key.slice();
}

/** Runs `work` on a copy of the key and wipes the copy afterwards, also when `work` fails. */
export async function withBackupKey<T>(key: Uint8Array | null | undefined, work: (copy: Uint8Array) => T | Promise<T>): Promise<T> {
  const copy = backupKeyCopy(key);
  try {
    return await work(copy);
  } finally {
    zeroBytes(copy);
  }
}

/** The sealed bytes of a ".zqbackup": the payload under the account's current "sync" key. */
export function buildEncryptedTextBackup(
  notes: readonly BackupNote[],
  key: Uint8Array | null,
  folders: readonly Folder[] = [],
  itemStyles?: Record<string, unknown>,
  customThemes?: Record<string, unknown>,
  factors: readonly unknown[] = [],
  customHabits: readonly unknown[] = [],
  customIcons?: Record<string, unknown>,
  spaceSlots?: Record<string, unknown>,
): Promise<Uint8Array> {
  return withBackupKey(key, (copy) =>
    encodeBackup(buildBackupPayload(notes, folders, undefined, itemStyles, customThemes, factors, customHabits, customIcons, spaceSlots), copy),
  );
}

/** The sealed bytes of a ".zqbackupz": the zip under the account's current "sync" key. */
export function sealFullBackup(zip: Uint8Array, key: Uint8Array | null): Promise<Uint8Array> {
  return withBackupKey(key, (copy) => encodeZipBackup(zip, copy));
}

// ---------------------------------------------------------------------------------------------
// Opening.

/** The key did not open the file; the restore flow then asks for another recovery phrase. */
export class BackupWrongKeyError extends Error {
  constructor(message: string, options?: { cause?: unknown }) {
    super(message, options);
    this.name = 'BackupWrongKeyError';
  }
}

export type OpenWords = {
  tooSmall: (size: number) => string;
  wrongAccount: string;
  invalidPhrase: string;
  wrongPhrase: string;
};

const isTooSmall = (error: unknown): boolean => error instanceof Error && error.name === BACKUP_TOO_SMALL;
// A text backup whose sealed part is shorter than the cipher's tag opens with no key: it was cut short.
const SEALED_MINIMUM = 24 + 16;

function openWithAccount<T>(bytes: Uint8Array, currentKey: Uint8Array | null, open: (key: Uint8Array) => T, words: OpenWords, textBackup: boolean): T {
  try {
    return openWithRing('sync', backupKeyCopyOrEmpty(currentKey), open);
  } catch (error) {
    if (isTooSmall(error) || (textBackup && bytes.length < SEALED_MINIMUM)) throw new Error(words.tooSmall(bytes.length), { cause: error });
    throw new BackupWrongKeyError(words.wrongAccount, { cause: error });
  }
}

// The current key as `openWithRing` takes it; a missing key opens nothing but still lets the
// older epochs try.
function backupKeyCopyOrEmpty(key: Uint8Array | null): Uint8Array {
  return key ? key : new Uint8Array(32);
}

function openWithPhrase<T>(bytes: Uint8Array, phrase: string, open: (key: Uint8Array) => T, words: OpenWords): T {
  const normal = phrase.trim().toLowerCase().replace(/\s+/g, ' ');
  if (!isValidPhrase(normal)) throw new BackupWrongKeyError(words.invalidPhrase);
  const seed = phraseToSeed(normal);
  let key: Uint8Array | null = null;
  try {
    key = deriveEncryptionKey(seed);
    return open(key);
  } catch (error) {
    if (isTooSmall(error)) throw new Error(words.tooSmall(bytes.length), { cause: error });
    throw new BackupWrongKeyError(words.wrongPhrase, { cause: error });
  } finally {
    zeroBytes(seed);
    if (key) zeroBytes(key);
  }
}

/** Opens a ".zqbackup" with the account's current or earlier "sync" keys. */
export function decryptBackup(bytes: Uint8Array, key: Uint8Array | null, words: OpenWords): unknown {
  return openWithAccount(bytes, key, (each) => decodeBackup(bytes, each), words, true);
}

export function decryptBackupWithForeignPhrase(bytes: Uint8Array, phrase: string, words: OpenWords): unknown {
  return openWithPhrase(bytes, phrase, (key) => decodeBackup(bytes, key), words);
}

/** Opens a ".zqbackupz" with the account's keys; answers the zip bytes. */
export function decryptFullBackupZip(bytes: Uint8Array, key: Uint8Array | null, words: OpenWords): Uint8Array {
  return openWithAccount(bytes, key, (each) => decodeZipBackup(bytes, each), words, false);
}

export function decryptFullBackupZipWithForeignPhrase(bytes: Uint8Array, phrase: string, words: OpenWords): Uint8Array {
  return openWithPhrase(bytes, phrase, (key) => decodeZipBackup(bytes, key), words);
}

// ---------------------------------------------------------------------------------------------
// Names.

export type BackupKind = 'text' | 'full' | 'zip';
const EXTENSIONS: Record<BackupKind, string> = { text: '.zqbackup', full: '.zqbackupz', zip: '.zip' };

/** The local date as YYYY-MM-DD. */
export function localDateStamp(at: Date): string {
  const pad = (value: number) => String(value).padStart(2, '0');
  return `${at.getFullYear()}-${pad(at.getMonth() + 1)}-${pad(at.getDate())}`;
}

/** A manual backup's file name: prefix, the local date and the kind's extension. */
export function backupFileName(kind: BackupKind, at: Date = new Date(), prefix = 'tessellarium-backup'): string {
  return `${prefix}-${localDateStamp(at)}${EXTENSIONS[kind]}`;
}
