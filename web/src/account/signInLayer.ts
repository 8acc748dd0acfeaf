import { clearListPlaces } from '../settings/panes/listPlace';
import type { SupabaseClient } from '@supabase/supabase-js';
import { authEnvironment, configureAuthEnvironment } from '../authStorage/environment';
import {
  BROWSER_WRAP_PREFIX,
  forgetPhrase,
  hasStoredPhrase,
  isAppLockEnabled,
  isDeviceKeyMissing,
  isWrappedPhrase,
  persistPhrase,
  persistPhraseDeviceOnly,
  takePhraseCopies,
  unwrapPhrase,
} from '../authStorage/phraseWrap';
import { hasPinRecord } from '../authStorage/pinWrap';
import { authLog } from '../core/authLog';
import { hasBioRecord } from '../authStorage/biometricRecord';
import { bytesToHex, zeroBytes } from '../crypto/encoding';
import { clearLocalDataKey } from '../crypto/keyRing';
import { takeKeyRing } from '../crypto/keyRingStore';
import { deriveEncryptionKey, deriveFpPepper, deriveLocalDataKey, deriveSigningKey } from '../crypto/keys';
import { canonicalPhrase, isValidPhrase, phraseToSeed } from '../crypto/phrase';
import { db, deleteDatabase } from '../db/database';
import { forgetRememberedFolder } from '../markdownFolders/appFolders';
import { clearLocalSettings, settingsDirty } from '../settings/settingsStore';
import { sendPendingSettings } from '../settings/settingsSync';
import { hasPendingSaves, simulateUnload } from '../editor/flushStash';
import { clearAccountLocalState, clearSyncServiceSession, demoScopedKey, PHRASE_KEY, readOwnerPubkey } from './authStorage';
import { LOCAL_ONLY_OWNER_KEY, phraseBelongsToAccount, retireIfReplaced, writeRestoredVaultRecord } from './identity';
import {
  authenticateWithPhrase,
  forgetSignedInKeys,
  UNEXPECTED_FAILURE_MESSAGE,
  type AuthenticatedState,
  type SignInMethod,
  type SignInResult,
  TIMEOUT_MESSAGE,
} from './signIn';
import { addSessionSealKey, clearSessionSealKeys, isTrusted, setProtectedKey, setTrusted, trustStore } from './trustStorage';
import { configureSettingsEnvironment } from '../settings/settingsEnvironment';
import { clearLocalOnlyFlagsSync, hasLocalOnlyVault, hasUnsyncedLocalVault, markLocalOnlyVault, NEVER_SYNCED_OWNER_KEY } from '../sync/localOnly';
import { forgetPulled } from '../sync/pullState';
import { activeLocale } from '../i18n';
import { forgetStorage } from '../ownStorage/ownStoragePlatform';
import { resumeSync, suspendSync } from '../sync/syncFlags';
import { onPhraseReplaced } from '../crypto/phraseReplaced';

// The account state of this window: who is signed in, whether the app is locked, and the stored
// phrase that lets the next start resume. Screens read it through `subscribe`/`snapshot`; every
// change of it goes through the operations below.

export const AUTH_STORAGE_KEY = 'sb-tessellarium-auth-token';

/**
 * `phrase_replaced`: another device changed the account's phrase. The account of this window, when
 * there was one, stays in memory so its notes stay readable; nothing syncs until the new phrase is in.
 */
export type LayerStatus = 'loading' | 'onboarding' | 'authenticated' | 'phrase_replaced';

export type LayerSnapshot = {
  status: LayerStatus;
  locked: boolean;
  account: AuthenticatedState | null;
  /** The phrase of a session that is locked before its sign-in ran (restart with the lock on). */
  resumeNeeded: boolean;
};

export interface SignInLayerConfig {
  /** The sync-service client, or null where this build has no service. */
  client: () => SupabaseClient | null;
  /** The stored settings say the app lock is on. */
  appLockSetting: () => boolean;
  /** Resolves once the saves the views started while going away are written (they need the keys). */
  savesSettled?: () => Promise<void>;
  /** Resolves once `client` can answer (its library is loaded apart from the first screen). */
  clientReady?: Promise<unknown>;
}

type Listener = () => void;

