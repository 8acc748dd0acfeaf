import assert from 'node:assert/strict';
import { test } from 'node:test';
import { base32Decode, matchingStep, newTotpSecret, totpAt } from './totp.js';

// RFC 6238 appendix B, SHA-1 key "12345678901234567890", last six digits.
const rfcSecret = 'GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ';

test('codes match the published vectors', () => {
  for (const [seconds, code] of [[59, '287082'], [1111111109, '081804'], [1234567890, '005924'], [2000000000, '279037']] as const) {
    assert.equal(totpAt(rfcSecret, Math.floor(seconds / 30)), code);
  }
});

test('a code is accepted one step either side and refused beyond, and only six digits count', () => {
  const now = 1_234_567_890_000;
  const step = Math.floor(now / 30_000);
  assert.equal(matchingStep(rfcSecret, totpAt(rfcSecret, step - 1), now), step - 1);
  assert.equal(matchingStep(rfcSecret, totpAt(rfcSecret, step + 1), now), step + 1);
  assert.equal(matchingStep(rfcSecret, totpAt(rfcSecret, step - 2), now), null);
  assert.equal(matchingStep(rfcSecret, '12345', now), null);
});

test('new secrets are 32 base32 characters of 20 random bytes', () => {
  const secret = newTotpSecret();
  assert.match(secret, /^[A-Z2-7]{32}$/);
  assert.equal(base32Decode(secret).length, 20);
  assert.notEqual(secret, newTotpSecret());
});
