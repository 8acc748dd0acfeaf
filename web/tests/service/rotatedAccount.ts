import type { SupabaseClient } from '@supabase/supabase-js';
import { bindSession } from '../../src/account/identity';
import { signLinkChallenge, signRotatePhraseChallenge } from '../../src/crypto/challenges';
import { bytesToBase64, bytesToHex, sha256HexSync } from '../../src/crypto/encoding';
import type { EpochKeys, KeyRingMap } from '../../src/crypto/keyRing';
import { authEmailForPubkey, deriveAuthPassword, deriveEncryptionKey, deriveInboxKey, deriveLocalDataKey, deriveSigningKey } from '../../src/crypto/keys';
import { sealKeyRing } from '../../src/crypto/keyRingStore';
import { generatePhrase, phraseToSeed } from '../../src/crypto/phrase';
import { randomBytes } from '../../src/crypto/random';
import { createSupabaseClient } from '../../src/sync/serviceClient';
import { address, apiKey, NoRealtime } from './serviceKit';

export { address, apiKey };

// Accounts on the local sync service made the way the application makes them, from real
// phrases: signed up, linked, and moved to later epochs by real phrase changes whose key rings
// are sealed as a device seals them.

export function serviceClient(at: string = address): SupabaseClient {
  return createSupabaseClient(at, apiKey, { persistSession: false, realtimeTransport: NoRealtime });
}

export type PhraseKeys = {
  phrase: string;
  seed: Uint8Array;
  signingPubkey: string;
  signingPrivateKey: Uint8Array;
  authPassword: string;
  epochKeys: EpochKeys;
};

export async function phraseKeys(phrase: string = generatePhrase()): Promise<PhraseKeys> {
  const seed = phraseToSeed(phrase);
  const signing = await deriveSigningKey(seed);
  return {
    phrase,
    seed,
    signingPubkey: bytesToHex(signing.publicKey),
    signingPrivateKey: signing.privateKey,
    authPassword: deriveAuthPassword(seed),
    epochKeys: { sync: deriveEncryptionKey(seed), local: deriveLocalDataKey(seed), inbox: deriveInboxKey(seed) },
  };
}

export type ServiceAccount = {
  accountId: string;
  /** The keys of every epoch so far, epoch 1 first; the last is the current phrase. */
  epochs: PhraseKeys[];
  /** A signed-in client of the current phrase whose session is bound to the current epoch. */
  client: SupabaseClient;
};

export function sessionFacts(client: SupabaseClient, accessToken: string, userId: string) {
  const claims = JSON.parse(Buffer.from(accessToken.split('.')[1]!, 'base64url').toString()) as { session_id: string };
  return { client, accessToken, authUid: userId, sessionId: claims.session_id };
}

export async function newServiceAccount(): Promise<ServiceAccount> {
  const keys = await phraseKeys();
  const client = serviceClient();
  const signUp = await client.auth.signUp({ email: authEmailForPubkey(keys.signingPubkey), password: keys.authPassword });
  if (signUp.error || !signUp.data.user) throw signUp.error ?? new Error('no user');
  const signature = bytesToHex(signLinkChallenge(keys.signingPrivateKey, signUp.data.user.id));
  const linked = await client.functions.invoke('link-pubkey', { body: { op: 'link', pubkey: keys.signingPubkey, signature } });
  if (linked.error) throw linked.error;
  const refreshed = await client.auth.refreshSession();
  if (refreshed.error) throw refreshed.error;
  return { accountId: keys.signingPubkey, epochs: [keys], client };
}

/** A fresh sign-in of the account's current phrase, bound to its epoch when that is above 1. */
export async function signInCurrent(account: ServiceAccount): Promise<ReturnType<typeof sessionFacts>> {
  const current = account.epochs.at(-1)!;
  const client = serviceClient();
  const signedIn = await client.auth.signInWithPassword({ email: authEmailForPubkey(account.accountId), password: current.authPassword });
  if (signedIn.error || !signedIn.data.session) throw signedIn.error ?? new Error('no session');
  const facts = sessionFacts(client, signedIn.data.session.access_token, signedIn.data.user!.id);
  await bindSession(client, { ...facts, accountId: account.accountId }, current.signingPrivateKey, account.epochs.length);
  return facts;
}

/**
 * Replaces the account's phrase once: the ring of every earlier epoch is sealed under the new
 * phrase's sync key (for `ringAccount`, normally the account itself), and the account's client
 * becomes a bound session of the new phrase.
 */
export async function rotatePhrase(account: ServiceAccount, options: { ringAccount?: string } = {}): Promise<PhraseKeys> {
  const epoch = account.epochs.length;
  const current = account.epochs[epoch - 1]!;
  const next = await phraseKeys();
  const ring: KeyRingMap = new Map(account.epochs.map((keys, index) => [index + 1, keys.epochKeys]));
  const keyRing = sealKeyRing(ring, next.epochKeys.sync, options.ringAccount ?? account.accountId, epoch + 1);
  const payload = {
    epoch,
    newSigningPubkey: next.signingPubkey,
    keyRing,
    authPassword: next.authPassword,
    settingsCiphertext: bytesToBase64(randomBytes(64)),
    settingsNonce: bytesToBase64(randomBytes(24)),
    observedSettingsNonce: null,
    keepConnections: [],
    keepFactors: [],
    phrase: null,
    replaceSettings: true,
  };
  const bodyDigest = sha256HexSync(JSON.stringify([
    'rotate-phrase-v2', payload.epoch, payload.newSigningPubkey, payload.keyRing, payload.authPassword, payload.settingsCiphertext,
    payload.settingsNonce, payload.observedSettingsNonce, payload.keepConnections, payload.keepFactors, payload.phrase, payload.replaceSettings,
  ]));

  const session = (await account.client.auth.getSession()).data.session!;
  const facts = sessionFacts(account.client, session.access_token, session.user.id);
  const nonce = await account.client.functions.invoke('rotate-phrase', { body: { action: 'nonce', bodyDigest } });
  if (nonce.error) throw nonce.error;
  const nonceId = (nonce.data as { nonceId: string }).nonceId;
  const fields = {
    nonceId, authUid: facts.authUid, sessionId: facts.sessionId, account: account.accountId, epoch, newSigningPubkey: next.signingPubkey, bodyDigest,
  };
  const rotated = await account.client.functions.invoke('rotate-phrase', {
    body: {
      action: 'rotate',
      nonceId,
      payload,
      currentSignature: bytesToHex(signRotatePhraseChallenge(current.signingPrivateKey, fields)),
      newSignature: bytesToHex(signRotatePhraseChallenge(next.signingPrivateKey, fields)),
    },
  });
  if (rotated.error) throw rotated.error;
  account.epochs.push(next);
  account.client = (await signInCurrent(account)).client;
  return next;
}

/** An account whose phrase was replaced twice: it is at epoch 3 and holds a ring of epochs 1 and 2. */
export async function accountAtEpochThree(): Promise<ServiceAccount> {
  const account = await newServiceAccount();
  await rotatePhrase(account);
  await rotatePhrase(account);
  return account;
}
