import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { clearKeyRing, clearLocalDataKey, setLocalDataKey } from '../crypto/keyRing';
import { db } from '../db/database';
import { ledgerSettled } from '../db/dayLedger';
import { clearPlaintextCache, setLateFieldsEnabled, setSealingEnabled } from '../db/localSeal';
import { installFreshLocalKey } from '../db/testKeys';
import { createNote, listNotes, updateNote } from '../notes/notesRepo';
import { currentStash, keepStaleEditorText, setBaseLookup, writeStash } from './flushStash';
import { applyStashesNow, holdStashesForSync, stashesSettled, startStashApplying } from './stashBoot';

// Whether the vault syncs, as the boot code answers it; each test sets it.
let vaultSyncs = false;
let key: Uint8Array;

beforeAll(() => {
  setSealingEnabled(true);
  setLateFieldsEnabled(true);
  startStashApplying(() => vaultSyncs);
});
afterAll(() => {
  setSealingEnabled(false);
  setLateFieldsEnabled(false);
});
beforeEach(async () => {
  key = installFreshLocalKey();
  await stashesSettled();
  await ledgerSettled();
  await Promise.all(db.tables.map((table) => table.clear()));
  localStorage.clear();
  holdStashesForSync();
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(new Date('2026-05-01T10:00:00.000Z'));
});
afterEach(() => {
  setBaseLookup(null);
  clearKeyRing();
  clearLocalDataKey();
  clearPlaintextCache();
  vi.useRealTimers();
});

/** A note loaded into an editor, typed into and stashed, then the app locked and unlocked. */
async function stashThenUnlock(): Promise<string> {
  const note = await createNote('Trip', 'loaded');
  setBaseLookup((noteId) => (noteId === note.id ? 'loaded' : undefined));
  vi.setSystemTime(new Date('2026-05-01T10:05:00.000Z'));
  writeStash(note.id, 'my unsaved text');
  clearLocalDataKey();
  setLocalDataKey(key);
  await stashesSettled();
  return note.id;
}

const bodies = async () => (await listNotes()).map((item) => [item.title, item.body]);

describe('when stashes of the last run are applied', () => {
  it('applies them as the key arrives in a vault that does not sync', async () => {
    vaultSyncs = false;
    await stashThenUnlock();
    expect(await bodies()).toEqual([['Trip', 'my unsaved text']]);
    expect(currentStash()).toBeNull();
  });

  it('in a vault that syncs, leaves them to the first pull, where an edit made elsewhere first turns the text into a copy', async () => {
    vaultSyncs = true;
    const id = await stashThenUnlock();
    expect(currentStash()).not.toBeNull();
    expect(await bodies()).toEqual([['Trip', 'loaded']]);
    // The first pull brings the other device's edit, then the sync hook applies the stashes.
    await updateNote(id, { body: 'their text' }, '2026-05-01T10:01:00.000Z');
    await applyStashesNow(keepStaleEditorText);
    const after = await bodies();
    expect(after).toContainEqual(['Trip', 'their text']);
    expect(after).toContainEqual(['Trip (conflict)', 'my unsaved text']);
  });

  it('applies at once in a vault that syncs once the first pull is done, until the account closes again', async () => {
    vaultSyncs = true;
    await applyStashesNow(keepStaleEditorText);
    await stashThenUnlock();
    expect(await bodies()).toEqual([['Trip', 'my unsaved text']]);

    holdStashesForSync();
    await db.notes.clear();
    await stashThenUnlock();
    expect(currentStash()).not.toBeNull();
  });
});
