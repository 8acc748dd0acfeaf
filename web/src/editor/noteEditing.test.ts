import { beforeEach, describe, expect, it } from 'vitest';
import { randomBytes } from '../crypto/random';
import { withSealedTestDatabase } from '../db/sealedTestDatabase';
import { createNote, getNote, listNotes, updateNote } from '../notes/notesRepo';
import { createEditGuard } from './editGuard';
import { applyStashes, currentStash, writeStash } from './flushStash';
import { capTitle, createNoteEditing, type EditingDeps, type NoteVersion } from './noteEditing';
import { installVersionQueueHooks } from './versionQueue';
import { openQueuedVersions } from './versionQueue.testing';

withSealedTestDatabase();

function editing(deps: EditingDeps = {}) {
  return createNoteEditing({ guard: createEditGuard(null), ...deps });
}

describe('two editors of one note', () => {
  it('lets the first writer win and keeps the other editor\'s text as one copy', async () => {
    const note = await createNote('Plan', 'start');
    const edit = editing();
    const first = edit.newEditorKey(note.id);
    const second = edit.newEditorKey(note.id);
    edit.registerEditorBody(first, 'start');
    edit.registerEditorBody(second, 'start');
    expect(await edit.handleBodyChange(note.id, 'start and first', first)).toBe('saved');
    expect(await edit.handleBodyChange(note.id, 'start and second', second)).toBe('copied');
    expect(await edit.handleBodyChange(note.id, 'start and second, more', second)).toBe('copied');
    expect(await edit.handleBodyChange(note.id, 'start and first, more', first)).toBe('saved');
    const notes = await listNotes();
    expect(notes.map((item) => [item.title, item.body]).sort()).toEqual([
      ['Plan (copy)', 'start and second, more'],
      ['Plan', 'start and first, more'],
    ]);
    // The pane mounted last is the stale one.
    expect(edit.isEditorStale(note.id)).toBe(true);
  });

  it('treats an editor whose key it never saw as stale', async () => {
    const note = await createNote('Plan', 'start');
    const edit = editing();
    expect(await edit.handleBodyChange(note.id, 'typed', `${note.id}#99`)).toBe('copied');
    expect((await getNote(note.id))?.body).toBe('start');
  });

  it('ignores a body equal to the one already known', async () => {
    const note = await createNote('Plan', 'start');
    const edit = editing();
    const key = edit.newEditorKey(note.id);
    edit.registerEditorBody(key, 'start');
    expect(await edit.handleBodyChange(note.id, 'start', key)).toBe('ignored');
  });
});

describe('an editor opened again', () => {
  it('starts from the body handed over here until the list holds a copy at least as new', async () => {
    const note = await createNote('Plan', 'start');
    const patches: { id: string; body: unknown; time: string }[] = [];
    const edit = editing({ patchLocal: (id, patch, time) => patches.push({ id, body: patch.body, time }) });
    const key = edit.newEditorKey(note.id);
    edit.registerEditorBody(key, 'start');
    const listCopy = { id: note.id, body: 'start', updatedAt: note.updatedAt };
    const saving = edit.handleBodyChange(note.id, 'start typed', key);
    // On its way: the list's copy is older than anything the write will store.
    expect(edit.bodyToLoad(listCopy)).toBe('start typed');
    expect(await saving).toBe('saved');
    const stored = (await getNote(note.id))!;
    expect(patches).toEqual([{ id: note.id, body: 'start typed', time: stored.updatedAt }]);
    expect(edit.bodyToLoad(listCopy)).toBe('start typed');
    // A list read after the write, or a newer change from elsewhere, wins.
    expect(edit.bodyToLoad({ id: note.id, body: 'from a sync', updatedAt: '9999-01-01T00:00:00.000Z' })).toBe('from a sync');
    expect(edit.bodyToLoad(listCopy)).toBe('start');
  });

  it('does not offer a stale editor\'s text, which goes to a copy', async () => {
    const note = await createNote('Plan', 'start');
    const edit = editing();
    const key = edit.newEditorKey(note.id);
    edit.registerEditorBody(key, 'start');
    await updateNote(note.id, { body: 'moved on' });
    expect(await edit.handleBodyChange(note.id, 'start typed', key)).toBe('copied');
    expect(edit.bodyToLoad({ id: note.id, body: 'moved on', updatedAt: '' })).toBe('moved on');
  });
});

