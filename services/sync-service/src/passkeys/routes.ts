// The `passkey-slot` function: the account's sign-in passkeys. Listing needs the account's session;
// adding and removing are signed by the phrase's key over the digest of the request; signing in
// with a passkey needs no session at all, only a credential that answers the service's challenge.

import { randomBytes } from 'node:crypto';
import type { Config } from '../config.js';
import type { Connection } from '../database.js';
import { accountOf, callerOf, functionError, newNonce, spendNonce } from '../functions/routes.js';
import { hex64, sha256Hex, signatureValid, uuidShape } from '../functions/signatures.js';
import type { Claims } from '../jwt.js';
import { type CoseAlgorithm, fromBase64url, type RelyingParty, verifyAssertion, verifyRegistration, WebAuthnError } from './webauthn.js';

type Body = Record<string, unknown>;
type Operation = 'passkey-add' | 'passkey-remove';

export const maxSlotsPerAccount = 10;
const challengeLifetime = '5 minutes';
const sealedText = /^[A-Za-z0-9+/_-]+={0,2}$/;

// What add and remove sign: the request body without the nonce, the signature and the credential
// itself (whose id is in the body), as JSON with its keys sorted.
export function slotBodyDigest(body: Body): string {
  const signed = Object.keys(body).filter((key) => key !== 'nonceId' && key !== 'signature' && key !== 'credential').sort();
  return sha256Hex(JSON.stringify(Object.fromEntries(signed.map((key) => [key, body[key]]))));
}

function relyingParty(config: Config): RelyingParty {
  return { rpId: config.passkeyRpId, origins: config.passkeyOrigins };
}

function webauthnRefusal(error: unknown): never {
  if (error instanceof WebAuthnError) throw functionError(error.code === 'signature_invalid' ? 401 : 400, error.code, error.message);
  throw error;
}

function sealedField(body: Body, name: string, required: boolean, maxLength = 4096): string | null {
  const value = body[name];
  if (value === undefined || value === null) {
    if (required) throw functionError(400, 'invalid_request', `${name} is required`);
    return null;
  }
  if (typeof value !== 'string' || value.length > maxLength || !sealedText.test(value)) throw functionError(400, 'invalid_request', `${name} must be base64`);
  return value;
}

async function newChallenge(connection: Connection, purpose: 'create' | 'get', sessionId: string | null): Promise<{ id: string; challenge: string }> {
  // Anyone with the public key may ask for a sign-in challenge, so long-expired ones are swept here.
  await connection.query(`delete from service.webauthn_challenges where expires_at < now() - interval '1 hour'`);
  const challenge = randomBytes(32);
  const row = await connection.query<{ id: string }>(
    `insert into service.webauthn_challenges (purpose, session_id, challenge, expires_at)
     values ($1, $2, $3, now() + interval '${challengeLifetime}') returning id`, [purpose, sessionId, challenge]);
  return { id: row.rows[0].id, challenge: challenge.toString('base64url') };
}

async function spendChallenge(connection: Connection, purpose: 'create' | 'get', id: unknown, sessionId: string | null): Promise<Buffer | null> {
  if (typeof id !== 'string' || !uuidShape.test(id)) return null;
  const row = await connection.query<{ challenge: Buffer }>(
    `update service.webauthn_challenges set used_at = now()
      where id = $1 and purpose = $2 and session_id is not distinct from $3 and used_at is null and expires_at > now()
      returning challenge`, [id, purpose, sessionId]);
  return row.rows[0]?.challenge ?? null;
}

async function slotCount(connection: Connection, accountId: string): Promise<number> {
  const result = await connection.query<{ n: number }>('select count(*)::int as n from service.passkey_slots where account_id = $1', [accountId]);
  return result.rows[0].n;
}

