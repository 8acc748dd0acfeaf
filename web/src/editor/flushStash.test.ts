import { cyrb53 } from '../core/hash';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { clearKeyRing, clearLocalDataKey, copyLocalDataKey, setLocalDataKey } from '../crypto/keyRing';
import { db } from '../db/database';
import { ledgerSettled } from '../db/dayLedger';
import { readEventLog } from '../db/eventLog';
import { clearPlaintextCache, setLateFieldsEnabled, setSealingEnabled } from '../db/localSeal';
import { installFreshLocalKey, rotateLocalKey } from '../db/testKeys';
import { createNote, getNote, listNotes, updateNote } from '../notes/notesRepo';
import {
  KEPT_STASH_KEY, STASH_KEY, WAITING_STASH_KEY, applyStashes, bodyFingerprint, clearStashUpTo, currentStash, resealStashes,
  setBaseLookup, stashedBodies, writeStash,
} from './flushStash';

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
  localStorage.clear();
});
afterEach(() => {
  setBaseLookup(null);
  clearKeyRing();
  clearLocalDataKey();
  clearPlaintextCache();
  vi.useRealTimers();
});

const loadedBodies = new Map<string, string>();
const useLoadedBodies = () => setBaseLookup((noteId) => loadedBodies.get(noteId));
const events = () => readEventLog(50).map((entry) => entry.event);

describe('writing a stash', () => {
  it('seals the body against the loaded body and never stores it in the clear', async () => {
    const note = await createNote('Plan', 'loaded');
    loadedBodies.set(note.id, 'loaded');
    useLoadedBodies();
    writeStash(note.id, 'typed secret words');
    const raw = localStorage.getItem(STASH_KEY) ?? '';
    expect(raw).not.toContain('typed secret words');
    expect(JSON.parse(raw)).toMatchObject({ noteId: note.id, v: 4 });
    expect(stashedBodies()).toEqual([{ noteId: note.id, body: 'typed secret words' }]);
  });

  it('writes nothing without a local key, and logs why', () => {
    clearLocalDataKey();
    expect(writeStash('n1', 'text')).toBeNull();
    expect(localStorage.getItem(STASH_KEY)).toBeNull();
    expect(events()).toContain('seal:stash-skipped-no-key');
  });

  it('skips bodies over the limit', () => {
    expect(writeStash('n1', 'x'.repeat(2_000_001))).toBeNull();
  });

  it('is cleared only up to the save that landed', () => {
    const first = writeStash('n1', 'one')!;
    const second = writeStash('n1', 'two')!;
    clearStashUpTo('n1', first);
    expect(currentStash()?.seq).toBe(second);
    clearStashUpTo('n1', second);
    expect(currentStash()).toBeNull();
  });

  it('fingerprints bodies with the 53-bit cyrb53 hash', () => {
    // Reference values of the published algorithm, seed 0.
    expect(cyrb53('a')).toBe(7929297801672961);
    expect(bodyFingerprint('')).toBe(`0:${cyrb53('').toString(36)}`);
  });
});

