import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { bytesToHex, equalBytes } from '../crypto/encoding';
import { clearLocalDataKey, copyLocalDataKey } from '../crypto/keyRing';
import { deriveLocalDataKey, deriveSigningKey } from '../crypto/keys';
import { generatePhrase, isValidPhrase, phraseToSeed } from '../crypto/phrase';
import { deployment } from '../boot/config';
import { PUBLISHED_SIGNING_KEYS, isPublishedSigningKey } from './publishedPhrases';
import { NETWORK_MESSAGE, UNEXPECTED_FAILURE_MESSAGE, authenticateWithPhrase, signInErrorText } from './signIn';

// Every key buffer a sign-in derives, so the tests can see which ones it leaves wiped.
const derived = vi.hoisted(() => ({ buffers: new Map<string, Uint8Array>() }));
vi.mock('../crypto/keys', async (importOriginal) => {
  const actual = await importOriginal<typeof import('../crypto/keys')>();
  const kept = (name: string, key: Uint8Array) => {
    derived.buffers.set(name, key);
    return key;
  };
  return {
    ...actual,
    deriveEncryptionKey: (seed: Uint8Array) => kept('sync', actual.deriveEncryptionKey(seed)),
    deriveLocalDataKey: (seed: Uint8Array) => kept('local', actual.deriveLocalDataKey(seed)),
    deriveFpPepper: (seed: Uint8Array) => kept('pepper', actual.deriveFpPepper(seed)),
    deriveSigningKey: async (seed: Uint8Array) => {
      const pair = await actual.deriveSigningKey(seed);
      kept('signing', pair.privateKey);
      return pair;
    },
  };
});

const PUBLISHED_PHRASES = [
  'abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about',
  'legal winner thank year wave sausage worth useful legal winner thank yellow',
  'letter advice cage absurd amount doctor acoustic avoid letter advice cage above',
  'zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo wrong',
  'scheme spot photo card baby mountain device kick cradle pact join borrow',
  `${'abandon '.repeat(23)}art`,
  'legal winner thank year wave sausage worth useful legal winner thank year wave sausage worth useful legal winner thank year wave sausage worth title',
  'letter advice cage absurd amount doctor acoustic avoid letter advice cage absurd amount doctor acoustic avoid letter advice cage absurd amount doctor acoustic bless',
  `${'zoo '.repeat(23)}vote`,
  'void come effort suffer camp survey warrior heavy shoot primary clutch crush open amazing screen patrol group space point ten exist slush involve unfold',
  deployment.demoPhrase,
];

describe('published phrases', () => {
  test('the refused keys are exactly the keys of the published phrases', async () => {
    const derived = new Set<string>();
    for (const phrase of PUBLISHED_PHRASES) {
      expect(isValidPhrase(phrase)).toBe(true);
      derived.add(bytesToHex((await deriveSigningKey(phraseToSeed(phrase))).publicKey));
    }
    expect(derived).toEqual(PUBLISHED_SIGNING_KEYS);
    expect(isPublishedSigningKey([...derived][0]!.toUpperCase())).toBe(true);
  });
});

describe('sign-in error texts', () => {
  test.each([
    ['TypeError: Failed to fetch', NETWORK_MESSAGE],
    ['NetworkError when attempting to fetch resource.', NETWORK_MESSAGE],
    ['Load failed', NETWORK_MESSAGE],
    ['connect ECONNREFUSED 127.0.0.1:1', NETWORK_MESSAGE],
    ['Failed to send a request to the Edge Function', NETWORK_MESSAGE],
    ['link-pubkey failed: link_refused', UNEXPECTED_FAILURE_MESSAGE],
    ['register-device failed: device_revoked', UNEXPECTED_FAILURE_MESSAGE],
    ['  ', UNEXPECTED_FAILURE_MESSAGE],
    ['New sign-ups are temporarily paused. Please try again later.', 'New sign-ups are temporarily paused. Please try again later.'],
  ])('%j shows %j', (error, shown) => {
    expect(signInErrorText(error)).toBe(shown);
  });

  test('any failure while the browser is offline is a connection problem', () => {
    expect(signInErrorText('Sign-in is disabled in the demo.', false)).toBe(NETWORK_MESSAGE);
  });
});

describe('key buffers of a sign-in', () => {
  beforeEach(() => derived.buffers.clear());
  afterEach(() => clearLocalDataKey());
  const wiped = (name: string) => derived.buffers.get(name)!.every((byte) => byte === 0);

  test('a local vault keeps the keys it hands over and wipes its copy of the local key', async () => {
    const phrase = generatePhrase();
    const result = await authenticateWithPhrase(phrase, { method: 'phrase', freshVault: true, localOnly: true });
    if (!result.ok) throw new Error(result.error);
    expect(wiped('local')).toBe(true);
    const installed = copyLocalDataKey()!;
    expect(equalBytes(installed, deriveLocalDataKey(phraseToSeed(phrase)))).toBe(true);
    expect(result.state.encryptionKey).toBe(derived.buffers.get('sync'));
    expect(['sync', 'pepper', 'signing'].filter(wiped)).toEqual([]);
  });

  test.each([
    ['no service to sign in with', generatePhrase()],
    ['a published phrase', PUBLISHED_PHRASES[0]!],
  ])('a failed sign-in (%s) leaves every key it derived wiped', async (_, phrase) => {
    const result = await authenticateWithPhrase(phrase, { method: 'phrase', freshVault: false, localOnly: false, supabase: null });
    expect(result.ok).toBe(false);
    expect(derived.buffers.size).toBeGreaterThan(0);
    expect([...derived.buffers.keys()].filter((name) => !wiped(name))).toEqual([]);
    expect(copyLocalDataKey()).toBeNull();
  });
});
