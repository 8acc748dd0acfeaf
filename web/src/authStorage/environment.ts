// What the unlock modules need from the rest of the front end: the native shell, demo mode, the
// trust-aware storage, the local database's `kv` table and the sign-in session's fence. The
// sign-in layer and the trust-aware storage install theirs with `configureAuthEnvironment`; the
// defaults below work on their own (a page with no session, trusted, plain storage) so that each
// module is usable and testable without them.

import { demoMode } from '../core/demoMode';
import { db, reopenDatabase } from '../db/database';
import { inNativeShell } from '../platform/platform';
import { invoke as nativeInvoke } from '../platform/nativeShell';

export interface StorageLike {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

/** The trust-aware store: local storage on a trusted device, page memory otherwise. */
export interface TrustStore extends StorageLike {
  /** Has its protected session value checked again for sealing; optional. */
  recheckSeal?(): void;
}

/** The `kv` table of the local database, reduced to what these modules do with it. */
export interface KvAccess {
  get(key: string): Promise<unknown>;
  put(key: string, value: unknown): Promise<void>;
  delete(key: string): Promise<void>;
  /** Stores the value unless the key holds one already, atomically; answers the value kept. */
  putIfAbsent(key: string, value: unknown): Promise<unknown>;
  /** Closes and opens the database again, the one repair tried before a retry. */
  reopen(): Promise<void>;
}

export type SignOutStamp = unknown;

export interface AuthEnvironment {
  nativeShell: () => boolean;
  invoke: (command: string, args?: Record<string, unknown>) => Promise<unknown>;
  demo: () => boolean;
  userAgent: () => string;
  trustStore: TrustStore;
  /** The memory half of the trust-aware store. */
  memoryStore: StorageLike;
  local: () => StorageLike | null;
  session: () => StorageLike | null;
  trusted: () => boolean;
  kv: KvAccess;
  signOutStamp: () => SignOutStamp;
  signedOutSince: (stamp: SignOutStamp) => boolean;
  /** An authenticated session exists, began after the last sign-out, and holds this phrase. */
  isSessionPhrase: (phrase: string) => boolean;
  signedIn: () => boolean;
  /** The locally stored settings say the app lock is on. */
  appLockSetting: () => boolean;
  /** The vault syncs with a service (not local-only, not paused before its first sync). */
  vaultSyncs: () => boolean;
  sleep: (ms: number) => Promise<void>;
  now: () => number;
}

function browserStorage(name: 'localStorage' | 'sessionStorage'): StorageLike | null {
  try {
    return globalThis[name] ?? null;
  } catch {
    return null;
  }
}

export function memoryStorage(): StorageLike & { entries: Map<string, string>; readonly length: number; key(index: number): string | null } {
  const entries = new Map<string, string>();
  return {
    entries,
    get length() {
      return entries.size;
    },
    key: (index) => [...entries.keys()][index] ?? null,
    getItem: (key) => entries.get(key) ?? null,
    setItem: (key, value) => void entries.set(key, String(value)),
    removeItem: (key) => void entries.delete(key),
  };
}

export const databaseKv: KvAccess = {
  get: async (key) => (await db.kv.get(key))?.value,
  put: async (key, value) => void (await db.kv.put({ key, value })),
  delete: (key) => db.kv.delete(key),
  putIfAbsent: (key, value) =>
    db.transaction('rw', db.kv, async () => {
      const existing = await db.kv.get(key);
      if (existing !== undefined && existing.value !== undefined && existing.value !== null) return existing.value;
      await db.kv.put({ key, value });
      return value;
    }),
  reopen: reopenDatabase,
};

function defaultEnvironment(): AuthEnvironment {
  const memory = memoryStorage();
  const trusted = () => true;
  return {
    nativeShell: () => inNativeShell,
    invoke: (command, args) => nativeInvoke(command, args),
    demo: () => demoMode,
    userAgent: () => (typeof navigator === 'undefined' ? '' : navigator.userAgent),
    trustStore: {
      getItem: (key) => memory.getItem(key) ?? browserStorage('localStorage')?.getItem(key) ?? null,
      setItem: (key, value) => {
        if (trusted()) {
          memory.removeItem(key);
          browserStorage('localStorage')?.setItem(key, value);
        } else {
          browserStorage('localStorage')?.removeItem(key);
          memory.setItem(key, value);
        }
      },
      removeItem: (key) => {
        memory.removeItem(key);
        browserStorage('localStorage')?.removeItem(key);
      },
    },
    memoryStore: memory,
    local: () => browserStorage('localStorage'),
    session: () => browserStorage('sessionStorage'),
    trusted,
    kv: databaseKv,
    // Until the sign-in layer installs its fence there is no session: nothing is kept for one.
    signOutStamp: () => 0,
    signedOutSince: () => false,
    isSessionPhrase: () => false,
    signedIn: () => false,
    appLockSetting: () => false,
    vaultSyncs: () => true,
    sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
    now: () => Date.now(),
  };
}

let environment: AuthEnvironment | null = null;

export function authEnvironment(): AuthEnvironment {
  environment ??= defaultEnvironment();
  return environment;
}

export function configureAuthEnvironment(changes: Partial<AuthEnvironment>): void {
  environment = { ...authEnvironment(), ...changes };
}

export function resetAuthEnvironment(): void {
  environment = null;
}

/** Storage keys get ".demo" appended in demo mode, so demo data never meets the real account's. */
export function demoScopedKey(key: string): string {
  return authEnvironment().demo() ? `${key}.demo` : key;
}
