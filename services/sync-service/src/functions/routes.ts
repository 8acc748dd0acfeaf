import { createCipheriv, randomBytes } from 'node:crypto';
import { hashPassword, passwordMatches } from '../auth/passwords.js';
import type { Config } from '../config.js';
import { type Connection, type Database, inTransaction } from '../database.js';
import { HttpError, jsonBody, type Reply, type Request } from '../http.js';
import type { Claims } from '../jwt.js';
import { accountLogins } from '../accountLogins/routes.js';
import { decideRelease } from '../custody/releases.js';
import { extensionClient, extensionPair } from './extension.js';
import { passkeySlot } from '../passkeys/routes.js';
import { requesterClaims } from '../requester.js';
import { inputRefusal } from '../rest/errors.js';
import { hex64, makeStamp, sha256Hex, signatureValid, stampDigest, stampValid, uuidShape } from './signatures.js';

type Body = Record<string, unknown>;

const errorBody = (_status: number, code: string, message: string) => ({ code, error: code, message });

export function functionError(status: number, code: string, message = code): HttpError {
  return new HttpError(status, errorBody(status, code, message));
}

export interface Caller {
  userId: string;
  sessionId: string;
  email: string;
}

interface Account {
  account_id: string;
  owner_user: string;
  epoch: number;
  deleted_at: string | null;
}

export async function callerOf(connection: Connection, claims: Claims): Promise<Caller> {
  if (claims.role !== 'authenticated' || typeof claims.sub !== 'string' || typeof claims.session_id !== 'string') {
    throw functionError(401, 'account_auth_required', 'a signed-in session is required');
  }
  const session = await connection.query<{ email: string }>(
    `select u.email from auth.sessions s join auth.users u on u.id = s.user_id
      where s.id = $1 and s.user_id = $2 and s.revoked_at is null`, [claims.session_id, claims.sub]);
  if (session.rows.length === 0) throw functionError(401, 'session_not_found', 'the session has ended');
  return { userId: claims.sub, sessionId: claims.session_id, email: session.rows[0].email };
}

async function secondFactorSatisfied(connection: Connection, claims: Claims, userId: string): Promise<boolean> {
  if (claims.aal === 'aal2') return true;
  const verified = await connection.query(`select 1 from auth.mfa_factors where user_id = $1 and status = 'verified'`, [userId]);
  return verified.rows.length === 0;
}

// The account of the caller's session, with its current signing key.
export async function accountOf(connection: Connection, claims: Claims, caller: Caller): Promise<{ account: Account; signingKey: string }> {
  const result = await connection.query<Account & { signing_pubkey: string }>(
    `select a.account_id, a.owner_user, a.epoch, a.deleted_at, k.signing_pubkey
       from service.accounts a join service.account_keys k on k.account_id = a.account_id and k.epoch = a.epoch
      where a.owner_user = $1 for update of a`, [caller.userId]);
  const row = result.rows[0];
  if (!row) throw functionError(403, 'account_management_required', 'no account is linked to this sign-in');
  if (row.deleted_at) throw functionError(403, 'account_deleted');
  if (!(await secondFactorSatisfied(connection, claims, caller.userId))) throw functionError(403, 'mfa_required');
  return { account: row, signingKey: row.signing_pubkey };
}

export async function newNonce(connection: Connection, purpose: string, values: { userId?: string; sessionId?: string; pubkey?: string; digest?: string }): Promise<string> {
  const result = await connection.query<{ id: string }>(
    `insert into service.challenge_nonces (purpose, user_id, session_id, signing_pubkey, body_digest, expires_at)
     values ($1, $2, $3, $4, $5, now() + interval '5 minutes') returning id`,
    [purpose, values.userId ?? null, values.sessionId ?? null, values.pubkey ?? null, values.digest ?? null]);
  return result.rows[0].id;
}

