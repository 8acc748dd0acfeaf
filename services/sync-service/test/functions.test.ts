import assert from 'node:assert/strict';
import { createHash, randomBytes } from 'node:crypto';
import { ed25519 } from '@noble/curves/ed25519.js';
import { describe, test } from 'node:test';
import { errorCode, hex, newAccount, newClient, noteRow, sign } from './accounts.js';

const digest = (value: unknown) => createHash('sha256').update(JSON.stringify(value)).digest('hex');

describe('signed functions', () => {
  test('link-pubkey refuses a signature by another key and a challenge for another user', async () => {
    const secretKey = ed25519.utils.randomSecretKey();
    const pubkey = hex(ed25519.getPublicKey(secretKey));
    const client = newClient();
    const { data } = await client.auth.signUp({ email: `${pubkey}@auth.tessellarium.invalid`, password: hex(randomBytes(32)) });
    const userId = data.user!.id;
    const stranger = ed25519.utils.randomSecretKey();
    const cases = [
      { name: 'other key', signature: sign(stranger, `link:${userId}`) },
      { name: 'other user', signature: sign(secretKey, 'link:00000000-0000-4000-8000-000000000000') },
      { name: 'not hex', signature: 'zz' },
    ];
    for (const { name, signature } of cases) {
      const refused = await client.functions.invoke('link-pubkey', { body: { op: 'link', pubkey, signature } });
      assert.ok(refused.error, name);
      assert.equal(await errorCode(refused.error), 'signature_invalid', name);
    }
    const user = await client.auth.getUser();
    assert.equal(user.data.user?.app_metadata.pubkey, undefined, 'nothing was linked');
  });

  test('a stamped link binds the auth password; the resolve exchange names the account', async () => {
    const account = await newAccount();
    const stamp = await account.client.functions.invoke('link-pubkey', { body: { op: 'stamp' } });
    const wrongPassword = 'a'.repeat(64);
    const text = `link:${account.userId}:${digest(['link-v2', wrongPassword])}:${stamp.data.stamp}`;
    const refused = await account.client.functions.invoke('link-pubkey', {
      body: { op: 'link', pubkey: account.pubkey, signature: sign(account.secretKey, text), stamp: stamp.data.stamp, authPassword: wrongPassword },
    });
    assert.equal(await errorCode(refused.error), 'password_mismatch');

    const anonymous = newClient();
    const nonce = await anonymous.functions.invoke('link-pubkey', { body: { op: 'resolve-nonce', pubkey: account.pubkey } });
    const bad = await anonymous.functions.invoke('link-pubkey', {
      body: { op: 'resolve', pubkey: account.pubkey, nonce: nonce.data.nonce, signature: sign(ed25519.utils.randomSecretKey(), `resolve:${account.pubkey}:${nonce.data.nonce}`) },
    });
    assert.equal(await errorCode(bad.error), 'signature_invalid');
    const good = await anonymous.functions.invoke('link-pubkey', {
      body: { op: 'resolve', pubkey: account.pubkey, nonce: nonce.data.nonce, signature: sign(account.secretKey, `resolve:${account.pubkey}:${nonce.data.nonce}`) },
    });
    assert.deepEqual(good.data, { status: 'current', account: account.pubkey, epoch: 1 });
    const unknown = await anonymous.functions.invoke('link-pubkey', { body: { op: 'resolve-nonce', pubkey: 'b'.repeat(64) } });
    assert.equal(unknown.error && (unknown.error as { context: Response }).context.status, 400);
  });

  test('a user may update its own metadata; a password only before an account is linked', async () => {
    const unlinked = newClient();
    const email = `${randomBytes(8).toString('hex')}@example.test`;
    assert.equal((await unlinked.auth.signUp({ email, password: 'first-password' })).error, null);
    assert.equal((await unlinked.auth.updateUser({ password: 'short' })).error?.code, 'weak_password');
    assert.equal((await unlinked.auth.updateUser({ password: 'first-password' })).error?.code, 'same_password');
    assert.equal((await unlinked.auth.updateUser({ password: 'second-password' })).error, null);
    assert.equal((await newClient().auth.signInWithPassword({ email, password: 'second-password' })).error, null);
    assert.equal((await unlinked.auth.updateUser({ email: 'other@example.test' })).error?.code, 'validation_failed');

    const account = await newAccount();
    const withData = await account.client.auth.updateUser({ data: { locale: 'pt-PT', theme: 'dark' } });
    assert.deepEqual(withData.data.user?.user_metadata, { locale: 'pt-PT', theme: 'dark' });
    const dropped = await account.client.auth.updateUser({ data: { theme: null } });
    assert.deepEqual(dropped.data.user?.user_metadata, { locale: 'pt-PT' });
    assert.equal((await account.client.auth.updateUser({ password: 'a'.repeat(64) })).error?.code, 'password_follows_phrase');
  });

  test('device registration and removal check their signatures', async () => {
    const account = await newAccount();
    const deviceId = randomBytes(16).toString('hex');
    const stamp = (await account.client.functions.invoke('register-device', { body: { action: 'stamp' } })).data.stamp as string;
    const text = `register-device:${account.userId}:${deviceId}:${digest(['register-device-v2', null])}:${stamp}`;
    const forged = await account.client.functions.invoke('register-device', {
      body: { device_id: deviceId, device_name: 'Desktop app on Linux', platform: 'desktop', signature: sign(ed25519.utils.randomSecretKey(), text), stamp },
    });
    assert.equal(await errorCode(forged.error), 'signature_invalid');
    const registered = await account.client.functions.invoke('register-device', {
      body: { device_id: deviceId, device_name: 'Desktop app on Linux', platform: 'desktop', signature: sign(account.secretKey, text), stamp },
    });
    assert.deepEqual(registered.data, { status: 'ok' });
    assert.equal((await account.client.rpc('device_registered', { p_device_id: deviceId })).data, true);

    const session = (await account.client.auth.getSession()).data.session!;
    const sessionId = JSON.parse(Buffer.from(session.access_token.split('.')[1], 'base64url').toString()).session_id;
    const bodyDigest = digest(['device-revoke-v1', deviceId]);
    const nonce = (await account.client.functions.invoke('revoke-device', { body: { action: 'nonce', bodyDigest } })).data.nonceId;
    const challenge = ['device-revoke', nonce, account.userId, sessionId, account.pubkey, bodyDigest].join(':');
    const revoked = await account.client.functions.invoke('revoke-device', {
      body: { action: 'revoke', nonceId: nonce, signature: sign(account.secretKey, challenge), target_device_id: deviceId },
    });
    assert.equal(revoked.error, null);
    const tick = await account.client.rpc('sync_tick', { p_device_id: deviceId });
    assert.deepEqual(tick.data, { status: 'revoked' });
  });

  test('account deletion needs the signed digest, then removes the rows and ends the sessions', async () => {
    const account = await newAccount();
    await account.client.from('notes').insert(noteRow(account.pubkey));
    const session = (await account.client.auth.getSession()).data.session!;
    const sessionId = JSON.parse(Buffer.from(session.access_token.split('.')[1], 'base64url').toString()).session_id;
    const bodyDigest = digest(['account-delete-v1', null]);
    const askNonce = async () => (await account.client.functions.invoke('delete-account', { body: { action: 'nonce', bodyDigest } })).data.nonceId as string;

    const nonceId = await askNonce();
    const forged = await account.client.functions.invoke('delete-account', {
      body: { action: 'delete', nonceId, signature: sign(ed25519.utils.randomSecretKey(), ['account-delete', nonceId, account.userId, sessionId, account.pubkey, bodyDigest].join(':')) },
    });
    assert.equal(await errorCode(forged.error), 'signature_invalid');
    assert.equal((await account.client.from('notes').select('id')).data?.length, 1, 'nothing removed');

    const secondNonce = await askNonce();
    const deleted = await account.client.functions.invoke('delete-account', {
      body: { action: 'delete', nonceId: secondNonce, signature: sign(account.secretKey, ['account-delete', secondNonce, account.userId, sessionId, account.pubkey, bodyDigest].join(':')) },
    });
    assert.deepEqual(deleted.data, { ok: true });
    const reused = await account.client.functions.invoke('delete-account', {
      body: { action: 'delete', nonceId: secondNonce, signature: sign(account.secretKey, ['account-delete', secondNonce, account.userId, sessionId, account.pubkey, bodyDigest].join(':')) },
    });
    assert.ok(reused.error);
    const user = await account.client.auth.getUser();
    assert.equal(user.error?.name, 'AuthSessionMissingError', 'the client reads the ended session as signed out');
    const anonymous = newClient();
    const nonce = await anonymous.functions.invoke('link-pubkey', { body: { op: 'resolve-nonce', pubkey: account.pubkey } });
    const resolved = await anonymous.functions.invoke('link-pubkey', {
      body: { op: 'resolve', pubkey: account.pubkey, nonce: nonce.data.nonce, signature: sign(account.secretKey, `resolve:${account.pubkey}:${nonce.data.nonce}`) },
    });
    assert.deepEqual(resolved.data, { status: 'deleted' });
  });

  test('custody keeps the phrase only on a signed request, and drops it again', async () => {
    const account = await newAccount();
    const session = (await account.client.auth.getSession()).data.session!;
    const sessionId = JSON.parse(Buffer.from(session.access_token.split('.')[1], 'base64url').toString()).session_id;
    const phrase = 'abandon ability able about above absent absorb abstract absurd abuse access accident';
    const storeDigest = digest(['custody-store-v1', phrase]);
    const store = async (signer: Uint8Array) => {
      const nonceId = (await account.client.functions.invoke('store-custodial-phrase', { body: { action: 'nonce', bodyDigest: storeDigest } })).data.nonceId;
      const text = ['custody-store', nonceId, account.userId, sessionId, account.pubkey, storeDigest].join(':');
      return account.client.functions.invoke('store-custodial-phrase', { body: { action: 'store', nonceId, phrase: `  ${phrase} `, signature: sign(signer, text) } });
    };
    assert.equal(await errorCode((await store(ed25519.utils.randomSecretKey())).error), 'signature_invalid');
    assert.equal((await account.client.rpc('account_status')).data.custodial, false);
    assert.deepEqual((await store(account.secretKey)).data, { ok: true });
    assert.equal(await errorCode((await store(account.secretKey)).error), 'already_stored');
    assert.equal((await account.client.rpc('account_status')).data.custodial, true);

    const deleteDigest = digest(['custody-delete-v1', null]);
    const nonceId = (await account.client.functions.invoke('delete-custodial-phrase', { body: { action: 'nonce', bodyDigest: deleteDigest } })).data.nonceId;
    const text = ['custody-delete', nonceId, account.userId, sessionId, account.pubkey, deleteDigest].join(':');
    const removed = await account.client.functions.invoke('delete-custodial-phrase', { body: { action: 'delete', nonceId, signature: sign(account.secretKey, text) } });
    assert.deepEqual(removed.data, { wasCustodial: true, flagCleared: true });
    assert.equal((await account.client.rpc('account_status')).data.custodial, false);
  });
});