describe('applying stashes at start', () => {
  it('writes a based stash into the unchanged note with the stash time as edit time', async () => {
    const note = await createNote('Plan', 'loaded');
    loadedBodies.set(note.id, 'loaded');
    useLoadedBodies();
    writeStash(note.id, 'loaded and more');
    const stashedAt = currentStash()!.at;
    expect(await applyStashes()).toBe(true);
    const stored = await getNote(note.id);
    expect(stored?.body).toBe('loaded and more');
    expect(stored?.editedAt).toBe(stashedAt);
    expect(localStorage.getItem(STASH_KEY)).toBeNull();
    expect(localStorage.getItem(KEPT_STASH_KEY)).toBeNull();
  });

  // Another device's version arrives with a change time before or after the stash's: either way
  // the text typed here exists nowhere else.
  it.each([
    ['before', '2026-05-01T10:01:00.000Z'],
    ['after', '2026-05-01T11:00:00.000Z'],
  ])('keeps the stashed text as a conflict copy when the note moved on elsewhere (changed %s the stash)', async (_when, changedAt) => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date('2026-05-01T10:00:00.000Z'));
    const note = await createNote('Trip', 'loaded');
    loadedBodies.set(note.id, 'loaded');
    useLoadedBodies();
    vi.setSystemTime(new Date('2026-05-01T10:05:00.000Z'));
    writeStash(note.id, 'my unsaved text');
    await updateNote(note.id, { body: 'their text' }, changedAt);
    expect(await applyStashes()).toBe(false);
    const titles = (await listNotes()).map((item) => [item.title, item.body]);
    expect(titles).toContainEqual(['Trip', 'their text']);
    expect(titles).toContainEqual(['Trip (conflict)', 'my unsaved text']);
    expect(events()).toContain('seal:stash-kept-as-copy');
  });

  it('drops a stash older than the note', async () => {
    const note = await createNote('Plan', 'one');
    writeStash(note.id, 'stale text');
    await new Promise((resolve) => setTimeout(resolve, 5));
    await updateNote(note.id, { body: 'newer' });
    expect(await applyStashes()).toBe(false);
    expect((await getNote(note.id))?.body).toBe('newer');
    expect(localStorage.getItem(KEPT_STASH_KEY)).toBeNull();
  });

  it('lets a stash of an epoch this device lacks wait, then applies it once the key ring arrives', async () => {
    const epochOneKey = copyLocalDataKey()!;
    const note = await createNote('Plan', 'loaded');
    // Written at epoch 2; this device then runs at epoch 1 again without the ring (a restored install).
    rotateLocalKey(new Map([[1, epochOneKey]]), 2);
    const epochTwoKey = copyLocalDataKey()!;
    writeStash(note.id, 'written at epoch two');
    setLocalDataKey(epochOneKey);
    expect(await applyStashes()).toBe(false);
    expect(JSON.parse(localStorage.getItem(WAITING_STASH_KEY) ?? '[]')).toHaveLength(1);
    expect(events()).toContain('seal:stash-waits-epoch');
    rotateLocalKey(new Map([[1, epochOneKey], [2, epochTwoKey]]), 3);
    await resealStashes();
    expect(JSON.parse(JSON.parse(localStorage.getItem(WAITING_STASH_KEY) ?? '[]')[0]).e).toBe(3);
    expect(await applyStashes()).toBe(true);
    expect((await getNote(note.id))?.body).toBe('written at epoch two');
    expect(localStorage.getItem(WAITING_STASH_KEY)).toBeNull();
  });

  it('keeps at most eight waiting stashes, dropping the oldest', async () => {
    const note = await createNote('Plan', 'x');
    const waiting = Array.from({ length: 8 }, (_, index) => JSON.stringify({ noteId: note.id, at: new Date().toISOString(), tab: 't', seq: index, v: 2, sealed: 'AA:AA', e: 9 }));
    localStorage.setItem(WAITING_STASH_KEY, JSON.stringify(waiting));
    localStorage.setItem(STASH_KEY, JSON.stringify({ noteId: note.id, at: new Date().toISOString(), tab: 't', seq: 99, v: 2, sealed: 'AA:AA', e: 9 }));
    await applyStashes();
    const next: string[] = JSON.parse(localStorage.getItem(WAITING_STASH_KEY) ?? '[]');
    expect(next).toHaveLength(8);
    expect(next.map((text) => JSON.parse(text).seq)).toEqual([1, 2, 3, 4, 5, 6, 7, 99]);
    expect(events()).toContain('seal:stash-wait-dropped');
  });

  it('drops a waiting stash whose note no longer exists', async () => {
    localStorage.setItem(STASH_KEY, JSON.stringify({ noteId: 'gone', at: new Date().toISOString(), tab: 't', seq: 1, v: 2, sealed: 'AA:AA', e: 9 }));
    await applyStashes();
    expect(localStorage.getItem(WAITING_STASH_KEY)).toBeNull();
  });

  it('keeps a matching stash of a locked note, re-sealed against the current body', async () => {
    const note = await createNote('Plan', 'loaded');
    await db.notes.update(note.id, { locked: 1 });
    loadedBodies.set(note.id, 'loaded');
    useLoadedBodies();
    writeStash(note.id, 'edited');
    expect(await applyStashes()).toBe(false);
    const kept = JSON.parse(localStorage.getItem(KEPT_STASH_KEY) ?? 'null');
    expect(kept).toMatchObject({ noteId: note.id, v: 3 });
    // Once the note is unlocked, the kept stash lands on the next start.
    await db.notes.update(note.id, { locked: 0 });
    expect(await applyStashes()).toBe(true);
    expect((await getNote(note.id))?.body).toBe('edited');
  });
});
