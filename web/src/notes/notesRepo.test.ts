import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { clearLocalDataKey } from '../crypto/keyRing';
import { db, openRawDatabase } from '../db/database';
import { ledgerSettled } from '../db/dayLedger';
import { clearPlaintextCache, setLateFieldsEnabled, setSealingEnabled } from '../db/localSeal';
import { installFreshLocalKey } from '../db/testKeys';
import {
  HEALTH_SYNC_DELETED_KEY, addTagMany, bumpUpdatedAt, createNote, deleteForever, duplicateNote, emptyTrash, getNote, installRepositoryHooks,
  listNotes, moveToFolder, removeTag, renameTag, restoreMany, rewriteBodies, setStarredMany, setLocked, setPinProtected, setStarred, trashMany, trashNote, undoSplit, updateNote,
} from './notesRepo';

beforeAll(() => {
  setSealingEnabled(true);
  setLateFieldsEnabled(true);
});

afterAll(() => {
  setSealingEnabled(false);
  setLateFieldsEnabled(false);
});

beforeEach(async () => {
  installFreshLocalKey();
  await ledgerSettled();
  await Promise.all(db.tables.map((table) => table.clear()));
  installRepositoryHooks({ isLocalOnly: () => false });
});

afterEach(() => {
  vi.useRealTimers();
  clearLocalDataKey();
  clearPlaintextCache();
});

describe('timestamps', () => {
  it('moves updatedAt strictly forward, even within one millisecond or after the clock went back', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date('2026-03-01T10:00:00.000Z'));
    const note = await createNote('Plan', 'body');
    await updateNote(note.id, { body: 'one' });
    await updateNote(note.id, { body: 'two' });
    expect((await getNote(note.id))!.updatedAt).toBe('2026-03-01T10:00:00.002Z');
    vi.setSystemTime(new Date('2026-02-01T00:00:00.000Z'));
    await updateNote(note.id, { body: 'three' });
    expect((await getNote(note.id))!.updatedAt).toBe('2026-03-01T10:00:00.003Z');
  });

  it('keeps editedAt on a flag change and moves it on a content change', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date('2026-03-01T10:00:00.000Z'));
    const note = await createNote('Plan', 'body');
    vi.setSystemTime(new Date('2026-03-01T11:00:00.000Z'));
    await setStarred(note.id, true);
    const starred = (await getNote(note.id))!;
    expect(starred).toMatchObject({ starred: 1, editedAt: '2026-03-01T10:00:00.000Z', updatedAt: '2026-03-01T11:00:00.000Z' });
    vi.setSystemTime(new Date('2026-03-01T12:00:00.000Z'));
    await updateNote(note.id, { trackers: { journalDate: '2026-03-01' } });
    expect((await getNote(note.id))!.editedAt).toBe('2026-03-01T10:00:00.000Z');
    await updateNote(note.id, { body: 'changed' });
    const edited = (await getNote(note.id))!;
    expect(edited.editedAt).toBe(edited.updatedAt);
    expect(edited.updatedAt > '2026-03-01T12:00:00.000Z').toBe(true);
  });

  it('an explicit time is stored unless the stored one is later', async () => {
    const note = await createNote('Plan', 'body');
    await updateNote(note.id, { body: 'restored' }, '2000-01-01T00:00:00.000Z');
    expect((await getNote(note.id))!.updatedAt).toBe(note.updatedAt);
    await updateNote(note.id, { body: 'imported' }, '2999-01-01T00:00:00.000Z');
    expect((await getNote(note.id))!).toMatchObject({ updatedAt: '2999-01-01T00:00:00.000Z', editedAt: note.editedAt });
    expect(bumpUpdatedAt('2999-01-01T00:00:00.000Z')).toBe('2999-01-01T00:00:00.001Z');
  });

  it('marks every write for the next push', async () => {
    const note = await createNote('Plan', 'body');
    await db.notes.put({ ...(await getNote(note.id))!, dirty: 0 });
    await setStarred(note.id, true);
    expect([1, 2]).toContain((await getNote(note.id))!.dirty);
  });
});

