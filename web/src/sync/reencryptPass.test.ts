import type { SupabaseClient } from '@supabase/supabase-js';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { holdForegroundBusy } from '../core/foregroundBusy';
import { base64ToBytes, bytesToBase64 } from '../crypto/encoding';
import { installKeyRing, type KeyRingMap } from '../crypto/keyRing';
import { decryptNote } from '../crypto/sealedNote';
import { encryptJson } from '../crypto/seal';
import { db } from '../db/database';
import { BlobError, type BlobBackend, type BlobListEntry } from '../blobs/types';
import { decryptBlob, encryptBlob } from '../crypto/seal';
import type { ObjectStore } from '../ownStorage/objectStore';
import { versionName, versionObject } from '../ownStorage/ownStorageNotes';
import type { NotesStore } from '../ownStorage/ownStorageUse';
import { withSealedTestDatabase } from '../db/sealedTestDatabase';
import { BACK_OFF_MS, FILES_DONE_KEY, PASS_DONE_KEY, batteryTooLow, mayNeedResealing, deviceFacts, reencryptPass, reencryptProgress, startReencryptPass, subscribeReencryptProgress } from './reencryptPass';
import { setSyncPaused } from './syncPause';
import { ACCOUNT, newKey, note, serviceRow, uuid } from './syncTestKit';

// Where note bodies and files live is the own-storage module's answer; the cases below choose it.
const noFiles = { list: async () => [] } as unknown as BlobBackend;
const bodies: { store: NotesStore; files: BlobBackend; filesOwn: boolean } = { store: { at: 'server' }, files: noFiles, filesOwn: false };
vi.mock('../ownStorage/ownStorageUse', async (original) => ({
  ...(await original<typeof import('../ownStorage/ownStorageUse')>()),
  notesStore: async () => bodies.store,
  filesInOwnStorage: async () => bodies.filesOwn,
}));
vi.mock('../blobs/blobBackend', async (original) => ({
  ...(await original<typeof import('../blobs/blobBackend')>()),
  blobBackend: () => bodies.files,
}));

// A small stand-in for the service's notes and history tables that honours the filters the pass
// sends: the epoch filter, the page cursor, and the compare-and-swap of an update.

type Row = Record<string, unknown> & { id: string; nonce: string; key_epoch: number | null };
type Filter = [op: string, column: string, value: unknown];
type Call = { table: string; kind: 'page' | 'count' | 'update' | 'rpc'; body?: unknown };

type Service = {
  notes: Row[];
  versions: Row[];
  epoch: number;
  missingProcedure: boolean;
  calls: Call[];
  /** Object names handed to the cleaner's queue. */
  queued: string[];
  /** Runs after a notes page was read and before its rows are answered (another device's edit). */
  afterNotesPage?: () => void;
};

const epochOf = (row: Row) => row.key_epoch ?? 1;

function matches(row: Row, filters: readonly Filter[], epoch: number): boolean {
  return filters.every(([op, column, value]) => {
    if (op === 'eq') return row[column] === value;
    if (op === 'is') return (row[column] ?? null) === value;
    if (op === 'gt') return String(row[column]) > String(value);
    if (op === 'or' && value === `key_epoch.is.null,key_epoch.lt.${epoch}`) return epochOf(row) < epoch;
    if (op === 'or') {
      const cursor = /^changed_at\.gt\.([^,]+),and\(changed_at\.eq\.([^,]+),id\.gt\.([^)]+)\)$/.exec(String(value));
      if (!cursor) throw new Error(`unexpected filter ${String(value)}`);
      const at = String(row.changed_at);
      return at > cursor[1]! || (at === cursor[2] && row.id > cursor[3]!);
    }
    throw new Error(`unexpected filter ${op}`);
  });
}

