import { createHash, randomBytes, randomUUID, timingSafeEqual } from 'node:crypto';
import type { Connection } from '../database.js';
import { uuidShape } from './signatures.js';

type Body = Record<string, unknown>;
type Fail = (status: number, code: string, message?: string) => Error;

export const codeLifetimeMinutes = 10;
export const waitingCodesMax = 5;
export const tokenLimits = { browser: 10, cli: 5 } as const;

const hex32 = /^[0-9a-f]{32}$/;
const hex64 = /^[0-9a-f]{64}$/;
const base64Shape = /^[A-Za-z0-9+/]*={0,2}$/;
// The account's ML-KEM-768 public key (1,184 bytes) in base64.
const kemTextLength = 1580;
const inboxKinds = new Set([
  'clip', 'picture', 'tabs', 'note', 'login', 'loginplus', 'card', 'ssh', 'identity', 'keyhalf',
  'loginedit', 'logineditplus', 'cardedit', 'sshedit', 'identityedit',
]);
const clipKinds = new Set(['clip', 'picture', 'tabs', 'note']);
// 16 MiB of base64 payload, as the inbox table takes.
const payloadMax = 16_777_216;
const pageMax = 200;

function base64Of(value: unknown, bytes: number): string | null {
  if (typeof value !== 'string' || !base64Shape.test(value)) return null;
  return Buffer.from(value, 'base64').length === bytes && Buffer.from(value, 'base64').toString('base64') === value ? value : null;
}

const sha256 = (bytes: Buffer | string) => createHash('sha256').update(bytes).digest();

// Both sides are digests of the same length; a length difference can only come from a broken row.
function sameDigest(expectedHex: string, actual: Buffer): boolean {
  const expected = Buffer.from(expectedHex, 'hex');
  return expected.length === actual.length && timingSafeEqual(expected, actual);
}

interface Owner {
  pubkey: string;
}

async function accountTag(connection: Connection, pubkey: string): Promise<string | null> {
  const row = await connection.query<{ key_tag: string | null }>(
    'select key_tag from public.extension_accounts where user_pubkey = $1 for update', [pubkey]);
  return row.rows[0]?.key_tag ?? null;
}

async function setAccountTag(connection: Connection, pubkey: string, tag: string | null): Promise<void> {
  await connection.query(
    `insert into public.extension_accounts (user_pubkey, key_tag, updated_at) values ($1, $2, now())
     on conflict (user_pubkey) do update set key_tag = excluded.key_tag, updated_at = now()`, [pubkey, tag]);
}

async function liveTokens(connection: Connection, pubkey: string, client: 'browser' | 'cli'): Promise<number> {
  const count = await connection.query<{ n: number }>(
    'select count(*)::int as n from public.extension_tokens where user_pubkey = $1 and client = $2 and revoked_at is null', [pubkey, client]);
  return count.rows[0].n;
}

