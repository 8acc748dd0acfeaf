import type { SupabaseClient } from '@supabase/supabase-js';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { base64ToBytes, bytesToBase64 } from '../crypto/encoding';
import { randomBytes } from '../crypto/random';
import { decryptNote, encryptNote, type NoteBind, type NoteContent } from '../crypto/sealedNote';
import { db } from '../db/database';
import type { ConflictRecord } from '../editor/syncConflicts';
import { buildMergeBase, fieldsOf, validMergeBase } from '../merge/noteMerge';
import type { NoteRecord } from '../notes/noteRecord';
import { carryOutConflictChoice } from './conflictChoice';
import { resolveKeepMine, resolveKeepTheirs } from './conflictResolve';
import { setSyncPaused } from './syncPause';

const key = randomBytes(32);
const pubkey = 'a'.repeat(64);
const seal = (fields: NoteContent, bind: NoteBind) => {
  const sealed = encryptNote(fields, key, bind);
  return { ciphertext: bytesToBase64(sealed.ciphertext), nonce: bytesToBase64(sealed.nonce) };
};

// Both sides start from the shared version "base text" at nonce n-old; here the body and the star
// changed, there the body and the title.
const shared: NoteRecord = {
  id: '11111111-2222-4333-8444-555555555555', title: 'Plans', body: 'base text', tags: ['work'], createdAt: '2026-03-01T09:00:00.000Z',
  updatedAt: '2026-03-01T09:00:00.000Z', dirty: 0, deleted: 0, trashed: 0, starred: 0, locked: 0, pinProtected: 0, type: 'note', folderId: null,
  syncedNonce: 'n-old',
};
const local: NoteRecord = {
  ...shared, body: 'my text', starred: 1, updatedAt: '2026-03-01T10:00:00.000Z', dirty: 1,
  syncBase: buildMergeBase(fieldsOf(shared), 'n-old', shared.updatedAt),
};
const conflict: ConflictRecord = {
  noteId: local.id, localNote: local, serverTitle: 'Plans, revised', serverBody: 'their text', serverTags: ['work'], serverStarred: false,
  serverTrashed: false, serverLocked: false, serverPinProtected: false, serverType: 'note', serverFolderId: null, serverArchived: false,
  serverArchiveAbsent: false, serverUpdatedAt: '2026-03-01T11:00:00.000Z', serverRow: { id: local.id, nonce: 'n-new', ciphertext: 'x' },
};

type Answer = { data: unknown; error: unknown };
function fakeClient(answers: { update?: Answer[]; read?: Answer }) {
  const updates: Record<string, unknown>[] = [];
  const filters: unknown[][] = [];
  const chain = (result: () => Answer) => {
    const link = {
      eq: (...args: unknown[]) => (filters.push(args), link),
      select: () => link,
      maybeSingle: async () => result(),
      then: (resolve: (value: Answer) => unknown, reject: (error: unknown) => unknown) => Promise.resolve(result()).then(resolve, reject),
    };
    return link;
  };
  const client = {
    from: () => ({
      update: (values: Record<string, unknown>) => (updates.push(values), chain(() => answers.update!.shift()!)),
      select: () => chain(() => answers.read!),
    }),
  } as unknown as SupabaseClient;
  return { client, updates, filters };
}

const stored = () => db.notes.get(local.id) as Promise<NoteRecord>;

beforeEach(async () => {
  await db.notes.clear();
  await db.replacedCopies.clear();
  await db.notes.put(local);
});

afterEach(() => {
  setSyncPaused(false);
  vi.restoreAllMocks();
});

