// Rebuilding this device's vault from the account's objects in its own storage. Everything is read
// and opened before the database is touched; the writes then go in under a token that the device
// keeps until the vault exists, and any failure takes back exactly what this restore wrote.
import { base64ToBytes, bytesToHex } from '../crypto/encoding';
import { randomBytes } from '../crypto/random';
import { decryptBlob, decryptJson } from '../crypto/seal';
import { checkNoteBind, decryptNote, type OpenedNote } from '../crypto/sealedNote';
import { UUID_SHAPE } from '../crypto/shapes';
import { clearLocalDataKey, setLocalDataKey } from '../crypto/keyRing';
import { openChunkedBlob, tryParseChunkedTrailer, CHUNKED_TRAILER_BYTES } from '../blobs/chunkedBlob';
import { readAttachmentPlaintext, readPicturePlaintext } from '../blobs/mediaPlaintext';
import { readText, removeKey, writeText } from '../core/storage';
import { db } from '../db/database';
import { buildMergeBase, fieldsOf } from '../merge/noteMerge';
import type { NoteRecord } from '../notes/noteRecord';
import { runBounded } from '../core/runBounded';
import { settingsObject, versionObject } from '../ownStorage/ownStorageNotes';
import { mergeVersionLists, openVersionListWithKey, compareIso, type ListEntry, type VersionListPayload } from '../ownStorage/ownStorageVersionList';
import { baseWithBody } from '../sync/pull';
import { RESTORE_KV, RESTORE_MARKER_KEY } from './restoreMarker';
import { listNonceB64, RestoreError, withTries, type RestoreStore } from './restoreStore';

export { RESTORE_KV, RESTORE_MARKER_KEY };

export const READ_WORKERS = 4;
export const FILE_WORKERS = 2;
export const NOTES_PER_WRITE = 200;
export const LOCK_WAIT_MS = 20_000;

export type RestoreSummary = {
  notes: number;
  files: number;
  settings: boolean;
  missing: number;
  unopened: number;
  filesMissing: number;
  phraseChanged: boolean;
};

export type RestorePhase = 'lists' | 'notes' | 'files';
export type RestoreProgress = { phase: RestorePhase; done: number; total: number };

export type RestoreKeys = {
  /** The public key the phrase names, as lowercase hex. */
  phraseAccount: string;
  syncKey: Uint8Array;
  localKey: Uint8Array;
};

/** What the run needs of the device beyond its database; the app's are in `restoreDevice`. */
export interface RestoreDevice {
  waitForLock(ms: number): Promise<boolean>;
  hasLocalData(): Promise<boolean>;
  /** The account this device belongs to: the current one, else the database's owner. */
  owner(): Promise<string | null>;
  /** The database's owner row alone. */
  recordedOwner(): Promise<string | null>;
  signOutStamp(): unknown;
  /** A PIN verifier, a PIN record or a stored phrase. */
  holdsSecrets(): boolean;
  /** Clears what an account leaves on a device; false when the share inbox could not be cleared. */
  reset(full: boolean): Promise<boolean>;
  applySettings(settings: unknown, stamp: unknown): void;
  /** Makes the restored account this device's local-only, paused vault. */
  settle(account: string): Promise<void>;
}

type Ledger = { notes: string[]; images: string[]; attachments: string[]; began: boolean; recorded: boolean; token: string };

type KeyPool = { current: Uint8Array; ring: Map<number, Uint8Array> };

const LINK = /zq:(img|file)\/([0-9a-f-]{36})/g;

/** Pictures and files the bodies link to; a uuid named both ways is a picture. */
export function mediaOf(bodies: readonly string[]): { images: string[]; files: string[] } {
  const images = new Set<string>();
  const files = new Set<string>();
  for (const body of bodies) {
    for (const match of body.matchAll(LINK)) (match[1] === 'img' ? images : files).add(match[2]!);
  }
  for (const uuid of images) files.delete(uuid);
  return { images: [...images], files: [...files] };
}

/** The current key, then the ring's from the newest epoch down, each key once. */
function keysInOrder(pool: KeyPool): Uint8Array[] {
  const keys = [pool.current];
  for (const [, key] of [...pool.ring].sort(([a], [b]) => b - a)) if (!keys.some((held) => sameKey(held, key))) keys.push(key);
  return keys;
}

const sameKey = (a: Uint8Array, b: Uint8Array) => a.length === b.length && a.every((byte, index) => byte === b[index]);

