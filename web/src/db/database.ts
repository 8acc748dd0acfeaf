import Dexie, { type Table } from 'dexie';
import { DEMO_DB_NAME, demoMode } from '../core/demoMode';
import type { NoteRecord } from '../notes/noteRecord';
import { normalizeTrackers } from '../trackers/normalizeTrackers';
import { allowPlainWrites, localSealMiddleware } from './localSeal';
import { mergeBaseMiddleware } from './mergeBaseSlot';
import { SCHEMA_VERSIONS } from './schema';

// The local database: every item, cache and bookkeeping row of the workspace in one IndexedDB
// database, with its schema history, sealing below and the merge-base capture above.

export const DATABASE_NAME = 'tessellarium';
export const DEMO_DATABASE_NAME = DEMO_DB_NAME;

/** `kv` keys named here for their owners. */
export const QUICK_NOTE_INBOX_KEY = 'quickNoteInbox';
export const IDENTITY_BINDING_KEY = 'identityBinding';
export const KEY_RING_CACHE_KEY = 'keyRingCache';

export type KvRow = { key: string; value: unknown };
export type EditorDocRow = { noteId: string; body: string; json: unknown; parser: number; cachedAt: number };
export type DayLedgerRow = { date: string; words: number; edits: number; creates: number; hours: number[]; estimated?: boolean };
export type ImageCacheRow = { id: string; data: Uint8Array; cachedAt: string };
export type DedupRow = {
  hash: string;
  uuid: string;
  encryptedSize?: number;
  pendingUpload?: 0 | 1 | 2;
  quotaBlocked?: unknown;
  /** When (ms) a removal claimed the row, so an upload and a removal of the same blob do not both act. */
  removingAt?: number;
};
export type AttachmentCacheRow = { id: string; meta: Record<string, unknown>; data: Uint8Array; cachedAt: string };
export type BlobGcRow = { uuid: string; kind: 'image' | 'attachment'; size: number; enqueuedAt: string };
export type ReplacedCopyRow = Partial<Omit<NoteRecord, 'pinProtected'>> & { id: string; noteId: string; at: string; was?: string; by?: string; pinProtected?: boolean | 0 | 1 };
export type Row = Record<string, unknown>;

export function databaseName(demo: boolean = demoMode): string {
  return demo ? DEMO_DATABASE_NAME : DATABASE_NAME;
}

export class TessellariumDatabase extends Dexie {
  declare notes: Table<NoteRecord, string>;
  declare imageCache: Table<ImageCacheRow, string>;
  declare imageDedup: Table<DedupRow, string>;
  declare attachmentCache: Table<AttachmentCacheRow, string>;
  declare attachmentDedup: Table<DedupRow, string>;
  declare blobGC: Table<BlobGcRow, string>;
  declare editorDocCache: Table<EditorDocRow, string>;
  declare kv: Table<KvRow, string>;
  declare demoVersions: Table<Row, string>;
  declare dayLedger: Table<DayLedgerRow, string>;
  declare versionQueue: Table<Row, number>;
  declare quickNotes: Table<Row, string>;
  declare replacedCopies: Table<ReplacedCopyRow, string>;
  declare appliedInbox: Table<Row, string>;
  declare multipartUploads: Table<Row, string>;
  readonly raw: boolean;

  constructor(name: string = databaseName(), options: { raw?: boolean; demo?: boolean } = {}) {
    super(name);
    this.raw = options.raw === true;
    for (const { version, stores, migrate } of SCHEMA_VERSIONS) {
      const declared = this.version(version).stores(stores);
      if (migrate) {
        declared.upgrade((transaction) => {
          allowPlainWrites(transaction);
          return transaction.table('notes').toCollection().modify((row: Row) => migrate(row));
        });
      }
    }
    if (this.raw) return;
    const demo = options.demo ?? demoMode;
    this.use(localSealMiddleware(demo));
    this.use(mergeBaseMiddleware(demo));
    this.notes.hook('reading', (record: NoteRecord) => {
      if (record && record.type === 'journal' && record.trackers) {
        const trackers = normalizeTrackers(record.trackers);
        if (trackers !== record.trackers) return { ...record, trackers };
      }
      return record;
    });
  }
}

export const db = new TessellariumDatabase();
/** The database object in a namespace of its own, as other modules import it. */
export const database = { db };

/** Rows exactly as stored: no sealing, no base capture, no reading hook. The caller closes it. */
export function openRawDatabase(name: string = db.name): TessellariumDatabase {
  return new TessellariumDatabase(name, { raw: true });
}

export async function reopenDatabase(): Promise<void> {
  try {
    db.close();
  } catch {
    // a database that would not close opens again below all the same
  }
  await db.open();
}

/** Deletes the whole database; it stays closed unless the caller asks for it to reopen. */
export async function deleteDatabase(reopen = false): Promise<void> {
  db.close({ disableAutoOpen: !reopen });
  await db.delete({ disableAutoOpen: !reopen });
}

// Every storage mutation of `notes`, from this tab or another, moves this counter.
let notesWrites = 0;
const notesPrefix = () => `idb://${db.name}/notes/`;
Dexie.on('storagemutated', (parts: Record<string, unknown>) => {
  const prefix = notesPrefix();
  if (Object.keys(parts).some((key) => key.startsWith(prefix))) notesWrites += 1;
});

export function notesWriteCount(): number {
  return notesWrites;
}

let persistenceAsked = false;
export async function requestPersistentStorage(): Promise<void> {
  if (persistenceAsked || demoMode) return;
  persistenceAsked = true;
  try {
    const storage = typeof navigator === 'undefined' ? undefined : navigator.storage;
    if (!storage?.persist) return;
    if (storage.persisted && (await storage.persisted())) return;
    await storage.persist();
  } catch {
    // persistence is a wish, never a requirement
  }
}
