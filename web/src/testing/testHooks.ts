// Test builds only (`vite build --mode test`, or the dev server): a handle on the database, the key
// ring and the repository for the browser tests and benchmarks, until onboarding installs real keys.
// The entry module imports this behind a build-time condition, so production bundles never hold it.
import { bytesToHex, hexToBytes } from '../crypto/encoding';
import { clearLocalDataKey, currentKeyEpoch, setLocalDataKey } from '../crypto/keyRing';
import { db, openRawDatabase } from '../db/database';
import { runAtRestSweep } from '../db/atRestSweep';
import { clearPlaintextCache, isSealingEnabled, isLateFieldsEnabled, setSealingEnabled } from '../db/localSeal';
import { installFreshLocalKey, rotateLocalKey } from '../db/testKeys';
import { notesRepo } from '../notes/notesRepo';
import { layerSnapshot, lockApp, signOut } from '../account/signInLayer';
import { serviceClient } from '../app/signInProvider';
import { revokeDevice } from '../devices/devices';

let keys = new Map<number, Uint8Array>();

const hooks = {
  /** The signed-in account's id, or null. */
  accountId: () => layerSnapshot().account?.pubkey ?? null,
  signOut: () => signOut(),
  lockApp,
  deviceId: () => layerSnapshot().account?.deviceId ?? null,
  /** Removes another device of the signed-in account, signed as the app signs it. */
  async revokeDevice(targetDeviceId: string): Promise<void> {
    const account = layerSnapshot().account;
    const client = serviceClient();
    if (!account || !client) throw new Error('no synced account');
    const session = (await client.auth.getSession()).data.session;
    if (!session) throw new Error('no session');
    await revokeDevice({
      supabase: client, accessToken: session.access_token, authUid: session.user.id, signingPrivateKey: account.signingPrivateKey,
      account: account.pubkey, targetDeviceId,
    });
  },
  db,
  notesRepo,
  openRawDatabase,
  runAtRestSweep,
  clearPlaintextCache,
  clearLocalDataKey,
  currentKeyEpoch,
  isSealingEnabled,
  isLateFieldsEnabled,
  setSealingEnabled,
  /** A fresh key, or the given one again (after a reload); returns it as hex. */
  installTestKey(keyHex?: string): string {
    if (keyHex === undefined) {
      keys = new Map([[1, installFreshLocalKey()]]);
    } else {
      clearLocalDataKey();
      setLocalDataKey(hexToBytes(keyHex));
      keys = new Map([[1, hexToBytes(keyHex)]]);
    }
    return bytesToHex(keys.get(1)!);
  },
  rotateTestKey(): number {
    const epoch = currentKeyEpoch() + 1;
    const key = rotateLocalKey(keys, epoch);
    keys.set(epoch, key);
    return epoch;
  },
};

declare global {
  interface Window {
    __zqTest?: typeof hooks;
  }
}

window.__zqTest = hooks;