/** A note record from its opened payload, or null when its binding says it belongs elsewhere. */
export function rebuildNote(id: string, nonce: string, changedAt: string, opened: OpenedNote): NoteRecord | null {
  const bindAt = typeof opened.bind === 'object' && opened.bind !== null ? (opened.bind as { at?: unknown }).at : undefined;
  const boundAt = typeof bindAt === 'string' && bindAt !== '' ? bindAt : undefined;
  if (checkNoteBind(opened.bind, { id, kind: 'note', updatedAt: boundAt }, changedAt) === 'moved') return null;
  const time = boundAt ?? opened.editedAt ?? changedAt;
  const bit = (value: boolean | undefined): 0 | 1 => (value ? 1 : 0);
  const record: NoteRecord = {
    id,
    title: opened.title,
    body: opened.body,
    tags: opened.tags,
    createdAt: time,
    updatedAt: time,
    dirty: 0,
    deleted: 0,
    trashed: bit(opened.trashed),
    starred: bit(opened.starred),
    locked: bit(opened.locked),
    pinProtected: bit(opened.pinProtected),
    archived: bit(opened.archived),
    type: opened.type || 'note',
    folderId: opened.folderId ?? null,
    syncedNonce: nonce,
  };
  if (opened.archived === undefined) record.archivedUnknown = 1;
  if (opened.trackers !== undefined) record.trackers = opened.trackers as NoteRecord['trackers'];
  if (opened.editedAt !== undefined) record.editedAt = opened.editedAt;
  record.syncBase = baseWithBody(buildMergeBase(fieldsOf(record), nonce, time), record);
  return record;
}

type NoteOutcome = { record: NoteRecord } | 'missing' | 'unopened';

function nonceBytes(nonce: string): Uint8Array | null {
  try {
    const bytes = base64ToBytes(nonce);
    return bytes.length === 24 ? bytes : null;
  } catch {
    return null;
  }
}

function openNote(bytes: Uint8Array, nonce: Uint8Array, entry: Extract<ListEntry, { nonce: string }>, pool: KeyPool): OpenedNote | null {
  const epochKey = typeof entry.keyEpoch === 'number' ? (pool.ring.get(entry.keyEpoch) ?? pool.current) : null;
  for (const key of epochKey !== null ? [epochKey] : keysInOrder(pool)) {
    try {
      return decryptNote(bytes, nonce, key);
    } catch {
      // another key of the pool may open it
    }
  }
  return null;
}

/** Opens a sealed blob with each key of the pool; a file may also be in the chunked form. */
function openBlob(bytes: Uint8Array, uuid: string, picture: boolean, pool: KeyPool): Uint8Array | null {
  const keys = keysInOrder(pool);
  for (const key of keys) {
    try {
      return decryptBlob(bytes, key);
    } catch {
      // next key
    }
  }
  if (picture || bytes.length < CHUNKED_TRAILER_BYTES || tryParseChunkedTrailer(bytes.subarray(bytes.length - CHUNKED_TRAILER_BYTES), bytes.length) === null) return null;
  for (const key of keys) {
    try {
      return openChunkedBlob(bytes, key, uuid);
    } catch {
      // next key
    }
  }
  return null;
}

export type RunInput = {
  store: RestoreStore;
  account: string;
  keys: RestoreKeys;
  device: RestoreDevice;
  stopped: () => boolean;
  progress?: (progress: RestoreProgress) => void;
};

