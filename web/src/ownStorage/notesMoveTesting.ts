// Shared by the note-move tests: the service's notes and versions tables as the stand-in keeps
// them, and a storage of note objects with switches for the faults a move meets.
import { BlobError, type BlobBackend } from '../blobs/types';
import type { ObjectStore } from './objectStore';
import type { BackLimits } from './ownStorageMove';
import type { CurrentRecord, MoveDirection, MoveProgress } from './ownStorageMoveRun';
import type { OwnStorageRecord, RecordState } from './ownStorageRecord';
import type { OwnStorageChoice } from './ownStorageUse';
import { NOTES_PAGE } from './ownStorageNotesMove';
import type { ObjectCall } from './records';
import { bytesToBase64 } from '../crypto/encoding';
import { encryptNote } from '../crypto/sealedNote';
import { contentOf } from '../sync/push';
import { ACCOUNT, fakeClient, note, serviceRow, uuid, type Reply, type Request } from '../sync/syncTestKit';

export type Row = Record<string, unknown> & { id: string };

/** The service's notes and versions tables as the stand-in keeps them, with a hook per request. */
export function fakeService() {
  const tables: Record<string, Row[]> = { notes: [], note_versions: [] };
  const service = {
    tables,
    /** Runs before each request; a reply answers it instead of the tables. */
    before: null as ((request: Request) => Reply | void) | null,
  };
  const matches = (row: Row, filters: Request['filters']) =>
    filters.every(([column, op, value]) => (op === 'gt' ? String(row[column]) > String(value) : (row[column] ?? null) === value));
  const rpc = (request: Request): Reply => {
    const body = request.body as { p_id: string; p_nonce: string; p_ciphertext?: string };
    const found = tables.note_versions!.filter((row) => row.id === body.p_id && row.nonce === body.p_nonce && row.in_storage === (request.table === 'note_version_back'));
    for (const row of found) Object.assign(row, request.table === 'note_version_back' ? { ciphertext: body.p_ciphertext, in_storage: false } : { in_storage: true });
    return { data: found.length, error: null };
  };
  const client = fakeClient((request) => {
    const early = service.before?.(request);
    if (early) return early;
    if (request.action === 'rpc') return rpc(request);
    const rows = tables[request.table]!;
    const hit = rows.filter((row) => matches(row, request.filters));
    if (request.action === 'update') {
      for (const row of hit) Object.assign(row, request.body);
      return { data: hit.map((row) => ({ id: row.id })), error: null };
    }
    if (request.action === 'delete') {
      tables[request.table] = rows.filter((row) => !hit.includes(row));
      return { data: null, error: null };
    }
    if (request.head) return { data: null, error: null, count: hit.length };
    return { data: [...hit].sort((a, b) => (a.id < b.id ? -1 : 1)).slice(0, NOTES_PAGE).map((row) => ({ ...row })), error: null };
  });
  return { service, client };
}

/** Objects by name, with switches for a storage that refuses writes or reads, or keeps other bytes. */
export function fakeObjects() {
  const held = new Map<string, Uint8Array>();
  const switches = { putsLeft: Infinity, readFails: false, garble: false };
  const name = (object: ObjectCall) => JSON.stringify(object);
  const objects = {
    async put(object: ObjectCall, bytes: Uint8Array) {
      if (switches.putsLeft <= 0) throw new Error('HTTP 503');
      switches.putsLeft -= 1;
      if (held.has(name(object))) return 'exists' as const;
      held.set(name(object), switches.garble ? bytes.map((byte) => byte ^ 1) : bytes.slice());
      return 'created' as const;
    },
    async get(object: ObjectCall) {
      if (switches.readFails) throw new Error('HTTP 500');
      return held.get(name(object)) ?? null;
    },
    async remove(object: ObjectCall) {
      held.delete(name(object));
    },
  } as unknown as ObjectStore;
  return { objects, held, switches, has: (object: ObjectCall | null) => object !== null && held.has(name(object)) };
}


/** A live note row still on the service, sealed with `key`. */
export function sealedNoteRow(key: Uint8Array, n: number, body = `body ${n}`): Row {
  return { ...serviceRow(note(uuid(n), { body }), key), user_pubkey: ACCOUNT, in_storage: false };
}

