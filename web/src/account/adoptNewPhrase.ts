// Taking the new phrase on a device whose phrase was replaced on another device. The phrase must be
// one the service names as current; one of another account (or of none yet) is a switch of
// accounts, which the person confirms first because it removes this device's account.
import { bytesToHex, zeroBytes } from '../crypto/encoding';
import { deriveSigningKey } from '../crypto/keys';
import { canonicalPhrase, isValidPhrase, phraseToSeed } from '../crypto/phrase';
import { clearPhraseChangeMarker, readOwnerPubkey } from './authStorage';
import { forgetResolveAnswers, resolveRegistered, type ResolveAnswer } from './identity';
import { isPublishedSigningKey } from './publishedPhrases';
import type { SignInResult } from './signIn';
import { layerSnapshot, removeOtherAccount, signInWithPhrase } from './signInLayer';
import { isTrusted } from './trustStorage';

export type AdoptOutcome =
  | { ok: true }
  | { ok: false; reason: 'invalid' | 'published' | 'failed' | 'replaced' | 'switch'; error?: string };

/** What adopting needs of the rest of the app; the app's own is the default, tests hand in theirs. */
export type AdoptEnvironment = {
  resolve: (signingPubkey: string, signingPrivateKey: Uint8Array) => Promise<ResolveAnswer | null>;
  heldAccount: () => Promise<string | null>;
  signIn: (phrase: string) => Promise<SignInResult>;
  removeAccount: () => Promise<void>;
  /** A change this device started and never finished is moot once the newer phrase is in. */
  discardPendingChange: () => void;
};

const appEnvironment: AdoptEnvironment = {
  resolve: resolveRegistered,
  heldAccount: async () => layerSnapshot().account?.pubkey ?? (await readOwnerPubkey()),
  signIn: (phrase) => signInWithPhrase(phrase, { trustDevice: isTrusted(), freshVault: false }),
  removeAccount: removeOtherAccount,
  discardPendingChange: clearPhraseChangeMarker,
};

export async function adoptNewPhrase(
  text: string,
  options: { switchConfirmed?: boolean } = {},
  environment: AdoptEnvironment = appEnvironment,
): Promise<AdoptOutcome> {
  const phrase = canonicalPhrase(text).replace(/\s+/g, ' ').trim();
  if (!isValidPhrase(phrase)) return { ok: false, reason: 'invalid' };
  const seed = phraseToSeed(phrase);
  let answer: ResolveAnswer | null;
  try {
    const signing = await deriveSigningKey(seed);
    const signingPubkey = bytesToHex(signing.publicKey);
    if (isPublishedSigningKey(signingPubkey)) {
      zeroBytes(signing.privateKey);
      return { ok: false, reason: 'published' };
    }
    // The answer cached for the old phrase's era says nothing about what the account holds now.
    forgetResolveAnswers();
    try {
      answer = await environment.resolve(signingPubkey, signing.privateKey);
    } finally {
      zeroBytes(signing.privateKey);
    }
  } finally {
    zeroBytes(seed);
  }
  if (answer === null) return { ok: false, reason: 'failed' };
  if (answer.status === 'retired' || answer.status === 'deleted') return { ok: false, reason: 'replaced' };
  const held = await environment.heldAccount();
  const sameAccount = answer.status === 'current' && held !== null && answer.accountId === held;
  if (held !== null && !sameAccount) {
    if (!options.switchConfirmed) return { ok: false, reason: 'switch' };
    await environment.removeAccount();
  }
  const result = await environment.signIn(phrase);
  if (result.ok) {
    environment.discardPendingChange();
    return { ok: true };
  }
  if (result.replacedStatus !== undefined) return { ok: false, reason: 'replaced' };
  return { ok: false, reason: 'failed', error: result.error };
}
