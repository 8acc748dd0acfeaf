// The app's side of a phrase change: the signed-in account as an actor, the account's state read
// fresh from the service, and the device's stores, PIN and biometric records the change works on.
import type { SupabaseClient } from '@supabase/supabase-js';
import { CURRENT_PUBKEY_KEY, phraseChangeKey } from '../account/authStorage';
import { forgetResolveAnswers, resolveRegistered, resolveSigningKey, writeIdentityBinding } from '../account/identity';
import { layerSnapshot, serviceClient, signInWithPhrase } from '../account/signInLayer';
import { isTrusted, trustStore, useSessionSealKey as sealSessionWith } from '../account/trustStorage';
import { commitBioRebind, discardBioRebind, prepareBioRebind, removeBiometric } from '../authStorage/biometric';
import { hasBioRecord } from '../authStorage/biometricRecord';
import { authEnvironment } from '../authStorage/environment';
import { clearPinFailures, pinIsPasscode, pinLockStatus, recordPinFailure } from '../authStorage/pin';
import { isAppLockEnabled, persistPhrase, unwrapPhrase, wrapPhrase } from '../authStorage/phraseWrap';
import {
  buildPinWrap,
  hasPinRecord,
  openPinWrapRecord,
  openSealedPinWrap,
  removePinRecord,
  sealForDevice,
  storePinWrap,
} from '../authStorage/pinWrap';
import { readText } from '../core/storage';
import { ringKeyCopies } from '../crypto/keyRing';
import { phraseToSeed } from '../crypto/phrase';
import { isUuid } from '../crypto/shapes';
import { zeroBytes } from '../crypto/encoding';
import { ensureLevel2, isMfaRefusal, sessionIdentity } from '../devices/mfaStep';
import { callFunction, callProcedure, sessionIdOf } from '../devices/serviceCalls';
import { openRecordPlain, readRecordRow, recordPlain, sealRecordPlain, RecordReadError } from '../ownStorage/ownStorageRecord';
import { readAccountSettings, syncSettings } from '../settings/settingsSync';
import { settingsDirty } from '../settings/settingsStore';
import {
  PhraseChangeError,
  ROTATE_FUNCTION,
  discardPreparedChange,
  finishPendingPhraseChange,
  newChangePhrase,
  prepareChange,
  registerChangeEnv,
  type ChangeActor,
  type ChangeConnection,
  type ChangeFactor,
  type ChangeState,
  type PhraseChangeEnvironment,
  type StorageRow,
} from './phraseChange';
import { changePhrase, continuePhraseChange, leavePhraseChange, type ChangeResult, type ControllerDeps } from './changeController';
import { holdForegroundBusy } from '../core/foregroundBusy';
import { startReencryptForSignedIn } from '../sync/reencryptStart';
import type { WizardDeps } from './PhraseChangeWizard';

const fail = (code: string): never => {
  throw new PhraseChangeError(code);
};

function resealStorage(row: StorageRow, _ring: unknown, accountId: string, _fromEpoch: number, currentSyncKey: Uint8Array, newSyncKey: Uint8Array) {
  let record;
  try {
    // The installed ring holds the same earlier keys the change seals into the new one.
    record = recordPlain(openRecordPlain(row, currentSyncKey, accountId));
  } catch {
    return fail('storage_unreadable');
  }
  if (record === null) return fail('storage_unreadable');
  return sealRecordPlain(record, newSyncKey, accountId);
}