let config: SignInLayerConfig = { client: () => null, appLockSetting: () => false };
let snapshot: LayerSnapshot = { status: 'loading', locked: false, account: null, resumeNeeded: false };
let signOutCount = 0;
let lockCount = 0;
/** The account's keys were dropped for the lock; the phrase from the unlock brings them back. */
let keysDropped = false;
const listeners = new Set<Listener>();
const lockListeners = new Set<Listener>();
/**
 * What the start settles beside the first screen: a vault kept on this device gets its offline
 * flags back from its owner rows, and a deployment with a service gets its client. The first
 * screen does not wait for them; every way into or out of an account does, so nothing of such a
 * vault syncs before its flags are back and no identity check runs without the service.
 */
let startChecks: Promise<unknown> = Promise.resolve();

function publish(next: Partial<LayerSnapshot>): void {
  snapshot = { ...snapshot, ...next };
  for (const listener of [...listeners]) listener();
}

export function subscribe(listener: Listener): () => void {
  listeners.add(listener);
  return () => void listeners.delete(listener);
}

export function layerSnapshot(): LayerSnapshot {
  return snapshot;
}

function phraseKey(): string {
  return demoScopedKey(PHRASE_KEY);
}

let stopReplacedWatch: (() => void) | null = null;

/** A pass, a write or a check met the phrase refused as replaced: the open account stops syncing and asks for the new one. */
function enterPhraseReplaced(): void {
  const account = snapshot.account;
  if (snapshot.status !== 'authenticated' || account === null || account.localOnly || snapshot.locked) return;
  suspendSync();
  publish({ status: 'phrase_replaced' });
}

/** Installs what the unlock modules need to know of the session, and the protected session key. */
export function configureSignInLayer(next: SignInLayerConfig): void {
  config = next;
  stopReplacedWatch?.();
  stopReplacedWatch = onPhraseReplaced((announcement) => {
    if (announcement.status === 'retired') enterPhraseReplaced();
  });
  setProtectedKey(AUTH_STORAGE_KEY);
  configureAuthEnvironment({
    signOutStamp: () => signOutCount,
    signedOutSince: (stamp) => stamp !== signOutCount,
    isSessionPhrase: (phrase) => snapshot.account !== null && snapshot.account.phrase === phrase,
    signedIn: () => snapshot.account !== null,
    appLockSetting: () => config.appLockSetting(),
    vaultSyncs: () => snapshot.account !== null && !snapshot.account.localOnly,
  });
  // A settings change begun before a sign-out must not land in the next account's record.
  configureSettingsEnvironment({
    sessionToken: () => signOutCount,
    sessionStale: (token) => token !== signOutCount,
  });
}

/** The sync-service client of this window, or null when none is configured. */
export function serviceClient(): SupabaseClient | null {
  return config.client();
}

export async function localOnlyOwner(): Promise<string | null> {
  try {
    const row = await db.kv.get(LOCAL_ONLY_OWNER_KEY);
    return typeof row?.value === 'string' ? row.value : null;
  } catch {
    return null;
  }
}

async function signingKeyOf(phrase: string): Promise<string> {
  return bytesToHex((await deriveSigningKey(phraseToSeed(phrase))).publicKey);
}

/** Whether this device holds a vault that never syncs, opened by the phrase alone. */
export async function holdsLocalOnlyVault(): Promise<boolean> {
  return (await localOnlyOwner()) !== null;
}

/**
 * Keeps the phrase for the next start, unless the app lock keeps it under the PIN instead. A
 * sign-in from the phrase this device already holds keeps a device-wrapped copy as it is: wrapping
 * it again would only trade one device key for another at every start.
 */
async function keepPhrase(phrase: string, method: SignInMethod): Promise<void> {
  if (isAppLockEnabled()) {
    authLog('auth:phrase-persist-skipped-applock');
    // A copy stored beside the PIN wrap (left by an older version) would open without the PIN.
    if (hasPinRecord() && hasStoredPhrase()) {
      try {
        takePhraseCopies();
      } catch {
        // the lock screen still guards the window; the next unlock tries again
      }
    }
    return;
  }
  if (method === 'resume' || method === 'pin' || method === 'biometric') await upgradeStoredCopy(phrase);
  else await persistPhrase(phrase);
}

async function enter(result: SignInResult, trustDevice: boolean, signal?: AbortSignal): Promise<SignInResult> {
  if (!result.ok) return result;
  if (signal?.aborted) {
    await undoLateSignIn(result.state);
    return { ok: false, error: TIMEOUT_MESSAGE };
  }
  // The phrase is known now: a session sealed under it opens, and the next writes seal.
  addSessionSealKey(result.state.phrase);
  resumeSync();
  // Fresh keys: a later lock drops these (a sign-in from the replaced state follows a lock that dropped the old ones).
  keysDropped = false;
  publish({ status: 'authenticated', account: result.state, locked: false, resumeNeeded: false });
  if (trustDevice) await keepPhrase(result.state.phrase, result.state.method);
  return result;
}