export async function runRestore(input: RunInput): Promise<RestoreSummary> {
  const { store, account, keys, device, stopped } = input;
  const progress = input.progress ?? (() => {});
  const ledger: Ledger = { notes: [], images: [], attachments: [], began: false, recorded: false, token: '' };
  const step = () => {
    if (stopped()) throw new RestoreError('stopped');
  };
  const owns = async () => {
    if (readText(RESTORE_MARKER_KEY) !== ledger.token || device.holdsSecrets()) return false;
    if ((await device.recordedOwner()) !== null) return false;
    const row = await db.kv.get(RESTORE_KV);
    return row?.value === ledger.token;
  };
  const stillOwns = async () => {
    step();
    if (!(await owns())) throw new RestoreError('device', 'changed');
  };

  try {
    step();
    if (!(await device.waitForLock(LOCK_WAIT_MS))) throw new RestoreError('device', 'busy');
    step();
    if (await device.hasLocalData()) throw new RestoreError('not-empty');
    const ownerBefore = await device.owner();
    const stamp = device.signOutStamp();

    // Lists: every one that opens under this phrase, newest first.
    const refs = await withTries(() => store.listLists(account));
    let listsRead = 0;
    progress({ phase: 'lists', done: 0, total: refs.length });
    const read = await runBounded(refs, READ_WORKERS, async (ref) => {
      step();
      const bytes = await withTries(() => store.getList(account, ref.nonce));
      progress({ phase: 'lists', done: ++listsRead, total: refs.length });
      if (bytes === null) return null;
      try {
        return openVersionListWithKey(bytes, listNonceB64(ref.nonce), account, keys.syncKey);
      } catch {
        return null;
      }
    });
    const lists = read.filter((list): list is VersionListPayload => list !== null).sort((a, b) => compareIso(b.writtenAt, a.writtenAt));
    if (lists.length === 0) throw new RestoreError('no-list');
    const pool: KeyPool = { current: keys.syncKey, ring: new Map() };
    for (const list of lists) {
      for (const entry of list.keyRing) {
        if (pool.ring.has(entry.epoch)) continue;
        const key = safeBytes(entry.syncKeyB64);
        if (key !== null && key.length === 32) pool.ring.set(entry.epoch, key);
      }
    }
    const merged = mergeVersionLists(lists);
    const live = merged.notes.filter((entry): entry is Extract<ListEntry, { nonce: string }> => !('deleted' in entry));
    const phraseChanged = pool.ring.size > 0 || account !== keys.phraseAccount;

    // Notes, read and opened before anything is written.
    let notesRead = 0;
    progress({ phase: 'notes', done: 0, total: live.length });
    const outcomes = await runBounded(live, READ_WORKERS, async (entry): Promise<NoteOutcome> => {
      step();
      try {
        if (!UUID_SHAPE.test(entry.id)) return 'unopened';
        const nonce = nonceBytes(entry.nonce);
        const object = versionObject(entry.id, entry.nonce);
        if (nonce === null || object === null || object.kind !== 'note') return 'missing';
        const bytes = await withTries(() => store.getNote(account, entry.id, object.nonce));
        if (bytes === null) return 'missing';
        const opened = openNote(bytes, nonce, entry, pool);
        const record = opened === null ? null : rebuildNote(entry.id, entry.nonce, entry.changedAt, opened);
        return record === null ? 'unopened' : { record };
      } finally {
        progress({ phase: 'notes', done: ++notesRead, total: live.length });
      }
    });
    const records = outcomes.flatMap((outcome) => (typeof outcome === 'object' ? [outcome.record] : []));
    const missing = outcomes.filter((outcome) => outcome === 'missing').length;
    const unopened = outcomes.filter((outcome) => outcome === 'unopened').length;

    step();
    if (await device.hasLocalData()) throw new RestoreError('not-empty');
    if ((await device.owner()) !== ownerBefore) throw new RestoreError('device', 'changed');

    // From here the database changes; the token says which restore did it.
    ledger.token = bytesToHex(randomBytes(32));
    if (!writeText(RESTORE_MARKER_KEY, ledger.token) || readText(RESTORE_MARKER_KEY) !== ledger.token) throw new RestoreError('device', 'marker');
    ledger.began = true;
    if (!(await device.reset(ownerBefore !== null && ownerBefore !== account))) throw new RestoreError('device', 'share-inbox');
    await db.kv.put({ key: RESTORE_KV, value: ledger.token });
    ledger.recorded = true;
    setLocalDataKey(keys.localKey);

    for (let start = 0; start < records.length; start += NOTES_PER_WRITE) {
      await stillOwns();
      const batch = records.slice(start, start + NOTES_PER_WRITE);
      ledger.notes.push(...batch.map((record) => record.id));
      await db.notes.bulkPut(batch);
    }

    // Pictures and files the restored notes link to.
    const media = mediaOf(records.map((record) => record.body));
    const wanted = [...media.images.map((uuid) => ({ uuid, picture: true })), ...media.files.map((uuid) => ({ uuid, picture: false }))];
    let filesDone = 0;
    let filesMissing = 0;
    progress({ phase: 'files', done: 0, total: wanted.length });
    await runBounded(wanted, FILE_WORKERS, async ({ uuid, picture }) => {
      step();
      let bytes: Uint8Array | null;
      try {
        bytes = await withTries(() => store.getFile(account, uuid));
      } catch (error) {
        if (!(error instanceof RestoreError) || error.code !== 'too-large') throw error;
        bytes = null;
      }
      const written = bytes === null ? false : await keepMedia(uuid, picture, bytes, pool, ledger, stillOwns);
      if (!written) filesMissing += 1;
      progress({ phase: 'files', done: ++filesDone, total: wanted.length });
    });

    // Settings, when the lists name them and they open.
    step();
    let settings: unknown = null;
    const ref = merged.settings;
    const object = ref === null ? null : settingsObject(ref.nonce);
    if (ref !== null && object !== null && object.kind === 'settings') {
      const bytes = await withTries(() => store.getSettings(account, object.nonce));
      const key = pool.ring.get(ref.epoch) ?? pool.current;
      if (bytes !== null) {
        try {
          const opened = decryptJson(bytes, base64ToBytes(ref.nonce), key);
          if (typeof opened === 'object' && opened !== null && !Array.isArray(opened) && !Object.hasOwn(opened, 'bind') && !Object.hasOwn(opened, '#settingsObject')) {
            settings = opened;
          }
        } catch {
          // settings that do not open are left out, and the summary says so
        }
      }
    }

    await stillOwns();
    const [notes, images, attachments] = await Promise.all([db.notes.count(), db.imageCache.count(), db.attachmentCache.count()]);
    if (notes !== ledger.notes.length || images !== ledger.images.length || attachments !== ledger.attachments.length) throw new RestoreError('device', 'changed');
    if (settings !== null) device.applySettings(settings, stamp);
    await device.settle(account);
    return { notes: records.length, files: ledger.images.length + ledger.attachments.length, settings: settings !== null, missing, unopened, filesMissing, phraseChanged };
  } catch (error) {
    let failure = error instanceof RestoreError ? error : new RestoreError('device', error instanceof Error ? error.name : 'failed', error);
    try {
      if ((await takeBack(ledger, owns)) === 'changed') failure = new RestoreError('device', 'changed', error);
    } catch {
      // the marker stays, and the next start finishes the left-over restore
    }
    throw failure;
  }
}