// A nonce works once, within its time, for the session (or key) it was made for.
export async function spendNonce(connection: Connection, nonceId: unknown, purpose: string, match: { sessionId?: string; pubkey?: string }): Promise<{ body_digest: string | null } | null> {
  if (typeof nonceId !== 'string' || !uuidShape.test(nonceId)) return null;
  const result = await connection.query<{ body_digest: string | null; session_id: string | null; signing_pubkey: string | null }>(
    `update service.challenge_nonces set used_at = now()
      where id = $1 and purpose = $2 and used_at is null and expires_at > now()
      returning body_digest, session_id, signing_pubkey`, [nonceId, purpose]);
  const row = result.rows[0];
  if (!row) return null;
  if (match.sessionId !== undefined && row.session_id !== match.sessionId) return null;
  if (match.pubkey !== undefined && row.signing_pubkey !== match.pubkey) return null;
  return row;
}

function text(body: Body, name: string): string {
  const value = body[name];
  if (typeof value !== 'string') throw functionError(400, 'invalid_request', `${name} is required`);
  return value;
}

async function linkPubkey(connection: Connection, config: Config, claims: Claims, body: Body): Promise<unknown> {
  const op = body.op;
  if (op === 'resolve-nonce') {
    const pubkey = text(body, 'pubkey');
    if (!hex64.test(pubkey)) throw functionError(400, 'unknown_pubkey');
    const known = await connection.query('select 1 from service.account_keys where signing_pubkey = $1', [pubkey]);
    if (known.rows.length === 0) throw functionError(400, 'unknown_pubkey');
    const nonce = `${Math.floor(Date.now() / 1000)}.${randomBytes(32).toString('hex')}`;
    await newNonce(connection, 'resolve', { pubkey, digest: nonce });
    return { nonce };
  }
  if (op === 'resolve') {
    const pubkey = text(body, 'pubkey');
    const nonce = text(body, 'nonce');
    if (!hex64.test(pubkey)) throw functionError(400, 'unknown_pubkey');
    const issued = await connection.query<{ id: string }>(
      `select id from service.challenge_nonces where purpose = 'resolve' and signing_pubkey = $1 and body_digest = $2
          and used_at is null and expires_at > now()`, [pubkey, nonce]);
    if (issued.rows.length === 0) throw functionError(400, 'nonce_invalid');
    if (!signatureValid(pubkey, body.signature, `resolve:${pubkey}:${nonce}`)) throw functionError(401, 'signature_invalid');
    await spendNonce(connection, issued.rows[0].id, 'resolve', { pubkey });
    const key = await connection.query<{ status: string; account_id: string; epoch: number; deleted_at: string | null }>(
      `select k.status, a.account_id, a.epoch, a.deleted_at from service.account_keys k
         join service.accounts a on a.account_id = k.account_id where k.signing_pubkey = $1`, [pubkey]);
    const row = key.rows[0];
    if (!row) return { status: 'unknown' };
    if (row.deleted_at) return { status: 'deleted' };
    if (row.status === 'retired') return { status: 'retired' };
    return { status: 'current', account: row.account_id, epoch: row.epoch };
  }

  const caller = await callerOf(connection, claims);
  if (op === 'stamp') return { stamp: makeStamp(config.stampSecret, 'link', caller.userId) };
  if (op === 'link') return link(connection, config, caller, body);
  if (op === 'bind-nonce' || op === 'bind-session') {
    const { account, signingKey } = await accountOf(connection, claims, caller);
    const session = await connection.query<{ bound_epoch: number | null }>('select bound_epoch from auth.sessions where id = $1', [caller.sessionId]);
    const bound = account.epoch === 1 || session.rows[0]?.bound_epoch === account.epoch;
    if (op === 'bind-nonce') {
      if (bound && body.skipBound === true) return { epoch: account.epoch, bound: true };
      return { nonceId: await newNonce(connection, 'bind', { userId: caller.userId, sessionId: caller.sessionId }), epoch: account.epoch, bound };
    }
    const nonce = await spendNonce(connection, body.nonceId, 'bind', { sessionId: caller.sessionId });
    if (!nonce) throw functionError(400, 'bind_refused', 'the nonce is unknown, spent or expired');
    const challenge = `bind-session:${body.nonceId}:${caller.userId}:${caller.sessionId}:${account.account_id}`;
    if (!signatureValid(signingKey, body.signature, challenge)) throw functionError(401, 'signature_invalid');
    await connection.query('update auth.sessions set bound_epoch = $2 where id = $1', [caller.sessionId, account.epoch]);
    return { epoch: account.epoch, bound: true };
  }
  throw functionError(400, 'invalid_op', `op ${String(op)} is not known`);
}

