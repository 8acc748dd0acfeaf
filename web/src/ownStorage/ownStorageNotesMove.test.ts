import { beforeEach, describe, expect, test } from 'vitest';
import { base64ToBytes, bytesToBase64 } from '../crypto/encoding';
import { clearSyncFaults, syncFaultLog } from '../sync/syncFaults';
import { ACCOUNT, newKey, uuid } from '../sync/syncTestKit';
import { historyObject, versionObject } from './ownStorageNotes';
import { moveNotesBackRun, moveNotesInRun, type NotesMoveDeps } from './ownStorageNotesMove';
import { fakeObjects, fakeService, sealedNoteRow, sealedVersionRow, type Row } from './notesMoveTesting';

const key = newKey();

const noteRow = (n: number, body?: string) => sealedNoteRow(key, n, body);
const versionRow = (n: number, noteN: number, sealKey = key) => sealedVersionRow(sealKey, n, noteN);

function setup(notes: Row[], versions: Row[] = []) {
  const { service, client } = fakeService();
  service.tables.notes = notes;
  service.tables.note_versions = versions;
  const storage = fakeObjects();
  const listed: string[] = [];
  const deps: NotesMoveDeps = {
    supabase: client,
    pubkey: ACCOUNT,
    encryptionKey: key,
    objects: storage.objects,
    online: () => true,
    recordList: async (entries) => void listed.push(...entries.map((entry) => entry.id)),
  };
  return { service, storage, deps, listed };
}

const stored = (row: Row) => (row.id.startsWith('00000000-0000-4000-8000-0000000001') ? historyObject(row.id, row.nonce as string) : versionObject(row.id, row.nonce as string));

beforeEach(() => clearSyncFaults());

describe('moving note data into own storage and back', () => {
  test('bodies and versions go in, are read back from the storage alone, and come back unchanged', async () => {
    const notes = [noteRow(1), noteRow(2), noteRow(3)];
    const versions = [versionRow(1, 1), versionRow(2, 2)];
    const original = new Map([...notes, ...versions].map((row) => [row.id, row.ciphertext]));
    const { service, storage, deps, listed } = setup(notes, versions);

    const moveIn = await moveNotesInRun(deps);
    expect(moveIn).toMatchObject({ done: true, counts: { notes: 3, notesMoved: 3, versions: 2, versionsMoved: 2 } });
    expect(listed.sort()).toEqual([uuid(1), uuid(2), uuid(3)]);
    for (const row of [...service.tables.notes!, ...service.tables.note_versions!]) {
      expect(row.in_storage).toBe(true);
      expect(bytesToBase64(storage.held.get(JSON.stringify(stored(row)))!)).toBe(original.get(row.id));
    }
    // What later pushes leave on the service: rows without a body of their own.
    for (const row of [...service.tables.notes!, ...service.tables.note_versions!]) row.ciphertext = null;
    expect(await moveNotesInRun(deps)).toMatchObject({ done: true, counts: { notesMoved: 0 } });

    const back = await moveNotesBackRun(deps);
    expect(back).toMatchObject({ done: true, counts: { notesMoved: 3, versionsMoved: 2 } });
    for (const row of [...service.tables.notes!, ...service.tables.note_versions!]) {
      expect([row.in_storage, row.ciphertext]).toEqual([false, original.get(row.id)]);
    }
  });

  test.each([
    ['the storage refuses a write mid-move', (storage: ReturnType<typeof fakeObjects>) => void (storage.switches.putsLeft = 2), 'to'],
    ['the storage keeps other bytes than it was given', (storage: ReturnType<typeof fakeObjects>) => void (storage.switches.garble = true), 'to'],
  ])('%s: the move stops naming the storage, keeps what it did, and a second run finishes', async (_name, fault, side) => {
    const { service, storage, deps } = setup([noteRow(1), noteRow(2), noteRow(3), noteRow(4)]);
    fault(storage);
    const first = await moveNotesInRun(deps);
    expect(first).toMatchObject({ done: false, why: side });
    const switched = service.tables.notes!.filter((row) => row.in_storage);
    // Every switched row has its body in the storage; no row was switched without one.
    for (const row of switched) expect(storage.held.get(JSON.stringify(stored(row)))).toEqual(base64ToBytes(row.ciphertext as string));
    expect(switched.length).toBeLessThan(4);

    Object.assign(storage.switches, { putsLeft: Infinity, garble: false });
    // A garbled object left by the failed run is replaced, not trusted.
    expect(await moveNotesInRun(deps)).toMatchObject({ done: true });
    for (const row of service.tables.notes!) expect(storage.held.get(JSON.stringify(stored(row)))).toEqual(base64ToBytes(row.ciphertext as string));
  });

  test('a note another device changes during the move is taken at its new body in the second round', async () => {
    const { service, storage, deps } = setup([noteRow(1)]);
    const newer = noteRow(1, 'edited elsewhere');
    let raced = false;
    service.before = (request) => {
      if (request.table === 'notes' && request.action === 'update' && !raced) {
        raced = true;
        Object.assign(service.tables.notes![0]!, newer);
      }
    };
    expect(await moveNotesInRun(deps)).toMatchObject({ done: true, counts: { notesMoved: 1 } });
    const row = service.tables.notes![0]!;
    expect([row.nonce, row.in_storage]).toEqual([newer.nonce, true]);
    expect(storage.has(versionObject(uuid(1), newer.nonce as string))).toBe(true);
  });

  test('a row that does not open stops the move before anything is written', async () => {
    const { storage, service, deps } = setup([noteRow(1)], [versionRow(1, 1, newKey())]);
    expect(await moveNotesInRun(deps)).toMatchObject({ done: false, why: 'unopenable', count: 1 });
    expect(storage.held.size).toBe(0);
    expect(service.tables.notes![0]!.in_storage).toBe(false);
    expect(syncFaultLog().at(-1)).toMatchObject({ step: 'bucket', code: 'move-in-unopenable' });
  });

  test.each([
    ['stopped', { stopped: () => true }],
    ['offline', { online: () => false }],
  ])('a move that is %s touches nothing', async (why, change) => {
    const { storage, service, deps } = setup([noteRow(1)]);
    expect(await moveNotesInRun({ ...deps, ...change })).toMatchObject({ done: false, why });
    expect([storage.held.size, service.tables.notes![0]!.in_storage]).toEqual([0, false]);
  });

  test('the service failing to switch a row stops with the service named', async () => {
    const { service, deps } = setup([noteRow(1)]);
    service.before = (request) => (request.action === 'update' ? { data: null, error: { code: '57014', message: 'timeout' } } : undefined);
    expect(await moveNotesInRun(deps)).toMatchObject({ done: false, why: 'from' });
    expect(service.tables.notes![0]!.in_storage).toBe(false);
  });
});