export const appChangeEnvironment: PhraseChangeEnvironment = {
  now: () => Date.now(),
  demo: () => authEnvironment().demo(),
  localOnly: () => layerSnapshot().account?.localOnly === true,
  store: trustStore,
  handoverKey: phraseChangeKey,
  owner: () => readText(CURRENT_PUBKEY_KEY),
  appLockArmed: isAppLockEnabled,
  sealPhrase: wrapPhrase,
  openPhrase: (sealed) => unwrapPhrase(sealed, { interactive: false }),
  storePhrase: async (phrase) => {
    await persistPhrase(phrase);
  },
  ringCopies: ringKeyCopies,
  call: callFunction,
  stepUp: async (actor, factorId) => {
    try {
      await ensureLevel2(actor.supabase, { force: true, factorId, allowLocalUse: true });
    } catch {
      return null;
    }
    const identity = await sessionIdentity(actor.supabase);
    if (identity === null || !identity.startsWith(`${actor.authUid}:`)) return null;
    const { data } = await actor.supabase.auth.getSession();
    return data.session?.access_token ?? null;
  },
  resolve: (client, pubkey, privateKey) => (client !== null ? resolveSigningKey(client, pubkey, privateKey) : resolveRegistered(pubkey, privateKey)),
  forgetResolveAnswers,
  bindNewPhrase: async (phrase, identity) => {
    const seed = phraseToSeed(phrase);
    try {
      await writeIdentityBinding(seed, identity);
    } finally {
      zeroBytes(seed);
    }
  },
  resealStorage,
  pin: {
    locked: () => pinLockStatus().locked,
    recordFailure: () => void recordPinFailure(),
    clearFailures: clearPinFailures,
    build: buildPinWrap,
    open: openPinWrapRecord,
    seal: sealForDevice,
    openSealed: openSealedPinWrap,
    keepsLocal: hasPinRecord,
    storeLocal: (record) => void storePinWrap(record, authEnvironment().signOutStamp()),
    removeLocal: removePinRecord,
  },
  biometric: {
    has: hasBioRecord,
    prepare: async (phrase, reason, cancelLabel) => {
      const prepared = await prepareBioRebind(phrase, reason, cancelLabel);
      return prepared.ok ? { ok: true, prepared: prepared.prepared } : { ok: false, cannotBind: prepared.reason === 'cannot_bind' };
    },
    commit: (prepared) => void commitBioRebind(prepared, authEnvironment().signOutStamp()),
    discard: (prepared) => {
      if (prepared !== 'remove') discardBioRebind(prepared);
    },
    remove: () => removeBiometric('phrase-change'),
  },
};

/** Registers the app's environment; the authentication context calls this once at start. */
export function registerAppChangeEnv(): void {
  registerChangeEnv(appChangeEnvironment);
}

/**
 * The signed-in account as a change needs it, or null: demo mode, a local-only vault, a locked
 * app, no service session, or a session that names no session id.
 */
export async function phraseChangeActor(): Promise<ChangeActor | null> {
  const snapshot = layerSnapshot();
  const account = snapshot.account;
  const client = serviceClient();
  if (authEnvironment().demo() || snapshot.status !== 'authenticated' || snapshot.locked || account === null || account.localOnly || client === null) return null;
  if (account.phrase === '') return null;
  const { data } = await client.auth.getSession();
  const session = data.session;
  const sessionId = sessionIdOf(session?.access_token);
  const authUid = session?.user?.id;
  if (!session || !sessionId || typeof authUid !== 'string') return null;
  return {
    supabase: client,
    accessToken: session.access_token,
    authUid,
    sessionId,
    accountId: account.pubkey,
    epoch: account.epoch,
    phrase: account.phrase,
    signingPrivateKey: account.signingPrivateKey,
    encryptionKey: account.encryptionKey,
  };
}

/** Whether the service takes a change now: true in demo mode, false for a local-only vault or on any failure. */
export async function phraseChangeAllowed(client: SupabaseClient | null): Promise<boolean> {
  if (authEnvironment().demo()) return true;
  if (layerSnapshot().account?.localOnly || client === null) return false;
  const answer = await callFunction(client, ROTATE_FUNCTION, { action: 'allowed' }).catch(() => null);
  return answer !== null && answer.code === null && (answer.data as { allowed?: unknown } | null)?.allowed === true;
}

const row = (value: unknown): Record<string, unknown> => (typeof value === 'object' && value !== null ? (value as Record<string, unknown>) : {});

/**
 * The account as the change sees it, read fresh. Throws `PhraseChangeError`: "demo",
 * "account_management_required", "account_unavailable", "settings_unsynced",
 * "settings_unavailable", "storage_unavailable".
 */