async function link(connection: Connection, config: Config, caller: Caller, body: Body): Promise<unknown> {
  const pubkey = text(body, 'pubkey');
  if (!hex64.test(pubkey)) throw functionError(400, 'invalid_pubkey');
  let challenge = `link:${caller.userId}`;
  if (body.stamp !== undefined && body.stamp !== null) {
    const authPassword = body.authPassword ?? null;
    if (authPassword !== null && (typeof authPassword !== 'string' || !hex64.test(authPassword))) throw functionError(400, 'link challenge malformed');
    if (!stampValid(config.stampSecret, 'link', caller.userId, body.stamp)) throw functionError(400, 'stamp_invalid');
    if (authPassword !== null) {
      const user = await connection.query<{ password_hash: string }>('select password_hash from auth.users where id = $1', [caller.userId]);
      if (!(await passwordMatches(authPassword, user.rows[0].password_hash))) throw functionError(403, 'password_mismatch');
    }
    challenge += `:${stampDigest('link', authPassword)}:${body.stamp}`;
  }
  if (!signatureValid(pubkey, body.signature, challenge)) throw functionError(401, 'signature_invalid');

  const key = await connection.query<{ account_id: string; epoch: number; status: string; owner_user: string; deleted_at: string | null }>(
    `select k.account_id, k.epoch, k.status, a.owner_user, a.deleted_at from service.account_keys k
       join service.accounts a on a.account_id = k.account_id where k.signing_pubkey = $1 for update of a`, [pubkey]);
  let accountId: string;
  let epoch: number;
  const existing = key.rows[0];
  if (existing) {
    if (existing.deleted_at) throw functionError(403, 'account_deleted');
    if (existing.status === 'retired') throw functionError(403, 'phrase_replaced');
    if (existing.owner_user !== caller.userId) throw functionError(403, 'link_refused', 'this key belongs to another sign-in');
    accountId = existing.account_id;
    epoch = existing.epoch;
  } else {
    // A first phrase names its account: the login name must be made from this very key.
    if (caller.email.split('@')[0] !== pubkey) throw functionError(403, 'link_refused', 'the login name does not belong to this key');
    const owned = await connection.query('select 1 from service.accounts where owner_user = $1', [caller.userId]);
    if (owned.rows.length > 0) throw functionError(409, 'link_refused', 'this sign-in already has an account');
    await connection.query('insert into service.accounts (account_id, owner_user) values ($1, $2)', [pubkey, caller.userId]);
    await connection.query(`insert into service.account_keys (signing_pubkey, account_id, epoch) values ($1, $1, 1)`, [pubkey]);
    await connection.query('insert into public.pubkey_quotas (user_pubkey) values ($1) on conflict do nothing', [pubkey]);
    accountId = pubkey;
    epoch = 1;
  }
  await connection.query(
    `update auth.users set app_metadata = app_metadata || jsonb_build_object('pubkey', $2::text), updated_at = now() where id = $1`,
    [caller.userId, accountId]);
  return { ok: true, account: accountId, pubkey, epoch };
}

const deviceFields = { name: 200, platform: 40, appVersion: 64, distribution: 20 };

