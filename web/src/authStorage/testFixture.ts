// Shared by the unlock tests: a fake native key store behind the shell's invoke, a `kv` table in
// memory, plain storages, and a sign-in session whose fence the test moves.

import { bytesToHex } from '../crypto/encoding';
import { randomBytes } from '../crypto/random';
import { configureAuthEnvironment, memoryStorage, resetAuthEnvironment, type KvAccess } from './environment';

export class FakeKeyStore {
  secrets = new Map<string, string>();
  calls: { command: string; args?: Record<string, unknown> }[] = [];
  /** Set to make the next creations fail with this word (or hang with "hang"). */
  createFailure: string | null = null;
  /** Per-handle failures of opening; "hang" never answers. */
  openFailures = new Map<string, string>();
  /** Opening answers another secret than the one created. */
  openGivesOtherSecret = false;
  /** The native biometric keys: handle to secret. */
  bioKeys = new Map<string, string>();
  bioAvailable = false;
  bioCreateFailure: string | null = null;
  bioOpenFailure: string | null = null;
  bioConsent = true;
  tpmMissing = false;
  private counter = 0;

  invoke = async (command: string, args?: Record<string, unknown>): Promise<unknown> => {
    this.calls.push({ command, args });
    if (command === 'device_key_create') {
      if (this.createFailure === 'hang') return new Promise(() => {});
      if (this.createFailure) throw this.createFailure;
      this.counter += 1;
      const handle = `tp1.${this.counter.toString(16).padStart(4, '0')}.${bytesToHex(randomBytes(4))}`;
      const secret = bytesToHex(randomBytes(32));
      this.secrets.set(handle, secret);
      return { handle, secret };
    }
    if (command === 'device_key_open') {
      const handle = String(args?.handle);
      const failure = this.openFailures.get(handle) ?? this.openFailures.get('*');
      if (failure === 'hang') return new Promise(() => {});
      if (failure) throw failure;
      const secret = this.secrets.get(handle);
      if (!secret) throw 'gone';
      return this.openGivesOtherSecret ? bytesToHex(randomBytes(32)) : secret;
    }
    if (command === 'biometric_available') return this.bioAvailable;
    if (command === 'biometric_key_create') {
      if (this.bioCreateFailure) throw this.bioCreateFailure;
      this.counter += 1;
      const handle = `wh1.Tessellarium-bio-${this.counter.toString(16).padStart(32, '0')}.${bytesToHex(randomBytes(32))}`;
      const secret = bytesToHex(randomBytes(32));
      this.bioKeys.set(handle, secret);
      return { handle, secret };
    }
    if (command === 'biometric_key_open') {
      if (this.bioOpenFailure) throw this.bioOpenFailure;
      const secret = this.bioKeys.get(String(args?.handle));
      if (!secret) throw 'gone';
      return secret;
    }
    if (command === 'biometric_key_delete') {
      this.bioKeys.delete(String(args?.handle));
      return null;
    }
    if (command === 'biometric_authenticate') return this.bioConsent;
    if (command === 'biometric_tpm_missing') return this.tpmMissing;
    throw 'unknown-command';
  };

  count(command: string): number {
    return this.calls.filter((call) => call.command === command).length;
  }
}

export function memoryKv(): KvAccess & { rows: Map<string, unknown>; reopened: number } {
  const rows = new Map<string, unknown>();
  const kv = {
    rows,
    reopened: 0,
    get: async (key: string) => rows.get(key),
    put: async (key: string, value: unknown) => void rows.set(key, value),
    delete: async (key: string) => void rows.delete(key),
    putIfAbsent: async (key: string, value: unknown) => {
      if (!rows.has(key)) rows.set(key, value);
      return rows.get(key);
    },
    reopen: async () => void (kv.reopened += 1),
  };
  return kv;
}

export type Session = { phrase: string | null; signOuts: number; trusted: boolean; appLock: boolean; syncs: boolean };

/** Installs a full environment of fakes; `native` false stands for a plain browser page. */
export function installFakes(options: { native?: boolean; userAgent?: string; demo?: boolean } = {}) {
  resetAuthEnvironment();
  const keyStore = new FakeKeyStore();
  const kv = memoryKv();
  const local = memoryStorage();
  const session = memoryStorage();
  const memory = memoryStorage();
  const state: Session = { phrase: null, signOuts: 0, trusted: true, appLock: false, syncs: true };
  const sleeps: number[] = [];
  let now = Date.parse('2026-01-01T00:00:00Z');
  const clock = {
    get now() {
      return now;
    },
    advance(ms: number) {
      now += ms;
    },
  };
  configureAuthEnvironment({
    nativeShell: () => options.native ?? true,
    invoke: keyStore.invoke,
    demo: () => options.demo ?? false,
    userAgent: () => options.userAgent ?? 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15',
    trustStore: {
      getItem: (key) => memory.getItem(key) ?? local.getItem(key),
      setItem: (key, value) => {
        if (state.trusted) {
          memory.removeItem(key);
          local.setItem(key, value);
        } else {
          local.removeItem(key);
          memory.setItem(key, value);
        }
      },
      removeItem: (key) => {
        memory.removeItem(key);
        local.removeItem(key);
      },
    },
    memoryStore: memory,
    local: () => local,
    session: () => session,
    trusted: () => state.trusted,
    kv,
    signOutStamp: () => state.signOuts,
    signedOutSince: (stamp) => stamp !== state.signOuts,
    isSessionPhrase: (phrase) => state.phrase !== null && state.phrase === phrase,
    signedIn: () => state.phrase !== null,
    appLockSetting: () => state.appLock,
    vaultSyncs: () => state.syncs,
    sleep: async (ms) => void sleeps.push(ms),
    now: () => now,
  });
  return { keyStore, kv, local, session, memory, state, sleeps, clock };
}