export type SignInOptions = {
  trustDevice: boolean;
  freshVault: boolean;
  method?: SignInMethod;
  /** Aborted when the screen gave up waiting (its time-out): a sign-in that succeeds after that is undone. */
  signal?: AbortSignal;
};

/** A sign-in that landed after the screen gave up: its session and keys go, and nothing is entered. */
async function undoLateSignIn(state: AuthenticatedState): Promise<void> {
  const client = config.client();
  // The client's sign-out asks the service first and only then drops the stored session, so the
  // undo is logged once everything is gone: a reader of the log never sees a session left over.
  if (client && !state.localOnly) await client.auth.signOut({ scope: 'local' }).catch(() => undefined);
  clearSyncServiceSession();
  if (snapshot.account === null) clearSessionSealKeys();
  await forgetSignedInKeys({ forgetOwner: false });
  zeroBytes(state.encryptionKey);
  zeroBytes(state.signingPrivateKey);
  zeroBytes(state.fpPepper);
  authLog('auth:late-sign-in-undone');
}

/** The demo's own account stands in for any sign-in: nothing else may be opened in its storage. */
export const DEMO_SIGN_IN_MESSAGE = 'Sign-in is disabled in the demo.';

/** The demo's account, signed in by the demo module rather than by any stored session. */
export function enterDemo(state: AuthenticatedState): void {
  resumeSync();
  keysDropped = false;
  publish({ status: 'authenticated', account: state, locked: false, resumeNeeded: false });
}

/** The demo could not start: the visitor sees the first screen, where every sign-in is refused. */
export function failDemo(): void {
  publish({ status: 'onboarding', account: null, locked: false, resumeNeeded: false });
}

export async function signInWithPhrase(phrase: string, options: SignInOptions): Promise<SignInResult> {
  if (authEnvironment().demo()) return { ok: false, error: DEMO_SIGN_IN_MESSAGE };
  await startChecks;
  // The choice made on the sign-in screens; a resume keeps the device's earlier one.
  if (options.method !== 'resume' && options.method !== 'pin') setTrusted(options.trustDevice);
  // Known before the sign-in writes the session, so a sealed device never holds it plain.
  addSessionSealKey(phrase);
  const result = await authenticateWithPhrase(phrase, {
    method: options.method ?? 'phrase',
    freshVault: options.freshVault,
    localOnly: false,
    supabase: config.client(),
  });
  if (!result.ok && snapshot.account === null) clearSessionSealKeys();
  // The phrase of an account that has a newer one: this device waits for the newer phrase.
  if (!result.ok && result.replacedStatus === 'retired' && snapshot.account === null) publish({ status: 'phrase_replaced' });
  return enter(result, options.trustDevice, options.signal);
}

/**
 * A new vault that stays on this device. It is always kept: a local vault has no other copy. A
 * vault restored from own storage keeps the rows the restore wrote, and when the account found is
 * not the one the phrase names (the phrase changed since), says so in a sealed record.
 */
export async function createLocalVault(phrase: string, options: { restored?: { accountId: string } } = {}): Promise<SignInResult> {
  if (authEnvironment().demo()) return { ok: false, error: DEMO_SIGN_IN_MESSAGE };
  await startChecks;
  const result = await authenticateWithPhrase(phrase, { method: 'phrase', freshVault: true, localOnly: true });
  if (!result.ok) return result;
  const restoredFor = options.restored?.accountId;
  if (restoredFor !== undefined && restoredFor !== result.state.signingPubkey) {
    const seed = phraseToSeed(phrase);
    try {
      await writeRestoredVaultRecord(seed, restoredFor, result.state.signingPubkey);
    } finally {
      zeroBytes(seed);
    }
  }
  setTrusted(true);
  await markLocalOnlyVault(result.state.pubkey);
  const entered = await enter(result, true);
  // A new vault starts with the welcome note; a restored one keeps only what it brought.
  if (entered.ok && restoredFor === undefined) await seedNewVault(entered.state.pubkey);
  return entered;
}

