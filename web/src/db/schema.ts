// Every schema version of the local database with the data migrations between them. Each version
// repeats every table, so a version reads as the whole schema of its release.

export type Row = Record<string, unknown>;
export type SchemaVersion = { version: number; stores: Record<string, string>; migrate?: (row: Row) => void };

const NOTES_V1 = 'id, updatedAt, dirty, deleted';
const NOTES_V2 = `${NOTES_V1}, trashed, starred`;
const NOTES_V5 = `${NOTES_V2}, type`;
const NOTES_V9 = `${NOTES_V5}, folderId`;
const NOTES_V19 = `${NOTES_V2}, folderId`;

/** The table each version adds, with its indexes (notes changes its own indexes below). */
const ADDED: Record<number, Record<string, string>> = {
  3: { imageCache: 'id, cachedAt' },
  4: { imageDedup: 'hash, uuid' },
  6: { attachmentCache: 'id, cachedAt', attachmentDedup: 'hash, uuid' },
  10: { blobGC: 'uuid, enqueuedAt' },
  11: { editorDocCache: 'noteId, cachedAt' },
  12: { kv: 'key' },
  13: { demoVersions: 'id, noteId, createdAt' },
  14: { dayLedger: 'date' },
  15: { versionQueue: '++id, noteId, hash' },
  16: { quickNotes: 'id, account' },
  17: { replacedCopies: 'id, noteId, at' },
  18: { appliedInbox: 'id, account, at' },
  21: { multipartUploads: 'fingerprint, uuid, updatedAt' },
};

function notesIndexes(version: number): string {
  if (version >= 19) return NOTES_V19;
  if (version >= 9) return NOTES_V9;
  if (version >= 5) return NOTES_V5;
  if (version >= 2) return NOTES_V2;
  return NOTES_V1;
}

function tagsOf(row: Row): unknown[] {
  return Array.isArray(row.tags) ? row.tags : [];
}

/** Old clients marked logins and journal entries with a tag; the tag becomes the type. */
function tagToType(row: Row, tag: string, type: string): boolean {
  const tags = tagsOf(row);
  if (!tags.includes(tag)) return false;
  row.type = type;
  row.tags = tags.filter((entry) => entry !== tag);
  row.dirty = 1;
  return true;
}

export function migrateFlags(row: Row): void {
  if (typeof row.trashed !== 'number') row.trashed = 0;
  if (typeof row.starred !== 'number') row.starred = 0;
}

export function migrateLoginType(row: Row): void {
  if (!tagToType(row, 'login', 'login')) row.type = 'note';
}

export function migrateJournalType(row: Row): void {
  tagToType(row, 'journal', 'journal');
}

const TASK_LINE = /^- \[[ x]\] /;

/** A note most of whose non-blank lines are task lines was a task list all along. */
export function migrateTaskType(row: Row): void {
  if (row.type !== 'note') return;
  const lines = String(row.body ?? '').split('\n').filter((line) => line.trim() !== '');
  if (lines.length === 0) return;
  const tasks = lines.filter((line) => TASK_LINE.test(line)).length;
  if (tasks / lines.length > 0.5) row.type = 'task';
}

export function migrateFolder(row: Row): void {
  if (row.folderId === undefined) row.folderId = null;
}

const MIGRATIONS: Record<number, (row: Row) => void> = {
  2: migrateFlags,
  5: migrateLoginType,
  7: migrateJournalType,
  8: migrateTaskType,
  9: migrateFolder,
};

export const LATEST_VERSION = 21;

export const SCHEMA_VERSIONS: readonly SchemaVersion[] = Array.from({ length: LATEST_VERSION }, (_, index) => {
  const version = index + 1;
  const stores: Record<string, string> = { notes: notesIndexes(version) };
  for (let added = 1; added <= version; added += 1) Object.assign(stores, ADDED[added] ?? {});
  const migrate = MIGRATIONS[version];
  return migrate ? { version, stores, migrate } : { version, stores };
});

export const TABLE_NAMES = Object.keys(SCHEMA_VERSIONS[LATEST_VERSION - 1]!.stores);
