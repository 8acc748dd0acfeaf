import assert from 'node:assert/strict';
import { createHash, randomBytes, randomUUID } from 'node:crypto';
import { after, describe, test } from 'node:test';
import pg from 'pg';
import { errorCode, newAccount, newClient, type TestAccount } from './accounts.js';

// Expiry is ten minutes; the tests age a code in the database instead of waiting.
const database = new pg.Pool({ connectionString: process.env.SYNC_SERVICE_DATABASE_URL, max: 1 });
after(() => database.end());

const paired = newClient();
const tag = () => randomBytes(16).toString('hex');
const half = () => randomBytes(32).toString('base64');

interface Code {
  secret: string;
  tokenId: string;
}

async function makeCode(account: TestAccount, extra: Record<string, unknown> = {}): Promise<{ code: Code; error: string | undefined }> {
  const secret = randomBytes(16);
  const tokenId = randomUUID();
  const made = await account.client.functions.invoke('extension-pair', {
    body: { action: 'create', secretHash: createHash('sha256').update(secret).digest('hex'), tokenId, clips: true, logins: false, ...extra },
  });
  return { code: { secret: secret.toString('base64'), tokenId }, error: made.error ? await errorCode(made.error) : undefined };
}

async function client(action: string, body: Record<string, unknown>): Promise<{ data: Record<string, unknown>; error: string | undefined }> {
  const answer = await paired.functions.invoke('extension-client', { body: { action, ...body } });
  return { data: answer.data, error: answer.error ? await errorCode(answer.error) : undefined };
}

async function pair(account: TestAccount, extra: Record<string, unknown> = {}, label = 'Firefox on Linux') {
  const { code, error } = await makeCode(account, extra);
  assert.equal(error, undefined);
  const redeemed = await client('redeem', { secret: code.secret, label });
  assert.equal(redeemed.error, undefined);
  return redeemed.data as { tokenId: string; credential: string; keyTag: string | null };
}

async function pairCall(account: TestAccount, body: Record<string, unknown>): Promise<string | undefined> {
  const answer = await account.client.functions.invoke('extension-pair', { body });
  return answer.error ? errorCode(answer.error) : undefined;
}

const sealedRow = () => randomBytes(80).toString('base64');

describe('pairing codes', () => {
  test('a code works once, only with its own secret, and not once it has expired', async () => {
    const account = await newAccount();
    const { code } = await makeCode(account);
    const guessed = Buffer.from(code.secret, 'base64');
    guessed[15] ^= 1;
    assert.equal((await client('redeem', { secret: guessed.toString('base64') })).error, 'code_invalid');
    const first = await client('redeem', { secret: code.secret, label: 'Chrome\u0007 on Windows' });
    assert.equal(first.error, undefined);
    assert.equal(first.data.tokenId, code.tokenId);
    assert.equal((await client('redeem', { secret: code.secret })).error, 'code_invalid', 'a code works once');

    const tokens = await account.client.from('extension_tokens').select('id, client, label, version, clips, logins, last_used_at').eq('id', code.tokenId);
    assert.deepEqual(tokens.data, [{ id: code.tokenId, client: 'browser', label: 'Chrome on Windows', version: 1, clips: true, logins: false, last_used_at: null }]);

    const late = await makeCode(account);
    await database.query(`update service.extension_codes set expires_at = now() - interval '1 second' where token_id = $1`, [late.code.tokenId]);
    assert.equal((await client('redeem', { secret: late.code.secret })).error, 'code_invalid', 'an expired code');
  });

  test('the service keeps neither the code secret nor the credential in the clear', async () => {
    const account = await newAccount();
    const { code } = await makeCode(account);
    const token = (await client('redeem', { secret: code.secret })).data as { credential: string };
    const kept = await database.query('select * from service.extension_secrets where token_id = $1', [code.tokenId]);
    const text = JSON.stringify(kept.rows);
    assert.ok(!text.includes(token.credential.split('.')[1]));
    assert.ok(text.includes(createHash('sha256').update(token.credential).digest('hex')));
    // The account may list and delete tokens, never make or flag one itself.
    const forged = await account.client.from('extension_tokens').insert({ id: randomUUID(), user_pubkey: account.pubkey, client: 'browser' });
    assert.ok(forged.error);
    const flagged = await account.client.from('extension_tokens').update({ logins: true }).eq('id', code.tokenId);
    assert.ok(flagged.error);
  });

  test('limits: five waiting codes, ten browsers, five computers', async () => {
    const account = await newAccount();
    for (let i = 0; i < 5; i += 1) assert.equal((await makeCode(account)).error, undefined);
    assert.equal((await makeCode(account)).error, 'too_many_codes');
    await database.query('delete from service.extension_codes where user_pubkey = $1', [account.pubkey]);

    for (let i = 0; i < 5; i += 1) await pair(account, { client: 'cli' }, `computer ${i}`);
    assert.equal((await makeCode(account, { client: 'cli' })).error, 'too_many_extensions');
    for (let i = 0; i < 10; i += 1) await pair(account, {}, `browser ${i}`);
    assert.equal((await makeCode(account)).error, 'too_many_extensions');

    // A code made while there was room is refused when the room went meanwhile.
    const other = await newAccount();
    for (let i = 0; i < 4; i += 1) await pair(other, { client: 'cli' });
    const both = [(await makeCode(other, { client: 'cli' })).code, (await makeCode(other, { client: 'cli' })).code];
    assert.equal((await client('redeem', { secret: both[0].secret })).error, undefined);
    assert.equal((await client('redeem', { secret: both[1].secret })).error, 'too_many_extensions');
  });

  test('bad create bodies are refused', async () => {
    const account = await newAccount();
    const cases: [string, Record<string, unknown>][] = [
      ['short secret hash', { secretHash: 'ab' }],
      ['token id not a UUID', { tokenId: 'x' }],
      ['a command line with logins', { client: 'cli', logins: true, ksrv: half(), keyTag: tag() }],
      ['logins without a half', { logins: true, keyTag: tag() }],
      ['a half of 31 bytes', { logins: true, ksrv: randomBytes(31).toString('base64'), keyTag: tag() }],
      ['neither clips nor logins', { clips: false }],
      ['another client word', { client: 'phone' }],
    ];
    for (const [name, body] of cases) assert.equal((await makeCode(account, body)).error, 'invalid_request', name);
    assert.equal(await pairCall(account, { action: 'grant' }), 'invalid_request');
  });
});