async function registerDevice(connection: Connection, config: Config, claims: Claims, body: Body): Promise<unknown> {
  const caller = await callerOf(connection, claims);
  if (body.action === 'stamp') return { stamp: makeStamp(config.stampSecret, 'register-device', caller.userId) };
  const { account, signingKey } = await accountOf(connection, claims, caller);
  const deviceId = body.device_id;
  if (typeof deviceId !== 'string' || !/^[0-9a-f]{32}$/.test(deviceId)) throw functionError(400, 'invalid_device_id');
  const reactivate = body.reactivate === undefined ? null : body.reactivate;
  if (reactivate !== null && typeof reactivate !== 'boolean') throw functionError(400, 'invalid_request', 'reactivate must be a boolean');
  let challenge = `register-device:${caller.userId}:${deviceId}`;
  if (body.stamp !== undefined && body.stamp !== null) {
    if (!stampValid(config.stampSecret, 'register-device', caller.userId, body.stamp)) throw functionError(400, 'stamp_invalid');
    challenge += `:${stampDigest('register-device', reactivate)}:${body.stamp}`;
  }
  if (!signatureValid(signingKey, body.signature, challenge)) throw functionError(401, 'signature_invalid');
  const limited = (value: unknown, max: number): string | null => (typeof value === 'string' ? value.slice(0, max) : null);
  const existing = await connection.query<{ revoked_at: string | null }>(
    'select revoked_at from public.devices where pubkey = $1 and device_id = $2', [account.account_id, deviceId]);
  if (existing.rows[0]?.revoked_at && reactivate !== true) throw functionError(403, 'device_revoked');
  const hashes = body.fingerprint_hashes;
  await connection.query(
    `insert into public.devices (pubkey, device_id, device_name, platform, app_version, distribution, fingerprint_hashes)
     values ($1, $2, coalesce($3, ''), coalesce($4, ''), $5, $6, $7)
     on conflict (pubkey, device_id) do update set device_name = excluded.device_name, platform = excluded.platform,
       app_version = excluded.app_version, distribution = excluded.distribution,
       fingerprint_hashes = excluded.fingerprint_hashes, last_seen_at = now(), revoked_at = null`,
    [account.account_id, deviceId, limited(body.device_name, deviceFields.name), limited(body.platform, deviceFields.platform),
      limited(body.app_version, deviceFields.appVersion), limited(body.distribution, deviceFields.distribution),
      typeof hashes === 'object' && hashes !== null ? JSON.stringify(hashes) : null]);
  return { status: 'ok' };
}

// Device removal and account deletion: a nonce bound to the body digest, then the signed action.
type SignedAction = 'device-revoke' | 'account-delete' | 'custody-store' | 'custody-delete';

// A signed action takes two calls: the first asks for a nonce bound to the digest of what will be done, the
// second spends it with a signature over the session, the account and that same digest.
async function issueActionNonce(connection: Connection, caller: Caller, body: Body, action: SignedAction): Promise<{ nonceId: string }> {
  const digest = body.bodyDigest;
  if (typeof digest !== 'string' || !hex64.test(digest)) throw functionError(400, 'invalid_request', 'bodyDigest must be 64 hex');
  return { nonceId: await newNonce(connection, action, { userId: caller.userId, sessionId: caller.sessionId, digest }) };
}

async function confirmSignedAction(
  connection: Connection, caller: Caller, accountId: string, signingKey: string, body: Body, action: SignedAction, detail: unknown,
): Promise<void> {
  const digest = sha256Hex(JSON.stringify([`${action}-v1`, detail]));
  const nonce = await spendNonce(connection, body.nonceId, action, { sessionId: caller.sessionId });
  if (!nonce) throw functionError(400, 'nonce_invalid');
  if (nonce.body_digest !== digest) throw functionError(400, 'digest_mismatch');
  const challenge = [action, body.nonceId, caller.userId, caller.sessionId, accountId, digest].join(':');
  if (!signatureValid(signingKey, body.signature, challenge)) throw functionError(401, 'signature_invalid');
}

