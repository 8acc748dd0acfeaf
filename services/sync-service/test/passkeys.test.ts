import assert from 'node:assert/strict';
import { createHash, randomBytes } from 'node:crypto';
import { ed25519 } from '@noble/curves/ed25519.js';
import { describe, test } from 'node:test';
import pg from 'pg';
import { errorCode, hex, newAccount, newClient, sign, type TestAccount } from './accounts.js';
import { assert as useCredential, type Bend, createCredential, type Credential } from './authenticator.js';

const sessionIdOf = (token: string) => JSON.parse(Buffer.from(token.split('.')[1], 'base64url').toString()).session_id as string;
const sortedDigest = (body: Record<string, unknown>) =>
  createHash('sha256').update(JSON.stringify(Object.fromEntries(Object.keys(body).sort().map((key) => [key, body[key]])))).digest('hex');

async function slotText(account: TestAccount, nonceId: string, operation: string, digest: string): Promise<string> {
  const session = (await account.client.auth.getSession()).data.session!;
  return ['passkey-slot', nonceId, account.userId, sessionIdOf(session.access_token), account.pubkey, operation, digest].join(':');
}

function sealedFields(wrapKind: 'prf' | 'pw-s1' = 'prf') {
  return {
    action: 'add',
    wrapKind,
    userHandle: randomBytes(32).toString('base64url'),
    phraseCiphertext: randomBytes(272).toString('base64'),
    phraseNonce: randomBytes(12).toString('base64'),
    ...(wrapKind === 'pw-s1' ? { passwordSalt: randomBytes(32).toString('base64') } : {}),
    labelCiphertext: randomBytes(40).toString('base64'),
    labelNonce: randomBytes(24).toString('base64'),
  };
}

interface AddOptions {
  bend?: Bend;
  signer?: Uint8Array;
  changeAfterNonce?: boolean;
  wrapKind?: 'prf' | 'pw-s1';
}

// The web application's side of adding a passkey: a creation challenge, a credential made for it,
// then a nonce for the digest of the request (which names the credential) and the signed request.
async function addPasskey(account: TestAccount, options: AddOptions = {}) {
  const created = await account.client.functions.invoke('passkey-slot', { body: { action: 'create-options' } });
  if (created.error) return { error: created.error, credential: null, fields: null };
  const { challengeId, challenge } = created.data as { challengeId: string; challenge: string };
  const made = createCredential(Buffer.from(challenge, 'base64url'), 'ES256', options.bend);
  const fields = { ...sealedFields(options.wrapKind), challengeId, credentialId: made.response.id };
  made.credential.userHandle = Buffer.from(fields.userHandle, 'base64url');
  const bodyDigest = sortedDigest(fields);
  const nonce = await account.client.functions.invoke('passkey-slot', { body: { action: 'nonce', operation: 'passkey-add', bodyDigest } });
  const nonceId = nonce.data.nonceId as string;
  const signature = sign(options.signer ?? account.secretKey, await slotText(account, nonceId, 'passkey-add', bodyDigest));
  const sent = options.changeAfterNonce ? { ...fields, phraseCiphertext: randomBytes(272).toString('base64') } : fields;
  const added = await account.client.functions.invoke('passkey-slot', { body: { ...sent, nonceId, signature, credential: made.response } });
  return { error: added.error, data: added.data, credential: made.credential, fields };
}

async function removePasskey(account: TestAccount, credentialId: string, signer = account.secretKey) {
  const bodyDigest = sortedDigest({ action: 'remove', credentialId });
  const nonce = await account.client.functions.invoke('passkey-slot', { body: { action: 'nonce', operation: 'passkey-remove', bodyDigest } });
  const nonceId = nonce.data.nonceId as string;
  const signature = sign(signer, await slotText(account, nonceId, 'passkey-remove', bodyDigest));
  return account.client.functions.invoke('passkey-slot', { body: { action: 'remove', credentialId, nonceId, signature } });
}

async function signInWith(credential: Credential, bend: Bend = {}) {
  const anonymous = newClient();
  const options = await anonymous.functions.invoke('passkey-slot', { body: { action: 'sign-in-options' } });
  const challenge = Buffer.from(options.data.challenge as string, 'base64url');
  const response = useCredential(credential, challenge, bend);
  const body = { action: 'sign-in', challengeId: options.data.challengeId, credential: response };
  return { first: await anonymous.functions.invoke('passkey-slot', { body }), again: () => anonymous.functions.invoke('passkey-slot', { body }) };
}

async function slots(account: TestAccount) {
  const listed = await account.client.functions.invoke('passkey-slot', { body: { action: 'list' } });
  assert.equal(listed.error, null);
  return listed.data.slots as Record<string, unknown>[];
}

