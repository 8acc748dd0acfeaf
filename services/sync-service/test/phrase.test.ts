import assert from 'node:assert/strict';
import { createHash, randomBytes } from 'node:crypto';
import { ed25519 } from '@noble/curves/ed25519.js';
import { describe, test } from 'node:test';
import { errorCode, hex, newAccount, newClient, noteRow, serviceUrl, sign, type TestAccount } from './accounts.js';

const sessionIdOf = (token: string) => JSON.parse(Buffer.from(token.split('.')[1], 'base64url').toString()).session_id as string;

function payloadFor(epoch: number, newSigningPubkey: string, authPassword: string, observedSettingsNonce: string | null) {
  return {
    epoch,
    newSigningPubkey,
    keyRing: JSON.stringify({ v: 1, n: randomBytes(24).toString('base64'), ct: randomBytes(200).toString('base64') }),
    authPassword,
    settingsCiphertext: randomBytes(64).toString('base64'),
    settingsNonce: randomBytes(24).toString('base64'),
    observedSettingsNonce,
    keepConnections: [],
    keepFactors: [],
    phrase: null,
    replaceSettings: false,
  };
}

function digestOf(payload: ReturnType<typeof payloadFor>): string {
  const parts = ['rotate-phrase-v2', payload.epoch, payload.newSigningPubkey, payload.keyRing, payload.authPassword,
    payload.settingsCiphertext, payload.settingsNonce, payload.observedSettingsNonce, payload.keepConnections,
    payload.keepFactors, payload.phrase, payload.replaceSettings];
  return createHash('sha256').update(JSON.stringify(parts)).digest('hex');
}

async function rotate(account: TestAccount, newKey: Uint8Array, password: string, options: { badNewSignature?: boolean } = {}) {
  const session = (await account.client.auth.getSession()).data.session!;
  const payload = payloadFor(1, hex(ed25519.getPublicKey(newKey)), password, null);
  const bodyDigest = digestOf(payload);
  const nonce = await account.client.functions.invoke('rotate-phrase', { body: { action: 'nonce', bodyDigest } });
  const nonceId = nonce.data.nonceId as string;
  const challenge = ['rotate-phrase', nonceId, account.userId, sessionIdOf(session.access_token), account.pubkey, 1, payload.newSigningPubkey, bodyDigest].join(':');
  const newSignature = options.badNewSignature ? sign(ed25519.utils.randomSecretKey(), challenge) : sign(newKey, challenge);
  return account.client.functions.invoke('rotate-phrase', {
    body: { action: 'rotate', nonceId, payload, currentSignature: sign(account.secretKey, challenge), newSignature },
  });
}