async function seedNewVault(accountKey: string): Promise<void> {
  try {
    const [{ seedWorkspace }, { resolveSeeds }] = await Promise.all([import('../demo/seedWorkspace'), import('../demo/seeds')]);
    await seedWorkspace(accountKey, resolveSeeds(activeLocale()), signOutCount);
  } catch (error) {
    console.error('[welcome] seed failed:', error);
  }
}

/** Opens this device's local-only vault with its phrase; false for any other phrase. */
export async function unlockLocally(phrase: string): Promise<boolean> {
  await startChecks;
  const canonical = canonicalPhrase(phrase).replace(/\s+/g, ' ');
  if (!isValidPhrase(canonical)) return false;
  const owner = await localOnlyOwner();
  if (owner === null || owner !== (await signingKeyOf(canonical))) return false;
  const result = await authenticateWithPhrase(canonical, { method: 'resume', freshVault: false, localOnly: true });
  // The owner row outlives a cleared local storage; the flags that keep the vault offline come back with it.
  if (result.ok) await hasLocalOnlyVault();
  return (await enter(result, true)).ok;
}

/**
 * At start: the stored phrase opens the account again; a wrapped one asks the device key store
 * (which may prompt). Anything that fails falls back to onboarding and keeps the stored value, so
 * a dismissed keyring prompt costs nothing but a retry.
 */
export async function startSignInLayer(options: { startsLocked: boolean }): Promise<void> {
  // Before anything can sync: a vault kept on this device gets its flags back from its owner rows
  // when local storage was cleared, and sync stays paused for it.
  const settled = Promise.all([hasUnsyncedLocalVault(), config.clientReady]);
  startChecks = settled.catch(() => undefined);
  // The lock screen and onboarding are known from local storage alone, so they show while the
  // database opens instead of after it.
  if (options.startsLocked) {
    publish({ status: 'authenticated', locked: true, account: null, resumeNeeded: true });
    await settled;
    return;
  }
  if (storedPhraseText() === null) {
    publish({ status: 'onboarding' });
    await settled;
    return;
  }
  await settled;
  // A phrase change this device sent before it stopped finishes first, so the stored phrase that
  // signs in is the one the account now has.
  const changed = await import('../phraseChange/appEnvironment').then((module) => module.finishChangeAtStart()).catch(() => null);
  const phrase = changed ?? (await storedPhrase(true));
  if (phrase === null) {
    publish({ status: 'onboarding' });
    return;
  }
  // A phrase replaced on another device opens nothing here: the device asks for the new one.
  if (await retireIfReplaced(phrase, 'resume')) {
    publish({ status: 'phrase_replaced' });
    return;
  }
  const result = await resume(phrase);
  if (!result.ok) publish({ status: 'onboarding' });
}

/** The phrase this device keeps, opened; re-stores a plain copy and moves a browser wrap under the device key. */
export async function storedPhrase(interactive: boolean): Promise<string | null> {
  const stored = storedPhraseText();
  if (stored === null) return null;
  const phrase = isWrappedPhrase(stored) ? await unwrapPhrase(stored, { interactive }) : stored;
  if (phrase === null || !isValidPhrase(phrase)) return null;
  return phrase;
}

function storedPhraseText(): string | null {
  try {
    return trustStore.getItem(phraseKey());
  } catch {
    return null;
  }
}

/** A plain copy is stored wrapped, a browser wrap on the desktop moves under the device key; a device wrap stays. */
async function upgradeStoredCopy(phrase: string): Promise<void> {
  let stored: string | null;
  try {
    stored = trustStore.getItem(phraseKey());
  } catch {
    return;
  }
  if (stored === null || !isWrappedPhrase(stored)) {
    await persistPhrase(phrase);
    return;
  }
  if (stored.startsWith(BROWSER_WRAP_PREFIX) && authEnvironment().nativeShell() && !(await isDeviceKeyMissing())) {
    await persistPhraseDeviceOnly(phrase, stored);
  }
}

/** Signs in again with a phrase this device already holds (resume, or after an unlock). */
export async function resume(phrase: string, method: SignInMethod = 'resume'): Promise<SignInResult> {
  if (await holdsLocalOnlyVault()) {
    return (await unlockLocally(phrase)) ? { ok: true, state: snapshot.account! } : { ok: false, error: UNEXPECTED_FAILURE_MESSAGE };
  }
  return signInWithPhrase(phrase, { trustDevice: isTrusted(), freshVault: false, method });
}

// ---- the app lock ----

/**
 * Runs once a lock has settled (the views gone, their saves written): the holders of decrypted
 * content drop it there. Answers the function that stops it.
 */
