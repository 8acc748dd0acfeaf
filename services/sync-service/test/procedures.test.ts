import assert from 'node:assert/strict';
import { createHash, randomBytes, randomUUID } from 'node:crypto';
import { describe, test } from 'node:test';
import { newAccount, newClient, sign, type TestAccount } from './accounts.js';

async function registeredDevice(account: TestAccount): Promise<string> {
  const deviceId = randomBytes(16).toString('hex');
  const registered = await account.client.functions.invoke('register-device', {
    body: { device_id: deviceId, device_name: 'Desktop app on Linux', platform: 'desktop', signature: sign(account.secretKey, `register-device:${account.userId}:${deviceId}`) },
  });
  assert.deepEqual(registered.data, { status: 'ok' });
  return deviceId;
}

describe('account procedures', () => {
  test('heartbeat and tick: known devices are seen, unknown ones are not, the tick says when notes changed', async () => {
    const account = await newAccount();
    const deviceId = await registeredDevice(account);
    assert.equal((await account.client.rpc('device_heartbeat', { p_device_id: deviceId, p_app_version: '1.2.3' })).data, true);
    assert.equal((await account.client.rpc('device_heartbeat', { p_device_id: 'f'.repeat(32) })).data, false);
    const devices = await account.client.from('devices').select('device_id, app_version').eq('pubkey', account.pubkey);
    assert.deepEqual(devices.data, [{ device_id: deviceId, app_version: '1.2.3' }]);

    const empty = await account.client.rpc('sync_tick', { p_device_id: deviceId, p_notes_at: null, p_notes_id: null, p_app_version: '1', p_want_custodial: false });
    assert.equal(empty.data.status, 'ok');
    assert.equal(empty.data.notes_changed, false);
    assert.equal(typeof empty.data.quota.max_notes, 'number');
    const inserted = await account.client.from('notes')
      .insert({ id: randomUUID(), user_pubkey: account.pubkey, ciphertext: 'AAAA', nonce: 'n1' }).select('id, changed_at').single();
    const cursor = { p_notes_at: inserted.data?.changed_at, p_notes_id: inserted.data?.id };
    assert.equal((await account.client.rpc('sync_tick', { p_device_id: deviceId, p_notes_at: null })).data.notes_changed, true);
    assert.equal((await account.client.rpc('sync_tick', { p_device_id: deviceId, ...cursor })).data.notes_changed, false, 'nothing after the cursor');
  });

  test('tick counters follow the extension inbox, the tokens and the logins copy of the account only', async () => {
    const [account, other] = [await newAccount(), await newAccount()];
    const [deviceId, otherDevice] = [await registeredDevice(account), await registeredDevice(other)];
    const tick = async (who: TestAccount, device: string) => (await who.client.rpc('sync_tick', { p_device_id: device })).data;
    const empty = await tick(account, deviceId);
    assert.deepEqual(
      [empty.inbox_count, empty.inbox_max_at, empty.ext_key_tag, empty.ext_sig, empty.ext_copy_count, empty.ext_copy_max_at],
      [0, null, null, '', 0, null],
    );

    const rows = [randomUUID(), randomUUID()].map((id) => ({ id, user_pubkey: account.pubkey, kind: 'clip', payload: 'AAAA', client: 'browser' }));
    assert.equal((await account.client.from('extension_inbox').insert(rows)).error, null);
    const secret = randomBytes(16);
    const tokenId = randomUUID();
    await account.client.functions.invoke('extension-pair', {
      body: { action: 'create', secretHash: createHash('sha256').update(secret).digest('hex'), tokenId, clips: true, logins: false },
    });
    assert.equal((await newClient().functions.invoke('extension-client', { body: { action: 'redeem', secret: secret.toString('base64') } })).error, null);
    assert.equal((await account.client.from('extension_logins').upsert({ id: randomUUID(), user_pubkey: account.pubkey, key_tag: 'a'.repeat(32), ciphertext: 'c', nonce: 'n' })).error, null);
    const filled = await tick(account, deviceId);
    assert.equal(filled.inbox_count, 2);
    assert.match(filled.inbox_max_at, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z$/);
    assert.match(filled.ext_sig, /^[0-9a-f]{32}$/);
    assert.equal(filled.ext_copy_count, 1);
    assert.equal(typeof filled.ext_copy_max_at, 'string');
    assert.deepEqual([(await tick(other, otherDevice)).inbox_count, (await tick(other, otherDevice)).ext_copy_count], [0, 0], 'accounts stay apart');

    await account.client.from('extension_tokens').delete().eq('id', tokenId);
    assert.notEqual((await tick(account, deviceId)).ext_sig, filled.ext_sig, 'a removed token changes the digest');
    await account.client.from('extension_inbox').delete().eq('id', rows[0]!.id);
    assert.equal((await tick(account, deviceId)).inbox_count, 1);
  });

  test('inbox claims: a row goes to one device; the other account cannot claim it', async () => {
    const [account, other] = [await newAccount(), await newAccount()];
    const id = randomUUID();
    await account.client.from('extension_inbox').insert({ id, user_pubkey: account.pubkey, kind: 'note', payload: 'AAAA', client: 'cli' });
    const claim = async (who: TestAccount, device: string) => (await who.client.rpc('extension_inbox_claim', { p_ids: [id], p_device: device })).data;
    assert.deepEqual(await claim(other, 'b'.repeat(32)), []);
    assert.deepEqual(await claim(account, 'a'.repeat(32)), [id]);
    assert.deepEqual(await claim(account, 'c'.repeat(32)), [], 'held by the first device');
    assert.deepEqual(await claim(account, 'a'.repeat(32)), [id], 'the holder may claim again');
    assert.equal((await account.client.from('extension_inbox').update({ claimed_by: null }).eq('id', id)).error?.code, '42501');
    assert.equal((await account.client.rpc('extension_inbox_claim', { p_ids: [id], p_device: 'not a device' })).error?.code, '22023');
    const now = (await account.client.rpc('extension_inbox_now')).data;
    assert.ok(Math.abs(Date.parse(now) - Date.now()) < 60_000, now);
  });

  test('inactivity switch: only the offered month counts are taken', async () => {
    const account = await newAccount();
    const off = await account.client.rpc('dms_check');
    assert.deepEqual([off.data.months, off.data.wipe_gen, off.data.deletes_on], [null, 0, null]);
    assert.equal((await account.client.rpc('dms_set', { p_months: 5 })).error?.code, '22023');
    const on = await account.client.rpc('dms_set', { p_months: 6 });
    assert.equal(on.data.months, 6);
    assert.ok(Date.parse(on.data.deletes_on) > Date.now());
  });

  test('picture bytes: growth past the limit is refused, recounts come from the stored objects', async () => {
    const account = await newAccount();
    const quota = (await account.client.rpc('get_my_quota_status')).data;
    const refused = await account.client.rpc('adjust_blob_bytes', { delta: quota.max_image_bytes + 1 });
    assert.match(refused.error?.message ?? '', /Quota exceeded/);
    assert.equal((await account.client.rpc('adjust_blob_bytes', { delta: 1000 })).data.image_bytes, 1000);
    const uuid = randomUUID();
    await account.client.storage.from('encrypted-images').upload(`${account.pubkey}/${uuid}`, randomBytes(300));
    assert.equal((await account.client.rpc('recalculate_my_quota', { p_pending_gc: [] })).data.image_bytes, 300);
    assert.equal((await account.client.rpc('recalculate_my_quota', { p_pending_gc: [uuid] })).data.image_bytes, 0, 'queued removals do not count');
  });

  test('two-factor setup: status, preflight and cancelling an unverified enrolment', async () => {
    const account = await newAccount();
    const status = await account.client.rpc('mfa_status');
    assert.deepEqual(status.data, {
      available: true, setup_enabled: true, enrolled: false, satisfied: true, wrong_login: false, can_enroll: true, provider: 'phrase', reason: 'ok',
    });
    const enrolled = await account.client.auth.mfa.enroll({ factorType: 'totp', friendlyName: 'Authenticator' });
    const preflight = await account.client.rpc('mfa_enroll_preflight');
    assert.deepEqual(preflight.data.unverified_factor_ids, [enrolled.data!.id]);
    assert.equal((await account.client.rpc('mfa_cancel_setup', { p_factor_id: enrolled.data!.id })).data, true);
    assert.deepEqual((await account.client.auth.mfa.listFactors()).data?.all, []);
    assert.equal((await account.client.rpc('mfa_cancel_setup', { p_factor_id: enrolled.data!.id })).data, false);
  });

  test('blob listing pages after a uuid and refuses oversized pages', async () => {
    const account = await newAccount();
    const uuids = Array.from({ length: 3 }, () => randomUUID()).sort();
    for (const uuid of uuids) await account.client.storage.from('encrypted-images').upload(`${account.pubkey}/${uuid}`, randomBytes(10));
    const page = await account.client.rpc('blob_list', { p_after: uuids[0], p_limit: 1000 });
    assert.deepEqual(page.data.map((entry: { uuid: string }) => entry.uuid), uuids.slice(1));
    assert.equal((await account.client.rpc('blob_list', { p_after: null, p_limit: 1001 })).error?.code, '22023');
  });
});