async function accountAction(connection: Connection, claims: Claims, body: Body, action: 'device-revoke' | 'account-delete'): Promise<unknown> {
  const caller = await callerOf(connection, claims);
  const { account, signingKey } = await accountOf(connection, claims, caller);
  if (body.action === 'nonce') return issueActionNonce(connection, caller, body, action);
  const expectedAction = action === 'device-revoke' ? 'revoke' : 'delete';
  if (body.action !== expectedAction) throw functionError(400, 'invalid_request', `action must be nonce or ${expectedAction}`);
  const target = action === 'device-revoke' ? body.target_device_id : null;
  if (action === 'device-revoke' && (typeof target !== 'string' || !/^[0-9a-f]{32}$/.test(target))) throw functionError(400, 'invalid_device_id');
  await confirmSignedAction(connection, caller, account.account_id, signingKey, body, action, target);
  if (action === 'device-revoke') {
    const revoked = await connection.query(
      'update public.devices set revoked_at = now() where pubkey = $1 and device_id = $2 and revoked_at is null',
      [account.account_id, target]);
    if (revoked.rowCount === 0) throw functionError(404, 'device_not_found');
    return { ok: true };
  }
  for (const statement of [
    'delete from public.notes where user_pubkey = $1',
    'delete from public.note_versions where user_pubkey = $1',
    'delete from public.user_settings where user_pubkey = $1',
    'delete from public.own_storage_records where user_pubkey = $1',
    'delete from public.pending_storage_gc where user_pubkey = $1',
    'delete from public.pending_blob_gc where user_pubkey = $1',
    'delete from public.extension_tokens where user_pubkey = $1',
    'delete from public.extension_inbox where user_pubkey = $1',
    'delete from public.extension_logins where user_pubkey = $1',
    'delete from public.extension_accounts where user_pubkey = $1',
    'delete from public.devices where pubkey = $1',
    'delete from storage.objects where user_pubkey = $1',
    'delete from public.pubkey_quotas where user_pubkey = $1',
    'delete from service.change_clocks where user_pubkey = $1',
    'update service.accounts set deleted_at = now(), key_ring = null where account_id = $1',
  ]) {
    await connection.query(statement, [account.account_id]);
  }
  await connection.query('update auth.sessions set revoked_at = now() where user_id = $1 and revoked_at is null', [caller.userId]);
  return { ok: true };
}

const uuidList = (value: unknown): string[] | null =>
  Array.isArray(value) && value.every((item) => typeof item === 'string' && uuidShape.test(item)) ? (value as string[]) : null;
const base64Text = (value: unknown): value is string => typeof value === 'string' && /^[A-Za-z0-9+/]*={0,2}$/.test(value);

// The digest the device signs over the rotate payload; with own storage the version is v3.
export function rotateBodyDigest(payload: Body): string {
  const withStorage = payload.storageCiphertext !== undefined;
  const parts: unknown[] = [
    withStorage ? 'rotate-phrase-v3' : 'rotate-phrase-v2',
    payload.epoch, payload.newSigningPubkey, payload.keyRing, payload.authPassword, payload.settingsCiphertext,
    payload.settingsNonce, payload.observedSettingsNonce, payload.keepConnections, payload.keepFactors, payload.phrase,
    payload.replaceSettings,
  ];
  if (withStorage) parts.push(payload.storageCiphertext, payload.storageNonce, payload.observedStorageNonce);
  return sha256Hex(JSON.stringify(parts));
}

const changesPerDay = 3;

