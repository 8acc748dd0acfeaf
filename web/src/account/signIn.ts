import type { SupabaseClient } from '@supabase/supabase-js';
import { authLog } from '../core/authLog';
import { signLinkChallenge } from '../crypto/challenges';
import { bytesToHex, zeroBytes } from '../crypto/encoding';
import { clearKeyRing, clearLocalDataKey } from '../crypto/keyRing';
import { forgetRememberedFolder } from '../markdownFolders/appFolders';
import { takeKeyRing } from '../crypto/keyRingStore';
import {
  authEmailForPubkey,
  deriveAuthPassword,
  deriveEncryptionKey,
  deriveFpPepper,
  deriveLocalDataKey,
  deriveSigningKey,
} from '../crypto/keys';
import { canonicalPhrase, isValidPhrase, phraseToSeed } from '../crypto/phrase';
import { PhraseReplacedError, type PhraseReplacedStatus } from '../crypto/phraseReplaced';
import { registerDevice } from '../devices/devices';
import { deviceIdFor } from '../devices/deviceIdentity';
import { functionErrorCode } from '../sync/serviceErrors';
import { clearOwnerPubkey, readOwnerPubkey, sessionIdClaim, setOwnerPubkey } from './authStorage';
import { BindRefusedError, bindSession, resolveIdentity, settleBindRefusal, writeIdentityBinding } from './identity';
import { isPublishedSigningKey, PUBLISHED_PHRASE_MESSAGE } from './publishedPhrases';

// Signing in with a recovery phrase: the keys are derived once, the account the phrase belongs to
// is found, its keys installed, and (unless the vault is local-only) the sync-service session is
// opened, linked, bound to the phrase's epoch and the device registered. Nothing of the state is
// set until every step succeeded, so a failure leaves the device as it was.

export const INVALID_PHRASE_MESSAGE = 'Invalid phrase. Check spelling and word order.';
export const UNEXPECTED_FAILURE_MESSAGE = 'Sign-in failed unexpectedly.';
export const SIGN_IN_BUSY_MESSAGE = 'Sign-in is already in progress. Please try again.';
export const ACCOUNT_GONE_MESSAGE = 'This account no longer exists on Tessellarium. Your restored notes stay on this device.';
export const DEVICE_REVOKED_CODE = 'device_revoked';

export type SignInMethod = 'phrase' | 'resume' | 'passkey' | 'pin' | 'biometric' | 'recovery';

export type AuthenticatedState = {
  status: 'authenticated';
  method: SignInMethod;
  phrase: string;
  /** The account id: the public key of the account's first phrase. */
  pubkey: string;
  signingPubkey: string;
  /** The sync key of the phrase's epoch. */
  encryptionKey: Uint8Array;
  signingPrivateKey: Uint8Array;
  fpPepper: Uint8Array;
  deviceId: string;
  isCustodial: boolean;
  localOnly: boolean;
  epoch: number;
};

export type SignInResult =
  | { ok: true; state: AuthenticatedState }
  | { ok: false; error: string; phraseReplaced?: boolean; replacedStatus?: PhraseReplacedStatus };

export type AuthenticateOptions = {
  method: SignInMethod;
  /** The phrase was made on this device just now: its account is new. */
  freshVault: boolean;
  /** Keep everything on this device: no service session at all. */
  localOnly: boolean;
  /** The sync-service client; needed unless the vault is local-only. */
  supabase?: SupabaseClient | null;
};

/** Failures inside the flow whose text names the step, so the screens can log them and say less. */
class StepError extends Error {}

function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (typeof error === 'string') return error;
  const message = (error as { message?: unknown } | null)?.message;
  return typeof message === 'string' ? message : '';
}

async function functionCode(error: unknown): Promise<string> {
  return (await functionErrorCode(error)) ?? (errorText(error) || 'unknown');
}

function isInvalidCredentials(error: unknown): boolean {
  const code = (error as { code?: unknown } | null)?.code;
  return code === 'invalid_credentials' || /invalid login credentials/i.test(errorText(error));
}

