import assert from 'node:assert/strict';
import { createHash, randomUUID } from 'node:crypto';
import { ed25519 } from '@noble/curves/ed25519.js';
import { describe, test } from 'node:test';
import { totpAt } from '../src/auth/totp.js';
import { errorCode, newAccount, sign, type TestAccount } from './accounts.js';

const sessionIdOf = (token: string) => JSON.parse(Buffer.from(token.split('.')[1], 'base64url').toString()).session_id as string;
const digestOf = (payload: unknown) => createHash('sha256').update(JSON.stringify(payload)).digest('hex');

const totp = (secret: string) => totpAt(secret, Math.floor(Date.now() / 30_000));

interface Bend {
  signer?: Uint8Array;
  sentPayload?: unknown;
  nonceOperation?: string;
}

// The device's side of the exchange: a nonce for the digest of the payload, then the signed request.
async function authorize(account: TestAccount, operation: string, payload: unknown, bend: Bend = {}) {
  const bodyDigest = digestOf(payload);
  const nonce = await account.client.functions.invoke('account-logins', { body: { action: 'nonce', operation: bend.nonceOperation ?? operation, bodyDigest } });
  assert.equal(nonce.error, null);
  const session = (await account.client.auth.getSession()).data.session!;
  const text = ['account-logins', nonce.data.nonceId, account.userId, sessionIdOf(session.access_token), account.pubkey, operation, bodyDigest].join(':');
  return account.client.functions.invoke('account-logins', {
    body: { action: 'authorize', operation, nonceId: nonce.data.nonceId, payload: bend.sentPayload ?? payload, signature: sign(bend.signer ?? account.secretKey, text) },
  });
}

async function enrolTotp(account: TestAccount) {
  const enrolled = await account.client.auth.mfa.enroll({ factorType: 'totp', friendlyName: `Authenticator ${randomUUID().slice(0, 8)}` });
  assert.equal(enrolled.error, null);
  return { factorId: enrolled.data!.id, secret: enrolled.data!.totp.secret };
}

describe('account-logins exchange', () => {
  test('turning a factor on needs the account key: without an authorisation the right code is refused, with one it verifies once', async () => {
    const account = await newAccount();
    const { factorId, secret } = await enrolTotp(account);
    const unauthorised = await account.client.auth.mfa.challengeAndVerify({ factorId, code: totp(secret) });
    assert.equal(unauthorised.error?.code, 'mfa_change_not_authorized');
    assert.equal((await account.client.auth.mfa.listFactors()).data?.all[0]?.status, 'unverified');

    const granted = await authorize(account, 'enroll-mfa', {});
    assert.equal(granted.error, null);
    assert.equal(granted.data.authorized, true);
    const expires = Date.parse(granted.data.expires_at);
    assert.ok(expires > Date.now() && expires <= Date.now() + 11 * 60_000, granted.data.expires_at);
    assert.equal((await account.client.auth.mfa.challengeAndVerify({ factorId, code: totp(secret) })).error, null);
    assert.equal((await account.client.auth.mfa.listFactors()).data?.totp[0]?.status, 'verified');

    // The authorisation was spent: another new factor needs its own.
    const second = await enrolTotp(account);
    const again = await account.client.auth.mfa.challengeAndVerify({ factorId: second.factorId, code: totp(second.secret) });
    assert.equal(again.error?.code, 'mfa_change_not_authorized');
  });

  test('removing a verified factor needs an authorisation naming that factor', async () => {
    const account = await newAccount();
    const { factorId, secret } = await enrolTotp(account);
    await authorize(account, 'enroll-mfa', {});
    assert.equal((await account.client.auth.mfa.challengeAndVerify({ factorId, code: totp(secret) })).error, null);

    assert.equal((await account.client.auth.mfa.unenroll({ factorId })).error?.code, 'mfa_change_not_authorized');
    assert.equal((await authorize(account, 'unenroll-mfa', { factorId: randomUUID() })).error, null);
    assert.equal((await account.client.auth.mfa.unenroll({ factorId })).error?.code, 'mfa_change_not_authorized', 'granted for another factor');
    assert.equal((await authorize(account, 'unenroll-mfa', { factorId })).error, null);
    assert.equal((await account.client.auth.mfa.unenroll({ factorId })).error, null);
    assert.deepEqual((await account.client.auth.mfa.listFactors()).data?.all, []);
  });

  test('an authorisation is refused when the signature, the payload or the operation does not match its nonce', async () => {
    const account = await newAccount();
    const factorId = randomUUID();
    const cases: [string, string, unknown, Bend, string][] = [
      ['signed by another key', 'enroll-mfa', {}, { signer: ed25519.utils.randomSecretKey() }, 'signature_invalid'],
      ['payload changed after the nonce', 'unenroll-mfa', { factorId }, { sentPayload: { factorId: randomUUID() } }, 'digest_mismatch'],
      ['nonce of another operation', 'unenroll-mfa', { factorId }, { nonceOperation: 'enroll-mfa' }, 'nonce_invalid'],
      ['an enrolment that names more', 'enroll-mfa', { factorId }, {}, 'invalid_request'],
      ['an unenrolment without a factor', 'unenroll-mfa', {}, {}, 'invalid_request'],
    ];
    for (const [name, operation, payload, bend, code] of cases) {
      assert.equal(await errorCode((await authorize(account, operation, payload, bend)).error), code, name);
    }
    const { factorId: pending, secret } = await enrolTotp(account);
    assert.equal((await account.client.auth.mfa.challengeAndVerify({ factorId: pending, code: totp(secret) })).error?.code, 'mfa_change_not_authorized',
      'a refused authorisation grants nothing');
  });
});