async function rotatePhrase(connection: Connection, config: Config, claims: Claims, body: Body): Promise<unknown> {
  const caller = await callerOf(connection, claims);
  const { account, signingKey } = await accountOf(connection, claims, caller);
  const recent = await connection.query<{ n: number }>(
    `select count(*)::int as n from service.account_keys where account_id = $1 and epoch > 1 and created_at > now() - interval '24 hours'`,
    [account.account_id]);
  const tooMany = recent.rows[0].n >= changesPerDay;
  if (body.action === 'allowed') return { allowed: !tooMany };
  if (body.action === 'nonce') {
    const digest = body.bodyDigest;
    if (typeof digest !== 'string' || !hex64.test(digest)) throw functionError(400, 'invalid_request', 'bodyDigest must be 64 hex');
    if (tooMany) throw functionError(429, 'phrase_change_too_many');
    return { nonceId: await newNonce(connection, 'rotate-phrase', { userId: caller.userId, sessionId: caller.sessionId, digest }) };
  }
  if (body.action !== 'rotate') throw functionError(400, 'invalid_request', 'action must be allowed, nonce or rotate');
  if (tooMany) throw functionError(429, 'phrase_change_too_many');
  const payload = body.payload;
  if (typeof payload !== 'object' || payload === null || Array.isArray(payload)) throw functionError(400, 'invalid_request', 'payload must be an object');
  const change = payload as Body;
  const nonce = await spendNonce(connection, body.nonceId, 'rotate-phrase', { sessionId: caller.sessionId });
  if (!nonce) throw functionError(400, 'nonce_invalid');
  const digest = rotateBodyDigest(change);
  if (nonce.body_digest !== digest) throw functionError(400, 'digest_mismatch');
  const newKey = change.newSigningPubkey;
  if (typeof newKey !== 'string' || !hex64.test(newKey)) throw functionError(400, 'invalid_request', 'newSigningPubkey must be 64 hex');
  if (change.epoch !== account.epoch) throw functionError(409, 'phrase_change_conflict');
  const challenge = ['rotate-phrase', body.nonceId, caller.userId, caller.sessionId, account.account_id, account.epoch, newKey, digest].join(':');
  if (!signatureValid(signingKey, body.currentSignature, challenge) || !signatureValid(newKey, body.newSignature, challenge)) {
    throw functionError(401, 'signature_invalid');
  }
  if (typeof change.authPassword !== 'string' || !hex64.test(change.authPassword)) throw functionError(400, 'invalid_request', 'authPassword must be 64 hex');
  if (typeof change.keyRing !== 'string' || change.keyRing.length === 0 || change.keyRing.length > 65536) throw functionError(400, 'invalid_request', 'keyRing is required');
  if (!base64Text(change.settingsCiphertext) || !base64Text(change.settingsNonce)) throw functionError(400, 'invalid_request', 'settings must be base64');
  const keepConnections = uuidList(change.keepConnections);
  const keepFactors = uuidList(change.keepFactors);
  if (!keepConnections || !keepFactors) throw functionError(400, 'phrase_change_keep_invalid');
  const custodial = await connection.query<{ custodial: boolean }>('select custodial from service.accounts where account_id = $1', [account.account_id]);
  const keepsPhrase = custodial.rows[0].custodial;
  if (keepsPhrase ? typeof change.phrase !== 'string' || change.phrase.trim() === '' : change.phrase !== null) {
    throw functionError(400, 'invalid_request', keepsPhrase ? 'a custodial account sends its new phrase' : 'phrase must be null');
  }
  const known = await connection.query('select 1 from service.account_keys where signing_pubkey = $1', [newKey]);
  if (known.rows.length > 0) throw functionError(409, 'phrase_change_conflict', 'the new key is already in use');

  const factors = await connection.query<{ id: string }>(`select id from auth.mfa_factors where user_id = $1 and status = 'verified'`, [caller.userId]);
  if (factors.rows.length > 0 && !factors.rows.some((factor) => keepFactors.includes(factor.id))) throw functionError(400, 'phrase_change_keep_factor');

  const settings = await connection.query<{ nonce: string }>('select nonce from public.user_settings where user_pubkey = $1 for update', [account.account_id]);
  const currentSettingsNonce = settings.rows[0]?.nonce ?? null;
  if (change.replaceSettings !== true && (change.observedSettingsNonce ?? null) !== currentSettingsNonce) throw functionError(409, 'phrase_change_settings_moved');
  const storage = await connection.query<{ nonce: string }>('select nonce from public.own_storage_records where user_pubkey = $1 for update', [account.account_id]);
  const currentStorageNonce = storage.rows[0]?.nonce ?? null;
  const withStorage = change.storageCiphertext !== undefined;
  if (withStorage !== (currentStorageNonce !== null) || (withStorage && change.observedStorageNonce !== currentStorageNonce)) {
    throw functionError(409, 'phrase_change_storage_moved');
  }
  if (withStorage && (!base64Text(change.storageCiphertext) || !base64Text(change.storageNonce))) throw functionError(400, 'invalid_request', 'storage must be base64');

  const toEpoch = account.epoch + 1;
  await connection.query(`update service.account_keys set status = 'retired' where account_id = $1 and status = 'current'`, [account.account_id]);
  await connection.query('insert into service.account_keys (signing_pubkey, account_id, epoch) values ($1, $2, $3)', [newKey, account.account_id, toEpoch]);
  await connection.query('update service.accounts set epoch = $2, key_ring = $3, rotated_at = now() where account_id = $1', [account.account_id, toEpoch, change.keyRing]);
  await connection.query('update auth.users set password_hash = $2, updated_at = now() where id = $1', [caller.userId, await hashPassword(change.authPassword)]);
  await connection.query(
    `insert into public.user_settings (user_pubkey, ciphertext, nonce, key_epoch) values ($1, $2, $3, $4)
     on conflict (user_pubkey) do update set ciphertext = excluded.ciphertext, nonce = excluded.nonce, key_epoch = excluded.key_epoch`,
    [account.account_id, change.settingsCiphertext, change.settingsNonce, toEpoch]);
  if (withStorage) {
    await connection.query('update public.own_storage_records set ciphertext = $2, nonce = $3, key_epoch = $4 where user_pubkey = $1',
      [account.account_id, change.storageCiphertext, change.storageNonce, toEpoch]);
  }
  if (keepsPhrase) {
    await connection.query('update service.custodial_phrases set sealed = $2, stored_at = now() where account_id = $1',
      [account.account_id, sealPhrase(config.custodyKey, account.account_id, (change.phrase as string).trim())]);
  }
  await connection.query('delete from public.extension_tokens where user_pubkey = $1 and not (id = any($2::uuid[]))', [account.account_id, keepConnections]);
  await connection.query(`delete from auth.mfa_factors where user_id = $1 and not (id = any($2::uuid[]))`, [caller.userId, keepFactors]);
  return { epoch: toEpoch };
}