function fakeService(service: Service): SupabaseClient {
  const from = (table: string) => {
    const filters: Filter[] = [];
    let head = false;
    let update: Record<string, unknown> | null = null;
    let limit = Infinity;
    const rows = () => (table === 'notes' ? service.notes : service.versions);
    const builder: Record<string, unknown> = {
      select: (_columns: string, options?: { head?: boolean }) => {
        head = options?.head === true;
        return builder;
      },
      upsert: (body: { name: string }[]) => {
        service.queued.push(...body.map((row) => row.name));
        return { then: (resolve: (reply: unknown) => unknown) => Promise.resolve(resolve({ data: null, error: null })) };
      },
      update: (body: Record<string, unknown>) => {
        update = body;
        return builder;
      },
      eq: (column: string, value: unknown) => (filters.push(['eq', column, value]), builder),
      is: (column: string, value: unknown) => (filters.push(['is', column, value]), builder),
      gt: (column: string, value: unknown) => (filters.push(['gt', column, value]), builder),
      or: (text: string) => (filters.push(['or', '', text]), builder),
      order: () => builder,
      limit: (count: number) => ((limit = count), builder),
      then: (resolve: (reply: unknown) => unknown) => {
        const found = rows().filter((row) => matches(row, filters, service.epoch));
        if (update !== null) {
          service.calls.push({ table, kind: 'update', body: update });
          for (const row of found) Object.assign(row, update, { changed_at: `2026-09-${String(service.calls.length).padStart(2, '0')}` });
          return Promise.resolve(resolve({ data: found.map((row) => ({ id: row.id })), error: null }));
        }
        if (head) {
          service.calls.push({ table, kind: 'count' });
          return Promise.resolve(resolve({ data: null, error: null, count: found.length }));
        }
        service.calls.push({ table, kind: 'page' });
        const sorted = [...found].sort((a, b) => (table === 'notes' ? String(a.changed_at).localeCompare(String(b.changed_at)) : 0) || a.id.localeCompare(b.id));
        const page = sorted.slice(0, limit).map((row) => ({ ...row }));
        if (table === 'notes') service.afterNotesPage?.();
        return Promise.resolve(resolve({ data: page, error: null }));
      },
    };
    return builder;
  };
  const rpc = async (name: string, args: Record<string, unknown> = {}) => {
    service.calls.push({ table: name, kind: 'rpc', body: args });
    if (name === 'account_key_ring') return { data: { epoch: service.epoch, rotated_at: '2026-08-01T00:00:00Z' }, error: null };
    if (name !== 'reencrypt_note_version') throw new Error(`unexpected procedure ${name}`);
    if (service.missingProcedure) return { data: null, error: { code: 'PGRST202', message: 'Could not find the function' }, status: 404 };
    const row = service.versions.find((entry) => entry.id === args.p_id && entry.nonce === args.p_expected_nonce && epochOf(entry) === args.p_expected_epoch);
    if (!row) return { data: false, error: null };
    Object.assign(row, { ciphertext: args.p_ciphertext, nonce: args.p_nonce, key_epoch: args.p_key_epoch });
    return { data: true, error: null };
  };
  return { from, rpc } as unknown as SupabaseClient;
}

const oldKey = newKey();
const currentKey = newKey();

function ringOf(epochs: number[]): KeyRingMap {
  return new Map(epochs.map((epoch) => [epoch, { sync: epoch === 1 ? oldKey.slice() : newKey(), local: newKey(), inbox: newKey() }]));
}

function version(n: number, key: Uint8Array, epoch: number | null): Row {
  const sealed = encryptJson({ title: `Version ${n}`, body: 'old text', tags: [], type: 'note' }, key);
  return { id: uuid(100 + n), note_id: uuid(n), user_pubkey: ACCOUNT, ciphertext: bytesToBase64(sealed.ciphertext), nonce: bytesToBase64(sealed.nonce), key_epoch: epoch, in_storage: false };
}

function newService(partial: Partial<Service> = {}): Service {
  return {
    notes: [1, 2, 3].map((n) => serviceRow(note(uuid(n), { title: `Note ${n}` }), oldKey, { user_pubkey: ACCOUNT }) as Row),
    versions: [version(1, oldKey, null), version(2, oldKey, null)],
    epoch: 2,
    missingProcedure: false,
    calls: [],
    queued: [],
    ...partial,
  };
}

const inputs = (service: Service, syncKey: Uint8Array = currentKey) => ({ supabase: fakeService(service), pubkey: ACCOUNT, syncKey, isCurrent: () => true });
const titleWith = (row: Row, key: Uint8Array) => decryptNote(base64ToBytes(String(row.ciphertext)), base64ToBytes(row.nonce), key).title;

withSealedTestDatabase();
beforeEach(() => installKeyRing(2, ringOf([1])));
afterEach(() => {
  setSyncPaused(false);
  bodies.store = { at: 'server' };
  bodies.files = noFiles;
  bodies.filesOwn = false;
});

