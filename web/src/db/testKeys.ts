import { clearLocalDataKey, installKeyRing, setLocalDataKey } from '../crypto/keyRing';
import { randomBytes } from '../crypto/random';

// Key set-ups shared by the database tests and the test build's hook: a fresh local key, and a
// rotation that keeps the previous key as the ring's entry for its epoch.

export function installFreshLocalKey(): Uint8Array {
  const key = randomBytes(32);
  clearLocalDataKey();
  setLocalDataKey(key);
  return key;
}

/** Moves to `epoch` with a new local key, keeping `previous` as the key of every earlier epoch given. */
export function rotateLocalKey(previous: Map<number, Uint8Array>, epoch: number): Uint8Array {
  const key = randomBytes(32);
  setLocalDataKey(key);
  const ring = new Map([...previous].map(([ringEpoch, local]) => [ringEpoch, { sync: randomBytes(32), local, inbox: randomBytes(32) }]));
  installKeyRing(epoch, ring);
  return key;
}
