import type { SupabaseClient } from '@supabase/supabase-js';
import { beforeEach, describe, expect, it } from 'vitest';
import { base64ToBytes } from '../crypto/encoding';
import { currentKeyEpoch, installKeyRing } from '../crypto/keyRing';
import { randomBytes } from '../crypto/random';
import { decryptNote } from '../crypto/sealedNote';
import { readHistoryRefs } from '../blobs/historyBlobRefs';
import { db } from '../db/database';
import { withSealedTestDatabase } from '../db/sealedTestDatabase';
import { installVersionQueueHooks, queueNoteVersion } from '../editor/versionQueue';
import { createNote, updateNote } from '../notes/notesRepo';
import { objectName } from '../ownStorage/ownStorageNames';
import { forgetOwnStorageMemory, setOwnStorageLoader } from '../ownStorage/ownStorageUse';
import { drainVersionQueue, installNoteVersionHooks, keepNoteVersion, listNoteVersions } from './noteVersions';

withSealedTestDatabase();

type Inserted = Record<string, unknown>;

/** A service that answers each insert with the next of `answers` (no error once they run out). */
function fakeService(answers: ({ code: string; message: string } | null)[] = []) {
  const inserted: Inserted[] = [];
  const client = {
    from: () => ({
      insert: async (row: Inserted) => {
        const error = answers.shift() ?? null;
        if (error === null) inserted.push(row);
        return { error };
      },
    }),
  } as unknown as SupabaseClient;
  return { client, inserted };
}

let syncKey = randomBytes(32);
let localOnly = false;
beforeEach(() => {
  syncKey = randomBytes(32);
  localOnly = false;
  installVersionQueueHooks({ syncKey: () => syncKey, localOnly: () => localOnly });
  installNoteVersionHooks({ localOnly: () => localOnly });
});

const PUBKEY = 'a'.repeat(64);

async function syncedNoteWithQueued(bodies: string[]) {
  const note = await createNote('Ledger', bodies[0] ?? '');
  for (const [index, body] of bodies.entries()) {
    await queueNoteVersion({ noteId: note.id, title: 'Ledger', body, tags: [], hash: `h-${body}`, at: `2026-01-0${index + 1}T00:00:00.000Z` }, note);
  }
  await updateNote(note.id, { syncedNonce: 'on the service' });
  return note;
}

describe('draining the version queue', () => {
  // The first entry's answer; the second is accepted when it is tried.
  it.each([
    ['both sent', [], 0, 2],
    ['refused by row-level security: dropped', [{ code: '42501', message: 'denied' }], 0, 1],
    ['over the size check: dropped', [{ code: '23514', message: 'too big' }], 0, 1],
    ['refused for a missing note row: dropped', [{ code: '23503', message: 'missing' }], 0, 1],
    ['a failure that may pass: both wait for the next pass', [{ code: 'PGRST000', message: 'unavailable' }], 2, 0],
  ])('%s', async (_case, answers, left, sent) => {
    await syncedNoteWithQueued(['first', 'second']);
    const service = fakeService(answers);
    await drainVersionQueue(service.client, PUBKEY, syncKey);
    expect(await db.versionQueue.count()).toBe(left);
    expect(service.inserted).toHaveLength(sent);
  });

  it('drops the entries of a deleted note and keeps those of a note never sent', async () => {
    const gone = await syncedNoteWithQueued(['gone']);
    await db.notes.delete(gone.id);
    const offline = await createNote('Offline', 'draft');
    await queueNoteVersion({ noteId: offline.id, title: 'Offline', body: 'draft', tags: [], hash: 'h-draft', at: '2026-01-01T00:00:00.000Z' }, offline);
    const service = fakeService();
    await drainVersionQueue(service.client, PUBKEY, syncKey);
    expect(service.inserted).toEqual([]);
    expect((await db.versionQueue.toArray()).map((row) => row.noteId)).toEqual([offline.id]);
  });

  it('seals an entry queued before a key rotation again with the current key', async () => {
    const before = syncKey;
    const note = await syncedNoteWithQueued(['before the rotation']);
    const after = randomBytes(32);
    installKeyRing(2, new Map([[1, { sync: before, local: randomBytes(32), inbox: randomBytes(32) }]]));
    syncKey = after;
    const service = fakeService();
    await drainVersionQueue(service.client, PUBKEY, after);
    const [row] = service.inserted;
    expect(row).toMatchObject({ note_id: note.id, user_pubkey: PUBKEY, key_epoch: 2 });
    expect(decryptNote(base64ToBytes(row!.ciphertext as string), base64ToBytes(row!.nonce as string), after)).toMatchObject({
      body: 'before the rotation', bind: { id: note.id, kind: 'version' },
    });
    expect(currentKeyEpoch()).toBe(2);
  });
});