describe('the re-encryption pass', () => {
  test('old notes and history rows end under the current key and epoch, with their content and binding', async () => {
    const service = newService();
    const seen: (number | null)[] = [];
    const stop = subscribeReencryptProgress(() => seen.push(reencryptProgress()));
    const outcome = await reencryptPass(inputs(service));
    stop();
    expect(outcome).toEqual({ result: { state: 'done', notes: 3, versions: 2, files: 0, left: 0 }, backOff: false });
    expect(service.notes.map((row) => [row.key_epoch, titleWith(row, currentKey)])).toEqual([
      [2, 'Note 1'],
      [2, 'Note 2'],
      [2, 'Note 3'],
    ]);
    const bound = decryptNote(base64ToBytes(String(service.notes[0]!.ciphertext)), base64ToBytes(service.notes[0]!.nonce), currentKey).bind;
    expect(bound).toEqual({ id: uuid(1), kind: 'note', at: '2026-01-02T00:00:00.000Z' });
    expect(service.versions.map((row) => [row.key_epoch, titleWith(row, currentKey)])).toEqual([
      [2, 'Version 1'],
      [2, 'Version 2'],
    ]);
    expect(JSON.parse(String((await db.kv.get(PASS_DONE_KEY))?.value))).toEqual({ account: ACCOUNT, epoch: 2 });
    expect(seen.at(-2)).toBe(100);
    expect(seen.at(-1)).toBeNull();
  });

  test.each([
    ['the account is at its first epoch', async (service: Service) => {
      service.epoch = 1;
      installKeyRing(1, new Map());
    }],
    ['this device finished the pass for the account and epoch', async () => {
      await db.kv.put({ key: PASS_DONE_KEY, value: JSON.stringify({ account: ACCOUNT, epoch: 2 }) });
    }],
  ])('nothing is asked or written when %s', async (_name, arrange) => {
    const service = newService();
    const before = JSON.stringify(service.notes);
    await arrange(service);
    expect((await reencryptPass(inputs(service))).result.state).toBe('skipped');
    expect(service.calls).toEqual([]);
    expect(JSON.stringify(service.notes)).toBe(before);
  });

  test('a sync key that is a key of the ring is never sealed with', async () => {
    const service = newService();
    expect((await reencryptPass(inputs(service, oldKey))).result.state).toBe('skipped');
    expect((await reencryptPass(inputs(service, new Uint8Array(32)))).result.state).toBe('skipped');
    expect(service.calls).toEqual([]);
  });

  test('a note edited between the page read and the update is left as edited, and a later pass takes it', async () => {
    const service = newService({ versions: [] });
    const edited = serviceRow(note(uuid(2), { title: 'Edited meanwhile', updatedAt: '2026-03-01T00:00:00.000Z' }), oldKey) as Row;
    service.afterNotesPage = () => {
      Object.assign(service.notes[1]!, { ciphertext: edited.ciphertext, nonce: edited.nonce, updated_at: edited.updated_at });
      service.afterNotesPage = undefined;
    };
    const first = await reencryptPass(inputs(service));
    expect(first.result).toMatchObject({ state: 'left', notes: 2, left: 1 });
    expect([service.notes[1]!.nonce, service.notes[1]!.key_epoch, titleWith(service.notes[1]!, oldKey)]).toEqual([edited.nonce, null, 'Edited meanwhile']);
    expect(await db.kv.get(PASS_DONE_KEY)).toBeUndefined();

    const second = await reencryptPass(inputs(service));
    expect(second.result).toMatchObject({ state: 'done', notes: 1, left: 0 });
    expect(titleWith(service.notes[1]!, currentKey)).toBe('Edited meanwhile');
  });

  test('a row of an epoch this device lacks is left; without every epoch an unopened row is left too', async () => {
    installKeyRing(3, ringOf([1]));
    const service = newService({ epoch: 3, versions: [] });
    service.notes[0]!.key_epoch = 2;
    service.notes[1]!.ciphertext = serviceRow(note(uuid(2)), newKey()).ciphertext;
    const outcome = await reencryptPass(inputs(service));
    expect(outcome.result).toMatchObject({ state: 'left', notes: 1, left: 2 });
    expect(service.notes.map((row) => row.key_epoch)).toEqual([2, null, 3]);
  });

  test('with every epoch held, a row no key opens counts as damaged and does not keep the pass from ending', async () => {
    const service = newService({ versions: [] });
    service.notes[1]!.ciphertext = serviceRow(note(uuid(2)), newKey()).ciphertext;
    const outcome = await reencryptPass(inputs(service));
    expect(outcome.result).toMatchObject({ state: 'done', notes: 2, left: 0 });
    expect(service.notes.map((row) => row.key_epoch)).toEqual([2, null, 2]);
  });

  test('a service without reencrypt_note_version: notes are sealed, history stays, the pass ends "left" and waits an hour', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    try {
      const service = newService({ missingProcedure: true });
      const list = vi.fn(async () => []);
      bodies.files = { list } as unknown as BlobBackend;
      const first = await startReencryptPass(inputs(service));
      expect(list).not.toHaveBeenCalled();
      expect(first).toMatchObject({ state: 'left', notes: 3, versions: 0 });
      expect(service.notes.every((row) => row.key_epoch === 2)).toBe(true);
      expect(service.versions.every((row) => row.key_epoch === null)).toBe(true);
      expect(service.calls.filter((call) => call.table === 'note_versions')).toEqual([]);

      service.calls.length = 0;
      vi.setSystemTime(Date.now() + 11 * 60_000);
      expect(await startReencryptPass(inputs(service))).toBeNull();
      expect(service.calls).toEqual([]);

      service.missingProcedure = false;
      vi.setSystemTime(Date.now() + BACK_OFF_MS);
      expect(await startReencryptPass(inputs(service))).toMatchObject({ state: 'done', versions: 2 });
    } finally {
      vi.useRealTimers();
    }
  });

  test('a body in own storage is stored sealed again under its new name before the row names it; the old object goes to the cleaner', async () => {
    const objects = new Map<string, Uint8Array>();
    const puts: string[] = [];
    const store = {
      get: async (object: unknown) => objects.get(JSON.stringify(object)) ?? null,
      put: async (object: unknown, bytes: Uint8Array) => {
        puts.push(JSON.stringify(object));
        objects.set(JSON.stringify(object), bytes);
        return 'created' as const;
      },
    } as unknown as ObjectStore;
    bodies.store = { at: 'storage', objects: store };
    const service = newService({ versions: [] });
    const stored = service.notes[0]!;
    objects.set(JSON.stringify(versionObject(stored.id, stored.nonce)), base64ToBytes(String(stored.ciphertext)));
    const oldNonce = stored.nonce;
    Object.assign(stored, { ciphertext: null, in_storage: true });

    expect((await reencryptPass(inputs(service))).result).toMatchObject({ state: 'done', notes: 3 });
    expect([stored.ciphertext, stored.in_storage, stored.key_epoch]).toEqual([null, true, 2]);
    expect(puts).toEqual([JSON.stringify(versionObject(stored.id, stored.nonce))]);
    const body = objects.get(JSON.stringify(versionObject(stored.id, stored.nonce)))!;
    expect(titleWith({ ...stored, ciphertext: bytesToBase64(body) }, currentKey)).toBe('Note 1');
    expect(service.queued).toEqual([versionName(stored.id, oldNonce)]);
  });

  test('three own-storage failures in a row leave every further stored body of the pass without asking the storage', async () => {
    let reads = 0;
    const store = {
      get: async () => {
        reads += 1;
        throw new Error('connection refused');
      },
      put: async () => 'created' as const,
    } as unknown as ObjectStore;
    bodies.store = { at: 'storage', objects: store };
    const service = newService({ versions: [] });
    service.notes.push(...[4, 5, 6].map((n) => serviceRow(note(uuid(n)), oldKey, { user_pubkey: ACCOUNT }) as Row));
    for (const row of service.notes) Object.assign(row, { ciphertext: null, in_storage: true });
    expect((await reencryptPass(inputs(service))).result).toMatchObject({ state: 'left', notes: 0, left: 6 });
    expect(reads).toBe(3);
    expect(service.notes.every((row) => row.key_epoch === null)).toBe(true);
  });

  test('files: an older blob is overwritten under the current key, a current or missing one is done, refused writes leave it and back off', async () => {
    const text = (value: string) => new TextEncoder().encode(value);
    const blobs = new Map<string, Uint8Array>([
      [uuid(201), encryptBlob(text('old file'), oldKey)],
      [uuid(202), encryptBlob(text('current file'), currentKey)],
    ]);
    const listed = (ids: string[]): BlobListEntry[] => ids.map((id) => ({ uuid: id, size: 1, createdAt: '2026-07-01T00:00:00Z', updatedAt: '2026-07-01T00:00:00Z' }));
    const overwrites: string[] = [];
    let refuse = false;
    bodies.files = {
      list: async () => listed([uuid(201), uuid(202), uuid(203)]),
      get: async (id: string) => blobs.get(id) ?? null,
      overwrite: async (id: string, bytes: Uint8Array) => {
        overwrites.push(id);
        if (refuse) throw new BlobError('quota', 'Quota exceeded');
        blobs.set(id, bytes);
      },
    } as unknown as BlobBackend;
    const service = newService({ notes: [], versions: [] });
    expect((await reencryptPass(inputs(service))).result).toMatchObject({ state: 'done', files: 1 });
    expect(overwrites).toEqual([uuid(201)]);
    expect(new TextDecoder().decode(decryptBlob(blobs.get(uuid(201))!, currentKey))).toBe('old file');

    await db.kv.clear();
    installKeyRing(2, ringOf([1]));
    refuse = true;
    overwrites.length = 0;
    for (const id of [uuid(201), uuid(202), uuid(203)]) blobs.set(id, encryptBlob(text(`old ${id}`), oldKey));
    const refused = await reencryptPass(inputs(service));
    expect(refused).toEqual({ result: { state: 'left', notes: 0, versions: 0, files: 0, left: 3 }, backOff: true });
    expect(JSON.parse(String((await db.kv.get(FILES_DONE_KEY))?.value))).toEqual({ account: ACCOUNT, epoch: 2, names: [] });
  });

  test('files in own storage go through the same breaker: after three failures in a row the rest are left unasked', async () => {
    let reads = 0;
    bodies.filesOwn = true;
    bodies.files = {
      list: async () => [4, 5, 6, 7, 8].map((n) => ({ uuid: uuid(n), size: 1, createdAt: null, updatedAt: null })),
      get: async () => {
        reads += 1;
        throw new BlobError('unavailable', 'connection refused');
      },
    } as unknown as BlobBackend;
    const outcome = await reencryptPass(inputs(newService({ notes: [], versions: [] })));
    expect(outcome.result).toMatchObject({ state: 'left', files: 0, left: 5 });
    expect(reads).toBe(3);
  });

  test('the gate: a paused sync or a sign-in that is no longer current stops before any page', async () => {
    const paused = newService();
    setSyncPaused(true);
    expect((await reencryptPass(inputs(paused))).result.state).toBe('stopped');
    setSyncPaused(false);
    const signedOut = newService();
    expect((await reencryptPass({ ...inputs(signedOut), isCurrent: () => false })).result.state).toBe('stopped');
    expect([...paused.calls, ...signedOut.calls]).toEqual([]);
  });

  test('a foreground hold keeps the pass waiting until it is released', async () => {
    const service = newService();
    const release = holdForegroundBusy();
    const running = reencryptPass(inputs(service));
    await new Promise((resolve) => setTimeout(resolve, 700));
    expect(service.calls).toEqual([]);
    release();
    expect((await running).result.state).toBe('done');
  });
});