export async function passkeySlot(connection: Connection, config: Config, claims: Claims, body: Body): Promise<unknown> {
  if (body.action === 'sign-in-options') {
    const { id, challenge } = await newChallenge(connection, 'get', null);
    return { challengeId: id, challenge, rpId: config.passkeyRpId };
  }
  if (body.action === 'sign-in') return signIn(connection, config, body);

  const caller = await callerOf(connection, claims);
  const { account, signingKey } = await accountOf(connection, claims, caller);
  const accountId = account.account_id;

  if (body.action === 'list') {
    const rows = await connection.query<{
      credential_id: string; created_at: string | Date; last_used_at: string | Date | null; epoch: number; wrap_kind: string;
      label_ciphertext: string | null; label_nonce: string | null;
    }>(
      `select credential_id, created_at, last_used_at, epoch, wrap_kind, label_ciphertext, label_nonce
         from service.passkey_slots where account_id = $1 order by created_at, credential_id`, [accountId]);
    return {
      slots: rows.rows.map((row) => ({
        credentialId: row.credential_id,
        createdAt: new Date(row.created_at).toISOString(),
        lastUsedAt: row.last_used_at === null ? null : new Date(row.last_used_at).toISOString(),
        current: row.epoch === account.epoch,
        wrapKind: row.wrap_kind,
        labelCiphertext: row.label_ciphertext,
        labelNonce: row.label_nonce,
      })),
    };
  }

  if (body.action === 'create-options') {
    if ((await slotCount(connection, accountId)) >= maxSlotsPerAccount) {
      throw functionError(409, 'slot_limit', `an account has at most ${maxSlotsPerAccount} sign-in passkeys`);
    }
    const { id, challenge } = await newChallenge(connection, 'create', caller.sessionId);
    return { challengeId: id, challenge, rpId: config.passkeyRpId };
  }

  if (body.action === 'nonce') {
    const operation = body.operation;
    if (operation !== 'passkey-add' && operation !== 'passkey-remove') throw functionError(400, 'invalid_request', 'operation must be passkey-add or passkey-remove');
    const digest = body.bodyDigest;
    if (typeof digest !== 'string' || !hex64.test(digest)) throw functionError(400, 'invalid_request', 'bodyDigest must be 64 hex');
    if (operation === 'passkey-add' && (await slotCount(connection, accountId)) >= maxSlotsPerAccount) {
      throw functionError(409, 'slot_limit', `an account has at most ${maxSlotsPerAccount} sign-in passkeys`);
    }
    return { nonceId: await newNonce(connection, operation, { userId: caller.userId, sessionId: caller.sessionId, digest }) };
  }

  const confirm = async (operation: Operation): Promise<void> => {
    const digest = slotBodyDigest(body);
    const nonce = await spendNonce(connection, body.nonceId, operation, { sessionId: caller.sessionId });
    if (!nonce) throw functionError(400, 'nonce_invalid', 'the nonce is unknown, spent or expired');
    if (nonce.body_digest !== digest) throw functionError(400, 'digest_mismatch');
    const text = ['passkey-slot', body.nonceId, caller.userId, caller.sessionId, accountId, operation, digest].join(':');
    if (!signatureValid(signingKey, body.signature, text)) throw functionError(401, 'signature_invalid');
  };

  if (body.action === 'remove') {
    const credentialId = body.credentialId;
    if (typeof credentialId !== 'string') throw functionError(400, 'invalid_request', 'credentialId is required');
    await confirm('passkey-remove');
    const removed = await connection.query('delete from service.passkey_slots where credential_id = $1 and account_id = $2', [credentialId, accountId]);
    if (removed.rowCount === 0) throw functionError(404, 'not_found', 'no such passkey on this account');
    return { ok: true };
  }

  if (body.action === 'add') {
    await confirm('passkey-add');
    const challenge = await spendChallenge(connection, 'create', body.challengeId, caller.sessionId);
    if (!challenge) throw functionError(400, 'challenge_invalid', 'the challenge is unknown, spent, expired or of another session');
    const credential = body.credential;
    if (typeof credential !== 'object' || credential === null) throw functionError(400, 'invalid_request', 'credential is required');
    let made;
    try {
      made = verifyRegistration(relyingParty(config), challenge, credential as Record<string, unknown>);
    } catch (error) {
      webauthnRefusal(error);
    }
    if (body.credentialId !== made.credentialId) throw functionError(400, 'credential_malformed', 'credentialId is not the created credential');
    const wrapKind = body.wrapKind ?? 'prf';
    if (wrapKind !== 'prf' && wrapKind !== 'pw-s1') throw functionError(400, 'invalid_request', 'wrapKind must be prf or pw-s1');
    const userHandle = body.userHandle;
    if (typeof userHandle !== 'string' || !/^[A-Za-z0-9_-]{43}$/.test(userHandle)) throw functionError(400, 'invalid_request', 'userHandle must be 32 bytes in base64url');
    const phraseCiphertext = sealedField(body, 'phraseCiphertext', true);
    const phraseNonce = sealedField(body, 'phraseNonce', true, 64);
    const passwordSalt = sealedField(body, 'passwordSalt', wrapKind === 'pw-s1', 64);
    if (wrapKind === 'prf' && passwordSalt !== null) throw functionError(400, 'invalid_request', 'a prf slot has no password salt');
    const labelCiphertext = sealedField(body, 'labelCiphertext', false, 1024);
    const labelNonce = sealedField(body, 'labelNonce', labelCiphertext !== null, 64);
    // The account row is locked (accountOf), so two additions cannot both pass the limit.
    const count = await slotCount(connection, accountId);
    if (count >= maxSlotsPerAccount) throw functionError(409, 'slot_limit', `an account has at most ${maxSlotsPerAccount} sign-in passkeys`);
    const inserted = await connection.query(
      `insert into service.passkey_slots (credential_id, account_id, epoch, public_key, algorithm, sign_count, user_handle, wrap_kind,
         phrase_ciphertext, phrase_nonce, password_salt, label_ciphertext, label_nonce)
       values ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13) on conflict (credential_id) do nothing`,
      [made.credentialId, accountId, account.epoch, made.publicKey, made.algorithm, made.signCount, userHandle, wrapKind,
        phraseCiphertext, phraseNonce, passwordSalt, labelCiphertext, labelNonce]);
    if (inserted.rowCount === 0) throw functionError(409, 'credential_exists', 'this passkey is already in use');
    return { ok: true, credentialId: made.credentialId };
  }

  throw functionError(400, 'invalid_request', 'action must be list, create-options, nonce, add, remove, sign-in-options or sign-in');
}