describe('moving note data back', () => {
  async function movedIn(notes: Row[], versions: Row[] = []) {
    const setupDone = setup(notes, versions);
    expect(await moveNotesInRun(setupDone.deps)).toMatchObject({ done: true });
    for (const row of setupDone.service.tables.notes!) row.ciphertext = null;
    return setupDone;
  }

  test('a body that is nowhere stops the move back with the storage named and leaves its row as it was', async () => {
    const { service, storage, deps } = await movedIn([noteRow(1)]);
    storage.held.clear();
    expect(await moveNotesBackRun(deps)).toMatchObject({ done: false, why: 'from' });
    expect([service.tables.notes![0]!.in_storage, service.tables.notes![0]!.ciphertext]).toEqual([true, null]);
  });

  test('a storage that cannot be read stops the move back even where the row still holds a body', async () => {
    const { service, storage, deps } = await movedIn([noteRow(1)], [versionRow(1, 1)]);
    storage.switches.readFails = true;
    expect(await moveNotesBackRun(deps)).toMatchObject({ done: false, why: 'from' });
    expect(service.tables.notes![0]!.in_storage).toBe(true);
  });

  test('a version whose object is gone comes back from its row, or is dropped when the service kept no copy', async () => {
    const { service, storage, deps } = await movedIn([noteRow(1)], [versionRow(1, 1), versionRow(2, 1)]);
    const [kept, retired] = service.tables.note_versions!;
    retired!.ciphertext = null;
    storage.held.delete(JSON.stringify(stored(kept!)));
    storage.held.delete(JSON.stringify(stored(retired!)));
    expect(await moveNotesBackRun(deps)).toMatchObject({ done: true, counts: { versionsMoved: 1 } });
    expect(service.tables.note_versions!.map((row) => [row.id, row.in_storage])).toEqual([[kept!.id, false]]);
    expect(syncFaultLog().some((fault) => fault.code === 'missing-retired-history')).toBe(true);
  });
});