/** Opens the session of the account's login: a new vault signs up, an existing one signs in. */
async function openSession(supabase: SupabaseClient, accountId: string, password: string, freshVault: boolean) {
  const email = authEmailForPubkey(accountId);
  if (!freshVault) {
    const signedIn = await supabase.auth.signInWithPassword({ email, password });
    if (!signedIn.error && signedIn.data.session) return signedIn.data.session;
    if (!isInvalidCredentials(signedIn.error)) throw signedIn.error ?? new Error(UNEXPECTED_FAILURE_MESSAGE);
  }
  const signedUp = await supabase.auth.signUp({ email, password });
  if (!signedUp.error && signedUp.data.session) return signedUp.data.session;
  // A fresh vault whose login exists already (a retried creation) signs in instead.
  if (freshVault) {
    const signedIn = await supabase.auth.signInWithPassword({ email, password });
    if (!signedIn.error && signedIn.data.session) return signedIn.data.session;
  }
  throw signedUp.error ?? new Error(UNEXPECTED_FAILURE_MESSAGE);
}

function custodialOf(session: { user?: { app_metadata?: Record<string, unknown> } }): boolean {
  return session.user?.app_metadata?.custodial === true;
}

let inFlight = false;

/**
 * The whole sign-in of a phrase. On success the keys are installed and the state is returned for
 * the account provider to hold; on failure nothing is installed and the error text is for the user
 * (or, for "link-pubkey failed:" and "register-device failed:", for the log).
 */
export async function authenticateWithPhrase(phraseText: string, options: AuthenticateOptions): Promise<SignInResult> {
  if (inFlight) return { ok: false, error: SIGN_IN_BUSY_MESSAGE };
  inFlight = true;
  try {
    return await authenticate(phraseText, options);
  } finally {
    inFlight = false;
  }
}

async function authenticate(phraseText: string, options: AuthenticateOptions): Promise<SignInResult> {
  const phrase = canonicalPhrase(phraseText).replace(/\s+/g, ' ');
  if (!isValidPhrase(phrase)) return { ok: false, error: INVALID_PHRASE_MESSAGE };
  const seed = phraseToSeed(phrase);
  const signing = await deriveSigningKey(seed);
  const signingPubkey = bytesToHex(signing.publicKey);
  if (isPublishedSigningKey(signingPubkey)) {
    zeroBytes(seed);
    zeroBytes(signing.privateKey);
    authLog('auth:published-phrase-refused');
    return { ok: false, error: PUBLISHED_PHRASE_MESSAGE };
  }
  const keys: DerivedKeys = { seed, signing, syncKey: deriveEncryptionKey(seed), localKey: deriveLocalDataKey(seed), fpPepper: deriveFpPepper(seed) };
  let result: SignInResult | null = null;
  try {
    result = await signInWithKeys(phrase, keys, options);
    return result;
  } finally {
    // The key ring keeps its own copy of the local key; the state keeps the others only on success.
    zeroBytes(keys.localKey);
    zeroBytes(seed);
    if (!result?.ok) {
      zeroBytes(keys.syncKey);
      zeroBytes(keys.fpPepper);
      zeroBytes(signing.privateKey);
    }
  }
}

type DerivedKeys = {
  seed: Uint8Array;
  signing: { publicKey: Uint8Array; privateKey: Uint8Array };
  syncKey: Uint8Array;
  localKey: Uint8Array;
  fpPepper: Uint8Array;
};