describe('locked items', () => {
  const cases = [
    { name: 'a title change of a note', type: 'note', trackers: undefined, patch: { title: 'New' }, accepted: false },
    { name: 'a body change of a note', type: 'note', trackers: undefined, patch: { body: 'New' }, accepted: false },
    { name: 'a change of a Wi-Fi record', type: 'wifi', trackers: { wifi: { ssid: 'a' } }, patch: { trackers: { wifi: { ssid: 'b' } } }, accepted: false },
    { name: 'another tracker of a Wi-Fi item', type: 'wifi', trackers: { wifi: { ssid: 'a' } }, patch: { trackers: { wifi: { ssid: 'a' }, font: 'mono' } }, accepted: true },
    { name: 'a folder move', type: 'note', trackers: undefined, patch: { folderId: 'f' }, accepted: true },
  ];
  it.each(cases)('$name: accepted $accepted', async ({ type, trackers, patch, accepted }) => {
    const note = await createNote('Old', 'Old body', [], false, type, null, { trackers });
    await setLocked(note.id, true);
    expect(await updateNote(note.id, patch)).toBe(accepted);
    const stored = (await getNote(note.id))!;
    expect(stored.title).toBe('Old');
    if (!accepted) expect(stored.trackers).toEqual(trackers);
  });

  it('accepts flag changes and skips locked items when trashing in bulk', async () => {
    const locked = await createNote('Locked');
    const free = await createNote('Free');
    await setLocked(locked.id, true);
    expect(await setStarred(locked.id, true)).toBe(true);
    expect(await trashMany([locked.id, free.id])).toBe(1);
    expect((await getNote(locked.id))!.trashed).toBe(0);
    expect(await rewriteBodies([locked.id, free.id], () => 'rewritten')).toEqual([{ id: free.id, body: 'rewritten' }]);
  });
});

describe('bulk writes', () => {
  it('count and mark only the rows they change', async () => {
    const starred = await createNote('Starred', '', [], true);
    const plain = await createNote('Plain');
    expect(await setStarredMany([starred.id, plain.id], true)).toBe(1);
    expect(await restoreMany([starred.id, plain.id])).toBe(0);
    expect(await trashMany([starred.id])).toBe(1);
    expect(await trashMany([starred.id])).toBe(0);
    expect(await restoreMany([starred.id, plain.id])).toBe(1);
    expect(await moveToFolder([starred.id, plain.id], null)).toBe(0);
    expect(await moveToFolder([starred.id], 'f1')).toBe(1);
  });
});

describe('deleting', () => {
  it('removes a never-synced row in a local-only workspace and leaves a tombstone otherwise', async () => {
    const local = await createNote('Local', 'a');
    const synced = await createNote('Synced', 'b');
    await db.notes.put({ ...(await getNote(synced.id))!, syncedNonce: 'abc', dirty: 0 });
    await trashNote(local.id);
    await trashNote(synced.id);
    installRepositoryHooks({ isLocalOnly: () => true });
    expect(await deleteForever(local.id)).toEqual({ id: local.id, body: 'a' });
    expect(await deleteForever(synced.id)).toEqual({ id: synced.id, body: 'b' });
    expect(await getNote(local.id)).toBeUndefined();
    const tombstone = (await getNote(synced.id))!;
    expect(tombstone.deleted).toBe(1);
    expect([1, 2]).toContain(tombstone.dirty);
    expect(await listNotes()).toEqual([]);
  });

  it('deletes only trashed items, and leaves tombstones in a synced workspace', async () => {
    const live = await createNote('Live');
    expect(await deleteForever(live.id)).toBeNull();
    const trashed = await createNote('Gone', 'x');
    await trashNote(trashed.id);
    expect(await emptyTrash()).toEqual([{ id: trashed.id, body: 'x' }]);
    expect((await getNote(trashed.id))!.deleted).toBe(1);
    expect(await emptyTrash()).toEqual([]);
  });

  it('remembers deleted health-synced journal days', async () => {
    const entry = await createNote('Day', '', [], false, 'journal', null, { trackers: { journalDate: '2026-01-05', steps: 3, healthSync: { steps: { w: 'phone', v: 3 } } } });
    await trashNote(entry.id);
    await deleteForever(entry.id);
    expect(JSON.parse(String((await db.kv.get(HEALTH_SYNC_DELETED_KEY))!.value))).toEqual([entry.id, 'day:2026-01-05']);
  });
});

