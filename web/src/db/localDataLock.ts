// Every open page holds the web lock over this device's local data in shared mode, so work that
// replaces the data wholesale (a restore finishing or taking back its writes) can tell whether any
// other page still has the database open. A browser without web locks coordinates nothing.
import { writeText } from '../core/storage';

export const LOCAL_DATA_LOCK = 'tessellarium-local-data';
export const LEFTOVER_WIPED_KEY = 'tessellarium.leftoverWipedAt';

type Locks = Pick<LockManager, 'request'>;

export function webLocks(): Locks | null {
  try {
    return typeof navigator !== 'undefined' && navigator.locks ? navigator.locks : null;
  } catch {
    return null;
  }
}

let sharedHold: { held: Promise<boolean>; release: () => void; gone: Promise<void> } | null = null;

/** Starts this page's shared hold (once); resolves true when granted. */
export function holdLocalDataLock(locks: Locks | null = webLocks()): Promise<boolean> {
  if (sharedHold !== null) return sharedHold.held;
  if (locks === null) return Promise.resolve(true);
  let release = () => {};
  const released = new Promise<void>((resolve) => {
    release = resolve;
  });
  let granted: (value: boolean) => void = () => {};
  const held = new Promise<boolean>((resolve) => {
    granted = resolve;
  });
  const gone = locks
    .request(LOCAL_DATA_LOCK, { mode: 'shared' }, () => {
      granted(true);
      return released;
    })
    .then(
      () => undefined,
      () => {
        granted(false);
        if (sharedHold === hold) sharedHold = null;
      },
    );
  const hold = { held, release, gone };
  sharedHold = hold;
  return held;
}

/** Whether this page holds its shared hold within `ms`. */
export async function waitForLocalDataLock(ms: number, locks: Locks | null = webLocks()): Promise<boolean> {
  if (locks === null) return true;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const late = new Promise<boolean>((resolve) => {
    timer = setTimeout(() => resolve(false), ms);
  });
  try {
    return await Promise.race([holdLocalDataLock(locks), late]);
  } finally {
    clearTimeout(timer);
  }
}

/**
 * Runs `work` while no other page holds the local data: this page lets its own shared hold go,
 * asks for the lock alone without waiting, and takes the shared hold again after. Answers null
 * when another page holds it; without web locks `work` runs as it is.
 */
export async function whileAlone<T>(work: () => Promise<T>, locks: Locks | null = webLocks()): Promise<T | null> {
  if (locks === null) return work();
  const own = sharedHold;
  if (own !== null) {
    sharedHold = null;
    own.release();
    // asking while this page still holds it would find the lock taken by this page itself
    await own.gone;
  }
  try {
    return await locks.request(LOCAL_DATA_LOCK, { mode: 'exclusive', ifAvailable: true }, async (lock) => (lock === null ? null : work()));
  } finally {
    if (own !== null) void holdLocalDataLock(locks);
  }
}

export function markLeftoverWiped(now: number = Date.now()): void {
  writeText(LEFTOVER_WIPED_KEY, new Date(now).toISOString());
}

/** Test reach: forget this page's hold without releasing anything. */
export function forgetLocalDataHold(): void {
  sharedHold?.release();
  sharedHold = null;
}