function safeBytes(b64: string): Uint8Array | null {
  try {
    return base64ToBytes(b64);
  } catch {
    return null;
  }
}

async function keepMedia(uuid: string, picture: boolean, bytes: Uint8Array, pool: KeyPool, ledger: Ledger, stillOwns: () => Promise<void>): Promise<boolean> {
  const plain = openBlob(bytes, uuid, picture, pool);
  if (plain === null) return false;
  const cachedAt = new Date().toISOString();
  if (picture) {
    let data: Uint8Array;
    try {
      data = readPicturePlaintext(uuid, plain);
    } catch {
      return false;
    }
    await stillOwns();
    ledger.images.push(uuid);
    await db.imageCache.put({ id: uuid, data: data.slice(), cachedAt });
    return true;
  }
  let file: ReturnType<typeof readAttachmentPlaintext>;
  try {
    file = readAttachmentPlaintext(uuid, plain);
  } catch {
    return false;
  }
  await stillOwns();
  ledger.attachments.push(uuid);
  await db.attachmentCache.put({ id: uuid, meta: { ...file.meta }, data: file.data.slice(), cachedAt });
  return true;
}

/** Takes back what a failed restore wrote; "changed" when another account took the device meanwhile. */
async function takeBack(ledger: Ledger, owns: () => Promise<boolean>): Promise<'done' | 'changed'> {
  if (!ledger.began) return 'done';
  const markerHolds = () => readText(RESTORE_MARKER_KEY) === ledger.token;
  if (!ledger.recorded) {
    if (markerHolds()) removeKey(RESTORE_MARKER_KEY);
    return 'done';
  }
  if (!(await owns())) {
    clearLocalDataKey();
    if (markerHolds()) {
      const row = await db.kv.get(RESTORE_KV);
      if (row?.value === ledger.token) await db.kv.delete(RESTORE_KV);
      removeKey(RESTORE_MARKER_KEY);
    }
    return 'changed';
  }
  await db.transaction('rw', [db.notes, db.imageCache, db.attachmentCache, db.kv], async () => {
    await db.notes.bulkDelete(ledger.notes);
    await db.imageCache.bulkDelete(ledger.images);
    await db.attachmentCache.bulkDelete(ledger.attachments);
    await db.kv.delete(RESTORE_KV);
  });
  clearLocalDataKey();
  removeKey(RESTORE_MARKER_KEY);
  return 'done';
}
