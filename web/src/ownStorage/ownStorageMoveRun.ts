// One move of the own-storage tab, from start to switch: files into the storage (and then note
// bodies), note bodies alone, or everything back to the service. The record's state says which
// moves may run; the record switches only once everything is across, so a paused move has changed
// nothing any device relies on and starting it again goes on where it stopped.
import type { BlobBackend } from '../blobs/types';
import { fitsBack, listAll, moveRun, type BackFit, type BackLimits, type MoveCounts, type MoveStop } from './ownStorageMove';
import { moveNotesBackRun, moveNotesInRun, unopenableForMoveIn, type NotesMoveDeps, type NotesMoveResult } from './ownStorageNotesMove';
import type { OwnStorageRecord, RecordState } from './ownStorageRecord';
import type { OwnStorageChoice } from './ownStorageUse';
import type { ObjectStore } from './objectStore';

export type MoveDirection = 'in' | 'notes' | 'back';
export type PauseWhy = MoveStop | 'closed' | 'unopenable';
export type MovePause = { why: PauseWhy; count?: number };
export type MoveProgress = { files: MoveCounts | null; notes: { copied: number; total: number } | null };
export type MoveOutcome =
  | {
      phase: 'done';
      files: MoveCounts | null;
      /** One more round of files and notes for what arrived on the old side during the move; never throws. */
      settle: () => Promise<void>;
    }
  | { phase: 'paused'; pause: MovePause }
  | { phase: 'switchFailed' }
  | { phase: 'stale' };

export type CurrentRecord = { record: OwnStorageRecord; nonce: string };

export interface MoveRunDeps {
  direction: MoveDirection;
  /** The record as the service holds it now, or null when there is none (or it cannot be read). */
  current(): Promise<CurrentRecord | null>;
  /** The storage a record names, opened on this device. */
  open(current: CurrentRecord): Promise<OwnStorageChoice>;
  /** The service's file store. */
  ours: BlobBackend;
  /** What the note moves need besides the storage's objects. */
  notes: Omit<NotesMoveDeps, 'objects' | 'onCounts' | 'stopped' | 'online'>;
  /** Saves the record over `over` with a new state; answers the saved record, or null when it failed. */
  switchTo(over: CurrentRecord, state: RecordState, notes: 'storage' | undefined): Promise<CurrentRecord | null>;
  onProgress(progress: MoveProgress): void;
  stopped(): boolean;
  online?(): boolean;
}

const FILE_ROUNDS = 2;
const browserOnline = () => typeof navigator === 'undefined' || navigator.onLine !== false;

/** Whether the record is in the state this move starts from. */
export function mayRun(direction: MoveDirection, record: OwnStorageRecord): boolean {
  if (direction === 'in') return record.state === 'moving';
  if (direction === 'notes') return record.state === 'active' && record.notes !== 'storage';
  return record.state === 'leaving' || record.state === 'active';
}

const notesPause = (result: NotesMoveResult & { done: false }): MovePause => (result.count !== undefined ? { why: result.why, count: result.count } : { why: result.why });

/**
 * Runs the move as far as it goes: "done" after the record switched, "paused" with the reason a
 * step stopped ("closed" when the storage cannot be opened here), "switchFailed" when everything is
 * across but the record could not be saved, "stale" when the record is no longer in a state this
 * move starts from. Everything copied stays copied.
 */
