import { hmac } from '@noble/hashes/hmac.js';
import { sha256 } from '@noble/hashes/sha2.js';
import { base64ToBytes, bytesToBase64, bytesToHex, sha256HexSync, utf8Bytes, zeroBytes } from '../crypto/encoding';
import { keyEpochColumn, localDataKeyCopy } from '../crypto/keyRing';
import { decryptNote, encryptNote, type NoteContent, type OpenedNote } from '../crypto/sealedNote';
import { holdMediaRefs } from '../blobs/mediaHolds';
import { registerSweepStep } from '../db/atRestSweep';
import { db, type TessellariumDatabase } from '../db/database';
import type { NoteRecord } from '../notes/noteRecord';
import { demoMode } from '../core/demoMode';
import type { NoteVersion } from './noteEditing';

// The local queue of note versions waiting for the sync service. A row holds the version sealed as
// the service stores it (ciphertext, nonce, key epoch) and a hash keyed with the local data key, so
// the device keeps neither a note's text nor a fingerprint of it in the clear. Rows that earlier
// builds left plain are sealed by the at-rest sweep.

export const VERSION_QUEUE_LIMIT = 200;
/** Names the queue hash and its version 1; bound into every queued hash, so it never changes. */
export const VERSION_QUEUE_LABEL = 'tessellarium-vqh-v1:';

export type QueuedVersionRow = {
  id?: number;
  noteId: string;
  hash: string;
  ciphertext: string;
  nonce: string;
  key_epoch?: number;
  queuedAt: string;
  versionId: string;
};

/** What of the note a sealed version carries beside the version's own content. */
export type VersionNote = Partial<Pick<NoteRecord, 'type' | 'trashed' | 'starred' | 'locked' | 'pinProtected'>>;

const hooks = {
  /** The sync key of the current epoch. Until then: nothing is queued and plain rows wait. */
  syncKey: (): Uint8Array | null => null,
  /** A vault that never syncs keeps no versions. Until then: every vault syncs. */
  localOnly: (): boolean => false,
};

/** Installs where the sync key comes from, and lets the at-rest sweep seal plain rows with it. */
export function installVersionQueueHooks(next: Partial<typeof hooks>): void {
  Object.assign(hooks, next);
  registerSweepStep('versionQueue', sealPlainQueuedVersions);
}

function usableSyncKey(): Uint8Array | null {
  const key = hooks.syncKey();
  return key instanceof Uint8Array && key.length === 32 && key.some((byte) => byte !== 0) ? key : null;
}

/** The queue hash of a content hash: lowercase hex HMAC-SHA256 keyed with the local data key. */
export function versionQueueHash(contentHash: string, localKey: Uint8Array): string {
  return bytesToHex(hmac(sha256, localKey, utf8Bytes(`${VERSION_QUEUE_LABEL}${contentHash}`)));
}

function withLocalKey<T>(work: (localKey: Uint8Array) => T): T | null {
  const localKey = localDataKeyCopy();
  if (localKey === null) return null;
  try {
    return work(localKey);
  } finally {
    zeroBytes(localKey);
  }
}

// The record of each vault type that travels with its versions.
const VAULT_RECORDS: Record<string, string> = { login: 'login', card: 'card', 'ssh-key': 'ssh', identity: 'identity', wifi: 'wifi', persona: 'persona' };

function versionTrackers(type: string | undefined, trackers: Record<string, unknown> | undefined): unknown {
  if (!trackers) return undefined;
  if (type === 'journal') return trackers;
  const record = type === undefined ? undefined : VAULT_RECORDS[type];
  if (record !== undefined) return record in trackers ? { [record]: trackers[record] } : undefined;
  // A row of an earlier build names no type: what it kept is kept.
  return type === undefined ? trackers : undefined;
}

/** A version sealed as the service stores it, bound to its note with the kind "version". */
export function sealVersion(version: NoteVersion, note: VersionNote, syncKey: Uint8Array): { ciphertext: string; nonce: string; key_epoch?: number } {
  const { ciphertext, nonce } = encryptNote(versionContent(version, note), syncKey, { id: version.noteId, kind: 'version' });
  return { ciphertext: bytesToBase64(ciphertext), nonce: bytesToBase64(nonce), ...keyEpochColumn() };
}

function versionContent(version: NoteVersion, note: VersionNote): NoteContent {
  return {
    title: version.title,
    body: version.body,
    tags: version.tags,
    trashed: note.trashed ?? 0,
    starred: note.starred ?? 0,
    locked: note.locked ?? 0,
    pinProtected: note.pinProtected ?? 0,
    type: note.type ?? 'note',
    trackers: versionTrackers(note.type, version.trackers),
    editedAt: version.at,
  };
}

function sealedRow(version: NoteVersion, note: VersionNote, syncKey: Uint8Array, localKey: Uint8Array): Omit<QueuedVersionRow, 'id'> {
  return {
    noteId: version.noteId,
    hash: versionQueueHash(version.hash, localKey),
    ...sealVersion(version, note, syncKey),
    queuedAt: new Date().toISOString(),
    versionId: crypto.randomUUID(),
  };
}