/** A history version of note `noteN`, still on the service. */
export function sealedVersionRow(key: Uint8Array, n: number, noteN: number): Row {
  const sealed = encryptNote(contentOf(note(uuid(noteN), { body: `old ${n}` })), key, { id: uuid(noteN), kind: 'version' });
  return { id: uuid(100 + n), note_id: uuid(noteN), user_pubkey: ACCOUNT, ciphertext: bytesToBase64(sealed.ciphertext), nonce: bytesToBase64(sealed.nonce), key_epoch: null, created_at: '2026-01-03T00:00:00.000Z', in_storage: false };
}

export const S3_RECORD: OwnStorageRecord = { kind: 's3', endpoint: 'https://s3.example.test', bucket: 'notes', region: 'eu-1', style: 'path', keyId: 'AKID', state: 'moving' };

/** Files by uuid; `refusePuts` makes every write fail as a storage that stops taking files. */
export function memoryBackend(files: Record<string, number> = {}) {
  const held = new Map(Object.entries(files).map(([uuid, size]) => [uuid, new Uint8Array(size).fill(7)]));
  const switches = { refusePuts: false };
  const backend: BlobBackend = {
    async put(uuid, bytes) {
      if (switches.refusePuts) throw new BlobError('transient', 'HTTP 503', 503);
      if (held.has(uuid)) throw new BlobError('exists', 'exists');
      held.set(uuid, bytes.slice());
    },
    async overwrite(uuid, bytes) {
      held.set(uuid, bytes.slice());
    },
    get: async (uuid) => held.get(uuid) ?? null,
    async remove(uuids) {
      for (const uuid of uuids) held.delete(uuid);
      return { removed: uuids, failed: [] };
    },
    exists: async (uuid) => held.has(uuid),
    list: async (after, limit) =>
      [...held.keys()]
        .sort()
        .filter((uuid) => after === null || uuid > after)
        .slice(0, limit)
        .map((uuid) => ({ uuid, size: held.get(uuid)!.length, createdAt: null, updatedAt: null })),
  };
  return { backend, held, switches };
}

export function moveWorld(key: Uint8Array, direction: MoveDirection, state: RecordState, options: { notes?: 'storage'; closed?: boolean } = {}) {
  const { service, client } = fakeService();
  service.tables.notes = [sealedNoteRow(key, 1), sealedNoteRow(key, 2)];
  const ours = memoryBackend({ 'f-1': 10, 'f-2': 20 });
  const theirs = memoryBackend();
  const storage = fakeObjects();
  let saved: CurrentRecord | null = { record: { ...S3_RECORD, state, ...(options.notes ? { notes: options.notes } : {}) }, nonce: 'n0' };
  const switches: [RecordState, string | undefined][] = [];
  const control = { refuseSave: false, stop: false, online: true, limits: { maxBytes: 1_000_000, usedBytes: 0 } as BackLimits | null, waitingBytes: 0 };
  const progress: MoveProgress[] = [];
  const choice: OwnStorageChoice = options.closed
    ? { use: 'closed', why: 'no-secret' }
    : { use: 'bucket', backend: theirs.backend, objects: storage.objects, kind: 's3', version: 'n0' };
  const deps = {
    direction,
    current: async () => saved,
    open: async () => choice,
    ours: ours.backend,
    limits: async () => control.limits,
    waitingBytes: async () => control.waitingBytes,
    notes: { supabase: client, pubkey: ACCOUNT, encryptionKey: key, recordList: async () => {} },
    async switchTo(over: CurrentRecord, next: RecordState, notes: 'storage' | undefined) {
      if (control.refuseSave || over.nonce !== saved?.nonce) return null;
      switches.push([next, notes]);
      saved = { record: { ...over.record, state: next, ...(notes ? { notes } : {}) }, nonce: `n${switches.length}` };
      if (!notes) delete saved.record.notes;
      return saved;
    },
    onProgress: (step: MoveProgress) => void progress.push(step),
    stopped: () => control.stop,
    online: () => control.online,
  };
  return { deps, service, ours, theirs, storage, switches, control, progress, saved: () => saved };
}

