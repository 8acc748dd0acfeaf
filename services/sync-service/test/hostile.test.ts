import assert from 'node:assert/strict';
import { createHash, randomBytes, randomUUID } from 'node:crypto';
import { describe, test } from 'node:test';
import pg from 'pg';
import { currentStep, totpAt } from '../src/auth/totp.js';
import { anonKey, newAccount, newClient, noteRow, serviceUrl, sign, type TestAccount } from './accounts.js';

interface Answer {
  status: number;
  headers: Headers;
  body: Record<string, unknown>;
}

// One request as a hostile client sends it: raw text where the body is malformed on purpose.
async function call(method: string, path: string, options: { token?: string; body?: unknown; raw?: string } = {}): Promise<Answer> {
  const headers: Record<string, string> = { apikey: anonKey, 'content-type': 'application/json' };
  if (options.token) headers.authorization = `Bearer ${options.token}`;
  const body = options.raw ?? (options.body === undefined ? undefined : JSON.stringify(options.body));
  const response = await fetch(`${serviceUrl}${path}`, { method, headers, body });
  const text = await response.text();
  return { status: response.status, headers: response.headers, body: text ? JSON.parse(text) as Record<string, unknown> : {} };
}

// The word a client branches on, whichever error shape the route answers in.
const word = (answer: Answer) => String(answer.body.error_code ?? answer.body.code ?? answer.body.error);

const accessToken = async (account: TestAccount) => (await account.client.auth.getSession()).data.session!.access_token;
const deep = (levels: number) => `${'['.repeat(levels)}${']'.repeat(levels)}`;
const deepFilter = (levels: number) => `${'or('.repeat(levels - 1)}id.eq.${randomUUID()}${')'.repeat(levels - 1)}`;

// A six-digit code that none of the steps the service accepts would produce.
function wrongCode(secret: string): string {
  const step = currentStep();
  const accepted = new Set([step - 1, step, step + 1].map((at) => totpAt(secret, at)));
  for (let value = 0; ; value++) {
    const code = String(value).padStart(6, '0');
    if (!accepted.has(code)) return code;
  }
}