async function create(connection: Connection, owner: Owner, body: Body, fail: Fail): Promise<unknown> {
  const { secretHash, tokenId } = body;
  if (typeof secretHash !== 'string' || !hex64.test(secretHash)) throw fail(400, 'invalid_request', 'secretHash must be 64 hex');
  if (typeof tokenId !== 'string' || !uuidShape.test(tokenId)) throw fail(400, 'invalid_request', 'tokenId must be a UUID');
  if (body.client !== undefined && body.client !== 'cli') throw fail(400, 'invalid_request', 'client must be cli or absent');
  const client = body.client === 'cli' ? 'cli' : 'browser';
  const logins = body.logins === true;
  const clips = client === 'cli' ? true : body.clips === true;
  if (client === 'cli' && logins) throw fail(400, 'invalid_request', 'a command line cannot fill logins');
  if (!clips && !logins) throw fail(400, 'invalid_request', 'a code needs clips or logins');
  let kem: string | null = null;
  if (body.kem !== undefined && body.kem !== null) {
    if (typeof body.kem !== 'string' || body.kem.length !== kemTextLength || !base64Of(body.kem, 1184)) throw fail(400, 'invalid_request', 'kem must be 1,184 bytes');
    kem = body.kem;
  }
  let ksrv: string | null = null;
  let keyTag: string | null = null;
  if (logins) {
    ksrv = base64Of(body.ksrv, 32);
    if (!ksrv) throw fail(400, 'invalid_request', 'ksrv must be 32 bytes');
    if (typeof body.keyTag !== 'string' || !hex32.test(body.keyTag)) throw fail(400, 'invalid_request', 'keyTag must be 32 hex');
    keyTag = body.keyTag;
  }

  // One account's pairing runs one at a time, so the limits below hold under concurrent calls.
  await connection.query('select pg_advisory_xact_lock(hashtext($1))', [`extension-pair:${owner.pubkey}`]);
  await connection.query('delete from service.extension_codes where expires_at < clock_timestamp()');
  const waiting = await connection.query<{ n: number }>('select count(*)::int as n from service.extension_codes where user_pubkey = $1', [owner.pubkey]);
  if (waiting.rows[0].n >= waitingCodesMax) throw fail(429, 'too_many_codes');
  if ((await liveTokens(connection, owner.pubkey, client)) >= tokenLimits[client]) throw fail(409, 'too_many_extensions');
  if (logins) {
    const current = await accountTag(connection, owner.pubkey);
    if (current !== null && current !== keyTag) throw fail(409, 'key_conflict');
    if (current === null) await setAccountTag(connection, owner.pubkey, keyTag);
  }
  const used = await connection.query(
    'select 1 from public.extension_tokens where id = $1 union all select 1 from service.extension_codes where token_id = $1 or secret_hash = $2',
    [tokenId, secretHash]);
  if (used.rows.length > 0) throw fail(409, 'exists');
  const stored = await connection.query<{ expires_at: string }>(
    `insert into service.extension_codes (secret_hash, user_pubkey, token_id, client, clips, logins, key_tag, ksrv, kem, expires_at)
     values ($1, $2, $3, $4, $5, $6, $7, $8, $9, clock_timestamp() + make_interval(mins => $10)) returning expires_at`,
    [secretHash, owner.pubkey, tokenId, client, clips, logins, keyTag, ksrv, kem, codeLifetimeMinutes]);
  return { ok: true, expiresAt: stored.rows[0].expires_at };
}

// Replaces the account's logins key (a new tag) or drops it (no new tag). Tokens keep their old
// half until they send a new one ("rehalf"); a dropped key takes every token's half and logins with it.
async function rekey(connection: Connection, owner: Owner, body: Body, fail: Fail): Promise<unknown> {
  const oldTag = body.oldTag ?? null;
  const newTag = body.newTag ?? null;
  if (oldTag !== null && (typeof oldTag !== 'string' || !hex32.test(oldTag))) throw fail(400, 'invalid_request', 'oldTag must be 32 hex or null');
  if (newTag !== null && (typeof newTag !== 'string' || !hex32.test(newTag))) throw fail(400, 'invalid_request', 'newTag must be 32 hex or null');
  const current = await accountTag(connection, owner.pubkey);
  if (current !== oldTag) throw fail(409, 'key_conflict');
  await setAccountTag(connection, owner.pubkey, newTag as string | null);
  if (newTag === null) {
    await connection.query(
      `update service.extension_secrets s set ksrv = null, half_id = null
         from public.extension_tokens t where t.id = s.token_id and t.user_pubkey = $1`, [owner.pubkey]);
    await connection.query('update public.extension_tokens set key_tag = null, logins = false where user_pubkey = $1', [owner.pubkey]);
    await connection.query('delete from service.extension_codes where user_pubkey = $1 and logins', [owner.pubkey]);
  } else {
    // Codes made for the old key would hand out a half of it.
    await connection.query('delete from service.extension_codes where user_pubkey = $1 and logins and key_tag is distinct from $2', [owner.pubkey, newTag]);
  }
  return { ok: true, keyTag: newTag };
}

async function rehalf(connection: Connection, owner: Owner, body: Body, fail: Fail): Promise<unknown> {
  const { tokenId, tag, halfId } = body;
  if (typeof tokenId !== 'string' || !uuidShape.test(tokenId)) throw fail(400, 'invalid_request', 'tokenId must be a UUID');
  if (typeof tag !== 'string' || !hex32.test(tag)) throw fail(400, 'invalid_request', 'tag must be 32 hex');
  if (typeof halfId !== 'string' || !hex32.test(halfId)) throw fail(400, 'invalid_request', 'halfId must be 32 hex');
  const ksrv = base64Of(body.ksrv, 32);
  if (!ksrv) throw fail(400, 'invalid_request', 'ksrv must be 32 bytes');
  if ((await accountTag(connection, owner.pubkey)) !== tag) throw fail(409, 'key_conflict');
  const token = await connection.query(
    'select 1 from public.extension_tokens where id = $1 and user_pubkey = $2 and logins and revoked_at is null for update', [tokenId, owner.pubkey]);
  if (token.rows.length === 0) throw fail(404, 'not_found');
  await connection.query('update public.extension_tokens set key_tag = $2 where id = $1', [tokenId, tag]);
  await connection.query('update service.extension_secrets set ksrv = $2, half_id = $3 where token_id = $1', [tokenId, ksrv, halfId]);
  return { ok: true };
}

