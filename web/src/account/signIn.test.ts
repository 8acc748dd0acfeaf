import { describe, expect, test } from 'vitest';
import { bytesToHex } from '../crypto/encoding';
import { deriveSigningKey } from '../crypto/keys';
import { isValidPhrase, phraseToSeed } from '../crypto/phrase';
import { PUBLISHED_SIGNING_KEYS, isPublishedSigningKey } from './publishedPhrases';
import { NETWORK_MESSAGE, UNEXPECTED_FAILURE_MESSAGE, signInErrorText } from './signIn';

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
