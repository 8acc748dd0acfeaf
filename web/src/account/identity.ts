import { demoMode } from '../core/demoMode';
import { bytesToHex, base64ToBytes, bytesToBase64, zeroBytes } from '../crypto/encoding';
import { signBindSessionChallenge, signResolveChallenge } from '../crypto/challenges';
import { deriveLocalDataKey, deriveSigningKey } from '../crypto/keys';
import { canonicalPhrase, phraseToSeed } from '../crypto/phrase';
import { PhraseReplacedError, announcePhraseReplaced } from '../crypto/phraseReplaced';
import { decryptJsonAad, encryptJsonAad } from '../crypto/seal';
import { isHex32Key } from '../crypto/shapes';
import { IDENTITY_BINDING_KEY, db } from '../db/database';
import { localSealAad } from '../db/localSeal';
import { functionErrorCode } from '../sync/serviceErrors';
import { cyrb53 } from '../core/hash';

// Which account and which key epoch a recovery phrase belongs to. An account keeps its first
// phrase's public key as its id for ever; a later phrase has a key of its own that the sync service
// binds to that id. The answer is remembered on the device in a record sealed with the phrase's own
// local key, so the next sign-in needs no service.

export type Identity = { accountId: string; signingPubkey: string; epoch: number };
export type IdentitySource = 'record' | 'own' | 'server';
export type ResolvedIdentity = Identity & { source: IdentitySource };

export type ResolveAnswer =
  | { status: 'current'; accountId: string; epoch: number }
  | { status: 'retired' }
  | { status: 'deleted' }
  | { status: 'unknown' };

type InvokeAnswer = { data: unknown; error: unknown };

/** What identity needs of the sync-service client: its function calls. */
export interface IdentityServiceClient {
  functions: {
    invoke(name: string, options: { body: Record<string, unknown>; headers?: Record<string, string> }): Promise<InvokeAnswer>;
  };
}

export const LINK_FUNCTION = 'link-pubkey';
export const RESOLVE_CACHE_MS = 60_000;
export const RETIRED_CHECK_INTERVAL_MS = 600_000;
export const RESTORED_VAULT_TAG = 'restored-vault';
export const LOCAL_ONLY_OWNER_KEY = 'localOnlyOwner';
const IDENTITY_TAG = 'identity';

export const BIND_REFUSAL_CODES = ['phrase_replaced', 'phrase_refused', 'signature_invalid', 'bind_refused'] as const;
export type BindRefusalCode = (typeof BIND_REFUSAL_CODES)[number] | 'epoch_mismatch';

export class BindRefusedError extends Error {
  readonly code: BindRefusalCode;

  constructor(code: BindRefusalCode) {
    super(`bind-session failed: ${code}`);
    this.name = 'BindRefusedError';
    this.code = code;
  }
}

/**
 * The identity service gave no usable answer (unreachable, a server error, an answer it cannot
 * have meant). Signing in then would guess the account, and a later phrase guessed as its own
 * account would take the wrong keys, so the sign-in stops and may be tried again.
 */
export class IdentityUnavailableError extends Error {
  readonly code = 'identity_unavailable';
  readonly retryable = true;

  constructor() {
    super('The account service could not be reached to confirm which account this recovery phrase belongs to. Check your connection and try again.');
    this.name = 'IdentityUnavailableError';
  }
}

function isEpochFrom(value: unknown, from: number): value is number {
  return typeof value === 'number' && Number.isSafeInteger(value) && value >= from;
}

function ownIdentity(signingPubkey: string): Identity {
  return { accountId: signingPubkey, signingPubkey, epoch: 1 };
}

// ---- the resolve exchange ----

type CachedAnswer = { answer: ResolveAnswer; at: number };
const answers = new Map<string, CachedAnswer>();
const publicApiKeys = new WeakMap<object, string>();
let registered: { client: IdentityServiceClient; apiKey: string } | null = null;

export function forgetResolveAnswers(): void {
  answers.clear();
}

/** The client and public API key the start-up made, for the checks that run without a session. */
export function registerResolveClient(client: IdentityServiceClient, apiKey: string): void {
  registered = { client, apiKey };
  publicApiKeys.set(client, apiKey);
}

export function unregisterResolveClient(): void {
  registered = null;
}

/** The public API key is the bearer of resolve calls, so a signed-in session never leaks into them. */
function publicBearer(client: IdentityServiceClient): Record<string, string> {
  const apiKey = publicApiKeys.get(client) ?? (client as unknown as { supabaseKey?: unknown }).supabaseKey;
  return typeof apiKey === 'string' && apiKey !== '' ? { Authorization: `Bearer ${apiKey}` } : {};
}

