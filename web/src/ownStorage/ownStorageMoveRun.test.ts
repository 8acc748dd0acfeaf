import { describe, expect, test } from 'vitest';
import { newKey } from '../sync/syncTestKit';
import { moveWorld } from './notesMoveTesting';
import { cancelMoveBack, minutesLeft, runMove, type MoveDirection } from './ownStorageMoveRun';
import type { RecordState } from './ownStorageRecord';

const key = newKey();

describe('a move of the own-storage tab', () => {
  test('in: files and then note bodies cross, and only then does the record switch to active with notes', async () => {
    const run = moveWorld(key, 'in', 'moving');
    expect(await runMove(run.deps)).toMatchObject({ phase: 'done', files: { total: 2, copied: 2, totalBytes: 30 } });
    expect([...run.theirs.held.keys()].sort()).toEqual(['f-1', 'f-2']);
    expect(run.service.tables.notes!.every((row) => row.in_storage === true)).toBe(true);
    expect(run.switches).toEqual([['active', 'storage']]);
    expect(run.progress.at(-1)).toMatchObject({ notes: { copied: 2, total: 2 } });
  });

  test('in: a file uploaded to the service while the move ran is brought across after the switch', async () => {
    const run = moveWorld(key, 'in', 'moving');
    const switchTo = run.deps.switchTo;
    run.deps.switchTo = async (...args) => {
      run.ours.held.set('f-late', new Uint8Array(5));
      return switchTo(...args);
    };
    const outcome = await runMove(run.deps);
    expect(outcome.phase).toBe('done');
    expect(run.theirs.held.has('f-late')).toBe(false);
    if (outcome.phase === 'done') await outcome.settle();
    expect(run.theirs.held.get('f-late')).toHaveLength(5);
  });

  test('in: a storage that stops taking files pauses naming it, switches nothing, and the next start finishes', async () => {
    const run = moveWorld(key, 'in', 'moving');
    run.theirs.switches.refusePuts = true;
    expect(await runMove(run.deps)).toEqual({ phase: 'paused', pause: { why: 'to' } });
    expect([run.switches, run.saved()!.record.state]).toEqual([[], 'moving']);
    expect(run.service.tables.notes!.some((row) => row.in_storage === true)).toBe(false);
    run.theirs.switches.refusePuts = false;
    expect(await runMove(run.deps)).toMatchObject({ phase: 'done' });
    expect(run.switches).toEqual([['active', 'storage']]);
  });

  test.each([
    ['offline', { online: false }, { phase: 'paused', pause: { why: 'offline' } }],
    ['paused by the user', { stop: true }, { phase: 'paused', pause: { why: 'stopped' } }],
  ])('in: a move %s keeps everything where it was', async (_name, change, outcome) => {
    const run = moveWorld(key, 'in', 'moving');
    Object.assign(run.control, change);
    expect(await runMove(run.deps)).toEqual(outcome);
    expect([run.theirs.held.size, run.switches.length]).toEqual([0, 0]);
  });

  test.each<[string, MoveDirection, RecordState, { closed?: boolean }, unknown]>([
    ['in over a record already active', 'in', 'active', {}, { phase: 'stale' }],
    ['notes over a record still moving', 'notes', 'moving', {}, { phase: 'stale' }],
    ['back over a record that has left', 'back', 'left', {}, { phase: 'stale' }],
    ['in while the storage cannot be opened here', 'in', 'moving', { closed: true }, { phase: 'paused', pause: { why: 'closed' } }],
  ])('%s changes nothing', async (_name, direction, state, options, outcome) => {
    const run = moveWorld(key, direction, state, options);
    expect(await runMove(run.deps)).toEqual(outcome);
    expect([run.theirs.held.size, run.switches.length]).toEqual([0, 0]);
  });

  test('a complete copy whose switch cannot be saved says so and switches on the next start', async () => {
    const run = moveWorld(key, 'in', 'moving');
    run.control.refuseSave = true;
    expect(await runMove(run.deps)).toEqual({ phase: 'switchFailed' });
    run.control.refuseSave = false;
    expect(await runMove(run.deps)).toMatchObject({ phase: 'done' });
  });

  test('back: the record goes to leaving, files and note bodies come back, and it ends left without notes', async () => {
    const run = moveWorld(key, 'in', 'moving');
    await runMove(run.deps);
    run.ours.held.clear();
    for (const row of run.service.tables.notes!) row.ciphertext = null;
    const back = await runMove({ ...run.deps, direction: 'back' });
    expect(back).toMatchObject({ phase: 'done' });
    expect([...run.ours.held.keys()].sort()).toEqual(['f-1', 'f-2']);
    expect(run.service.tables.notes!.every((row) => row.in_storage === false && typeof row.ciphertext === 'string')).toBe(true);
    expect(run.switches).toEqual([['active', 'storage'], ['leaving', 'storage'], ['left', undefined]]);
  });

  test('back cancelled after it switched to leaving returns the record to active', async () => {
    const run = moveWorld(key, 'back', 'active', { notes: 'storage' });
    run.theirs.held.set('f-4', new Uint8Array(1));
    run.ours.switches.refusePuts = true;
    expect(await runMove(run.deps)).toEqual({ phase: 'paused', pause: { why: 'to' } });
    expect(run.saved()!.record.state).toBe('leaving');
    expect(await cancelMoveBack(run.deps)).toBe(true);
    expect(run.saved()!.record).toMatchObject({ state: 'active', notes: 'storage' });
  });
});

test.each([
  [{ total: 2, totalBytes: 1000, copied: 1, copiedBytes: 0, copying: 1 }, 60_000, null],
  [{ total: 2, totalBytes: 1000, copied: 1, copiedBytes: 500, copying: 1 }, 60_000, 1],
  [{ total: 2, totalBytes: 1000, copied: 1, copiedBytes: 100, copying: 1 }, 60_000, 9],
])('minutes left for %o after %d ms', (counts, elapsed, minutes) => {
  expect(minutesLeft(counts, 0, elapsed)).toBe(minutes);
});
