// Making and restoring a sealed text backup (".zqbackup") as the backup window runs them: the
// library read and sealed under the account's key, and a backup opened and written back through
// the import writer, matched by item id so a second restore adds nothing.
import type { Folder } from '../folders/folders';
import type { ImportItem, ParsedImport } from '../import/importTypes';
import type { RunResult } from '../import/runImport';
import { decryptBackup, decryptBackupWithForeignPhrase, type OpenWords } from './backupFormat';

const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value);
const text = (value: unknown, fallback = ''): string => (typeof value === 'string' ? value : fallback);
const one = (value: unknown): boolean => value === 1 || value === true;

function isFolder(value: unknown): value is Folder {
  return isRecord(value) && typeof value.id === 'string' && typeof value.name === 'string' && (value.parentId === null || typeof value.parentId === 'string');
}

/**
 * The import result of an opened text backup: one item per backup item, ids kept so the writer
 * matches them, the backup's folders with their own ids, its settings groups for the merge. The payload's version is not checked;
 * anything that is not an object with a `notes` list is refused with `unreadable`.
 */
export function textBackupToImport(payload: unknown, unreadable: string): ParsedImport {
  if (!isRecord(payload) || !Array.isArray(payload.notes)) throw new Error(unreadable);
  const now = new Date().toISOString();
  const notes: ImportItem[] = payload.notes.filter(isRecord).map((note) => {
    const item: ImportItem = {
      title: text(note.title),
      body: text(note.body),
      tags: Array.isArray(note.tags) ? note.tags.filter((tag): tag is string => typeof tag === 'string') : [],
      createdAt: text(note.createdAt, now),
      updatedAt: text(note.updatedAt, now),
      starred: one(note.starred),
      trashed: one(note.trashed),
      locked: one(note.locked),
      pinProtected: one(note.pinProtected),
      archived: one(note.archived),
      type: text(note.type, 'note') || 'note',
      folderId: typeof note.folderId === 'string' && note.folderId !== '' ? note.folderId : null,
    };
    if (typeof note.id === 'string' && note.id !== '') item.id = note.id;
    if (typeof note.editedAt === 'string') item.editedAt = note.editedAt;
    if (isRecord(note.trackers)) item.trackers = note.trackers;
    return item;
  });
  const folders = Array.isArray(payload.folders) ? payload.folders.filter(isFolder) : [];
  const parsed: ParsedImport = { notes, warnings: [], transforms: [], source: 'tessellarium' };
  // The settings groups ride along for the settings merge once the items are written; the folders
  // are placed by the import itself.
  const { notes: _items, folders: _folders, version: _version, exportedAt: _exportedAt, ...groups } = payload;
  if (Object.keys(groups).length > 0) parsed.settings = groups;
  if (folders.length > 0) {
    parsed.folders = folders;
    parsed.originalFolderIds = Object.fromEntries(folders.map((folder) => [folder.id, folder.id]));
  }
  return parsed;
}

export type RestoreCounts = { imported: number; updated: number; unchanged: number };

export interface RestoreDeps {
  /** The restore gate's text while it is closed, else null. */
  gateClosed: () => string | null;
  /** The account's current "sync" key, or null while locked. */
  syncKey: () => Uint8Array | null;
  /** The reload-and-lock hold; answers its release. */
  hold: () => () => void;
  /** Writes the import as the data window's Import tab does. */
  write: (parsed: ParsedImport) => Promise<RunResult>;
  words: OpenWords & { unreadable: string; writeFailed: string };
}

/**
 * Restores a ".zqbackup": the gate must be open, the seal opens with the account's keys (or with
 * `phrase`), the items are written under the reload-and-lock hold. Throws `BackupWrongKeyError`
 * when the key does not open the file, else an error with the user's text.
 */
export async function importEncryptedBackup(bytes: Uint8Array, phrase: string | null, deps: RestoreDeps): Promise<RestoreCounts> {
  const closed = deps.gateClosed();
  if (closed !== null) throw new Error(closed);
  const release = deps.hold();
  try {
    const payload = phrase === null ? decryptBackup(bytes, deps.syncKey(), deps.words) : decryptBackupWithForeignPhrase(bytes, phrase, deps.words);
    const outcome = await deps.write(textBackupToImport(payload, deps.words.unreadable));
    if (outcome.kind === 'refused') throw new Error(outcome.errors.join('\n'));
    if (outcome.kind === 'failed') throw new Error(outcome.error instanceof Error ? outcome.error.message : deps.words.writeFailed, { cause: outcome.error });
    return { imported: outcome.result.imported, updated: outcome.result.updated ?? 0, unchanged: outcome.result.unchanged ?? 0 };
  } finally {
    release();
  }
}