describe('phrase change', () => {
  test('a change needs both signatures; then old sessions and the old key are replaced, and a bound new session reads the ring', async () => {
    const account = await newAccount();
    await account.client.from('notes').insert(noteRow(account.pubkey));
    const otherDevice = newClient();
    const { data: before } = await account.client.auth.getSession();
    await otherDevice.auth.setSession({ access_token: before.session!.access_token, refresh_token: before.session!.refresh_token });

    const newKey = ed25519.utils.randomSecretKey();
    const newPassword = hex(randomBytes(32));
    const refused = await rotate(account, newKey, newPassword, { badNewSignature: true });
    assert.equal(await errorCode(refused.error), 'signature_invalid');
    assert.equal((await account.client.rpc('account_key_ring')).data.epoch, 1, 'nothing changed');

    const landed = await rotate(account, newKey, newPassword);
    assert.deepEqual(landed.data, { epoch: 2 });

    const stale = await otherDevice.from('notes').select('id');
    assert.equal(stale.error?.code, 'PT403');
    assert.equal(stale.error?.message, 'phrase_replaced');
    assert.deepEqual((await otherDevice.rpc('sync_tick', { p_device_id: '0'.repeat(32) })).data, { status: 'phrase_replaced' });

    const anonymous = newClient();
    const nonce = await anonymous.functions.invoke('link-pubkey', { body: { op: 'resolve-nonce', pubkey: account.pubkey } });
    const resolved = await anonymous.functions.invoke('link-pubkey', {
      body: { op: 'resolve', pubkey: account.pubkey, nonce: nonce.data.nonce, signature: sign(account.secretKey, `resolve:${account.pubkey}:${nonce.data.nonce}`) },
    });
    assert.deepEqual(resolved.data, { status: 'retired' });

    const fresh = newClient();
    const signedIn = await fresh.auth.signInWithPassword({ email: `${account.pubkey}@auth.tessellarium.invalid`, password: newPassword });
    assert.equal(signedIn.error, null);
    const sessionId = sessionIdOf(signedIn.data.session!.access_token);
    const bindNonce = await fresh.functions.invoke('link-pubkey', { body: { op: 'bind-nonce', skipBound: true } });
    assert.equal(bindNonce.data.epoch, 2);
    assert.equal(bindNonce.data.bound, false);
    const text = `bind-session:${bindNonce.data.nonceId}:${account.userId}:${sessionId}:${account.pubkey}`;
    const wrong = await fresh.functions.invoke('link-pubkey', { body: { op: 'bind-session', nonceId: bindNonce.data.nonceId, signature: sign(account.secretKey, text) } });
    assert.equal(await errorCode(wrong.error), 'signature_invalid', 'the retired key cannot bind');
    const again = await fresh.functions.invoke('link-pubkey', { body: { op: 'bind-nonce', skipBound: true } });
    const rightText = `bind-session:${again.data.nonceId}:${account.userId}:${sessionId}:${account.pubkey}`;
    const bound = await fresh.functions.invoke('link-pubkey', { body: { op: 'bind-session', nonceId: again.data.nonceId, signature: sign(newKey, rightText) } });
    assert.deepEqual(bound.data, { epoch: 2, bound: true });

    const ring = await fresh.rpc('account_key_ring');
    assert.equal(ring.data.epoch, 2);
    assert.equal(typeof ring.data.key_ring, 'string');
    assert.equal((await fresh.from('notes').select('id')).data?.length, 1);
    const settings = await fresh.from('user_settings').select('key_epoch').single();
    assert.equal(settings.data?.key_epoch, 2);
  });
});

describe('a rotation lost on the way', () => {
  const arm = (rotation: string | null) => fetch(`${serviceUrl}/faults/v1`, { method: 'POST', body: JSON.stringify({ rotation }) });
  async function oldKeyStatus(account: TestAccount): Promise<unknown> {
    const anonymous = newClient();
    const nonce = await anonymous.functions.invoke('link-pubkey', { body: { op: 'resolve-nonce', pubkey: account.pubkey } });
    const signature = sign(account.secretKey, `resolve:${account.pubkey}:${nonce.data.nonce}`);
    return (await anonymous.functions.invoke('link-pubkey', { body: { op: 'resolve', pubkey: account.pubkey, nonce: nonce.data.nonce, signature } })).data?.status;
  }

  for (const [mode, status] of [['commit-and-drop', 'retired'], ['drop', 'current']] as const) {
    test(`"${mode}": the client hears nothing and the old key is ${status} until the switch is cleared`, async () => {
      const account = await newAccount();
      assert.equal((await arm(mode)).status, 204);
      const lost = await rotate(account, ed25519.utils.randomSecretKey(), hex(randomBytes(32)));
      assert.equal(lost.data, null);
      assert.equal((lost.error as { name?: string } | null)?.name, 'FunctionsFetchError');
      assert.equal(await oldKeyStatus(account), status);
      const next = await newAccount();
      assert.equal((await rotate(next, ed25519.utils.randomSecretKey(), hex(randomBytes(32)))).data, null);
      assert.equal((await arm(null)).status, 204);
      assert.deepEqual((await rotate(await newAccount(), ed25519.utils.randomSecretKey(), hex(randomBytes(32)))).data, { epoch: 2 });
    });
  }

  test('a bad setting is refused', async () => {
    assert.equal((await arm('sometimes')).status, 400);
  });
});
