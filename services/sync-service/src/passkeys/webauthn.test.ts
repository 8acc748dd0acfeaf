import assert from 'node:assert/strict';
import { randomBytes } from 'node:crypto';
import { describe, test } from 'node:test';
import { assert as signIn, type Bend, createCredential, encodeCbor, testOrigin, testRpId } from '../../test/authenticator.js';
import { decodeCbor } from './cbor.js';
import { verifyAssertion, verifyRegistration, WebAuthnError } from './webauthn.js';

const rp = { rpId: testRpId, origins: [testOrigin] };

function refusal(run: () => unknown): string {
  try {
    run();
  } catch (error) {
    if (error instanceof WebAuthnError) return error.code;
    throw error;
  }
  return 'accepted';
}

describe('credential creation', () => {
  test('ES256 and RS256 credentials, with no or self attestation, give the key that later verifies', () => {
    for (const [algorithm, format] of [['ES256', 'none'], ['ES256', 'packed'], ['RS256', 'none'], ['RS256', 'packed']] as const) {
      const challenge = randomBytes(32);
      const made = createCredential(challenge, algorithm, { format });
      const stored = verifyRegistration(rp, challenge, made.response);
      assert.equal(stored.credentialId, made.response.id, algorithm);
      assert.equal(stored.algorithm, algorithm === 'ES256' ? -7 : -257);
      const next = randomBytes(32);
      assert.deepEqual(verifyAssertion(rp, next, stored, signIn(made.credential, next)), { signCount: 1 }, `${algorithm} ${format}`);
    }
  });

  test('a creation is refused when any checked part is off', () => {
    const challenge = randomBytes(32);
    const cases: [string, Bend, string][] = [
      ['another challenge', { challenge: randomBytes(32) }, 'challenge_mismatch'],
      ['another origin', { origin: 'https://evil.example' }, 'origin_mismatch'],
      ['another relying party', { rpId: 'evil.example' }, 'rp_id_mismatch'],
      ['a sign-in instead of a creation', { type: 'webauthn.get' }, 'client_data_invalid'],
      ['no user verification', { flags: 0x41 }, 'user_not_verified'],
      ['no user presence', { flags: 0x44 }, 'user_not_present'],
      ['no attested credential', { flags: 0x05 }, 'credential_malformed'],
      ['a self attestation that does not verify', { format: 'packed', badSignature: true }, 'attestation_invalid'],
    ];
    for (const [name, bend, code] of cases) {
      assert.equal(refusal(() => verifyRegistration(rp, challenge, createCredential(challenge, 'ES256', bend).response)), code, name);
    }
  });

  test('the attested credential must be the one named, in a format the service knows', () => {
    const challenge = randomBytes(32);
    const made = createCredential(challenge);
    assert.equal(refusal(() => verifyRegistration(rp, challenge, { ...made.response, id: randomBytes(32).toString('base64url') })), 'credential_malformed');
    const object = decodeCbor(Buffer.from(made.response.attestationObject, 'base64url')) as Map<string, never>;
    const otherFormat = encodeCbor(new Map<string, never>([...object].map(([key, value]) => [key, key === 'fmt' ? ('tpm' as never) : value])));
    assert.equal(refusal(() => verifyRegistration(rp, challenge, { ...made.response, attestationObject: otherFormat.toString('base64url') })), 'attestation_unsupported');
    assert.equal(refusal(() => verifyRegistration(rp, challenge, { ...made.response, attestationObject: 'oA' })), 'credential_malformed');
  });
});

describe('sign-in with a stored credential', () => {
  const challenge = randomBytes(32);
  const made = createCredential(challenge);
  const stored = verifyRegistration(rp, challenge, made.response);

  test('a signature by another key, a bent assertion or a counter that stands still is refused', () => {
    const other = createCredential(challenge).credential;
    const next = randomBytes(32);
    const cases: [string, () => unknown, string][] = [
      ['another key', () => verifyAssertion(rp, next, stored, signIn(other, next)), 'signature_invalid'],
      ['a broken signature', () => verifyAssertion(rp, next, stored, signIn(made.credential, next, { badSignature: true })), 'signature_invalid'],
      ['another challenge', () => verifyAssertion(rp, next, stored, signIn(made.credential, randomBytes(32))), 'challenge_mismatch'],
      ['another origin', () => verifyAssertion(rp, next, stored, signIn(made.credential, next, { origin: 'http://localhost:1' })), 'origin_mismatch'],
      ['another relying party', () => verifyAssertion(rp, next, stored, signIn(made.credential, next, { rpId: 'example.com' })), 'rp_id_mismatch'],
      ['a creation instead of a sign-in', () => verifyAssertion(rp, next, stored, signIn(made.credential, next, { type: 'webauthn.create' })), 'client_data_invalid'],
      ['no user verification', () => verifyAssertion(rp, next, stored, signIn(made.credential, next, { flags: 0x01 })), 'user_not_verified'],
      ['a replayed counter', () => verifyAssertion(rp, next, { ...stored, signCount: 5 }, signIn(made.credential, next, { signCount: 5 })), 'counter_replayed'],
    ];
    for (const [name, run, code] of cases) assert.equal(refusal(run), code, name);
    // An authenticator without a counter sends 0 each time.
    assert.deepEqual(verifyAssertion(rp, next, stored, signIn(made.credential, next, { signCount: 0 })), { signCount: 0 });
  });
});
