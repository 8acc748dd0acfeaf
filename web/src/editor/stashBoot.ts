import { copyLocalDataKey, onKeyEpochChange, onLocalDataKeyChanged } from '../crypto/keyRing';
import { zeroBytes } from '../crypto/encoding';
import { registerResealHook } from '../db/atRestSweep';
import { applyStashes, resealStashes, stashedNoteIds, type ConflictCopy } from './flushStash';

// The stashes of an earlier run are applied as soon as the local data key is on the device (after
// unlock), and again when a key epoch arrives that waiting stashes were sealed under.

let running: Promise<unknown> = Promise.resolve();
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
  running = running.then(() => applyAndTell()).catch(() => false);
}

/**
 * Applies the stashes now, after any application already running, with `keepAsCopy` keeping a
 * text whose note changed elsewhere (the sync hook passes its own when it starts). Answers whether
 * a note changed.
 */
export function applyStashesNow(keepAsCopy: ConflictCopy): Promise<boolean> {
  const turn = running.then(() => applyAndTell(keepAsCopy));
  running = turn.catch(() => false);
  return turn.catch(() => false);
}

export function startStashApplying(): void {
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
