// The account-logins exchange. A session alone must not be enough to add or remove a second
// factor, or a stolen session could lock the owner out (or keep itself in): the change is first
// authorised by the phrase's signing key over the operation and the digest of its payload, and
// the factor endpoints then spend that authorisation.

import type { Config } from '../config.js';
import type { Connection } from '../database.js';
import { accountOf, callerOf, functionError, newNonce, spendNonce } from '../functions/routes.js';
import { hex64, sha256Hex, signatureValid, uuidShape } from '../functions/signatures.js';
import type { Claims } from '../jwt.js';

type Body = Record<string, unknown>;
export type LoginsOperation = 'enroll-mfa' | 'unenroll-mfa';

const grantLifetimeMinutes = 10;

function operationOf(value: unknown): LoginsOperation {
  if (value !== 'enroll-mfa' && value !== 'unenroll-mfa') throw functionError(400, 'invalid_request', 'operation must be enroll-mfa or unenroll-mfa');
  return value;
}

// The payload says what exactly is allowed: nothing more for an enrolment, the factor for an unenrolment.
function factorOf(operation: LoginsOperation, payload: unknown): string | null {
  if (typeof payload !== 'object' || payload === null || Array.isArray(payload)) throw functionError(400, 'invalid_request', 'payload must be an object');
  const fields = payload as Body;
  if (operation === 'enroll-mfa') {
    if (Object.keys(fields).length !== 0) throw functionError(400, 'invalid_request', 'an enrolment payload is empty');
    return null;
  }
  if (Object.keys(fields).length !== 1 || typeof fields.factorId !== 'string' || !uuidShape.test(fields.factorId)) {
    throw functionError(400, 'invalid_request', 'an unenrolment payload names the factorId only');
  }
  return fields.factorId;
}

export async function accountLogins(connection: Connection, _config: Config, claims: Claims, body: Body): Promise<unknown> {
  const caller = await callerOf(connection, claims);
  const { account, signingKey } = await accountOf(connection, claims, caller);
  const operation = operationOf(body.operation);
  if (body.action === 'nonce') {
    const digest = body.bodyDigest;
    if (typeof digest !== 'string' || !hex64.test(digest)) throw functionError(400, 'invalid_request', 'bodyDigest must be 64 hex');
    return { nonceId: await newNonce(connection, `account-logins:${operation}`, { userId: caller.userId, sessionId: caller.sessionId, digest }) };
  }
  if (body.action !== 'authorize') throw functionError(400, 'invalid_request', 'action must be nonce or authorize');
  const factorId = factorOf(operation, body.payload);
  const digest = sha256Hex(JSON.stringify(body.payload));
  const nonce = await spendNonce(connection, body.nonceId, `account-logins:${operation}`, { sessionId: caller.sessionId });
  if (!nonce) throw functionError(400, 'nonce_invalid', 'the nonce is unknown, spent, expired or of another operation');
  if (nonce.body_digest !== digest) throw functionError(400, 'digest_mismatch');
  const text = ['account-logins', body.nonceId, caller.userId, caller.sessionId, account.account_id, operation, digest].join(':');
  if (!signatureValid(signingKey, body.signature, text)) throw functionError(401, 'signature_invalid');
  const grant = await connection.query<{ expires_at: string }>(
    `insert into service.login_change_grants (user_id, session_id, operation, factor_id, expires_at)
     values ($1, $2, $3, $4, now() + make_interval(mins => $5))
     returning to_json(expires_at) #>> '{}' as expires_at`,
    [caller.userId, caller.sessionId, operation, factorId, grantLifetimeMinutes]);
  return { authorized: true, expires_at: grant.rows[0].expires_at };
}

/**
 * Spends an authorisation for the change, if the user has an account (a sign-in without one has no
 * key to sign with, and nothing of an account to protect). False when the change is not allowed.
 */
export async function spendLoginChangeGrant(
  connection: Connection, userId: string, sessionId: string, operation: LoginsOperation, factorId: string,
): Promise<boolean> {
  const owner = await connection.query('select 1 from service.accounts where owner_user = $1', [userId]);
  if (owner.rows.length === 0) return true;
  const spent = await connection.query(
    `update service.login_change_grants set used_at = now()
      where id = (select id from service.login_change_grants
                   where user_id = $1 and session_id = $2 and operation = $3 and (factor_id is null or factor_id = $4)
                     and used_at is null and expires_at > now()
                   order by expires_at limit 1 for update)
      returning id`, [userId, sessionId, operation, factorId]);
  return spent.rows.length > 0;
}