describe('keeping this device\'s version', () => {
  it('while sync is paused writes the merge locally on top of the server version', async () => {
    setSyncPaused(true);
    expect(await resolveKeepMine(null, pubkey, conflict, seal)).toBe('deferred');
    const row = await stored();
    // The title changed only there and the star only here: both stay; the body is mine.
    expect([row.title, row.body, row.starred, row.dirty, row.syncedNonce]).toEqual(['Plans, revised', 'my text', 1, 1, 'n-new']);
    expect(validMergeBase(row.syncBase, 'n-new')).toBeDefined();
    expect(Date.parse(row.updatedAt)).toBeGreaterThan(Date.parse(conflict.serverUpdatedAt));
  });

  it('pushes with a compare-and-swap on the server nonce and ends clean', async () => {
    const { client, updates, filters } = fakeClient({ update: [{ data: [{ id: local.id }], error: null }] });
    expect(await resolveKeepMine(client, pubkey, conflict, seal)).toBe('pushed');
    expect(filters).toEqual([['id', local.id], ['user_pubkey', pubkey], ['nonce', 'n-new']]);
    const sent = updates[0]!;
    const opened = decryptNote(base64ToBytes(sent.ciphertext as string), base64ToBytes(sent.nonce as string), key);
    expect([opened.body, opened.title, (opened.bind as { at: string }).at]).toEqual(['my text', 'Plans, revised', sent.updated_at]);
    const row = await stored();
    expect([row.dirty, row.syncedNonce, row.body]).toEqual([0, sent.nonce, 'my text']);
  });

  it('leaves the note as it was when the swap misses, and retries once without the bind column', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const { client, updates } = fakeClient({
      update: [{ data: null, error: { code: 'PGRST204', message: "Could not find the 'client_bind' column" } }, { data: [], error: null }],
    });
    expect(await resolveKeepMine(client, pubkey, conflict, seal)).toBe('not-landed');
    expect(updates.map((values) => 'client_bind' in values)).toEqual([true, false]);
    expect(await stored()).toEqual(local);
    expect(warn).toHaveBeenCalledWith('[conflict] keep-mine push did not land for', local.id);
  });

  it('is stale once the note moved to another server version', async () => {
    await db.notes.put({ ...local, syncedNonce: 'n-other' });
    expect(await resolveKeepMine(null, pubkey, conflict, seal)).toBe('stale');
    expect(await resolveKeepTheirs(null, pubkey, key, conflict, 'server')).toBe('stale');
    expect((await stored()).body).toBe('my text');
  });
});

describe('keeping the other version', () => {
  it('without a fresh read takes the server text, keeps mine as a replaced copy and stays dirty', async () => {
    expect(await resolveKeepTheirs(null, pubkey, key, conflict, 'server')).toBe('written');
    const row = await stored();
    expect([row.title, row.body, row.dirty, row.syncedNonce]).toEqual(['Plans, revised', 'their text', 1, 'n-new']);
    expect((await db.replacedCopies.toArray()).map((copy) => [copy.noteId, copy.body])).toEqual([[local.id, 'my text']]);
  });

  it('ends clean at the server time when the fresh read still shows the conflict\'s version', async () => {
    await db.notes.put({ ...local, starred: 0 });
    const { client } = fakeClient({ read: { data: { ciphertext: 'x', nonce: 'n-new', updated_at: conflict.serverUpdatedAt, deleted_at: null, key_epoch: null }, error: null } });
    expect(await resolveKeepTheirs(client, pubkey, key, { ...conflict, localNote: { ...local, starred: 0 } }, 'server')).toBe('written');
    const row = await stored();
    expect([row.body, row.dirty, row.updatedAt]).toEqual(['their text', 0, conflict.serverUpdatedAt]);
  });

  it('refuses a newer server row bound to another note and falls back to the conflict\'s version', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const other = seal({ title: 'x', body: 'moved here', tags: [], trashed: 0, starred: 0, locked: 0, pinProtected: 0, type: 'note' }, { id: 'another', kind: 'note', at: '2026-03-01T12:00:00.000Z' });
    const { client } = fakeClient({ read: { data: { ...other, updated_at: '2026-03-01T12:00:00.000Z', deleted_at: null, key_epoch: null }, error: null } });
    expect(await resolveKeepTheirs(client, pubkey, key, conflict, 'server')).toBe('written');
    const row = await stored();
    expect([row.body, row.syncedNonce, row.dirty]).toEqual(['their text', 'n-new', 1]);
  });

  it('"keep both" makes this device\'s text a copy titled " (conflict)" and gives the note the other text', async () => {
    const reload = vi.fn();
    await carryOutConflictChoice(conflict, 'both', { account: () => ({ pubkey, syncKey: key }), client: () => null, reload });
    const notes = await db.notes.toArray();
    const copy = notes.find((note) => note.id !== local.id)!;
    expect([copy.title, copy.body, copy.starred, copy.tags]).toEqual(['Plans (conflict)', 'my text', 1, ['work']]);
    expect((await stored()).body).toBe('their text');
    expect(reload).toHaveBeenCalledWith([local.id, copy.id]);
    expect(key.some((byte) => byte !== 0)).toBe(true);
  });
});