describe('which files a pass lists', () => {
  const rotation = Date.parse('2026-08-01T00:00:00Z');
  const at = (minutes: number) => new Date(rotation + minutes * 60_000).toISOString();
  test.each([
    ['written before the rotation', at(-60), at(-60), true],
    ['written 5 minutes after the rotation (an upload that began before it)', at(5), at(5), true],
    ['created 20 minutes after the rotation', at(20), at(20), false],
    ['rewritten after the rotation', at(-60), at(2), false],
    ['without times', null, null, true],
  ])('%s', (_name, createdAt, updatedAt, listed) => {
    expect(mayNeedResealing({ uuid: uuid(1), size: 1, createdAt, updatedAt }, rotation)).toBe(listed);
  });

  test('without a known rotation time every blob is listed', () => {
    expect(mayNeedResealing({ uuid: uuid(1), size: 1, createdAt: at(20), updatedAt: at(20) }, null)).toBe(true);
  });
});

describe('battery and connection', () => {
  test.each([
    ['no battery or connection facts', {}, { saveData: false, battery: null }, false],
    ['a data-saving connection', { connection: { saveData: true } }, { saveData: true, battery: null }, false],
    ['charging at 5 %', { getBattery: async () => ({ charging: true, level: 0.05 }) }, { saveData: false, battery: { charging: true, level: 0.05 } }, false],
    ['on battery at 19 %', { getBattery: async () => ({ charging: false, level: 0.19 }) }, { saveData: false, battery: { charging: false, level: 0.19 } }, true],
    ['on battery at 20 %', { getBattery: async () => ({ charging: false, level: 0.2 }) }, { saveData: false, battery: { charging: false, level: 0.2 } }, false],
    ['a battery query that fails', { getBattery: async () => Promise.reject(new Error('denied')) }, { saveData: false, battery: null }, false],
  ])('%s', async (_name, nav, facts, low) => {
    const read = await deviceFacts(nav);
    expect(read).toEqual(facts);
    expect(batteryTooLow(read.battery)).toBe(low);
  });
});