describe('stash of a stale editor', () => {
  it('is cleared once the copy holds its text, so the next start makes no second copy', async () => {
    const note = await createNote('Plan', 'start');
    const edit = editing();
    const key = edit.newEditorKey(note.id);
    edit.registerEditorBody(key, 'start');
    await updateNote(note.id, { body: 'moved on' });
    const seq = writeStash(note.id, 'start typed');
    expect(seq).not.toBeNull();
    expect(await edit.handleBodyChange(note.id, 'start typed', key, seq)).toBe('copied');
    expect(currentStash()).toBeNull();
    await applyStashes();
    expect((await listNotes()).map((item) => item.title).sort()).toEqual(['Plan', 'Plan (copy)']);
  });

  it('is cleared when the stashed body was already stored by the save before it', async () => {
    const note = await createNote('Plan', 'start');
    const edit = editing();
    const key = edit.newEditorKey(note.id);
    edit.registerEditorBody(key, 'start');
    const saving = edit.handleBodyChange(note.id, 'start typed', key);
    const seq = writeStash(note.id, 'start typed');
    expect(await edit.handleBodyChange(note.id, 'start typed', key, seq)).toBe('ignored');
    expect(await saving).toBe('saved');
    expect(currentStash()).toBeNull();
  });
});

describe('tags and titles', () => {
  it('writes tags through the hook with a version and a sync, and leaves read-only items alone', async () => {
    const note = await createNote('Plan', 'start', ['old']);
    await updateNote(note.id, { syncedNonce: 'synced' });
    const locked = await createNote('Kept', 'start', ['old']);
    await updateNote(locked.id, { locked: 1 });
    let passes = 0;
    const sent: NoteVersion[] = [];
    const edit = editing({ runSync: () => (passes += 1), setTimer: (run) => run(), versionStore: { send: async (version) => void sent.push(version) } });
    expect(await edit.handleTagsChange(note.id, ['old', 'new'])).toBe(true);
    expect((await getNote(note.id))?.tags).toEqual(['old', 'new']);
    await edit.versionSavesSettled(note.id);
    // The version kept is the note as it was before the change.
    expect(sent.map((version) => version.tags)).toEqual([['old']]);
    expect(passes).toBe(1);
    expect(await edit.handleTagsChange(note.id, ['old', 'new'])).toBe(false);
    expect(await edit.handleTagsChange(locked.id, ['new'])).toBe(false);
    expect((await getNote(locked.id))?.tags).toEqual(['old']);
  });

  it.each([
    ['a'.repeat(201), 'a'.repeat(200)],
    ['😀'.repeat(201), '😀'.repeat(200)],
    ['short', 'short'],
  ])('caps a typed title at 200 characters (%#)', (typed, kept) => {
    expect(capTitle(typed)).toBe(kept);
  });
});

describe('sync schedule', () => {
  it('runs one pass 10 s after the last sync for two saves within 1 s of it', () => {
    let clock = 100_000;
    const timers: { run: () => void; at: number }[] = [];
    let passes = 0;
    const edit = editing({
      now: () => clock,
      lastSyncAt: () => 100_000,
      runSync: () => (passes += 1),
      setTimer: (run, delay) => timers.push({ run, at: clock + delay }) - 1,
      clearTimer: (index) => timers.splice(index as number, 1, { run: () => undefined, at: -1 }),
    });
    clock = 100_300;
    edit.scheduleSync();
    clock = 100_900;
    edit.scheduleSync();
    const live = timers.filter((timer) => timer.at >= 0);
    expect(live.map((timer) => timer.at)).toEqual([110_000]);
    live[0]!.run();
    expect(passes).toBe(1);
  });

  it('waits at least 1.5 s after a change', () => {
    const delays: number[] = [];
    const edit = editing({ now: () => 50_000, lastSyncAt: () => 0, runSync: () => undefined, setTimer: (_run, delay) => delays.push(delay) });
    edit.scheduleSync();
    expect(delays).toEqual([1_500]);
  });
});

describe('versions', () => {
  const syncKey = randomBytes(32);
  beforeEach(() => installVersionQueueHooks({ syncKey: () => syncKey }));
  const queued = () => openQueuedVersions(syncKey);

  it('keeps a never-synced note\'s first version in the local queue, once per content', async () => {
    const note = await createNote('Plan', 'first words');
    const edit = editing();
    await edit.recordEdit(note.id, note, 'first words and more');
    edit.restartVersionSession(note.id);
    await edit.recordEdit(note.id, note, 'again');
    expect((await queued()).map((version) => version.body)).toEqual(['first words']);
  });

  it('keeps a version after a large cut even one minute after the previous one', async () => {
    let clock = 0;
    const sent: NoteVersion[] = [];
    const edit = editing({ now: () => clock, versionStore: { send: async (version) => void sent.push(version) } });
    const body = 'x'.repeat(1_000);
    const note = { ...(await createNote('Long', body)), syncedNonce: 'synced' };
    await edit.recordEdit(note.id, note, body + 'y');
    clock = 60_000;
    await edit.recordEdit(note.id, { ...note, body: body + 'y' }, 'x'.repeat(200));
    clock = 120_000;
    await edit.recordEdit(note.id, { ...note, body: 'x'.repeat(200) }, 'x'.repeat(210));
    expect(sent.map((version) => version.body.length)).toEqual([1_000, 1_001]);
  });

  it('never keeps a version of a blank note', async () => {
    const note = await createNote('Empty', '  \n ');
    await editing().recordEdit(note.id, note, 'a');
    expect(await queued()).toEqual([]);
  });

  it('stops versions of a note the service refuses, and keeps other failures locally', async () => {
    const refusedNotes: string[] = [];
    const note = { ...(await createNote('Plan', 'words')), syncedNonce: 'synced' };
    const refusing = editing({
      versionStore: { send: async () => Promise.reject(Object.assign(new Error('no'), { code: '42501' })) },
      onVersionsRefused: (id) => refusedNotes.push(id),
    });
    await refusing.recordEdit(note.id, note, 'x');
    expect(refusedNotes).toEqual([note.id]);
    expect(await queued()).toEqual([]);
    const failing = editing({ versionStore: { send: async () => Promise.reject(new Error('offline')) } });
    await failing.recordEdit(note.id, note, 'x');
    expect((await queued()).map((version) => version.body)).toEqual(['words']);
  });
});