// Signing in with a passkey hands back the phrase sealed under it; the browser opens it with the
// authenticator's secret (or the passkey password) and signs in with the phrase as usual.
async function signIn(connection: Connection, config: Config, body: Body): Promise<unknown> {
  const credential = body.credential;
  if (typeof credential !== 'object' || credential === null) throw functionError(400, 'invalid_request', 'credential is required');
  const response = credential as Record<string, unknown>;
  const challenge = await spendChallenge(connection, 'get', body.challengeId, null);
  if (!challenge) throw functionError(400, 'challenge_invalid', 'the challenge is unknown, spent or expired');
  let credentialId: string;
  try {
    credentialId = fromBase64url(response.id, 'id').toString('base64url');
  } catch (error) {
    webauthnRefusal(error);
  }
  const found = await connection.query<{
    account_id: string; slot_epoch: number; account_epoch: number; public_key: Buffer; algorithm: CoseAlgorithm; sign_count: string;
    user_handle: string; wrap_kind: string; phrase_ciphertext: string; phrase_nonce: string; password_salt: string | null;
  }>(
    `select p.account_id, p.epoch as slot_epoch, a.epoch as account_epoch, p.public_key, p.algorithm, p.sign_count, p.user_handle,
            p.wrap_kind, p.phrase_ciphertext, p.phrase_nonce, p.password_salt
       from service.passkey_slots p join service.accounts a on a.account_id = p.account_id
      where p.credential_id = $1 and a.deleted_at is null for update of p`, [credentialId]);
  const slot = found.rows[0];
  if (!slot) throw functionError(404, 'not_found', 'this passkey is not known to the service');
  if (response.userHandle !== slot.user_handle) throw functionError(400, 'user_handle_mismatch', 'the passkey answers for another user handle');
  let signCount: number;
  try {
    ({ signCount } = verifyAssertion(relyingParty(config), challenge,
      { publicKey: slot.public_key, algorithm: slot.algorithm, signCount: Number(slot.sign_count) }, response));
  } catch (error) {
    webauthnRefusal(error);
  }
  // A slot sealed before the last phrase change holds a phrase that no longer signs in.
  if (slot.slot_epoch !== slot.account_epoch) throw functionError(409, 'slot_outdated', 'this passkey was made before the phrase changed');
  await connection.query('update service.passkey_slots set sign_count = $2, last_used_at = now() where credential_id = $1', [credentialId, signCount]);
  return {
    account: slot.account_id,
    credentialId,
    userHandle: slot.user_handle,
    wrapKind: slot.wrap_kind,
    phraseCiphertext: slot.phrase_ciphertext,
    phraseNonce: slot.phrase_nonce,
    passwordSalt: slot.password_salt,
  };
}