export async function extensionPair(connection: Connection, pubkey: string, body: Body, fail: Fail): Promise<unknown> {
  const owner = { pubkey };
  if (body.action === 'create') return create(connection, owner, body, fail);
  if (body.action === 'rekey') return rekey(connection, owner, body, fail);
  if (body.action === 'rehalf') return rehalf(connection, owner, body, fail);
  throw fail(400, 'invalid_request', 'action must be create, rekey or rehalf');
}

// ---- The paired client's own calls: no session, only the code secret or the credential. ----

interface Token {
  id: string;
  user_pubkey: string;
  client: 'browser' | 'cli';
  clips: boolean;
  logins: boolean;
  key_tag: string | null;
  version: number;
  credential_hash: string;
  ksrv: string | null;
  half_id: string | null;
  kem: string | null;
}

// A credential is the token id, a dot and 32 random bytes in base64url; the token id finds the row
// and the digest of the whole text is compared in constant time.
async function tokenOf(connection: Connection, credential: unknown, fail: Fail): Promise<Token> {
  const refused = () => fail(401, 'token_invalid', 'the credential does not name a connected client');
  if (typeof credential !== 'string' || credential.length > 100) throw refused();
  const [id, secret] = credential.split('.');
  if (!id || !uuidShape.test(id) || !secret || !/^[A-Za-z0-9_-]{43}$/.test(secret)) throw refused();
  const row = await connection.query<Token>(
    `select t.id, t.user_pubkey, t.client, t.clips, t.logins, t.key_tag, t.version, s.credential_hash, s.ksrv, s.half_id, s.kem
       from public.extension_tokens t join service.extension_secrets s on s.token_id = t.id
      where t.id = $1 and t.revoked_at is null for update of t`, [id]);
  const token = row.rows[0];
  // A missing token still costs one comparison, so its absence does not show in the time taken.
  const matches = sameDigest(token?.credential_hash ?? '0'.repeat(64), sha256(credential));
  if (!token || !matches) throw refused();
  return token;
}

async function redeem(connection: Connection, body: Body, fail: Fail): Promise<unknown> {
  const secret = base64Of(body.secret, 16);
  const refused = () => fail(404, 'code_invalid', 'the code is unknown, used or expired');
  if (!secret) throw refused();
  const label = typeof body.label === 'string' ? body.label.replace(/[\u0000-\u001f\u007f]/g, '').trim().slice(0, 100) : '';
  const digest = sha256(Buffer.from(secret, 'base64'));
  // The first half of the digest selects the row; the whole digest is then compared in constant time.
  const candidates = await connection.query<{
    secret_hash: string; user_pubkey: string; token_id: string; client: 'browser' | 'cli'; clips: boolean; logins: boolean;
    key_tag: string | null; ksrv: string | null; kem: string | null;
  }>(
    `select secret_hash, user_pubkey, token_id, client, clips, logins, key_tag, ksrv, kem from service.extension_codes
      where left(secret_hash, 32) = $1 and expires_at >= clock_timestamp() for update`,
    [digest.subarray(0, 16).toString('hex')]);
  const code = candidates.rows.find((row) => sameDigest(row.secret_hash, digest));
  if (!code) throw refused();
  // Used once: a refusal below rolls this back with the rest, leaving the code for another try.
  await connection.query('delete from service.extension_codes where secret_hash = $1', [code.secret_hash]);
  await connection.query('select pg_advisory_xact_lock(hashtext($1))', [`extension-pair:${code.user_pubkey}`]);
  if ((await liveTokens(connection, code.user_pubkey, code.client)) >= tokenLimits[code.client]) throw fail(409, 'too_many_extensions');
  if (code.logins && (await accountTag(connection, code.user_pubkey)) !== code.key_tag) throw fail(409, 'key_conflict');
  await connection.query(
    `insert into public.extension_tokens (id, user_pubkey, label, client, clips, logins, key_tag, version)
     values ($1, $2, $3, $4, $5, $6, $7, $8)`,
    [code.token_id, code.user_pubkey, label, code.client, code.clips, code.logins, code.key_tag, code.kem ? 2 : 1]);
  const credential = `${code.token_id}.${randomBytes(32).toString('base64url')}`;
  await connection.query(
    'insert into service.extension_secrets (token_id, credential_hash, ksrv, kem) values ($1, $2, $3, $4)',
    [code.token_id, sha256(credential).toString('hex'), code.ksrv, code.kem]);
  return {
    tokenId: code.token_id, credential, account: code.user_pubkey, client: code.client, clips: code.clips,
    logins: code.logins, keyTag: code.key_tag, kem: code.kem,
  };
}