describe('paired clients', () => {
  test('a credential writes inbox rows of its own kinds, stamped with its token; a forged one writes nothing', async () => {
    const account = await newAccount();
    const browser = await pair(account);
    const cli = await pair(account, { client: 'cli' });
    const rowId = randomUUID();
    const written = await client('inbox', { credential: browser.credential, id: rowId, kind: 'clip', payload: sealedRow() });
    assert.equal(written.error, undefined);
    assert.equal((await client('inbox', { credential: browser.credential, id: rowId, kind: 'clip', payload: sealedRow() })).error, 'exists');

    const forged = `${browser.tokenId}.${randomBytes(32).toString('base64url')}`;
    const refusals: [string, Record<string, unknown>, string][] = [
      ['forged credential', { credential: forged, kind: 'note', payload: sealedRow() }, 'token_invalid'],
      ['no credential', { kind: 'note', payload: sealedRow() }, 'token_invalid'],
      ['unknown kind', { credential: browser.credential, kind: 'contact', payload: sealedRow() }, 'invalid_request'],
      ['payload not base64', { credential: browser.credential, kind: 'note', payload: 'not base64!' }, 'invalid_request'],
      ['a command line sends a clip', { credential: cli.credential, kind: 'clip', payload: sealedRow() }, 'not_allowed'],
      ['a clips-only browser sends a login', { credential: browser.credential, kind: 'login', payload: sealedRow() }, 'not_allowed'],
    ];
    for (const [name, body, code] of refusals) assert.equal((await client('inbox', body)).error, code, name);
    assert.equal((await client('inbox', { credential: cli.credential, kind: 'note', payload: sealedRow() })).error, undefined);

    const rows = await account.client.from('extension_inbox').select('id, kind, client, token_id').order('created_at');
    assert.deepEqual(rows.data?.map((row) => [row.kind, row.client, row.token_id]), [['clip', 'browser', browser.tokenId], ['note', 'cli', cli.tokenId]]);
    const tokens = await account.client.from('extension_tokens').select('id, last_used_at, last_clip_at').eq('id', browser.tokenId).single();
    assert.ok(tokens.data?.last_used_at && tokens.data.last_clip_at);
  });

  test('removing a token stops its credential; "remove anyway" also drops the rows it left', async () => {
    const account = await newAccount();
    const kept = await pair(account);
    const dropped = await pair(account);
    for (const token of [kept, dropped]) {
      assert.equal((await client('inbox', { credential: token.credential, kind: 'note', payload: sealedRow() })).error, undefined);
    }
    await account.client.from('extension_tokens').delete().eq('id', kept.tokenId);
    assert.equal((await client('inbox', { credential: kept.credential, kind: 'note', payload: sealedRow() })).error, 'token_invalid');
    const removed = await account.client.rpc('extension_remove_anyway', { p_id: dropped.tokenId });
    assert.equal(removed.data, true);
    const rows = await account.client.from('extension_inbox').select('token_id');
    assert.deepEqual(rows.data?.map((row) => row.token_id), [kept.tokenId], 'the plain removal leaves the rows for the next pass');
    assert.equal((await client('inbox', { credential: dropped.credential, kind: 'note', payload: sealedRow() })).error, 'token_invalid');

    const stranger = await newAccount();
    const theirs = await pair(stranger);
    assert.equal((await account.client.rpc('extension_remove_anyway', { p_id: theirs.tokenId })).data, false, "another account's token stays");
  });
});