export function onLocked(listener: Listener): () => void {
  lockListeners.add(listener);
  return () => void lockListeners.delete(listener);
}

/** The lock screen gives the phrase back (PIN wrap, biometrics), so whatever it derives need not stay in memory. */
function phraseReturnsAtUnlock(): boolean {
  return hasPinRecord() || hasBioRecord();
}

const lockEngagingHooks = new Set<Listener>();

/**
 * Runs as a lock engages, before the views go: what must outlive them is kept here (the reminder
 * plan the lock screen rings from). Answers the function that stops it.
 */
export function onLockEngaging(hook: Listener): () => void {
  lockEngagingHooks.add(hook);
  return () => void lockEngagingHooks.delete(hook);
}

export function lockApp(): void {
  if (snapshot.status !== 'authenticated') return;
  lockCount += 1;
  for (const hook of [...lockEngagingHooks]) {
    try {
      hook();
    } catch {
      // what one view keeps must not hold the lock back
    }
  }
  publish({ locked: true });
  void dropForLock(lockCount);
}

const NO_KEY = new Uint8Array(0);

async function dropForLock(stamp: number): Promise<void> {
  await (config.savesSettled?.() ?? Promise.resolve()).catch(() => undefined);
  if (!snapshot.locked || stamp !== lockCount) return;
  for (const listener of [...lockListeners]) {
    try {
      listener();
    } catch {
      // each holder drops its part on its own
    }
  }
  const account = snapshot.account;
  if (account === null || keysDropped || !phraseReturnsAtUnlock()) return;
  keysDropped = true;
  // The ring, the sealed-row cache, the settings' open copy and the device state go with the key.
  clearLocalDataKey();
  zeroBytes(account.encryptionKey);
  zeroBytes(account.signingPrivateKey);
  zeroBytes(account.fpPepper);
  publish({ account: { ...account, phrase: '', encryptionKey: NO_KEY, signingPrivateKey: NO_KEY, fpPepper: NO_KEY } });
}

/** The keys of a locked account, derived again from its phrase; null when the phrase is another one. */
async function restoreKeys(account: AuthenticatedState, phrase: string): Promise<AuthenticatedState | null> {
  const seed = phraseToSeed(phrase);
  try {
    const signing = await deriveSigningKey(seed);
    if (bytesToHex(signing.publicKey) !== account.signingPubkey) {
      zeroBytes(signing.privateKey);
      return null;
    }
    const encryptionKey = deriveEncryptionKey(seed);
    const localKey = deriveLocalDataKey(seed);
    try {
      await takeKeyRing({ supabase: config.client() ?? noKeyRingService, account: account.pubkey, epoch: account.epoch, syncKey: encryptionKey, localKey });
    } finally {
      zeroBytes(localKey);
    }
    return { ...account, phrase, encryptionKey, signingPrivateKey: signing.privateKey, fpPepper: deriveFpPepper(seed) };
  } finally {
    zeroBytes(seed);
  }
}

// A ring of a later epoch that is not in the cache needs the service; without one it stays shut.
const noKeyRingService = {
  rpc: () => Promise.reject(new Error('no service')),
} as unknown as SupabaseClient;

/**
 * The lock screen's answer: the phrase it obtained (from the PIN wrap, biometrics or the
 * recovery form). The session's own phrase lifts the lock; after a restart the phrase signs in.
 */
export type UnlockOutcome = 'opened' | 'wrong' | 'replaced' | 'signInFailed';

export async function unlockWithPhrase(phrase: string): Promise<UnlockOutcome> {
  await startChecks;
  const canonical = canonicalPhrase(phrase).replace(/\s+/g, ' ');
  if (!isValidPhrase(canonical)) return 'wrong';
  const account = snapshot.account;
  if (account !== null && !keysDropped && account.phrase !== canonical) return 'wrong';
  if (account !== null && keysDropped && account.signingPubkey !== (await signingKeyOf(canonical))) return 'wrong';
  if (await retireIfReplaced(canonical, 'unlock')) {
    // The right old phrase proves the person: the lock gives way to the screen that asks for the new one.
    if (account !== null ? !account.localOnly : await ownsDevice(canonical)) publish({ status: 'phrase_replaced', locked: false });
    return 'replaced';
  }
  if (account !== null) {
    if (keysDropped) {
      let restored: AuthenticatedState | null;
      try {
        restored = await restoreKeys(account, canonical);
      } catch {
        return 'signInFailed';
      }
      if (restored === null) return 'wrong';
      keysDropped = false;
      publish({ account: restored, locked: false });
      return 'opened';
    }
    publish({ locked: false });
    return 'opened';
  }
  // After a restart: the phrase must be this device's account before anything is signed in.
  const owner = await readOwnerPubkey();
  if (owner !== null && !(await phraseBelongsToAccount(canonical, owner, false))) return 'wrong';
  const result = await resume(canonical, 'pin');
  if (result.ok) return 'opened';
  return owner === null ? 'wrong' : 'signInFailed';
}