function httpStatusOf(error: unknown): number | null {
  const context = (error as { context?: { status?: unknown } } | null)?.context;
  return typeof context?.status === 'number' ? context.status : null;
}

async function invokeQuietly(client: IdentityServiceClient, body: Record<string, unknown>, headers: Record<string, string>): Promise<InvokeAnswer> {
  try {
    return await client.functions.invoke(LINK_FUNCTION, { body, headers });
  } catch (error) {
    return { data: null, error };
  }
}

function readAnswer(data: unknown, signingPubkey: string): ResolveAnswer | null {
  const answer = data as { status?: unknown; account?: unknown; epoch?: unknown } | null;
  if (typeof answer !== 'object' || answer === null) return null;
  if (answer.status === 'retired' || answer.status === 'deleted' || answer.status === 'unknown') return { status: answer.status };
  if (answer.status !== 'current' || !isHex32Key(answer.account)) return null;
  // The account's first phrase: the service names it as its own account at epoch 1.
  if (answer.account === signingPubkey) return answer.epoch === 1 ? { status: 'current', accountId: signingPubkey, epoch: 1 } : null;
  return isEpochFrom(answer.epoch, 2) ? { status: 'current', accountId: answer.account, epoch: answer.epoch } : null;
}

/**
 * Asks the service which account a signing key belongs to. An explicit "unknown key" (HTTP 400)
 * is an answer; null means there was none worth believing (not cached).
 */
export async function resolveSigningKey(
  client: IdentityServiceClient,
  signingPubkey: string,
  signingPrivateKey: Uint8Array,
): Promise<ResolveAnswer | null> {
  const cached = answers.get(signingPubkey);
  if (cached && Date.now() - cached.at < RESOLVE_CACHE_MS) return cached.answer;
  const headers = publicBearer(client);
  const remember = (answer: ResolveAnswer): ResolveAnswer => {
    answers.set(signingPubkey, { answer, at: Date.now() });
    return answer;
  };

  const first = await invokeQuietly(client, { op: 'resolve-nonce', pubkey: signingPubkey }, headers);
  if (first.error) return httpStatusOf(first.error) === 400 ? remember({ status: 'unknown' }) : null;
  const nonce = (first.data as { nonce?: unknown } | null)?.nonce;
  if (typeof nonce !== 'string') return null;
  let signature: string;
  try {
    signature = bytesToHex(signResolveChallenge(signingPrivateKey, signingPubkey, nonce));
  } catch {
    return null;
  }
  const second = await invokeQuietly(client, { op: 'resolve', pubkey: signingPubkey, nonce, signature }, headers);
  if (second.error) return null;
  const answer = readAnswer(second.data, signingPubkey);
  return answer === null ? null : remember(answer);
}

/** The same through the client registered at start; null in demo mode or before registration. */
export async function resolveRegistered(signingPubkey: string, signingPrivateKey: Uint8Array): Promise<ResolveAnswer | null> {
  if (demoMode || registered === null) return null;
  return resolveSigningKey(registered.client, signingPubkey, signingPrivateKey);
}

// ---- the sealed local record ----

type SealedRecord = { n: string; ct: string };

async function readSealedRecord(): Promise<SealedRecord | null> {
  const row = await db.kv.get(IDENTITY_BINDING_KEY);
  if (typeof row?.value !== 'string') return null;
  const parsed = JSON.parse(row.value) as Partial<SealedRecord> | null;
  if (typeof parsed?.n !== 'string' || typeof parsed.ct !== 'string') return null;
  return { n: parsed.n, ct: parsed.ct };
}

function openRecord(record: SealedRecord, localKey: Uint8Array, tag: string, signingPubkey: string): unknown {
  try {
    return decryptJsonAad(base64ToBytes(record.ct), base64ToBytes(record.n), localKey, localSealAad(tag, signingPubkey));
  } catch {
    return null;
  }
}

async function writeSealedRecord(seed: Uint8Array, tag: string, signingPubkey: string, value: unknown): Promise<void> {
  const localKey = deriveLocalDataKey(seed);
  try {
    const { ciphertext, nonce } = encryptJsonAad(value, localKey, localSealAad(tag, signingPubkey));
    await db.kv.put({ key: IDENTITY_BINDING_KEY, value: JSON.stringify({ n: bytesToBase64(nonce), ct: bytesToBase64(ciphertext) }) });
  } finally {
    zeroBytes(localKey);
  }
}

async function localOnlyOwner(): Promise<string | null> {
  const row = await db.kv.get(LOCAL_ONLY_OWNER_KEY);
  return typeof row?.value === 'string' ? row.value : null;
}

