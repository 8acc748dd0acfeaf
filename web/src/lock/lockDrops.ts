import { onLocked } from '../account/signInLayer';
import { onLocalDataKeyCleared } from '../crypto/keyRing';
import { clearPlaintextCache } from '../db/localSeal';
import { hasPendingSaves } from '../editor/flushStash';

// What a lock takes out of memory besides the keys: the opened rows and the search index (which
// holds decrypted bodies). The notes view builds its index again when it shows after the unlock.
// The index goes with the local data key too, so a sign-out or an account switch leaves none.

const SAVE_POLL_MS = 50;
const SAVE_WAIT_LIMIT_MS = 10_000;

// The index's module comes with the notes view, not with the first screen; it hands over its
// clearing when it loads, and before that there is no index to drop.
let searchIndexClear: (() => void) | null = null;

export function registerSearchIndexClear(clear: () => void): void {
  searchIndexClear = clear;
}

const clearSearchIndex = (): void => searchIndexClear?.();

export function installLockDrops(): void {
  onLocked(() => {
    clearPlaintextCache();
    clearSearchIndex();
  });
  onLocalDataKeyCleared(clearSearchIndex);
}

/**
 * Resolves once the saves of the views that went away with the lock are written, or after ten
 * seconds: a save still pending then is kept by the editor's stash.
 */
export async function lockSavesSettled(): Promise<void> {
  // The views unmount (and start their last saves) on the render after the lock.
  await new Promise((resolve) => setTimeout(resolve, SAVE_POLL_MS));
  for (let waited = 0; hasPendingSaves() && waited < SAVE_WAIT_LIMIT_MS; waited += SAVE_POLL_MS) {
    await new Promise((resolve) => setTimeout(resolve, SAVE_POLL_MS));
  }
}
