import { demoMode } from '../core/demoMode';
import { demoScopedKey } from '../authStorage/environment';
import { base64urlToBytes, utf8Text } from '../crypto/encoding';
import { localStore, readText, removeKey, writeText } from '../core/storage';
import { db } from '../db/database';
import { ACCOUNT_FLAGS_KEY, DEVICE_REGISTERED_AT_KEY } from '../devices/deviceIdentity';
import { DEMO_SETTINGS_KEY, SETTINGS_KEY } from '../settings/settingsStore';
import { phraseBelongsToAccount } from './identity';
import { memoryStore, trustStore } from './trustStorage';

// The sign-in layer's local records of the account: which account owns this device's data, the
// account's flags, a replaced account, the device-registration stamp, readers of the session
// token's claims (hints only: nothing here checks a signature), and the sign-out clean-up lists.

export const OWNER_PUBKEY_KV = 'ownerPubkey';
export const ACCOUNT_FLAGS_KV = 'accountFlags';
export const CURRENT_PUBKEY_KEY = 'tessellarium.currentPubkey';
export const OAUTH_ACTIVE_KEY = 'tessellarium.oauth.active';
export const PHRASE_KEY = 'tessellarium.phrase';
export const REGISTRATION_FRESH_MS = 86_400_000;
const REPLACED_ACCOUNT_KEY = 'tessellarium.replacedAccount';
const SHOW_PHRASE_ONCE_KEY = 'tessellarium.oauth.showPhraseOnce';
export const PHRASE_CHANGE_KEY = 'tessellarium.phraseChange';
const SESSION_PREFIX = 'sb-';

export { demoScopedKey };

/** Session storage: "1" when this device's phrase was typed in rather than made here; the welcome note is decided on it once. */
export const PHRASE_IMPORT_KEY = 'tessellarium.phraseImport';
export const showPhraseOnceKey = (): string => demoScopedKey(SHOW_PHRASE_ONCE_KEY);
export const phraseChangeKey = (): string => demoScopedKey(PHRASE_CHANGE_KEY);

function isAccountId(value: unknown): value is string {
  return typeof value === 'string' && value.length > 0;
}

// ---- waiting for a sign-out that start-up is still finishing ----

let pendingSignOutFinish: Promise<unknown> = Promise.resolve();

/** The sign-in layer hands over the sign-out work it is still finishing at start. */
export function setPendingSignOutFinish(pending: Promise<unknown>): void {
  pendingSignOutFinish = pending;
}

async function signOutFinished(): Promise<void> {
  try {
    await pendingSignOutFinish;
  } catch {
    // a failed finish still finished
  }
}

// ---- the device's owner ----

export async function setOwnerPubkey(id: string): Promise<void> {
  writeText(CURRENT_PUBKEY_KEY, id);
  await db.kv.put({ key: OWNER_PUBKEY_KV, value: id });
}

export async function clearOwnerPubkey(): Promise<void> {
  removeKey(CURRENT_PUBKEY_KEY);
  await db.kv.delete(OWNER_PUBKEY_KV);
}

/** The signed-in account first, else the account whose data is on the device; never in the demo. */
export async function readOwnerPubkey(): Promise<string | null> {
  if (demoMode) return null;
  await signOutFinished();
  const current = readText(CURRENT_PUBKEY_KEY);
  if (isAccountId(current)) return current;
  try {
    const row = await db.kv.get(OWNER_PUBKEY_KV);
    return isAccountId(row?.value) ? row.value : null;
  } catch {
    return null;
  }
}

export function currentPubkeyMatches(id: string): boolean {
  const current = readText(CURRENT_PUBKEY_KEY);
  return current === null || current === id;
}

export async function phraseFitsDeviceOwner(phrase: string, askService = false): Promise<boolean> {
  const owner = await readOwnerPubkey();
  if (owner === null) return true;
  return phraseBelongsToAccount(phrase, owner, askService);
}

// ---- what counts as local data ----

type LocalDataProbe = () => boolean | Promise<boolean>;
const localDataProbes = new Map<string, LocalDataProbe>();

/** The PIN and biometric modules add the records they keep (verifier, duress record, PIN record). */
export function registerLocalDataProbe(name: string, probe: LocalDataProbe): () => void {
  localDataProbes.set(name, probe);
  return () => {
    localDataProbes.delete(name);
  };
}

function hasStoredPhrase(): boolean {
  const key = demoScopedKey(PHRASE_KEY);
  return readText(key) !== null || memoryStore.getItem(key) !== null;
}

async function probeSays(probe: LocalDataProbe): Promise<boolean> {
  try {
    return await probe();
  } catch {
    // a record that cannot be read is kept, never overwritten on a guess
    return true;
  }
}

/** True when anything of an account is on this device: settings, PIN or phrase records, or a note. */
export async function hasLocalData(): Promise<boolean> {
  if (!demoMode) await signOutFinished();
  if (readText(demoMode ? DEMO_SETTINGS_KEY : SETTINGS_KEY) !== null) return true;
  if (hasStoredPhrase()) return true;
  for (const probe of localDataProbes.values()) if (await probeSays(probe)) return true;
  try {
    return (await db.notes.count()) > 0;
  } catch {
    return true;
  }
}