export async function readChangeState(actor: ChangeActor): Promise<ChangeState> {
  if (authEnvironment().demo()) fail('demo');
  if (layerSnapshot().account?.localOnly) fail('account_management_required');
  const client = actor.supabase;
  let status = await callProcedure(client, 'account_status');
  if (status.error !== null && isMfaRefusal(status.error)) {
    await ensureLevel2(client, { allowLocalUse: true }).catch(() => undefined);
    status = await callProcedure(client, 'account_status');
  }
  if (status.error !== null) fail('account_unavailable');
  const account = row(status.data);
  if (account.managed !== true || account.deleted === true || account.canonical_user_id !== actor.authUid) fail('account_management_required');

  const listed = await client.auth.mfa.listFactors().catch(() => null);
  const factors: ChangeFactor[] = (listed?.data?.totp ?? [])
    .filter((factor) => factor.status === 'verified')
    .map((factor) => ({ id: factor.id, name: typeof factor.friendly_name === 'string' && factor.friendly_name !== '' ? factor.friendly_name : null }));

  const tokens = await client.from('extension_tokens').select('id, label, client').eq('user_pubkey', actor.accountId);
  const connections: ChangeConnection[] = (tokens.data ?? [])
    .map(row)
    .filter((token) => isUuid(token.id))
    .map((token) => ({ id: String(token.id), label: typeof token.label === 'string' ? token.label : '', client: token.client === 'cli' ? 'cli' : 'browser' }));

  let storage: StorageRow | null;
  try {
    storage = await readRecordRow(client, actor.accountId);
  } catch (error) {
    if (!(error instanceof RecordReadError && error.code === 'no-table')) fail('storage_unavailable');
    storage = null;
  }

  // A settings change still on this device (the welcome flag of a new account, a setting changed
  // a moment ago) is sent first; only one that does not go up stops the change.
  if (settingsDirty()) await syncSettings(client, actor.accountId, actor.encryptionKey).catch(() => undefined);
  if (settingsDirty()) fail('settings_unsynced');
  let settings: ChangeState['settings'];
  try {
    settings = await readAccountSettings(client, actor.accountId, actor.encryptionKey);
  } catch (error) {
    // An account whose settings never went up has no row yet: the change writes the first one.
    if (!(error instanceof Error && error.message === 'settings row: missing')) return fail('settings_unavailable');
    settings = { nonce: null, keyEpoch: actor.epoch, plain: {}, localRev: 0 };
  }
  return {
    custodial: account.custodial === true,
    // Outside sign-in providers stay off: there are no connected logins to keep.
    logins: [],
    factors,
    connections,
    signInPasskeys: 0,
    settings,
    storage,
  };
}

/** The controller's app side: the actor, and the sign-in with the new phrase after a landed change. */
export const appControllerDeps: ControllerDeps = {
  environment: appChangeEnvironment,
  actor: phraseChangeActor,
  signInWith: async (phrase) => {
    // The old phrase's session names a retired key; the new phrase signs in afresh.
    await serviceClient()?.auth.signOut({ scope: 'local' }).catch(() => undefined);
    sealSessionWith(phrase);
    const result = await signInWithPhrase(phrase, { trustDevice: isTrusted(), freshVault: false });
    return result.ok ? null : result.error;
  },
};

/**
 * At start, before the stored phrase signs in: a change this device sent finishes here and
 * answers the new phrase (stored in place of the old), or null when there is none or it cannot
 * finish yet.
 */
export async function finishChangeAtStart(): Promise<string | null> {
  registerAppChangeEnv();
  if (!readHandoverPresent()) return null;
  try {
    return await finishPendingPhraseChange(null, { writeStoredPhrase: true }, appChangeEnvironment);
  } catch {
    return null;
  }
}

/**
 * At a PIN unlock: a change whose new phrase only the PIN opens (the app lock was armed when it
 * was sent) finishes here and answers the new phrase; null when there is none or it cannot finish.
 * The new PIN record it stores is what the lock opens from then on.
 */
export async function finishChangeWithPin(pin: string): Promise<string | null> {
  registerAppChangeEnv();
  if (!readHandoverPresent()) return null;
  try {
    return await finishPendingPhraseChange(null, { pin }, appChangeEnvironment);
  } catch {
    return null;
  }
}

function readHandoverPresent(): boolean {
  try {
    return trustStore.getItem(phraseChangeKey()) !== null;
  } catch {
    return false;
  }
}

/**
 * Runs a change as a foreground operation (background work waits for it); once it landed, the
 * rows still sealed under the old phrase's keys start being sealed again.
 */
async function changeInForeground(run: () => Promise<ChangeResult>): Promise<ChangeResult> {
  const release = holdForegroundBusy();
  let result: ChangeResult;
  try {
    result = await run();
  } finally {
    release();
  }
  if (result.ok) startReencryptForSignedIn();
  return result;
}

/** The wizard over the app: the controller, the device's PIN and the connection. */
export function appWizardDeps(): WizardDeps {
  registerAppChangeEnv();
  return {
    online: () => typeof navigator === 'undefined' || navigator.onLine !== false,
    demo: authEnvironment().demo(),
    pinIsPasscode,
    pinLockSeconds: () => pinLockStatus().secondsLeft,
    actor: phraseChangeActor,
    readState: readChangeState,
    newPhrase: newChangePhrase,
    prepare: (actor, state, input) => prepareChange(actor, state, input, appChangeEnvironment),
    discard: (prepared) => discardPreparedChange(prepared, appChangeEnvironment),
    change: (prepared, keep, state) => changeInForeground(() => changePhrase(prepared, keep, state, appControllerDeps)),
    continueChange: (prepared) => changeInForeground(() => continuePhraseChange(prepared, appControllerDeps)),
    leave: leavePhraseChange,
  };
}
