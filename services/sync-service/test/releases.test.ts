import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { ed25519 } from '@noble/curves/ed25519.js';
import { after, describe, test } from 'node:test';
import pg from 'pg';
import { errorCode, newAccount, sign, type TestAccount } from './accounts.js';

const sessionIdOf = async (account: TestAccount) =>
  JSON.parse(Buffer.from((await account.client.auth.getSession()).data.session!.access_token.split('.')[1], 'base64url').toString()).session_id as string;
const digest = (value: unknown) => createHash('sha256').update(JSON.stringify(value)).digest('hex');

// Release requests are opened by sign-ins through connected logins, which the service does not
// offer; the tests open them where such a sign-in would, in the database.
const database = new pg.Pool({ connectionString: process.env.SYNC_SERVICE_DATABASE_URL, max: 1 });
after(() => database.end());

async function openRequest(account: TestAccount, wait: string | null = null): Promise<string | null> {
  const opened = await database.query<{ id: string | null }>('select service.open_release_request($1, $2::interval) as id', [account.pubkey, wait]);
  return opened.rows[0].id;
}

async function custodial(account: TestAccount, keep: boolean): Promise<void> {
  const sessionId = await sessionIdOf(account);
  const phrase = 'abandon ability able about above absent absorb abstract absurd abuse access accident';
  const [name, action, bodyDigest] = keep
    ? ['store-custodial-phrase', 'custody-store', digest(['custody-store-v1', phrase])]
    : ['delete-custodial-phrase', 'custody-delete', digest(['custody-delete-v1', null])];
  const nonceId = (await account.client.functions.invoke(name, { body: { action: 'nonce', bodyDigest } })).data.nonceId;
  const signature = sign(account.secretKey, [action, nonceId, account.userId, sessionId, account.pubkey, bodyDigest].join(':'));
  const done = await account.client.functions.invoke(name, { body: { action: keep ? 'store' : 'delete', nonceId, phrase, signature } });
  assert.equal(done.error, null);
}

async function decide(account: TestAccount, requestId: string, allow: boolean, signer = account.secretKey) {
  const text = ['custodial-release-decide', requestId, allow ? 'allow' : 'deny', account.userId, await sessionIdOf(account), account.pubkey].join(':');
  return account.client.functions.invoke('custodial-release-decide', { body: { requestId, allow, signature: sign(signer, text) } });
}

const tick = async (account: TestAccount, want: boolean) =>
  (await account.client.rpc('sync_tick', { p_device_id: 'a'.repeat(32), p_want_custodial: want })).data as Record<string, unknown>;

describe('phrase release requests', () => {
  test('an open request is listed and ticked; a signed allow releases it once and shows as a notice', async () => {
    const account = await newAccount();
    assert.equal(await openRequest(account), null, 'an account that keeps its own phrase has nothing to release');
    await custodial(account, true);
    const waiting = (await openRequest(account))!;
    const timed = (await openRequest(account, '1 hour'))!;

    const pending = (await account.client.rpc('custodial_release_pending')).data as { id: string; at: string; until: string | null }[];
    assert.deepEqual(pending.map((request) => [request.id, request.until === null]), [[waiting, true], [timed, false]]);
    assert.ok(Date.parse(pending[1]!.until!) - Date.parse(pending[1]!.at) > 3_500_000);
    assert.deepEqual([(await tick(account, true)).custodial_release_id, (await tick(account, true)).custodial_release_wait_until], [waiting, null]);
    assert.equal((await tick(account, false)).custodial_release_id, null, 'only a device that asks hears of it');

    const stranger = await newAccount();
    assert.equal(await errorCode((await decide(stranger, waiting, true)).error), 'request_not_found', 'another account cannot answer it');
    assert.equal(await errorCode((await decide(account, waiting, true, ed25519.utils.randomSecretKey())).error), 'signature_invalid');
    const before = (await account.client.rpc('custodial_release_notices', { p_since: null })).data as { now: string; times: string[] };
    assert.deepEqual(before.times, []);

    assert.deepEqual((await decide(account, waiting, true)).data, { ok: true, decision: 'allow' });
    assert.equal(await errorCode((await decide(account, waiting, false)).error), 'request_not_found', 'an answered request stays answered');
    assert.equal((await tick(account, true)).custodial_release_id, timed);
    assert.ok(typeof (await tick(account, true)).custodial_release_wait_until === 'string');
    const notices = (await account.client.rpc('custodial_release_notices', { p_since: before.now })).data as { now: string; times: string[] };
    assert.equal(notices.times.length, 1);
    assert.ok(Date.parse(notices.times[0]!) > Date.parse(before.now));
    assert.deepEqual((await account.client.rpc('custodial_release_notices', { p_since: notices.now })).data.times, [], 'seen notices are not repeated');

    assert.deepEqual((await decide(account, timed, false)).data, { ok: true, decision: 'deny' });
    assert.deepEqual((await account.client.rpc('custodial_release_pending')).data, []);
    assert.equal((await account.client.rpc('custodial_release_notices', { p_since: notices.now })).data.times.length, 0, 'a denial releases nothing');
  });

  test('a request whose wait ended without a denial counts as released; dropping custody closes the open ones', async () => {
    const account = await newAccount();
    await custodial(account, true);
    const lapsed = (await openRequest(account, '-1 second'))!;
    const open = (await openRequest(account))!;
    assert.deepEqual(((await account.client.rpc('custodial_release_pending')).data as { id: string }[]).map((request) => request.id), [open]);
    assert.equal(await errorCode((await decide(account, lapsed, false)).error), 'request_not_found', 'too late to deny');
    assert.equal(((await account.client.rpc('custodial_release_notices', { p_since: null })).data as { times: string[] }).times.length, 1);

    await custodial(account, false);
    assert.deepEqual((await account.client.rpc('custodial_release_pending')).data, []);
    assert.equal(await errorCode((await decide(account, open, true)).error), 'request_not_found');
  });
});