function sealPhrase(key: Buffer, accountId: string, phrase: string): Buffer {
  const nonce = randomBytes(12);
  const cipher = createCipheriv('aes-256-gcm', key, nonce);
  cipher.setAAD(Buffer.from(`custody:${accountId}`));
  const sealed = Buffer.concat([cipher.update(phrase, 'utf8'), cipher.final()]);
  return Buffer.concat([nonce, sealed, cipher.getAuthTag()]);
}

// Keeping and dropping the account's phrase: a nonce bound to the body digest, then the signed action.
async function custody(connection: Connection, config: Config, claims: Claims, body: Body, action: 'custody-store' | 'custody-delete'): Promise<unknown> {
  const caller = await callerOf(connection, claims);
  const { account, signingKey } = await accountOf(connection, claims, caller);
  if (body.action === 'nonce') return issueActionNonce(connection, caller, body, action);
  const expected = action === 'custody-store' ? 'store' : 'delete';
  if (body.action !== expected) throw functionError(400, 'invalid_request', `action must be nonce or ${expected}`);
  let phrase: string | null = null;
  if (action === 'custody-store') {
    if (typeof body.phrase !== 'string' || body.phrase.trim() === '' || body.phrase.length > 1000) throw functionError(400, 'invalid_request', 'phrase is required');
    phrase = body.phrase.trim();
  }
  await confirmSignedAction(connection, caller, account.account_id, signingKey, body, action, phrase);
  if (phrase !== null) {
    const stored = await connection.query(
      'insert into service.custodial_phrases (account_id, sealed) values ($1, $2) on conflict (account_id) do nothing',
      [account.account_id, sealPhrase(config.custodyKey, account.account_id, phrase)]);
    await connection.query('update service.accounts set custodial = true where account_id = $1', [account.account_id]);
    if (stored.rowCount === 0) throw functionError(409, 'already_stored');
    return { ok: true };
  }
  const removed = await connection.query('delete from service.custodial_phrases where account_id = $1', [account.account_id]);
  const flag = await connection.query<{ was: boolean }>(
    'update service.accounts a set custodial = false from (select custodial as was from service.accounts where account_id = $1) w where a.account_id = $1 returning w.was',
    [account.account_id]);
  return { wasCustodial: (removed.rowCount ?? 0) > 0 || flag.rows[0].was, flagCleared: true };
}

const burnLifetimes = new Set([1, 24, 72, 168]);
const burnWindowMs = 3_600_000;
const burnPerWindow = 30;