describe('logins key', () => {
  test('the first logins code sets the account tag; a code for another tag is a key conflict', async () => {
    const account = await newAccount();
    const first = tag();
    const ksrv = half();
    const browser = await pair(account, { logins: true, ksrv, keyTag: first });
    assert.equal(browser.keyTag, first);
    assert.equal((await makeCode(account, { logins: true, ksrv: half(), keyTag: tag() })).error, 'key_conflict');
    const answer = await client('half', { credential: browser.credential });
    assert.deepEqual(answer.data, { keyTag: first, tokenTag: first, ksrv, halfId: null });
    const clipsOnly = await pair(account);
    assert.equal((await client('half', { credential: clipsOnly.credential })).error, 'not_allowed');
  });

  test('rekey replaces or drops the key; rehalf gives a logins token a half of the current key', async () => {
    const account = await newAccount();
    const first = tag();
    const browser = await pair(account, { logins: true, ksrv: half(), keyTag: first });
    const cli = await pair(account, { client: 'cli' });
    const second = tag();
    assert.equal(await pairCall(account, { action: 'rekey', oldTag: tag(), newTag: second }), 'key_conflict');
    assert.equal(await pairCall(account, { action: 'rekey', oldTag: first, newTag: second }), undefined);
    const stale = await client('half', { credential: browser.credential });
    assert.equal(stale.data.keyTag, second);
    assert.equal(stale.data.tokenTag, first, 'the old half stays until a new one comes');

    const newHalf = half();
    const halfId = tag();
    const cases: [string, Record<string, unknown>, string | undefined][] = [
      ['an old tag', { tokenId: browser.tokenId, tag: first, ksrv: newHalf, halfId }, 'key_conflict'],
      ['a command line', { tokenId: cli.tokenId, tag: second, ksrv: newHalf, halfId }, 'not_found'],
      ['an unknown token', { tokenId: randomUUID(), tag: second, ksrv: newHalf, halfId }, 'not_found'],
      ['a bad half', { tokenId: browser.tokenId, tag: second, ksrv: 'AAAA', halfId }, 'invalid_request'],
      ['the logins browser', { tokenId: browser.tokenId, tag: second, ksrv: newHalf, halfId }, undefined],
    ];
    for (const [name, body, code] of cases) assert.equal(await pairCall(account, { action: 'rehalf', ...body }), code, name);
    assert.deepEqual((await client('half', { credential: browser.credential })).data, { keyTag: second, tokenTag: second, ksrv: newHalf, halfId });

    assert.equal(await pairCall(account, { action: 'rekey', oldTag: second, newTag: null }), undefined);
    const account_ = await account.client.from('extension_accounts').select('key_tag').single();
    assert.equal(account_.data?.key_tag, null);
    assert.equal((await client('half', { credential: browser.credential })).error, 'not_allowed', 'a dropped key takes the logins with it');
  });

  test('a logins token reads the copy rows of its account only', async () => {
    const account = await newAccount();
    const keyTag = tag();
    const browser = await pair(account, { logins: true, ksrv: half(), keyTag });
    const rows = [randomUUID(), randomUUID()].sort().map((id) => ({ id, user_pubkey: account.pubkey, key_tag: keyTag, ciphertext: 'c2VhbGVk', nonce: 'bm9uY2U=' }));
    assert.equal((await account.client.from('extension_logins').insert(rows)).error, null);
    const stranger = await newAccount();
    await stranger.client.from('extension_logins').insert({ id: randomUUID(), user_pubkey: stranger.pubkey, key_tag: keyTag, ciphertext: 'eA==', nonce: 'eA==' });
    const copy = await client('copy', { credential: browser.credential });
    assert.deepEqual((copy.data.rows as { id: string }[]).map((row) => row.id), rows.map((row) => row.id));
    const next = await client('copy', { credential: browser.credential, after: rows[0].id });
    assert.deepEqual((next.data.rows as { id: string }[]).map((row) => row.id), [rows[1].id]);
  });
});