describe('sign-in passkeys', () => {
  test('a passkey added with a real credential is listed, signs in once per challenge, and is removed by a signed request', async () => {
    const account = await newAccount();
    const added = await addPasskey(account, { wrapKind: 'pw-s1' });
    assert.equal(added.error, null);
    const credentialId = added.credential!.id.toString('base64url');
    assert.deepEqual(await slots(account), [{
      credentialId, createdAt: (await slots(account))[0]!.createdAt, lastUsedAt: null, current: true, wrapKind: 'pw-s1',
      labelCiphertext: added.fields!.labelCiphertext, labelNonce: added.fields!.labelNonce,
    }]);

    const { first, again } = await signInWith(added.credential!);
    assert.equal(first.error, null);
    assert.deepEqual(first.data, {
      account: account.pubkey, credentialId, userHandle: added.fields!.userHandle, wrapKind: 'pw-s1',
      phraseCiphertext: added.fields!.phraseCiphertext, phraseNonce: added.fields!.phraseNonce, passwordSalt: added.fields!.passwordSalt,
    });
    assert.equal(await errorCode((await again()).error), 'challenge_invalid', 'a challenge answers once');
    assert.equal(typeof (await slots(account))[0]!.lastUsedAt, 'string');

    const stranger = await newAccount();
    assert.equal(await errorCode((await removePasskey(stranger, credentialId)).error), 'not_found', 'another account cannot remove it');
    assert.equal(await errorCode((await removePasskey(account, credentialId, ed25519.utils.randomSecretKey())).error), 'signature_invalid');
    assert.equal((await removePasskey(account, credentialId)).error, null);
    assert.deepEqual(await slots(account), []);
    assert.equal(await errorCode((await signInWith(added.credential!)).first.error), 'not_found');
  });

  test('an addition is refused, and nothing kept, when the signature, the signed body or the credential is off', async () => {
    const account = await newAccount();
    const cases: [string, AddOptions, string][] = [
      ['signed by another key', { signer: ed25519.utils.randomSecretKey() }, 'signature_invalid'],
      ['body changed after the nonce', { changeAfterNonce: true }, 'digest_mismatch'],
      ['made for another origin', { bend: { origin: 'https://elsewhere.example' } }, 'origin_mismatch'],
      ['made for another relying party', { bend: { rpId: 'elsewhere.example' } }, 'rp_id_mismatch'],
      ['answering another challenge', { bend: { challenge: randomBytes(32) } }, 'challenge_mismatch'],
      ['without user verification', { bend: { flags: 0x41 } }, 'user_not_verified'],
    ];
    for (const [name, options, code] of cases) {
      assert.equal(await errorCode((await addPasskey(account, options)).error), code, name);
    }
    assert.deepEqual(await slots(account), []);
  });

  test('a sign-in with another key, a replayed counter or a foreign user handle is refused', async () => {
    const account = await newAccount();
    const { credential } = await addPasskey(account);
    const impostor = createCredential(randomBytes(32)).credential;
    impostor.id = credential!.id;
    impostor.userHandle = credential!.userHandle;
    assert.equal(await errorCode((await signInWith(impostor)).first.error), 'signature_invalid');
    assert.equal((await signInWith(credential!, { signCount: 7 })).first.error, null);
    assert.equal(await errorCode((await signInWith(credential!, { signCount: 7 })).first.error), 'counter_replayed');
    const wrongHandle = { ...credential!, userHandle: randomBytes(32) };
    assert.equal(await errorCode((await signInWith(wrongHandle, { signCount: 9 })).first.error), 'user_handle_mismatch');
  });

  test('an account holds at most ten passkeys', async () => {
    const account = await newAccount();
    for (let index = 0; index < 10; index += 1) assert.equal((await addPasskey(account)).error, null);
    assert.equal(await errorCode((await addPasskey(account)).error), 'slot_limit');
    assert.equal((await slots(account)).length, 10);
  });

  test('after a phrase change a slot is no longer current and no longer signs in', async () => {
    const account = await newAccount();
    const { credential } = await addPasskey(account);
    // What a phrase change does to the account's keys, done in the database.
    const database = new pg.Client({ connectionString: process.env.SYNC_SERVICE_DATABASE_URL });
    await database.connect();
    try {
      const newKey = hex(ed25519.getPublicKey(ed25519.utils.randomSecretKey()));
      await database.query(`update service.account_keys set status = 'retired' where account_id = $1`, [account.pubkey]);
      await database.query('insert into service.account_keys (signing_pubkey, account_id, epoch) values ($1, $2, 2)', [newKey, account.pubkey]);
      await database.query('update service.accounts set epoch = 2 where account_id = $1', [account.pubkey]);
    } finally {
      await database.end();
    }
    assert.deepEqual((await slots(account)).map((slot) => slot.current), [false]);
    assert.equal(await errorCode((await signInWith(credential!)).first.error), 'slot_outdated');
  });

  test('listing and changing need a signed-in account; a deleted account keeps no slots', async () => {
    const anonymous = newClient();
    assert.equal(await errorCode((await anonymous.functions.invoke('passkey-slot', { body: { action: 'list' } })).error), 'account_auth_required');
    const account = await newAccount();
    const { credential } = await addPasskey(account);
    const session = (await account.client.auth.getSession()).data.session!;
    const bodyDigest = createHash('sha256').update(JSON.stringify(['account-delete-v1', null])).digest('hex');
    const nonce = await account.client.functions.invoke('delete-account', { body: { action: 'nonce', bodyDigest } });
    const text = ['account-delete', nonce.data.nonceId, account.userId, sessionIdOf(session.access_token), account.pubkey, bodyDigest].join(':');
    const deleted = await account.client.functions.invoke('delete-account', { body: { action: 'delete', nonceId: nonce.data.nonceId, signature: sign(account.secretKey, text) } });
    assert.equal(deleted.error, null);
    assert.equal(await errorCode((await signInWith(credential!)).first.error), 'not_found');
  });
});