describe('renaming links on title blur', () => {
  it('rewrites links to the old title in other notes', async () => {
    const trip = await createNote('Trip', 'itinerary');
    const other = await createNote('Log', 'See [[Trip]] and [[Trip#Day 1|day one]].');
    const edit = editing();
    edit.handleTitleFocus(trip.id, 'Trip');
    await edit.handleTitleChange(trip.id, 'Trip 2025');
    expect(await edit.handleTitleBlur(trip.id, 'Trip 2025')).toBe(2);
    expect((await getNote(other.id))?.body).toBe('See [[Trip 2025]] and [[Trip 2025#Day 1|day one]].');
  });

  it('rewrites a canvas\'s links inside its texts, and the body stays a readable canvas', async () => {
    const trip = await createNote('Trip', 'itinerary');
    const body = JSON.stringify({ v: 1, kind: 'board', nodes: [
      { id: 'e', type: 'embed', position: { x: 0, y: 0 }, data: { noteTitle: 'Trip' } },
      { id: 'n', type: 'richNote', position: { x: 0, y: 0 }, data: { body: 'Pack for [[Trip#Day 1]]' } },
    ], edges: [] });
    const canvas = await createNote('Board', body, [], false, 'canvas');
    const edit = editing();
    edit.handleTitleFocus(trip.id, 'Trip');
    // A quote in the title would end the JSON string early if the body were rewritten as text.
    expect(await edit.handleTitleBlur(trip.id, 'Trip "North"')).toBe(2);
    const stored = JSON.parse((await getNote(canvas.id))?.body ?? '');
    expect(stored.nodes.map((card: { data: object }) => card.data)).toEqual([{ noteTitle: 'Trip "North"' }, { body: 'Pack for [[Trip "North"#Day 1]]' }]);
  });

  it('rewrites nothing when another note has the old title', async () => {
    const trip = await createNote('Trip', 'a');
    await createNote('Trip', 'b');
    const other = await createNote('Log', 'See [[Trip]].');
    const edit = editing();
    edit.handleTitleFocus(trip.id, 'Trip');
    expect(await edit.handleTitleBlur(trip.id, 'Trip 2025')).toBe(0);
    expect((await getNote(other.id))?.body).toBe('See [[Trip]].');
  });
});

describe('cross-tab edit guard', () => {
  it('announces edits at most once a second and holds off background merges for ten seconds', () => {
    let clock = 0;
    const posted: unknown[] = [];
    const channel = () => ({ postMessage: (message: unknown) => posted.push(message), close: () => undefined, onmessage: null });
    const guard = createEditGuard(channel, () => clock);
    guard.announceEdit('n1');
    clock = 500;
    guard.announceEdit('n1');
    clock = 1_000;
    guard.announceEdit('n1');
    expect(posted).toEqual([{ edited: 'n1' }, { edited: 'n1' }]);

    const other = createEditGuard(() => ({ postMessage: () => undefined, close: () => undefined, onmessage: null }), () => clock);
    expect(other.mayMergeInBackground('n1')).toBe(true);
    other.registerOpenEditor('t1', 'n1');
    expect(other.mayMergeInBackground('n1')).toBe(false);
    other.releaseOpenEditor('t1');
    expect(other.mayMergeInBackground('n1')).toBe(true);
  });

  it('counts an edit heard from another tab for ten seconds', () => {
    let clock = 0;
    let deliver: ((event: { data: unknown }) => void) | null = null;
    const end = {
      postMessage: () => undefined,
      close: () => undefined,
      set onmessage(handler: ((event: { data: unknown }) => void) | null) {
        deliver = handler;
      },
      get onmessage() {
        return deliver;
      },
    };
    const guard = createEditGuard(() => end, () => clock);
    deliver!({ data: { edited: 'n1' } });
    clock = 9_999;
    expect(guard.editedElsewhere('n1')).toBe(true);
    expect(guard.mayMergeInBackground('n1')).toBe(false);
    clock = 10_000;
    expect(guard.editedElsewhere('n1')).toBe(false);
  });
});