export async function runMove(deps: MoveRunDeps): Promise<MoveOutcome> {
  const online = deps.online ?? browserOnline;
  let current = await deps.current();
  if (current === null || !mayRun(deps.direction, current.record)) return { phase: 'stale' };
  const choice = await deps.open({ ...current, record: { ...current.record, state: 'active' } });
  if (choice.use !== 'bucket') return { phase: 'paused', pause: { why: 'closed' } };
  const progress: MoveProgress = { files: null, notes: null };
  const report = () => deps.onProgress({ files: progress.files && { ...progress.files }, notes: progress.notes && { ...progress.notes } });
  const notesDeps = (objects: ObjectStore): NotesMoveDeps => ({
    ...deps.notes,
    objects,
    stopped: deps.stopped,
    online,
    onCounts: (counts) => {
      progress.notes = { copied: counts.notesMoved + counts.versionsMoved, total: counts.notes + counts.versions };
      report();
    },
  });

  if (deps.direction !== 'back') {
    let unopenable: number;
    try {
      unopenable = await unopenableForMoveIn(notesDeps(choice.objects));
    } catch {
      return { phase: 'paused', pause: { why: deps.stopped() ? 'stopped' : 'from' } };
    }
    if (unopenable > 0) return { phase: 'paused', pause: { why: 'unopenable', count: unopenable } };
  }
  if (deps.direction === 'back' && current.record.state === 'active') {
    current = await deps.switchTo(current, 'leaving', current.record.notes);
    if (current === null) return { phase: 'switchFailed' };
  }
  const notesInStorage = current.record.notes === 'storage';

  if (deps.direction !== 'notes') {
    const [from, to] = deps.direction === 'in' ? [deps.ours, choice.backend] : [choice.backend, deps.ours];
    for (let round = 0; round < FILE_ROUNDS; round += 1) {
      const files = await moveRun(
        from,
        to,
        (counts) => {
          progress.files = counts;
          report();
        },
        deps.stopped,
        { online },
      );
      if (!files.done) return { phase: 'paused', pause: { why: files.why } };
      if (deps.direction === 'back' && notesInStorage) {
        const back = await moveNotesBackRun(notesDeps(choice.objects));
        if (!back.done) return { phase: 'paused', pause: notesPause(back) };
      }
    }
  }
  if (deps.direction !== 'back') {
    const notes = await moveNotesInRun(notesDeps(choice.objects));
    if (!notes.done) return { phase: 'paused', pause: notesPause(notes) };
  }

  const switched = deps.direction === 'back' ? await deps.switchTo(current, 'left', undefined) : await deps.switchTo(current, 'active', 'storage');
  if (switched === null) return { phase: 'switchFailed' };
  // Files uploaded and notes written while the move ran went to the old side: one more round each
  // brings them across. Failures here are left for the next move check.
  const settle = async () => {
    const quiet = { stopped: () => false, online };
    try {
      if (deps.direction === 'in') await moveRun(deps.ours, choice.backend, () => {}, quiet.stopped, { online });
      if (deps.direction === 'back') await moveRun(choice.backend, deps.ours, () => {}, quiet.stopped, { online });
      const notes = { ...deps.notes, objects: choice.objects, ...quiet };
      if (deps.direction === 'back') {
        if (notesInStorage) await moveNotesBackRun(notes);
      } else await moveNotesInRun(notes);
    } catch (error) {
      console.warn('[ownStorage] the round after the switch stopped:', error instanceof Error ? error.message : error);
    }
  };
  return { phase: 'done', files: progress.files, settle };
}

/**
 * Cancelling a move back: a record already switched to "leaving" goes back to "active". Answers
 * false when that save failed (the record stays "leaving" and the move can be tried again).
 */
export async function cancelMoveBack(deps: Pick<MoveRunDeps, 'current' | 'switchTo'>): Promise<boolean> {
  const current = await deps.current();
  if (current === null || current.record.state !== 'leaving') return true;
  return (await deps.switchTo(current, 'active', current.record.notes)) !== null;
}

/** Minutes left at the rate since the first report, rounded up and at least 1; null while nothing moved. */
export function minutesLeft(counts: MoveCounts, startedAt: number, now: number): number | null {
  const elapsed = now - startedAt;
  if (elapsed <= 0 || counts.copiedBytes <= 0) return null;
  const rate = counts.copiedBytes / elapsed;
  return Math.max(1, Math.ceil((counts.totalBytes - counts.copiedBytes) / rate / 60_000));
}

/** What a move back needs besides the record and the two stores: the service's room and this device's waiting uploads. */
export interface BackRoom {
  /** The account's usage and limit on the service after a recount, or null when it did not answer. */
  limits(): Promise<BackLimits | null>;
  /** Bytes of this device's uploads still waiting to go up. */
  waitingBytes(): Promise<number>;
}

export type BackOffer = { at: 'offer'; files: number; bytes: number; fit: BackFit } | { at: 'paused'; pause: MovePause };

/**
 * Before a move back: whether the storage's files and this device's waiting uploads fit the
 * service. Paused "closed" when the storage cannot be opened here, "from" when it cannot be
 * listed, "to" when the service's files or limits cannot be read.
 */
export async function loadBackOffer(deps: Pick<MoveRunDeps, 'current' | 'open' | 'ours'> & BackRoom): Promise<BackOffer> {
  const current = await deps.current();
  if (current === null) return { at: 'paused', pause: { why: 'from' } };
  const choice = await deps.open({ ...current, record: { ...current.record, state: 'active' } });
  if (choice.use !== 'bucket') return { at: 'paused', pause: { why: 'closed' } };
  const [theirs, ours, waiting, limits] = await Promise.all([listAll(choice.backend), listAll(deps.ours), deps.waitingBytes().catch(() => 0), deps.limits().catch(() => null)]);
  if (theirs === null) return { at: 'paused', pause: { why: 'from' } };
  if (ours === null || limits === null) return { at: 'paused', pause: { why: 'to' } };
  return { at: 'offer', files: theirs.length, bytes: theirs.reduce((sum, entry) => sum + entry.size, 0), fit: fitsBack(theirs, ours, waiting, limits) };
}
