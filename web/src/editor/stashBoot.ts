import { copyLocalDataKey, onKeyEpochChange, onLocalDataKeyChanged } from '../crypto/keyRing';
import { zeroBytes } from '../crypto/encoding';
import { registerResealHook } from '../db/atRestSweep';
import { applyStashes, resealStashes, stashedNoteIds, type ConflictCopy } from './flushStash';

// The stashes of an earlier run are applied as soon as the local data key is on the device (after
// unlock), and again when a key epoch arrives that waiting stashes were sealed under. A vault that
// syncs waits for the sync hook instead: only after its first pull does a stash see whether the
// other device edited the note first, so that the text becomes a copy instead of replacing the edit.

let running: Promise<unknown> = Promise.resolve();
let waitsForSync: () => boolean = () => false;
// Whether the sync hook has pulled and applied the stashes since the account was last opened.
let syncApplied = false;
const appliedListeners = new Set<(noteIds: string[]) => void>();

/**
 * Tells `listener` the notes a stash may have changed, each time stashes were applied, so the
 * list and open editors show the text; answers the function that stops it.
 */
export function onStashesApplied(listener: (noteIds: string[]) => void): () => void {
  appliedListeners.add(listener);
  return () => appliedListeners.delete(listener);
}

async function applyAndTell(keepAsCopy?: ConflictCopy): Promise<boolean> {
  const noteIds = stashedNoteIds();
  if (!(await applyStashes(keepAsCopy))) return false;
  for (const listener of appliedListeners) listener(noteIds);
  return true;
}

function applyInTurn(): void {
  running = running.then(() => (waitsForSync() && !syncApplied ? false : applyAndTell())).catch(() => false);
}

/**
 * The sync hook calls this when the account closes (lock, sign-out): until its next first pull,
 * a key arriving applies nothing in a vault that syncs.
 */
export function holdStashesForSync(): void {
  syncApplied = false;
}

/**
 * Applies the stashes now, after any application already running, with `keepAsCopy` keeping a
 * text whose note changed elsewhere (the sync hook passes its own when it starts). Answers whether
 * a note changed.
 */
export function applyStashesNow(keepAsCopy: ConflictCopy): Promise<boolean> {
  syncApplied = true;
  const turn = running.then(() => applyAndTell(keepAsCopy));
  running = turn.catch(() => false);
  return turn.catch(() => false);
}

/**
 * `syncs`: whether this vault syncs with a service, so its sync hook applies the stashes after the
 * first pull; it is asked each time a key arrives.
 */
export function startStashApplying(syncs: () => boolean = () => false): void {
  waitsForSync = syncs;
  registerResealHook('editorStash', resealStashes);
  onLocalDataKeyChanged(applyInTurn);
  onKeyEpochChange(applyInTurn);
  // The key may have arrived before this module was loaded.
  const key = copyLocalDataKey();
  if (key) {
    zeroBytes(key);
    applyInTurn();
  }
}

/** Resolves once the stash work started so far has finished. */
export const stashesSettled = (): Promise<unknown> => running;