describe('hostile clients', () => {
  test('bad input answers its 4xx word, never a failure of the service, and the service keeps answering', async () => {
    const account = await newAccount();
    const other = await newAccount();
    const token = await accessToken(account);
    const othersNote = noteRow(other.pubkey);
    assert.equal((await other.client.from('notes').insert(othersNote)).error, null);
    const enrolled = await call('POST', '/auth/v1/factors', { token, body: { factor_type: 'totp', friendly_name: 'phone' } });
    assert.equal(enrolled.status, 200);
    const deviceId = randomBytes(16).toString('hex');
    const deviceSignature = sign(account.secretKey, `register-device:${account.userId}:${deviceId}`);

    const cases: [string, string, string, { raw?: string; body?: unknown; anonymous?: boolean }, number, string][] = [
      ['malformed escape in an object name', 'GET', `/storage/v1/object/encrypted-images/${account.pubkey}/%ZZ`, {}, 400, 'invalid_key'],
      ['deep JSON in a notes insert', 'POST', '/rest/v1/notes', { raw: `{"ciphertext":${deep(20_000)}}` }, 400, 'PGRST102'],
      ['deep JSON in a notes update', 'PATCH', `/rest/v1/notes?id=eq.${randomUUID()}`, { raw: `{"ciphertext":${deep(20_000)}}` }, 400, 'PGRST102'],
      ['deep JSON in procedure arguments', 'POST', '/rest/v1/rpc/sync_tick', { raw: `{"p_device_id":${deep(20_000)}}` }, 400, 'PGRST102'],
      ['deep JSON in a sign-up', 'POST', '/auth/v1/signup', { raw: `{"email":"a@b.c","password":"123456","data":${deep(20_000)}}`, anonymous: true }, 400, 'bad_json'],
      ['deep JSON in user data', 'PUT', '/auth/v1/user', { raw: `{"data":{"x":${deep(20_000)}}}` }, 400, 'bad_json'],
      ['deep JSON in register-device', 'POST', '/functions/v1/register-device', { raw: `{"device_id":"${deviceId}","signature":"${deviceSignature}","fingerprint_hashes":${deep(20_000)}}` }, 400, 'invalid_json'],
      ['a deeply nested or= filter', 'GET', `/rest/v1/notes?or=(${deepFilter(3_000)})`, {}, 400, 'PGRST100'],
      ['U+0000 in a sign-up address', 'POST', '/auth/v1/signup', { body: { email: 'a\u0000@b.c', password: '123456' }, anonymous: true }, 400, 'email_address_invalid'],
      ['U+0000 in sign-up data', 'POST', '/auth/v1/signup', { body: { email: `${randomUUID()}@b.c`, password: '123456', data: { name: 'a\u0000' } }, anonymous: true }, 400, 'validation_failed'],
      ['U+0000 in a password sign-in', 'POST', '/auth/v1/token?grant_type=password', { body: { email: 'a\u0000@b.c', password: '123456' }, anonymous: true }, 400, 'invalid_credentials'],
      ['U+0000 in user data', 'PUT', '/auth/v1/user', { body: { data: { name: 'a\u0000' } } }, 400, 'validation_failed'],
      ['U+0000 in a factor name', 'POST', '/auth/v1/factors', { body: { factor_type: 'totp', friendly_name: 'a\u0000' } }, 400, 'validation_failed'],
      ['U+0000 in a device name', 'POST', '/functions/v1/register-device', { body: { device_id: deviceId, signature: deviceSignature, device_name: 'a\u0000' } }, 400, 'invalid_request'],
      ['U+0000 as the key to resolve', 'POST', '/functions/v1/link-pubkey', { body: { op: 'resolve-nonce', pubkey: '\u0000' }, anonymous: true }, 400, 'unknown_pubkey'],
      ['a factor id of 36 dashes', 'POST', `/auth/v1/factors/${'-'.repeat(36)}/challenge`, {}, 404, 'mfa_factor_not_found'],
      ['a challenge id that is no uuid', 'POST', `/auth/v1/factors/${String(enrolled.body.id)}/verify`, { body: { challenge_id: 'x', code: '123456' } }, 400, 'validation_failed'],
      ['a note id of another account', 'POST', '/rest/v1/notes', { body: { ...noteRow(account.pubkey), id: othersNote.id } }, 409, '23505'],
    ];
    const wrong: string[] = [];
    for (const [name, method, path, options, status, expected] of cases) {
      const answer = await call(method, path, { ...options, token: options.anonymous ? undefined : token });
      if (answer.status !== status || word(answer) !== expected) wrong.push(`${name}: ${answer.status} ${word(answer)}`);
      // A refusal says nothing about rows the caller cannot see.
      if (JSON.stringify(answer.body).includes(othersNote.id as string)) wrong.push(`${name}: names the other account's note`);
    }
    assert.deepEqual(wrong, []);

    const plain = await call('GET', '/rest/v1/notes?select=id', { token });
    assert.deepEqual([plain.status, plain.body], [200, []]);
    assert.equal((await other.client.from('notes').select('id')).data?.length, 1);
  });

  test('reusing a spent refresh token ends the session: its newest token is refused too', async () => {
    const email = `${randomUUID()}@example.test`;
    const signedUp = await call('POST', '/auth/v1/signup', { body: { email, password: 'a good password' } });
    const refresh = (token: unknown) => call('POST', '/auth/v1/token?grant_type=refresh_token', { body: { refresh_token: token } });
    const r0 = signedUp.body.refresh_token;
    const first = await refresh(r0);
    assert.equal(first.status, 200);
    const r1 = first.body.refresh_token;
    assert.equal(word(await refresh(r0)), 'refresh_token_already_used');
    const afterReuse = await refresh(r1);
    assert.deepEqual([afterReuse.status, word(afterReuse)], [400, 'session_expired']);
  });

  test('second-factor codes: five wrong ones spend a challenge, and new challenges wait a growing delay', async () => {
    const client = newClient();
    assert.equal((await client.auth.signUp({ email: `${randomUUID()}@example.test`, password: 'a good password' })).error, null);
    const enrolled = await client.auth.mfa.enroll({ factorType: 'totp' });
    assert.equal(enrolled.error, null);
    const factorId = enrolled.data!.id;
    const secret = enrolled.data!.totp.secret;
    const challenge = async () => client.auth.mfa.challenge({ factorId });
    const verify = (challengeId: string, code: string) => client.auth.mfa.verify({ factorId, challengeId, code });

    const first = (await challenge()).data!.id;
    const answers: (string | undefined)[] = [];
    for (let attempt = 0; attempt < 6; attempt++) answers.push((await verify(first, wrongCode(secret))).error?.code);
    assert.deepEqual(answers, [...Array(5).fill('mfa_verification_failed'), 'mfa_challenge_expired']);
    assert.equal((await verify(first, totpAt(secret, currentStep()))).error?.code, 'mfa_challenge_expired', 'the right code on a spent challenge');

    const blocked = await challenge();
    assert.deepEqual([blocked.error?.status, blocked.error?.code], [429, 'over_request_rate_limit']);
    await new Promise((resolve) => setTimeout(resolve, 1_100));
    const next = await challenge();
    assert.equal(next.error, null);
    const verified = await verify(next.data!.id, totpAt(secret, currentStep()));
    assert.equal(verified.error, null);
    assert.equal(verified.data?.user.factors?.[0]?.status, 'verified');
  });

  test('wrong passwords: past five, each blocks the next attempt, the right one included', async () => {
    const email = `${randomUUID()}@example.test`;
    assert.equal((await call('POST', '/auth/v1/signup', { body: { email, password: 'the right password' } })).status, 200);
    const signIn = (password: string) => call('POST', '/auth/v1/token?grant_type=password', { body: { email, password } });
    for (let attempt = 0; attempt < 6; attempt++) assert.equal(word(await signIn('a wrong password')), 'invalid_credentials');
    const blocked = await signIn('the right password');
    assert.deepEqual([blocked.status, word(blocked), blocked.headers.get('retry-after')], [429, 'over_request_rate_limit', '1']);
    await new Promise((resolve) => setTimeout(resolve, 1_100));
    assert.equal((await signIn('the right password')).status, 200);
  });

  test('after delete-account no row of any table names the account', async () => {
    const account = await newAccount();
    const database = new pg.Client({ connectionString: process.env.SYNC_SERVICE_DATABASE_URL });
    await database.connect();
    try {
      assert.equal((await account.client.from('notes').insert(noteRow(account.pubkey))).error, null);
      const tag = randomBytes(16).toString('hex');
      await database.query('insert into public.extension_accounts (user_pubkey, key_tag) values ($1, $2)', [account.pubkey, tag]);
      await database.query(`insert into public.extension_inbox (user_pubkey, kind, payload, client) values ($1, 'clip', 'x', 'cli')`, [account.pubkey]);
      await database.query('insert into public.extension_logins (id, user_pubkey, key_tag) values ($1, $2, $3)', [randomUUID(), account.pubkey, tag]);

      const session = (await account.client.auth.getSession()).data.session!;
      const sessionId = JSON.parse(Buffer.from(session.access_token.split('.')[1], 'base64url').toString()).session_id;
      const bodyDigest = createHash('sha256').update(JSON.stringify(['account-delete-v1', null])).digest('hex');
      const nonceId = (await account.client.functions.invoke('delete-account', { body: { action: 'nonce', bodyDigest } })).data.nonceId as string;
      const signature = sign(account.secretKey, ['account-delete', nonceId, account.userId, sessionId, account.pubkey, bodyDigest].join(':'));
      assert.equal((await account.client.functions.invoke('delete-account', { body: { action: 'delete', nonceId, signature } })).error, null);

      // What stays is the record that the account's keys are deleted and the sign-in named after its key.
      const kept = new Set(['service.accounts', 'service.account_keys', 'auth.users']);
      const tables = await database.query<{ name: string }>(
        `select format('%I.%I', table_schema, table_name) as name from information_schema.tables
          where table_type = 'BASE TABLE' and table_schema in ('public', 'storage', 'service', 'auth')`);
      assert.ok(tables.rows.some((row) => row.name === 'public.extension_inbox'));
      const naming: string[] = [];
      for (const { name } of tables.rows) {
        if (kept.has(name)) continue;
        const found = await database.query(`select 1 from ${name} t where t::text like '%' || $1 || '%' limit 1`, [account.pubkey]);
        if (found.rows.length > 0) naming.push(name);
      }
      assert.deepEqual(naming, []);
    } finally {
      await database.end();
    }
  });
});