/**
 * The identity this device remembers for the phrase: a later-epoch binding, or a vault restored
 * here for another account while the device is still that account's local-only vault.
 */
export async function readIdentityBinding(seed: Uint8Array, signingPubkey: string): Promise<Identity | null> {
  try {
    const record = await readSealedRecord();
    if (record === null) return null;
    const localKey = deriveLocalDataKey(seed);
    try {
      const bound = openRecord(record, localKey, IDENTITY_TAG, signingPubkey) as Partial<Identity> | null;
      if (bound !== null) {
        const valid =
          bound.signingPubkey === signingPubkey && isHex32Key(bound.accountId) && bound.accountId !== signingPubkey && isEpochFrom(bound.epoch, 2);
        return valid ? { accountId: bound.accountId!, signingPubkey, epoch: bound.epoch! } : null;
      }
      const restored = openRecord(record, localKey, RESTORED_VAULT_TAG, signingPubkey) as { restoredFor?: unknown; signingPubkey?: unknown } | null;
      if (restored === null || restored.signingPubkey !== signingPubkey) return null;
      const restoredFor = restored.restoredFor;
      if (!isHex32Key(restoredFor) || restoredFor === signingPubkey || (await localOnlyOwner()) !== restoredFor) return null;
      return { accountId: restoredFor, signingPubkey, epoch: 1 };
    } finally {
      zeroBytes(localKey);
    }
  } catch {
    return null;
  }
}

/** Remembers a later-epoch identity; an own identity needs no record, so writing one removes it. */
export async function writeIdentityBinding(seed: Uint8Array, identity: Identity): Promise<void> {
  if (identity.epoch < 2 || identity.accountId === identity.signingPubkey) {
    await clearIdentityBinding();
    return;
  }
  if (!isHex32Key(identity.accountId) || !isHex32Key(identity.signingPubkey) || !isEpochFrom(identity.epoch, 2)) {
    throw new Error('not an identity of a later phrase');
  }
  await writeSealedRecord(seed, IDENTITY_TAG, identity.signingPubkey, {
    accountId: identity.accountId,
    signingPubkey: identity.signingPubkey,
    epoch: identity.epoch,
  });
}

/** Says that this device's vault was restored for another account (read back only while it is that account's local-only vault). */
export async function writeRestoredVaultRecord(seed: Uint8Array, restoredFor: string, signingPubkey: string): Promise<void> {
  if (!isHex32Key(restoredFor) || !isHex32Key(signingPubkey) || restoredFor === signingPubkey) throw new Error('not a restored vault of another account');
  await writeSealedRecord(seed, RESTORED_VAULT_TAG, signingPubkey, { restoredFor, signingPubkey });
}

export async function clearIdentityBinding(): Promise<void> {
  await db.kv.delete(IDENTITY_BINDING_KEY);
}

// ---- resolving at sign-in ----

export type ResolveIdentityInput = {
  supabase: IdentityServiceClient;
  seed: Uint8Array;
  signingPubkey: string;
  signingPrivateKey: Uint8Array;
  owner: string | null;
  freshVault: boolean;
};

/**
 * The device's own record first, then what is certain without asking (a new vault, this device's
 * own account, the demo), then the service. Only an explicit "unknown" from the service means the
 * phrase is an account's first; no answer at all stops the sign-in with a retryable error.
 */
export async function resolveIdentity(input: ResolveIdentityInput): Promise<ResolvedIdentity> {
  const { signingPubkey } = input;
  const recorded = await readIdentityBinding(input.seed, signingPubkey);
  if (recorded !== null) return { ...recorded, source: 'record' };
  if (input.freshVault || input.owner === signingPubkey || demoMode) return { ...ownIdentity(signingPubkey), source: 'own' };
  const answer = await resolveSigningKey(input.supabase, signingPubkey, input.signingPrivateKey);
  if (answer === null) throw new IdentityUnavailableError();
  if (answer.status === 'retired' || answer.status === 'deleted') throw new PhraseReplacedError(answer.status);
  if (answer.status === 'current') return { accountId: answer.accountId, signingPubkey, epoch: answer.epoch, source: 'server' };
  return { ...ownIdentity(signingPubkey), source: 'own' };
}

// ---- binding a session of a later epoch ----

export type BindSessionInput = { accessToken: string; authUid: string; sessionId: string; accountId: string };

function isBindRefusal(code: string | null): code is (typeof BIND_REFUSAL_CODES)[number] {
  return code !== null && (BIND_REFUSAL_CODES as readonly string[]).includes(code);
}

