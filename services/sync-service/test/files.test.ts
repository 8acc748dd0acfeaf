import assert from 'node:assert/strict';
import { createHash, randomBytes, randomUUID } from 'node:crypto';
import { describe, test } from 'node:test';
import pg from 'pg';
import { newAccount, newClient, serviceUrl, sign, type TestAccount } from './accounts.js';

const sha256 = (bytes: Buffer): string => createHash('sha256').update(bytes).digest('hex');

interface Answer {
  status: number;
  headers: Headers;
  bytes: Buffer;
  json: Record<string, unknown>;
}

// The files host is reached with plain fetch and the session's access token, as the front end does.
async function files(token: string | null, method: string, path: string, init: { body?: Buffer | object; headers?: Record<string, string> } = {}): Promise<Answer> {
  const headers: Record<string, string> = { ...(init.headers ?? {}) };
  if (token) headers.authorization = `Bearer ${token}`;
  let body: Buffer | string | undefined;
  if (Buffer.isBuffer(init.body)) {
    body = init.body;
    headers['content-type'] ??= 'application/octet-stream';
  } else if (init.body !== undefined) {
    body = JSON.stringify(init.body);
    headers['content-type'] = 'application/json';
  }
  const response = await fetch(`${serviceUrl}/files/v1${path}`, { method, headers, body });
  const bytes = Buffer.from(await response.arrayBuffer());
  let json: Record<string, unknown> = {};
  if ((response.headers.get('content-type') ?? '').startsWith('application/json')) json = JSON.parse(bytes.toString('utf8')) as Record<string, unknown>;
  return { status: response.status, headers: response.headers, bytes, json };
}

async function tokenOf(account: TestAccount): Promise<string> {
  const session = await account.client.auth.getSession();
  return session.data.session!.access_token;
}

const put = (token: string, uuid: string, bytes: Buffer, overwrite = false): Promise<Answer> =>
  files(token, 'PUT', `/o/${uuid}${overwrite ? '?overwrite=1' : ''}`, { body: bytes, headers: { 'x-zq-sha256': sha256(bytes) } });

function chunkedObject(size: number): Buffer {
  const bytes = randomBytes(size);
  bytes.write('ZQC2', size - 80, 'ascii');
  return bytes;
}