async function ownsDevice(phrase: string): Promise<boolean> {
  const owner = await readOwnerPubkey();
  return owner !== null && (await phraseBelongsToAccount(phrase, owner, false));
}

/** The custody switch changed who keeps the phrase; the open account says so from now on. */
export function setAccountCustodial(isCustodial: boolean): void {
  const account = snapshot.account;
  if (account === null || account.isCustodial === isCustodial) return;
  publish({ account: { ...account, isCustodial } });
}

/** The PIN alone lifted the lock of a session that is still open. */
export function liftLock(): boolean {
  if (snapshot.account === null || keysDropped) return false;
  publish({ locked: false });
  return true;
}

// ---- signing out ----

/** How long a sign-out waits for the editors' saves and for the pending settings to reach the service. */
export const SIGN_OUT_SAVE_WAIT_MS = 5_000;
export const SIGN_OUT_SETTINGS_WAIT_MS = 10_000;

const within = (work: Promise<unknown>, ms: number): Promise<unknown> =>
  Promise.race([work.catch(() => undefined), new Promise((resolve) => setTimeout(resolve, ms))]);

/**
 * Before the keys go: the open editors write what they hold, and settings changed here since the
 * last pass go to the service, so that a sign-out loses no text and no setting. A wipe skips both.
 */
async function saveBeforeSignOut(): Promise<void> {
  if (typeof window !== 'undefined') simulateUnload();
  await within(
    (async () => {
      while (hasPendingSaves()) await new Promise((resolve) => setTimeout(resolve, 50));
    })(),
    SIGN_OUT_SAVE_WAIT_MS,
  );
  const account = snapshot.account;
  const client = config.client();
  if (!account || account.localOnly || !client || !settingsDirty()) return;
  await within(sendPendingSettings(client, account.pubkey, account.encryptionKey), SIGN_OUT_SETTINGS_WAIT_MS);
}

export async function signOut(options: { wipe: boolean } = { wipe: false }): Promise<void> {
  await startChecks;
  const began = performance.now();
  if (!options.wipe) await saveBeforeSignOut();
  // A pass still running writes nothing from here on.
  suspendSync();
  signOutCount += 1;
  keysDropped = false;
  const client = config.client();
  if (client) await client.auth.signOut({ scope: 'local' }).catch(() => undefined);
  // Whatever the client left, sealed or plain, goes with the keys that open it.
  clearSyncServiceSession();
  clearSessionSealKeys();
  forgetPhrase();
  clearListPlaces();
  await forgetSignedInKeys({ forgetOwner: options.wipe });
  forgetPulled();
  // The own storage belongs to the account leaving; a lookup begun before now answers nobody.
  await forgetStorage(began);
  if (options.wipe) {
    clearLocalOnlyFlagsSync();
    try {
      await db.kv.bulkDelete([LOCAL_ONLY_OWNER_KEY, NEVER_SYNCED_OWNER_KEY]);
    } catch {
      // the wipe that follows removes the database as a whole
    }
  }
  publish({ status: 'onboarding', account: null, locked: false, resumeNeeded: false });
}

/**
 * The confirmed switch to another account: the account that was here leaves this device with its
 * local data (its synced notes stay with the service), so the next one starts clean.
 */
export async function removeOtherAccount(): Promise<void> {
  await signOut({ wipe: true });
  clearLocalSettings();
  clearSyncServiceSession();
  await clearAccountLocalState();
  await forgetRememberedFolder();
  await deleteDatabase(true);
}

/** Test reach: a window with no account. */
export function resetSignInLayer(): void {
  snapshot = { status: 'loading', locked: false, account: null, resumeNeeded: false };
  startChecks = Promise.resolve();
  keysDropped = false;
  listeners.clear();
  lockListeners.clear();
  stopReplacedWatch?.();
  stopReplacedWatch = null;
  config = { client: () => null, appLockSetting: () => false };
}