/** Binds the sync-service session to the phrase's epoch, so the service lets it reach the account. */
export async function bindSession(
  client: IdentityServiceClient,
  session: BindSessionInput,
  signingPrivateKey: Uint8Array,
  epoch: number,
): Promise<number> {
  if (epoch < 2) return epoch;
  const headers = { Authorization: `Bearer ${session.accessToken}` };
  const asked = await invokeQuietly(client, { op: 'bind-nonce', skipBound: true }, headers);
  if (asked.error) {
    const code = await functionErrorCode(asked.error);
    if (isBindRefusal(code)) throw new BindRefusedError(code);
    throw new Error('bind-session failed: no nonce');
  }
  const nonce = asked.data as { epoch?: unknown; bound?: unknown; nonceId?: unknown } | null;
  if (typeof nonce?.epoch !== 'number') throw new Error('bind-session failed: no nonce');
  if (nonce.epoch !== epoch) throw new BindRefusedError('epoch_mismatch');
  if (nonce.bound === true) return epoch;
  if (typeof nonce.nonceId !== 'string') throw new Error('bind-session failed: no nonce');

  const signature = bytesToHex(
    signBindSessionChallenge(signingPrivateKey, {
      nonceId: nonce.nonceId,
      authUid: session.authUid,
      sessionId: session.sessionId,
      account: session.accountId,
    }),
  );
  const bound = await invokeQuietly(client, { op: 'bind-session', nonceId: nonce.nonceId, signature }, headers);
  if (bound.error) {
    const code = await functionErrorCode(bound.error);
    if (isBindRefusal(code)) throw new BindRefusedError(code);
    throw new Error(code === null ? 'bind-session failed' : `bind-session failed: ${code}`);
  }
  if ((bound.data as { epoch?: unknown } | null)?.epoch !== epoch) throw new BindRefusedError('epoch_mismatch');
  return epoch;
}

/**
 * What a refused binding leaves behind: a remembered identity that the service no longer accepts
 * is forgotten, and a replaced phrase or a moved epoch is announced as a replaced phrase.
 */
export async function settleBindRefusal(error: unknown, source: IdentitySource): Promise<void> {
  if (!(error instanceof BindRefusedError)) return;
  if (source === 'record') await clearIdentityBinding();
  if (error.code === 'phrase_replaced' || error.code === 'epoch_mismatch') announcePhraseReplaced({ origin: 'bind-session', status: 'retired' });
}

// ---- phrase checks ----

/** Whether the phrase is (or, asking the service, has become) a phrase of this account. */
export async function phraseBelongsToAccount(phrase: string, accountId: string, askService = false): Promise<boolean> {
  const seed = phraseToSeed(phrase);
  const keys = await deriveSigningKey(seed);
  try {
    const signingPubkey = bytesToHex(keys.publicKey);
    if (signingPubkey === accountId) return true;
    if ((await readIdentityBinding(seed, signingPubkey))?.accountId === accountId) return true;
    if (!askService) return false;
    const answer = await resolveRegistered(signingPubkey, keys.privateKey);
    return answer?.status === 'current' && answer.accountId === accountId;
  } finally {
    zeroBytes(seed);
    zeroBytes(keys.privateKey);
  }
}

const retiredChecks = new Map<string, { at: number; retired: boolean }>();

function phraseTag(phrase: string): string {
  return cyrb53(canonicalPhrase(phrase), 53).toString(36);
}

export function forgetRetiredChecks(): void {
  retiredChecks.clear();
}

async function askWhetherRetired(phrase: string): Promise<boolean> {
  try {
    const seed = phraseToSeed(phrase);
    const keys = await deriveSigningKey(seed);
    zeroBytes(seed);
    try {
      return (await resolveRegistered(bytesToHex(keys.publicKey), keys.privateKey))?.status === 'retired';
    } finally {
      zeroBytes(keys.privateKey);
    }
  } catch {
    return false;
  }
}

/** Asks the service at most once every ten minutes per phrase; between asks the last answer stands. Any failure is false. */
export async function isPhraseRetired(phrase: string): Promise<boolean> {
  const tag = phraseTag(phrase);
  const last = retiredChecks.get(tag);
  if (last && Date.now() - last.at < RETIRED_CHECK_INTERVAL_MS) return last.retired;
  retiredChecks.set(tag, { at: Date.now(), retired: false });
  const retired = await askWhetherRetired(phrase);
  retiredChecks.set(tag, { at: Date.now(), retired });
  return retired;
}

/** When the phrase was replaced on another device, says so to the screens that show that state. */
export async function retireIfReplaced(phrase: string, origin: string): Promise<boolean> {
  if (!(await isPhraseRetired(phrase))) return false;
  announcePhraseReplaced({ origin, status: 'retired' });
  return true;
}