describe('a vault that never syncs', () => {
  it('keeps, queues and lists no versions', async () => {
    localOnly = true;
    const note = await createNote('Local', 'text');
    const service = fakeService();
    expect(await keepNoteVersion(service.client, PUBKEY, syncKey, { noteId: note.id, title: 'Local', body: 'text', tags: [], hash: 'h', at: '2026-01-01T00:00:00.000Z' })).toEqual({
      ok: false, code: 'local_only', message: 'note history requires sync',
    });
    expect(await queueNoteVersion({ noteId: note.id, title: 'Local', body: 'text', tags: [], hash: 'h', at: '2026-01-01T00:00:00.000Z' }, note)).toBe(false);
    expect(await listNoteVersions(service.client, syncKey, note.id)).toEqual([]);
    expect(service.inserted).toEqual([]);
    expect(await db.versionQueue.count()).toBe(0);
  });
});

describe('versions with note bodies in own storage', () => {
  it('go up as history objects with rows that carry no body, and read back from there', async () => {
    const objects = new Map<string, Uint8Array>();
    const store = {
      put: async (object: never, bytes: Uint8Array) => void objects.set(objectName(PUBKEY, object), bytes.slice()),
      get: async (object: never) => objects.get(objectName(PUBKEY, object)) ?? null,
    };
    setOwnStorageLoader(PUBKEY, {
      load: async () => ({ use: 'bucket', backend: {} as never, objects: store as never, kind: 's3', notes: 'storage', version: 'n' }),
      version: async () => 'n',
    });
    try {
      const note = await syncedNoteWithQueued(['first words']);
      const { client, inserted } = fakeService();
      await drainVersionQueue(client, PUBKEY, syncKey);
      expect(inserted).toHaveLength(1);
      const row = inserted[0]!;
      expect([row.ciphertext, row.in_storage, typeof row.id]).toEqual([null, true, 'string']);
      expect([...objects.keys()]).toEqual([expect.stringMatching(new RegExp(`^${PUBKEY}/h/`))]);
      const listing = { from: () => ({ select: () => ({ eq: () => ({ order: async () => ({ data: [{ ...row, user_pubkey: PUBKEY, created_at: '2026-01-05T00:00:00Z' }], error: null }) }) }) }) } as unknown as SupabaseClient;
      expect((await listNoteVersions(listing, syncKey, note.id)).map((entry) => entry.body)).toEqual(['first words']);
      objects.clear();
      await expect(listNoteVersions(listing, syncKey, note.id)).rejects.toThrow('own storage unreachable');

      // A version written there remembers its links, so the clean-up need not read it back.
      const picture = 'b10b0000-0000-4000-8000-000000000001';
      expect(await keepNoteVersion(client, PUBKEY, syncKey, { noteId: note.id, title: 't', body: `![p](zq:img/${picture})`, tags: [], hash: 'h2', at: '2026-01-06T00:00:00.000Z' })).toEqual({ ok: true });
      const kept = inserted[1]!;
      expect((await readHistoryRefs()).get(kept.id as string)).toEqual({ n: kept.nonce, r: [picture] });
    } finally {
      forgetOwnStorageMemory();
    }
  });
});