/** Signing this phrase in would put another account over this device's data. */
export async function wouldReplaceOtherAccount(phrase: string, askService = true): Promise<boolean> {
  if (await phraseFitsDeviceOwner(phrase, false)) return false;
  if (askService && (await phraseFitsDeviceOwner(phrase, true))) return false;
  return hasLocalData();
}

// ---- account flags ----

export type AccountFlags = { pubkey: string; isCustodial: boolean };

function parseFlags(text: unknown, id: string): AccountFlags | null {
  if (typeof text !== 'string') return null;
  try {
    const record = JSON.parse(text) as Partial<AccountFlags> | null;
    if (record?.pubkey !== id || typeof record.isCustodial !== 'boolean') return null;
    return { pubkey: id, isCustodial: record.isCustodial };
  } catch {
    return null;
  }
}

export function readAccountFlags(id: string): AccountFlags | null {
  return parseFlags(readText(ACCOUNT_FLAGS_KEY), id);
}

export async function readAccountFlagsMirror(id: string): Promise<AccountFlags | null> {
  try {
    return parseFlags((await db.kv.get(ACCOUNT_FLAGS_KV))?.value, id);
  } catch {
    return null;
  }
}

export async function writeAccountFlags(record: AccountFlags): Promise<void> {
  const text = JSON.stringify({ pubkey: record.pubkey, isCustodial: record.isCustodial });
  writeText(ACCOUNT_FLAGS_KEY, text);
  try {
    await db.kv.put({ key: ACCOUNT_FLAGS_KV, value: text });
  } catch {
    // localStorage holds the record; the mirror is for pages that cannot read it
  }
}

/** Changes the flag of a stored record of this account only. */
export async function setCustodialFlag(id: string, isCustodial: boolean): Promise<void> {
  const stored = readAccountFlags(id) ?? (await readAccountFlagsMirror(id));
  if (stored === null) return;
  await writeAccountFlags({ pubkey: id, isCustodial });
}

export async function clearAccountFlags(): Promise<void> {
  removeKey(ACCOUNT_FLAGS_KEY);
  try {
    await db.kv.delete(ACCOUNT_FLAGS_KV);
  } catch {
    // nothing more to remove
  }
}

// ---- replaced account and device registration ----

export function markReplacedAccount(id: string): void {
  writeText(demoScopedKey(REPLACED_ACCOUNT_KEY), id);
}

export function isReplacedAccount(id: string): boolean {
  return readText(demoScopedKey(REPLACED_ACCOUNT_KEY)) === id;
}

export function clearReplacedAccount(): void {
  removeKey(demoScopedKey(REPLACED_ACCOUNT_KEY));
}

export function deviceRecentlyRegistered(id: string, deviceId: string): boolean {
  try {
    const stamp = JSON.parse(readText(DEVICE_REGISTERED_AT_KEY) ?? 'null') as { pubkey?: unknown; deviceId?: unknown; at?: unknown } | null;
    if (stamp?.pubkey !== id || stamp.deviceId !== deviceId || typeof stamp.at !== 'number') return false;
    const age = Date.now() - stamp.at;
    return age >= 0 && age < REGISTRATION_FRESH_MS;
  } catch {
    return false;
  }
}

export function stampDeviceRegistered(id: string, deviceId: string): void {
  writeText(DEVICE_REGISTERED_AT_KEY, JSON.stringify({ pubkey: id, deviceId, at: Date.now() }));
}

export function clearDeviceRegistered(): void {
  removeKey(DEVICE_REGISTERED_AT_KEY);
}

// ---- session token claims: hints for the interface, never proof ----

export type TokenClaims = Record<string, unknown>;

/** The payload of a JWT read as JSON without any check; a token of another shape has no claims. */
export function tokenClaims(jwt: unknown): TokenClaims | undefined {
  if (typeof jwt !== 'string') return undefined;
  const parts = jwt.split('.');
  if (parts.length !== 3 || parts[1] === '') return undefined;
  try {
    const text = utf8Text(base64urlToBytes(parts[1]!));
    const claims = JSON.parse(text) as unknown;
    return typeof claims === 'object' && claims !== null && !Array.isArray(claims) ? (claims as TokenClaims) : undefined;
  } catch {
    return undefined;
  }
}

function appMetadata(jwt: unknown): Record<string, unknown> | undefined {
  const metadata = tokenClaims(jwt)?.app_metadata;
  return typeof metadata === 'object' && metadata !== null ? (metadata as Record<string, unknown>) : undefined;
}

export function custodialClaim(jwt: unknown): boolean | undefined {
  const value = appMetadata(jwt)?.custodial;
  return typeof value === 'boolean' ? value : undefined;
}

export function sessionIdClaim(jwt: unknown): string | undefined {
  const value = tokenClaims(jwt)?.session_id;
  return typeof value === 'string' ? value : undefined;
}