describe('files host', () => {
  test('objects: put, ranged and whole reads, overwrite, removal; another account reaches none of it', async () => {
    const alice = await newAccount();
    const bob = await newAccount();
    const token = await tokenOf(alice);
    const uuid = randomUUID();
    const bytes = chunkedObject(1000);

    assert.equal((await put(token, uuid, bytes)).status, 200);
    const again = await put(token, uuid, randomBytes(10));
    assert.equal(again.status, 409);
    assert.equal(again.json.error, 'exists');

    const whole = await files(token, 'GET', `/o/${uuid}`);
    assert.equal(whole.status, 200);
    assert.deepEqual(whole.bytes, bytes);
    assert.equal(whole.headers.get('x-zq-format'), '2');
    const tail = await files(token, 'GET', `/o/${uuid}`, { headers: { range: 'bytes=-80' } });
    assert.equal(tail.status, 206);
    assert.equal(tail.headers.get('content-range'), 'bytes 920-999/1000');
    assert.deepEqual(tail.bytes, bytes.subarray(920));
    const outside = await files(token, 'GET', `/o/${uuid}`, { headers: { range: 'bytes=1000-' } });
    assert.equal(outside.status, 416);
    assert.equal(outside.headers.get('content-range'), 'bytes */1000');

    const theirs = await tokenOf(bob);
    assert.equal((await files(theirs, 'GET', `/o/${uuid}`)).json.error, 'not_found');
    assert.equal((await files(theirs, 'DELETE', `/o/${uuid}`)).status, 404);
    assert.equal((await put(theirs, uuid, randomBytes(20))).status, 200, 'uuids are per account');
    assert.deepEqual((await files(token, 'GET', `/o/${uuid}`)).bytes, bytes, 'untouched by the other account');

    const replacement = randomBytes(300);
    assert.equal((await put(token, uuid, replacement, true)).status, 200);
    const replaced = await files(token, 'GET', `/o/${uuid}`);
    assert.deepEqual(replaced.bytes, replacement);
    assert.equal(replaced.headers.get('x-zq-format'), '1');
    assert.deepEqual((await alice.client.rpc('blob_exists', { p_uuid: uuid })).data, { in_r2: true, in_supabase: false });

    assert.equal((await files(token, 'DELETE', `/o/${uuid}`)).status, 200);
    assert.equal((await files(token, 'GET', `/o/${uuid}`)).status, 404);
    assert.equal((await files(token, 'DELETE', `/o/${uuid}`)).json.error, 'not_found');
    assert.equal((await files(theirs, 'GET', `/o/${uuid}`)).status, 200, 'the other account keeps its own object');
  });

  test('refusals: no session, no linked account, a body that does not match its digest, a full allowance', async () => {
    const account = await newAccount();
    const token = await tokenOf(account);
    const uuid = randomUUID();
    const bytes = randomBytes(200);

    assert.equal((await files(null, 'GET', `/o/${uuid}`)).json.error, 'unauthorized');
    assert.equal((await files('not.a.token', 'GET', `/o/${uuid}`)).status, 401);

    const unlinked = newClient();
    const signUp = await unlinked.auth.signUp({ email: `${randomBytes(32).toString('hex')}@auth.tessellarium.invalid`, password: randomBytes(16).toString('hex') });
    const unlinkedAnswer = await files(signUp.data.session!.access_token, 'PUT', `/o/${uuid}`, { body: bytes, headers: { 'x-zq-sha256': sha256(bytes) } });
    assert.deepEqual([unlinkedAnswer.status, unlinkedAnswer.json.error], [403, 'no_account']);

    const tampered = await files(token, 'PUT', `/o/${uuid}`, { body: bytes, headers: { 'x-zq-sha256': sha256(randomBytes(200)) } });
    assert.deepEqual([tampered.status, tampered.json.error], [400, 'checksum_mismatch']);
    assert.equal((await files(token, 'PUT', `/o/${uuid}`, { body: bytes })).status, 400, 'the digest header is required');
    for (const name of [uuid.toUpperCase(), '%E0%A4%A']) assert.equal((await files(token, 'GET', `/o/${name}`)).status, 400, name);

    const quota = (await account.client.rpc('get_my_quota_status')).data;
    await account.client.rpc('adjust_blob_bytes', { delta: quota.max_image_bytes - 100 });
    const full = await put(token, uuid, bytes);
    assert.deepEqual([full.status, full.json.error], [413, 'quota']);
    assert.equal((await put(token, uuid, bytes.subarray(0, 100))).status, 200, 'what fits is taken');
  });

  test('a multipart upload becomes the object only with every part and its receipt', async () => {
    const alice = await newAccount();
    const token = await tokenOf(alice);
    const uuid = randomUUID();
    const partBytes = 4096;
    const whole = chunkedObject(partBytes * 2 + 1000);
    const parts = [whole.subarray(0, partBytes), whole.subarray(partBytes, 2 * partBytes), whole.subarray(2 * partBytes)];

    const created = await files(token, 'POST', `/mp/${uuid}`, { body: { size: whole.length, parts: 3 } });
    assert.equal(created.status, 200);
    const uploadId = String(created.json.uploadId);
    assert.equal(typeof created.json.partSize, 'number');
    const uploaded: { partNumber: number; etag: string; sha256: string; receipt: string }[] = [];
    for (const [index, part] of parts.entries()) {
      const answer = await files(token, 'PUT', `/mp/${uuid}/${encodeURIComponent(uploadId)}/${index + 1}`, { body: part, headers: { 'x-zq-sha256': sha256(part) } });
      assert.equal(answer.status, 200);
      uploaded.push({ partNumber: index + 1, etag: String(answer.json.etag), sha256: sha256(part), receipt: String(answer.json.receipt) });
    }

    const complete = (list: unknown[]) => files(token, 'POST', `/mp/${uuid}/${uploadId}/complete`, { body: { parts: list } });
    assert.equal((await complete(uploaded.slice(0, 2))).json.error, 'incomplete');
    const forged = uploaded.map((part, index) => (index === 1 ? { ...part, receipt: uploaded[0].receipt } : part));
    assert.equal((await complete(forged)).json.error, 'part_mismatch');
    assert.equal((await files(token, 'GET', `/o/${uuid}`)).status, 404, 'nothing is an object before completion');

    const bob = await newAccount();
    const theirs = await files(await tokenOf(bob), 'POST', `/mp/${uuid}/${uploadId}/complete`, { body: { parts: uploaded } });
    assert.equal(theirs.json.error, 'not_found', 'another account cannot finish the upload');

    assert.equal((await complete([...uploaded].reverse())).status, 200);
    const read = await files(token, 'GET', `/o/${uuid}`);
    assert.deepEqual(read.bytes, whole);
    assert.equal(read.headers.get('x-zq-format'), '2');
    const across = await files(token, 'GET', `/o/${uuid}`, { headers: { range: `bytes=${partBytes - 10}-${partBytes + 9}` } });
    assert.deepEqual(across.bytes, whole.subarray(partBytes - 10, partBytes + 10), 'a range across two parts');
    assert.equal((await complete(uploaded)).status, 404, 'a finished upload is gone');

    const listed = await alice.client.rpc('blob_list', { p_after: null, p_limit: 10 });
    assert.deepEqual(listed.data.map((entry: { uuid: string; size: number }) => [entry.uuid, Number(entry.size)]), [[uuid, whole.length]]);
    assert.equal((await alice.client.rpc('recalculate_my_quota', { p_pending_gc: [] })).data.image_bytes, whole.length);

    const second = await files(token, 'POST', `/mp/${uuid}`, { body: { size: 10, parts: 1 } });
    assert.equal(second.json.error, 'exists', 'a new upload does not replace an object without overwrite');
    const replacing = await files(token, 'POST', `/mp/${uuid}`, { body: { size: 10, parts: 1, overwrite: true } });
    const abortPath = `/mp/${uuid}/${String(replacing.json.uploadId)}`;
    const oversized = randomBytes(11);
    const overflow = await files(token, 'PUT', `${abortPath}/1`, { body: oversized, headers: { 'x-zq-sha256': sha256(oversized) } });
    assert.deepEqual([overflow.status, overflow.json.error], [400, 'size_mismatch'], 'parts hold no more than announced');
    assert.equal((await files(token, 'DELETE', abortPath)).status, 200);
    assert.equal((await files(token, 'DELETE', abortPath)).status, 404);
  });

  test('the files host also serves and removes objects kept in the bucket', async () => {
    const account = await newAccount();
    const token = await tokenOf(account);
    const uuid = randomUUID();
    const bytes = randomBytes(500);
    await account.client.storage.from('encrypted-images').upload(`${account.pubkey}/${uuid}`, bytes);
    const range = await files(token, 'GET', `/o/${uuid}`, { headers: { range: 'bytes=0-99' } });
    assert.deepEqual(range.bytes, bytes.subarray(0, 100));
    assert.equal((await put(token, uuid, randomBytes(10))).json.error, 'exists');
    assert.equal((await files(token, 'DELETE', `/o/${uuid}`)).status, 200);
    assert.deepEqual((await account.client.rpc('blob_exists', { p_uuid: uuid })).data, { in_r2: false, in_supabase: false });
  });

  test('deleting the account takes its files and unfinished uploads; its old token is refused', async () => {
    const account = await newAccount();
    const token = await tokenOf(account);
    assert.equal((await put(token, randomUUID(), randomBytes(100))).status, 200);
    assert.equal((await files(token, 'POST', `/mp/${randomUUID()}`, { body: { size: 100, parts: 1 } })).status, 200);

    const sessionId = JSON.parse(Buffer.from(token.split('.')[1], 'base64url').toString()).session_id;
    const bodyDigest = createHash('sha256').update(JSON.stringify(['account-delete-v1', null])).digest('hex');
    const nonceId = (await account.client.functions.invoke('delete-account', { body: { action: 'nonce', bodyDigest } })).data.nonceId as string;
    const signature = sign(account.secretKey, ['account-delete', nonceId, account.userId, sessionId, account.pubkey, bodyDigest].join(':'));
    assert.equal((await account.client.functions.invoke('delete-account', { body: { action: 'delete', nonceId, signature } })).error, null);

    const refused = await files(token, 'GET', `/o/${randomUUID()}`);
    assert.deepEqual([refused.status, refused.json.error], [403, 'account_deleted']);
    const database = new pg.Client({ connectionString: process.env.SYNC_SERVICE_DATABASE_URL });
    await database.connect();
    try {
      const left = await database.query(
        `select (select count(*) from storage.files where user_pubkey = $1)::int as objects,
                (select count(*) from storage.file_uploads where user_pubkey = $1)::int as uploads`, [account.pubkey]);
      assert.deepEqual(left.rows[0], { objects: 0, uploads: 0 });
    } finally {
      await database.end();
    }
  });
});
