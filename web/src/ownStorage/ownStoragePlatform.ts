// Whether own storage goes through the native side, the page's one bridge to it, and the
// forgetting that every sign-out does.
import { invoke, listen } from '../platform/nativeShell';
import { inNativeShell } from '../platform/platform';
import { createOwnStorageNative } from './ownStorageNative';

/** Own storage is set up and used only inside the native shell, which holds the secret. */
export function ownStorageThroughNative(): boolean {
  return inNativeShell;
}

export const ownStorageNative = createOwnStorageNative({
  invoke: (command, args, options) => invoke(command, args, options),
  listen: (event, handler) => listen(event, (message) => handler(message.payload)),
});

const ownStorageHooks = {
  /**
   * Drops the remembered own-storage lookups that began before `since` (every one when absent).
   * Until the own-storage state installs it: nothing to drop.
   */
  forgetLookups: (_since?: number): void => {},
};

export function installOwnStorageHooks(next: Partial<typeof ownStorageHooks>): void {
  Object.assign(ownStorageHooks, next);
}

/**
 * Forgets this device's own storage at sign-out: the lookups begun before `since` (a
 * `performance.now()` time), then the native account. Never fails.
 */
export async function forgetStorage(since?: number): Promise<void> {
  try {
    ownStorageHooks.forgetLookups(since);
  } catch {
    // a lookup cache that cannot be cleared still must not keep the native account
  }
  if (!ownStorageThroughNative()) return;
  await ownStorageNative.removeStorage().catch(() => undefined);
}