export function aalClaim(jwt: unknown): string | undefined {
  const value = tokenClaims(jwt)?.aal;
  return typeof value === 'string' ? value : undefined;
}

export function pubkeyClaim(jwt: unknown): string | undefined {
  const value = appMetadata(jwt)?.pubkey;
  return typeof value === 'string' && value.length === 64 ? value : undefined;
}

const PROVIDER_SIGN_INS = new Set(['google', 'apple', 'github']);

type SessionLike = { access_token?: unknown; user?: { app_metadata?: { provider?: unknown } } | null } | null | undefined;

/** Whether a stored session belongs to another account than `id` (or came from a provider sign-in). */
export function sessionOfOtherAccount(session: SessionLike, id: string): boolean {
  const claimed = pubkeyClaim(session?.access_token);
  if (claimed !== undefined) return claimed !== id;
  const provider = session?.user?.app_metadata?.provider;
  return typeof provider === 'string' && PROVIDER_SIGN_INS.has(provider);
}

// ---- sign-out clean-up ----

/** Device preferences of one account that go with it at sign-out. */
export const ACCOUNT_LOCAL_KEYS: readonly string[] = [
  'folderToggles', 'foldersExpanded', 'milestonesSeen', 'movedFromApex', 'verifyStamp', 'openTabs', 'graph.layout', 'graph.lens',
  'graph.activeView', 'spellcheckOffNotes', 'editor.folds', 'lastOpen', 'lastList', 'announcementsDismissed',
  'importPrompt.hidden.notes', 'importPrompt.hidden.journal', 'importPrompt.hidden.tasks', 'importPrompt.hidden.vault',
  'importPrompt.hidden.bookmarks', 'importPrompt.hidden.contacts', 'reminderScheduled', 'reminderHanded', 'reminderSnoozes',
  'reminderFired', 'calendarUnseenAlerts', 'checkInReminder', 'medicationReminders', 'healthSync.prefs', 'healthSync.writerId',
  'ui.activeSpace', 'vedud.recentCommands', 'dms', 'extensionLoginsCopy', 'blobReconcileTriedAt',
].map((name) => `tessellarium.${name}`);

/** Window-only keys of the lock screen, cleared from sessionStorage at sign-out. */
export const LOCK_SESSION_KEYS: readonly string[] = ['lockReopenNote', 'lockReminders', 'lockShownReminder'].map((name) =>
  demoScopedKey(`tessellarium.${name}`),
);

type SignOutCleaner = () => void | Promise<void>;
const signOutCleaners = new Map<string, SignOutCleaner>();

/**
 * Modules with account state of their own (the sync activity log and fault records, the list
 * places, the local-only flags, the download temporaries, the health-sync cache) add their part.
 */
export function registerSignOutCleaner(name: string, cleaner: SignOutCleaner): () => void {
  signOutCleaners.set(name, cleaner);
  return () => {
    signOutCleaners.delete(name);
  };
}

function sessionStore(): Storage | null {
  try {
    return globalThis.sessionStorage ?? null;
  } catch {
    return null;
  }
}

export async function clearAccountLocalState(): Promise<void> {
  for (const key of ACCOUNT_LOCAL_KEYS) removeKey(key);
  removeKey('tessellarium.openTabs', sessionStore());
  for (const key of LOCK_SESSION_KEYS) removeKey(key, sessionStore());
  for (const cleaner of [...signOutCleaners.values()]) {
    try {
      await cleaner();
    } catch {
      // every part is cleared on its own; one failure keeps no other state behind
    }
  }
}

/** Device settings that belong to no account and go only when the device is cleared. */
export function clearDeviceLocalKeys(): void {
  removeKey('tessellarium.location.auto');
  removeKey('tessellarium.onDeviceAi.meaning');
  const storage = localStore();
  if (!storage) return;
  try {
    const plugins: string[] = [];
    for (let index = 0; index < storage.length; index += 1) {
      const key = storage.key(index);
      if (key?.startsWith('tessellarium.plugin.')) plugins.push(key);
    }
    for (const key of plugins) removeKey(key, storage);
  } catch {
    // an unreadable storage keeps what it holds
  }
}

function removeSessionKeysFrom(storage: Pick<Storage, 'length' | 'key' | 'removeItem'> | null): void {
  if (!storage) return;
  try {
    const doomed: string[] = [];
    for (let index = 0; index < storage.length; index += 1) {
      const key = storage.key(index);
      if (key?.startsWith(SESSION_PREFIX)) doomed.push(key);
    }
    for (const key of doomed) storage.removeItem(key);
  } catch {
    // nothing more can be removed from it
  }
}

/** Every value of the sync-service client, wherever the trust choice put it. */
export function clearSyncServiceSession(): void {
  removeSessionKeysFrom(localStore());
  removeSessionKeysFrom(memoryStore);
  removeSessionKeysFrom(sessionStore());
}

export function hasPhraseChangeMarker(): boolean {
  return trustStore.getItem(phraseChangeKey()) !== null;
}

export function clearPhraseChangeMarker(): void {
  trustStore.removeItem(phraseChangeKey());
}