/**
 * Seals a version and queues it, once per content (nothing when an entry of the same hash waits);
 * the oldest entries beyond 200 go. Answers whether the version waits in the queue: false without
 * the sync key or the local key, or when the write failed ("[note_versions] queue failed:").
 */
export async function queueNoteVersion(version: NoteVersion, note: VersionNote): Promise<boolean> {
  if (demoMode || hooks.localOnly()) return false;
  const syncKey = usableSyncKey();
  if (syncKey === null) return false;
  // The version's pictures and files must outlive any clean-up decided while it is being taken.
  const release = holdMediaRefs(version.body);
  try {
    const row = withLocalKey((localKey) => sealedRow(version, note, syncKey, localKey));
    if (row === null) return false;
    const table = db.table<QueuedVersionRow, number>('versionQueue');
    if ((await table.where('hash').equals(row.hash).count()) > 0) return true;
    await table.add(row);
    const count = await table.count();
    if (count > VERSION_QUEUE_LIMIT) await table.bulkDelete(await table.orderBy(':id').limit(count - VERSION_QUEUE_LIMIT).primaryKeys());
    return true;
  } catch (error) {
    console.warn('[note_versions] queue failed:', error);
    return false;
  } finally {
    release();
  }
}

/** Deletes the queued entries of a content hash (the version reached the service another way). */
export async function dropQueuedVersion(contentHash: string): Promise<void> {
  const hash = withLocalKey((localKey) => versionQueueHash(contentHash, localKey));
  if (hash === null) return;
  try {
    await db.table<QueuedVersionRow, number>('versionQueue').where('hash').equals(hash).delete();
  } catch (error) {
    console.warn('[note_versions] queue failed:', error);
  }
}

export async function hasQueuedVersions(): Promise<boolean> {
  return (await db.table('versionQueue').count()) > 0;
}

export async function noteHasQueuedVersion(noteId: string): Promise<boolean> {
  return (await db.table('versionQueue').where('noteId').equals(noteId).count()) > 0;
}

type Row = Record<string, unknown>;

function isPlainRow(row: Row): boolean {
  return typeof row.ciphertext !== 'string';
}

const text = (value: unknown) => (typeof value === 'string' ? value : '');

/** A row as earlier builds wrote it: the version itself, with the note's content hash unkeyed. */
function legacyVersion(row: Row): NoteVersion {
  const title = text(row.title);
  const body = text(row.body);
  const tags = Array.isArray(row.tags) ? row.tags.filter((tag): tag is string => typeof tag === 'string') : [];
  const trackers = typeof row.trackers === 'object' && row.trackers !== null ? (row.trackers as Record<string, unknown>) : undefined;
  return {
    noteId: text(row.noteId),
    title,
    body,
    tags,
    ...(trackers ? { trackers } : {}),
    hash: text(row.hash) || sha256HexSync(JSON.stringify([title, body, tags])),
    at: text(row.at) || new Date().toISOString(),
  };
}

/** The sweep's step: seals, in place and in one transaction, the rows earlier builds left plain. */
async function sealPlainQueuedVersions(raw: TessellariumDatabase): Promise<number> {
  const syncKey = usableSyncKey();
  if (syncKey === null) return 0;
  const table = raw.table<Row, number>('versionQueue');
  let count = 0;
  await raw.transaction('rw', table, async () => {
    const plain = (await table.toArray()).filter(isPlainRow);
    if (plain.length === 0) return;
    const sealed = withLocalKey((localKey) => plain.map((row) => ({ id: row.id, ...sealedRow(legacyVersion(row), {}, syncKey, localKey) })));
    if (sealed === null) return;
    await table.bulkPut(sealed);
    count = sealed.length;
  });
  return count;
}

export type OpenedQueuedRow = { id: number; noteId: string; opened: OpenedNote; queuedAt: string };

/**
 * The note's queued versions that open with the current sync key, in queue order. Rows of another
 * epoch, rows that do not open and plain rows still waiting for the sweep are left out; none
 * without the sync key.
 */
export async function openNoteVersions(noteId: string): Promise<OpenedQueuedRow[]> {
  const syncKey = usableSyncKey();
  if (syncKey === null) return [];
  const rows = await db.table<QueuedVersionRow, number>('versionQueue').toArray();
  const opened: OpenedQueuedRow[] = [];
  for (const row of rows) {
    if (row.noteId !== noteId || row.id === undefined || typeof row.ciphertext !== 'string') continue;
    try {
      opened.push({ id: row.id, noteId, opened: decryptNote(base64ToBytes(row.ciphertext), base64ToBytes(row.nonce), syncKey), queuedAt: row.queuedAt });
    } catch {
      // Sealed under another epoch's key, or damaged: the history shows what it can open.
    }
  }
  return opened;
}
