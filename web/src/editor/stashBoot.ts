import { copyLocalDataKey, onKeyEpochChange, onLocalDataKeyChanged } from '../crypto/keyRing';
import { zeroBytes } from '../crypto/encoding';
import { registerResealHook } from '../db/atRestSweep';
import { applyStashes, resealStashes } from './flushStash';

// The stashes of an earlier run are applied as soon as the local data key is on the device (after
// unlock), and again when a key epoch arrives that waiting stashes were sealed under.

let running: Promise<unknown> = Promise.resolve();

function applyInTurn(): void {
  running = running.then(() => applyStashes()).catch(() => false);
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
