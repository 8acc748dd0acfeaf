import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { db } from '../db/database';
import type { NoteRecord } from '../notes/noteRecord';
import { ConflictDialogHost } from './ConflictDialog';
import {
  askConflictChoice, conflictQueue, currentConflict, installConflictResolver, withdrawConflict, withdrawSettledConflicts,
  type ConflictChoice, type ConflictRecord,
} from './syncConflicts';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | null = null;
let uninstall: (() => void) | null = null;

const note = (id: string, fields: Partial<NoteRecord> = {}): NoteRecord =>
  ({ id, title: '', body: 'mine', tags: [], createdAt: '2026-03-01T10:00:00.000Z', updatedAt: '2026-03-01T10:00:00.000Z', dirty: 1, deleted: 0, syncedNonce: 'n-old', ...fields }) as NoteRecord;

const conflict = (noteId: string, serverTitle: string, local: Partial<NoteRecord> = {}): ConflictRecord => ({
  noteId, localNote: note(noteId, local), serverTitle, serverBody: 'theirs', serverTags: [], serverStarred: false, serverTrashed: false,
  serverLocked: false, serverPinProtected: false, serverType: 'note', serverFolderId: null, serverArchived: false, serverArchiveAbsent: false,
  serverUpdatedAt: '2026-03-02T10:00:00.000Z', serverRow: { id: noteId, nonce: 'n-new', ciphertext: 'x' },
});

function mountHost() {
  const host = document.createElement('div');
  document.body.append(host);
  root = createRoot(host);
  act(() => root!.render(<ConflictDialogHost />));
}

const dialog = () => document.querySelector<HTMLElement>('.zq-conflict-dialog');
const button = (label: string) => [...document.querySelectorAll('button')].find((candidate) => candidate.textContent === label)!;
const settle = () => act(async () => undefined);

/** Queues a conflict as a pass does, inside act so the shown dialog follows. */
function ask(record: ConflictRecord): Promise<ConflictChoice | null> {
  let answer!: Promise<ConflictChoice | null>;
  act(() => {
    answer = askConflictChoice(record);
  });
  return answer;
}

beforeEach(async () => {
  await db.notes.clear();
});

afterEach(() => {
  uninstall?.();
  uninstall = null;
  act(() => {
    for (const queued of conflictQueue()) withdrawConflict(queued.noteId);
  });
  act(() => root?.unmount());
  root = null;
  document.body.innerHTML = '';
});

describe('the sync conflict dialog', () => {
  it.each([
    ['Use mine instead', 'local'],
    ['Use the other version', 'server'],
    ['Keep both as separate notes', 'both'],
  ])('"%s" carries out %s and closes', async (label, choice) => {
    const resolver = vi.fn(async () => undefined);
    uninstall = installConflictResolver(resolver);
    mountHost();
    const answer = ask(conflict('n1', 'Plans'));
    await settle();
    expect(dialog()!.textContent).toContain('Sync conflict');
    expect(dialog()!.querySelector('.zq-conflict-server')!.textContent).toContain('Will be kept');
    expect(dialog()!.querySelector('.zq-conflict-server')!.textContent).toContain('Plans');
    expect(dialog()!.querySelector('em')!.textContent).toBe('version from the other device');
    // The local version sits behind the expander, shown with the untitled name.
    expect(dialog()!.querySelector('details.zq-conflict-local summary')!.textContent).toMatch(/^Show version from this device \(.+\)$/);
    expect(dialog()!.querySelector('details.zq-conflict-local')!.textContent).toContain('Untitled');
    expect(button('Use the other version').className).toContain('zq-primary');
    await act(async () => button(label).click());
    await expect(answer).resolves.toBe(choice as ConflictChoice);
    expect(resolver).toHaveBeenCalledWith(expect.objectContaining({ noteId: 'n1' }), choice);
    expect(dialog()).toBeNull();
    expect(currentConflict()).toBeNull();
  });

  it('asks again after a failed "both", but lets a failed other answer go', async () => {
    const resolver = vi.fn(async (_conflict: ConflictRecord, _choice: ConflictChoice) => {
      throw new Error('database closed');
    });
    uninstall = installConflictResolver(resolver);
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    mountHost();
    const answer = ask(conflict('n1', 'Plans'));
    await settle();
    await act(async () => button('Keep both as separate notes').click());
    expect(dialog()).not.toBeNull();
    await act(async () => button('Use mine instead').click());
    await expect(answer).resolves.toBe('local');
    expect(dialog()).toBeNull();
    expect(resolver).toHaveBeenCalledTimes(2);
  });

  it('asks one question at a time, and a newer question about the same note takes the place of the first', async () => {
    mountHost();
    const first = ask(conflict('a', 'First'));
    const other = ask(conflict('b', 'Other'));
    const again = ask(conflict('a', 'First, later'));
    await settle();
    expect(document.querySelectorAll('.zq-conflict-dialog')).toHaveLength(1);
    expect(dialog()!.textContent).toContain('First, later');
    await act(async () => button('Keep both as separate notes').click());
    await expect(first).resolves.toBe('both');
    await expect(again).resolves.toBe('both');
    expect(dialog()!.textContent).toContain('Other');
    await act(async () => button('Use the other version').click());
    await expect(other).resolves.toBe('server');
  });

  it('withdraws conflicts whose note was settled, deleted or moved on, and keeps the rest', async () => {
    await db.notes.bulkPut([
      note('clean', { dirty: 0 }),
      note('deleted', { deleted: 1 }),
      note('moved', { syncedNonce: 'n-newer' }),
      note('waiting'),
    ]);
    const answers = ['clean', 'deleted', 'moved', 'gone', 'waiting'].map((id) => ask(conflict(id, id)));
    await act(async () => withdrawSettledConflicts());
    expect(conflictQueue().map((queued) => queued.noteId)).toEqual(['waiting']);
    await expect(Promise.all(answers.slice(0, 4))).resolves.toEqual([null, null, null, null]);
  });
});