export class BurnRateLimit {
  private readonly seen = new Map<string, number[]>();
  allow(source: string, nowMs = Date.now()): boolean {
    const recent = (this.seen.get(source) ?? []).filter((at) => nowMs - at < burnWindowMs);
    if (recent.length >= burnPerWindow) {
      this.seen.set(source, recent);
      return false;
    }
    recent.push(nowMs);
    this.seen.set(source, recent);
    return true;
  }
}

async function burnCreate(connection: Connection, body: Body): Promise<unknown> {
  const id = body.id;
  const ciphertext = body.ciphertext;
  const hours = body.lifetime_hours;
  if (typeof id !== 'string' || !uuidShape.test(id)) throw functionError(400, 'invalid_id');
  // 32,768 bytes of payload, its nonce and tag, in base64.
  if (typeof ciphertext !== 'string' || ciphertext.length > 43_800 || !/^[A-Za-z0-9+/]+={0,2}$/.test(ciphertext)) {
    throw functionError(400, 'invalid_ciphertext');
  }
  if (typeof hours !== 'number' || !burnLifetimes.has(hours)) throw functionError(400, 'invalid_lifetime');
  const inserted = await connection.query(
    `insert into service.burn_notes (id, ciphertext, lifetime_hours, expires_at)
     values ($1, $2, $3, now() + make_interval(hours => $3)) on conflict (id) do nothing`, [id, ciphertext, hours]);
  if (inserted.rowCount === 0) throw functionError(409, 'exists');
  await connection.query('delete from service.burn_notes where expires_at < now()');
  return { ok: true };
}

export async function handleFunction(
  database: Database,
  config: Config,
  burnLimit: BurnRateLimit,
  request: Request,
  name: string,
  source: string,
): Promise<Reply> {
  if (request.method !== 'POST') throw functionError(405, 'method_not_allowed', 'functions are called with POST');
  const { claims } = requesterClaims(request, config, errorBody);
  const input = jsonBody(request, (message) => errorBody(400, 'invalid_json', message)) ?? {};
  if (typeof input !== 'object' || input === null || Array.isArray(input)) throw functionError(400, 'invalid_request', 'the body must be a JSON object');
  const body = input as Body;
  const handlers: Record<string, (connection: Connection) => Promise<unknown>> = {
    'link-pubkey': (connection) => linkPubkey(connection, config, claims, body),
    'register-device': (connection) => registerDevice(connection, config, claims, body),
    'revoke-device': (connection) => accountAction(connection, claims, body, 'device-revoke'),
    'delete-account': (connection) => accountAction(connection, claims, body, 'account-delete'),
    'rotate-phrase': (connection) => rotatePhrase(connection, config, claims, body),
    'store-custodial-phrase': (connection) => custody(connection, config, claims, body, 'custody-store'),
    'delete-custodial-phrase': (connection) => custody(connection, config, claims, body, 'custody-delete'),
    'custodial-release-decide': (connection) => decideRelease(connection, claims, body),
    'passkey-slot': (connection) => passkeySlot(connection, config, claims, body),
    'account-logins': (connection) => accountLogins(connection, config, claims, body),
    'extension-pair': async (connection) => {
      const caller = await callerOf(connection, claims);
      const { account } = await accountOf(connection, claims, caller);
      return extensionPair(connection, account.account_id, body, functionError);
    },
    // The paired browser extension and command-line client: no session, the code or credential only.
    'extension-client': (connection) => extensionClient(connection, body, functionError),
    'burn-create': (connection) => {
      if (!burnLimit.allow(source)) throw functionError(429, 'rate_limited');
      return burnCreate(connection, body);
    },
  };
  const handler = handlers[name];
  if (!handler) throw functionError(404, 'not_found', `function ${name} does not exist`);
  try {
    return { status: 200, body: await inTransaction(database, handler) };
  } catch (error) {
    // A value the database cannot take is the caller's mistake, not a failure of the service.
    const refusal = inputRefusal(error);
    if (refusal) throw functionError(refusal.status, refusal.status === 400 ? 'invalid_request' : 'conflict', refusal.reason);
    throw error;
  }
}