describe('copies', () => {
  it('duplicates with " (copy)" after a title, keeps an empty title empty, and leaves calendar links behind', async () => {
    const plan = await createNote('Plan ', 'text', ['a'], true, 'event', 'f1', { trackers: { journalDate: '2026-01-01', ics: { uid: 'x' } } });
    const copy = (await duplicateNote(plan.id))!;
    expect(copy).toMatchObject({ title: 'Plan (copy)', body: 'text', tags: ['a'], starred: 1, type: 'event', folderId: 'f1', trackers: { journalDate: '2026-01-01' } });
    expect(copy.trackers).not.toHaveProperty('ics');
    expect(copy.id).not.toBe(plan.id);
    const untitled = await createNote();
    expect((await duplicateNote(untitled.id))!.title).toBe('');
  });

  it('marks replaced copies protected when an item gets a PIN', async () => {
    const note = await createNote('Secret');
    await db.replacedCopies.put({ id: 'c1', noteId: note.id, at: 'now', title: 'old', body: 'old', pinProtected: false });
    await setPinProtected(note.id, true);
    expect((await db.replacedCopies.get('c1'))!.pinProtected).toBe(true);
    // A copy the sealed database cannot open is marked through the raw database.
    await db.replacedCopies.put({ id: 'c2', noteId: note.id, at: 'now', title: 'old', body: 'old', pinProtected: false });
    const raw = openRawDatabase(db.name);
    const stored = (await raw.replacedCopies.get('c2')) as unknown as { sealed: { ct: string } };
    stored.sealed.ct = `A${stored.sealed.ct.slice(1)}` === stored.sealed.ct ? `B${stored.sealed.ct.slice(1)}` : `A${stored.sealed.ct.slice(1)}`;
    await raw.replacedCopies.put(stored as never);
    await updateNote(note.id, { pinProtected: 1 });
    expect(((await raw.replacedCopies.get('c2')) as unknown as { pinProtected: boolean }).pinProtected).toBe(true);
    raw.close();
  });

  it('joins a split note back only while both halves are unchanged', async () => {
    const first = await createNote('Split', 'head');
    const second = await createNote('Split 2', 'tail');
    expect(await undoSplit(first.id, second.id, 'head', 'other', 'head\ntail', second.updatedAt)).toBe(false);
    expect(await undoSplit(first.id, second.id, 'head', 'tail', 'head\ntail', second.updatedAt)).toBe(true);
    expect((await getNote(first.id))!.body).toBe('head\ntail');
    expect(await getNote(second.id)).toMatchObject({ trashed: 1, deleted: 1 });
  });
});

describe('tags', () => {
  it('adding a tag an item holds in another letter case changes nothing', async () => {
    const note = await createNote('Tagged', '', ['work']);
    expect(await addTagMany([note.id], 'Work')).toBe(0);
    expect(await addTagMany([note.id], 'home')).toBe(1);
    expect((await getNote(note.id))!.tags).toEqual(['work', 'home']);
  });

  it('renames a tag in tag lists and in the bodies it may rewrite', async () => {
    const body = 'Start #work and #Work here\n```\n#work in code\n```\n`#work` inline';
    const open = await createNote('Open', body, ['work', 'job']);
    const locked = await createNote('Locked', body, ['work']);
    const pinned = await createNote('Pinned', body, ['work'], false, 'note', null, { pinProtected: true });
    const form = await createNote('Contact', '{"notes":"#work"}', ['work'], false, 'contact');
    await setLocked(locked.id, true);
    const result = await renameTag('work', 'job');
    expect(result).toEqual({ count: 4, bodyChanged: true });
    expect(await getNote(open.id)).toMatchObject({ tags: ['job'], body: 'Start #job and #job here\n```\n#work in code\n```\n`#work` inline' });
    for (const untouched of [locked, pinned]) expect(await getNote(untouched.id)).toMatchObject({ tags: ['job'], body });
    expect((await getNote(form.id))!.body).toBe('{"notes":"#work"}');
  });

  it('a new name that cannot stand inline keeps the mentions and joins the tag list', async () => {
    const note = await createNote('Open', 'about #work', []);
    await renameTag('work', 'two words');
    expect(await getNote(note.id)).toMatchObject({ body: 'about #work', tags: ['two words'] });
  });

  it('removes a tag from lists and unmarks its inline mentions', async () => {
    const note = await createNote('Open', 'do #Work now', ['WORK', 'home']);
    expect(await removeTag([note.id], 'work')).toEqual({ count: 1, bodyChanged: true });
    expect(await getNote(note.id)).toMatchObject({ body: 'do Work now', tags: ['home'] });
  });
});