async function signInWithKeys(phrase: string, { seed, signing, syncKey, localKey, fpPepper }: DerivedKeys, options: AuthenticateOptions): Promise<SignInResult> {
  const signingPubkey = bytesToHex(signing.publicKey);
  const owner = await readOwnerPubkey();

  if (options.localOnly) {
    // A local vault knows no other epoch: the phrase's own key names it.
    await takeKeyRing({ supabase: noService, account: signingPubkey, epoch: 1, syncKey, localKey });
    // Another account's remembered Markdown folder is not this one's to open.
    if (owner !== signingPubkey) await forgetRememberedFolder();
    await setOwnerPubkey(signingPubkey);
    zeroBytes(seed);
    return {
      ok: true,
      state: {
        status: 'authenticated', method: options.method, phrase, pubkey: signingPubkey, signingPubkey, encryptionKey: syncKey,
        signingPrivateKey: signing.privateKey, fpPepper, deviceId: 'local', isCustodial: false, localOnly: true, epoch: 1,
      },
    };
  }

  const supabase = options.supabase;
  if (!supabase) return { ok: false, error: 'Could not reach the server. Check your connection and try again.' };
  let identitySource: 'record' | 'own' | 'server' = 'own';
  try {
    const identity = await resolveIdentity({
      supabase, seed, signingPubkey, signingPrivateKey: signing.privateKey, owner, freshVault: options.freshVault,
    });
    identitySource = identity.source;
    const session = await openSession(supabase, identity.accountId, deriveAuthPassword(seed), options.freshVault && identity.epoch === 1);

    const linked = await supabase.functions.invoke('link-pubkey', {
      body: { op: 'link', pubkey: signingPubkey, signature: bytesToHex(signLinkChallenge(signing.privateKey, session.user.id)) },
    });
    if (linked.error) {
      const code = await functionCode(linked.error);
      if (code === 'phrase_replaced' || code === 'account_deleted') throw new PhraseReplacedError(code === 'account_deleted' ? 'deleted' : 'retired');
      throw new StepError(`link-pubkey failed: ${code}`);
    }
    // The linked account id reaches the token only with a refreshed session.
    const refreshed = await supabase.auth.refreshSession();
    const current = refreshed.data.session ?? session;
    const accessToken = current.access_token;
    await bindSession(
      supabase,
      { accessToken, authUid: session.user.id, sessionId: sessionIdClaim(accessToken) ?? '', accountId: identity.accountId },
      signing.privateKey,
      identity.epoch,
    );
    await takeKeyRing({ supabase, account: identity.accountId, epoch: identity.epoch, syncKey, localKey });

    let registered: { status: 'ok' } | { status: 'revoked' };
    try {
      registered = await registerDevice({
        supabase, accessToken, authUid: session.user.id, signingPrivateKey: signing.privateKey, pubkey: identity.accountId, fpPepper,
      });
    } catch (error) {
      throw new StepError(`register-device failed: ${errorText(error)}`);
    }
    if (registered.status === 'revoked') throw new StepError(`register-device failed: ${DEVICE_REVOKED_CODE}`);

    if (identity.source === 'server') await writeIdentityBinding(seed, identity);
    if (owner !== identity.accountId) {
      await forgetRememberedFolder();
      await setOwnerPubkey(identity.accountId);
    }
    zeroBytes(seed);
    return {
      ok: true,
      state: {
        status: 'authenticated', method: options.method, phrase, pubkey: identity.accountId, signingPubkey, encryptionKey: syncKey,
        signingPrivateKey: signing.privateKey, fpPepper, deviceId: deviceIdFor(identity.accountId), isCustodial: custodialOf(current),
        localOnly: false, epoch: identity.epoch,
      },
    };
  } catch (error) {
    await settleBindRefusal(error, identitySource).catch(() => undefined);
    clearLocalDataKey();
    clearKeyRing();
    await supabase.auth.signOut({ scope: 'local' }).catch(() => undefined);
    zeroBytes(seed);
    if (error instanceof PhraseReplacedError) {
      return { ok: false, error: error.status === 'deleted' ? ACCOUNT_GONE_MESSAGE : error.message, phraseReplaced: true, replacedStatus: error.status };
    }
    if (error instanceof BindRefusedError) return { ok: false, error: error.message, phraseReplaced: true };
    if (error instanceof StepError) authLog('auth:sign-in-step-failed', { message: error.message });
    return { ok: false, error: errorText(error) };
  }
}

const noService = {
  rpc: () => {
    throw new Error('a local vault has no service');
  },
} as never;

/** A local vault: the phrase's keys only, nothing sent anywhere. */
export function createLocalVault(phrase: string): Promise<SignInResult> {
  return authenticateWithPhrase(phrase, { method: 'phrase', freshVault: true, localOnly: true });
}

/** Forgets the keys of this window and the device's account owner record. */
export async function forgetSignedInKeys(options: { forgetOwner: boolean }): Promise<void> {
  clearLocalDataKey();
  clearKeyRing();
  if (options.forgetOwner) await clearOwnerPubkey();
}

// ---- what the screens show of a failure ----

export const NETWORK_MESSAGE = 'Could not reach the server. Check your connection and try again.';
export const TIMEOUT_MESSAGE = 'Sign-in timed out. Check your connection and try again.';
const NETWORK_PATTERNS = [/failed to fetch/i, /network ?error/i, /load failed/i, /fetch failed/i, /ECONN/, /offline/i, /failed to send a request to the edge function/i];

/** The text a sign-in failure shows: network-like texts as one message, internal step failures as the generic one. */
export function signInErrorText(error: string, online = true): string {
  if (!online) return NETWORK_MESSAGE;
  if (NETWORK_PATTERNS.some((pattern) => pattern.test(error))) return NETWORK_MESSAGE;
  if (error.startsWith('link-pubkey failed:') || error.startsWith('register-device failed:')) {
    authLog('auth:sign-in-failed', { message: error });
    return UNEXPECTED_FAILURE_MESSAGE;
  }
  if (error.trim() === '') return UNEXPECTED_FAILURE_MESSAGE;
  return error;
}