async function writeInbox(connection: Connection, body: Body, fail: Fail): Promise<unknown> {
  const token = await tokenOf(connection, body.credential, fail);
  const { id, kind, payload } = body;
  const rowId = id === undefined ? randomUUID() : id;
  if (typeof rowId !== 'string' || !uuidShape.test(rowId)) throw fail(400, 'invalid_request', 'id must be a UUID');
  if (typeof kind !== 'string' || !inboxKinds.has(kind)) throw fail(400, 'invalid_request', 'kind is not one the inbox takes');
  if (typeof payload !== 'string' || payload.length === 0 || payload.length > payloadMax || !base64Shape.test(payload)) {
    throw fail(400, 'invalid_request', 'payload must be base64 of at most 16 MiB');
  }
  const allowed = clipKinds.has(kind) ? token.clips && (token.client === 'browser' || kind === 'note') : token.client === 'browser' && token.logins;
  if (!allowed) throw fail(403, 'not_allowed', 'this client may not send that kind');
  const inserted = await connection.query<{ created_at: string }>(
    `insert into public.extension_inbox (id, user_pubkey, kind, payload, client, token_id) values ($1, $2, $3, $4, $5, $6)
     on conflict (id) do nothing returning to_char(created_at at time zone 'UTC', 'YYYY-MM-DD"T"HH24:MI:SS.US"Z"') as created_at`,
    [rowId, token.user_pubkey, kind, payload, token.client, token.id]);
  if (inserted.rows.length === 0) throw fail(409, 'exists');
  await connection.query(
    `update public.extension_tokens set last_used_at = now(), last_clip_at = case when $2 then now() else last_clip_at end where id = $1`,
    [token.id, clipKinds.has(kind) && kind !== 'picture']);
  return { id: rowId, createdAt: inserted.rows[0].created_at };
}

async function readHalf(connection: Connection, body: Body, fail: Fail): Promise<unknown> {
  const token = await tokenOf(connection, body.credential, fail);
  if (!token.logins) throw fail(403, 'not_allowed', 'this client does not fill logins');
  await connection.query('update public.extension_tokens set last_used_at = now() where id = $1', [token.id]);
  return { keyTag: await accountTag(connection, token.user_pubkey), tokenTag: token.key_tag, ksrv: token.ksrv, halfId: token.half_id };
}

async function readCopy(connection: Connection, body: Body, fail: Fail): Promise<unknown> {
  const token = await tokenOf(connection, body.credential, fail);
  if (!token.logins) throw fail(403, 'not_allowed', 'this client does not fill logins');
  const after = body.after ?? null;
  if (after !== null && (typeof after !== 'string' || !uuidShape.test(after))) throw fail(400, 'invalid_request', 'after must be a UUID');
  const rows = await connection.query(
    `select id, key_tag, ciphertext, nonce, deleted from public.extension_logins
      where user_pubkey = $1 and ($2::uuid is null or id > $2::uuid) order by id limit $3`,
    [token.user_pubkey, after, pageMax]);
  return { rows: rows.rows };
}

export async function extensionClient(connection: Connection, body: Body, fail: Fail): Promise<unknown> {
  if (body.action === 'redeem') return redeem(connection, body, fail);
  if (body.action === 'inbox') return writeInbox(connection, body, fail);
  if (body.action === 'half') return readHalf(connection, body, fail);
  if (body.action === 'copy') return readCopy(connection, body, fail);
  throw fail(400, 'invalid_request', 'action must be redeem, inbox, half or copy');
}
