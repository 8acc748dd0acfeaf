import { spendLoginChangeGrant } from '../accountLogins/routes.js';
import type { Config } from '../config.js';
import { CommittedRefusal, type Database, inTransaction } from '../database.js';
import { HttpError, jsonBody, type Reply, type Request } from '../http.js';
import type { Claims } from '../jwt.js';
import { requesterClaims } from '../requester.js';
import { inputRefusal } from '../rest/errors.js';
import { clearFailures, codesPerChallenge, countFailure, refuseWhileBlocked } from './guessLimits.js';
import { refuseAuthorize, refuseCodeExchange } from './outsideSignIn.js';
import { hashPassword, passwordMatches } from './passwords.js';
import {
  newRefreshToken, readSession, readUser, readUserByEmail, sessionReply, type SessionRow, spendRefreshToken,
  startSession, userJson,
} from './sessions.js';
import { matchingStep, newTotpSecret } from './totp.js';

const versionHeader = { 'x-supabase-api-version': '2024-01-01' };

export function authError(status: number, code: string, message: string): HttpError {
  return new HttpError(status, { code, error_code: code, msg: message, message }, versionHeader);
}

const errorBody = (status: number, code: string, message: string) => ({ code, error_code: code, msg: message, message });

function field(body: unknown, name: string): unknown {
  return typeof body === 'object' && body !== null ? (body as Record<string, unknown>)[name] : undefined;
}

function stringField(body: unknown, name: string): string {
  const value = field(body, name);
  if (typeof value !== 'string') throw authError(400, 'validation_failed', `${name} is required`);
  return value;
}

// Turning on a factor and removing a verified one take the account key's consent as well as the session.
const notAuthorizedByKey = () =>
  authError(403, 'mfa_change_not_authorized', 'The change of sign-in factors was not authorised with the account key');

const emailShape = /^[^\s@\p{Cc}]{1,128}@[^\s@\p{Cc}]{1,200}$/u;
const uuidShape = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/;

// The signed-in caller of an endpoint that needs a live session.
async function sessionOf(database: Database, request: Request, config: Config): Promise<{ claims: Claims; session: SessionRow }> {
  const { claims } = requesterClaims(request, config, errorBody);
  if (claims.role !== 'authenticated' || typeof claims.session_id !== 'string') {
    throw authError(401, 'no_authorization', 'This endpoint requires a valid session token');
  }
  const session = await inTransaction(database, (connection) => readSession(connection, claims.session_id as string));
  if (!session || session.revoked_at || session.user_id !== claims.sub) {
    throw authError(403, 'session_not_found', 'Session from session_id claim in JWT does not exist');
  }
  return { claims, session };
}

/**
 * Serves /auth/v1. Refusals carry the auth error shape; a database error caused by the request's
 * values answers 400 "validation_failed" or 409 "conflict" rather than a failure of the service.
 */
export async function handleAuth(database: Database, config: Config, request: Request, route: string): Promise<Reply> {
  try {
    return await routeAuth(database, config, request, route);
  } catch (error) {
    const refusal = inputRefusal(error);
    if (refusal) throw authError(refusal.status, refusal.status === 400 ? 'validation_failed' : 'conflict', refusal.reason);
    throw error;
  }
}

async function routeAuth(database: Database, config: Config, request: Request, route: string): Promise<Reply> {
  const reply = (status: number, body?: unknown): Reply => ({ status, body, headers: versionHeader });
  const body = () => jsonBody(request, (message) => errorBody(400, 'bad_json', message));

  if (route === '/.well-known/jwks.json' && request.method === 'GET') return reply(200, { keys: [] });
  if (route === '/authorize' && request.method === 'GET') throw refuseAuthorize(request);
  // Every other endpoint needs our public API key.
  requesterClaims(request, config, errorBody);

  if (route === '/signup' && request.method === 'POST') {
    const input = body();
    const email = stringField(input, 'email').trim().toLowerCase();
    const password = stringField(input, 'password');
    if (!emailShape.test(email)) throw authError(400, 'email_address_invalid', 'Email address is invalid');
    if (password.length < 6) throw authError(422, 'weak_password', 'Password should be at least 6 characters.');
    const metadata = field(input, 'data');
    const passwordHash = await hashPassword(password);
    return reply(200, await inTransaction(database, async (connection) => {
      const inserted = await connection.query<{ id: string }>(
        `insert into auth.users (email, password_hash, user_metadata) values ($1, $2, $3)
         on conflict (email) do nothing returning id`,
        [email, passwordHash, JSON.stringify(typeof metadata === 'object' && metadata !== null ? metadata : {})]);
      if (inserted.rows.length === 0) throw authError(422, 'user_already_exists', 'User already registered');
      return startSession(connection, config, (await readUser(connection, inserted.rows[0].id))!);
    }));
  }

  if (route === '/token' && request.method === 'POST') {
    const grant = request.query.get('grant_type');
    const input = body();
    if (grant === 'password') {
      const email = stringField(input, 'email').trim().toLowerCase();
      const password = stringField(input, 'password');
      if (!emailShape.test(email)) throw authError(400, 'invalid_credentials', 'Invalid login credentials');
      return reply(200, await inTransaction(database, async (connection) => {
        const user = await readUserByEmail(connection, email);
        if (!user) throw authError(400, 'invalid_credentials', 'Invalid login credentials');
        await refuseWhileBlocked(connection, user.id, 'password');
        if (!(await passwordMatches(password, user.password_hash))) {
          await countFailure(connection, user.id, 'password');
          throw new CommittedRefusal(authError(400, 'invalid_credentials', 'Invalid login credentials'));
        }
        await clearFailures(connection, user.id, 'password');
        return startSession(connection, config, user);
      }));
    }
    if (grant === 'refresh_token') {
      const token = stringField(input, 'refresh_token');
      return reply(200, await inTransaction(database, async (connection) => {
        const outcome = await spendRefreshToken(connection, token);
        if (outcome.kind === 'unknown') throw authError(400, 'refresh_token_not_found', 'Invalid Refresh Token: Refresh Token Not Found');
        // The session the copy belongs to stays ended.
        if (outcome.kind === 'reused') throw new CommittedRefusal(authError(400, 'refresh_token_already_used', 'Invalid Refresh Token: Already Used'));
        if (outcome.kind === 'ended') throw authError(400, 'session_expired', 'Invalid Refresh Token: Session Expired');
        const session = (await readSession(connection, outcome.sessionId))!;
        await connection.query('update auth.sessions set updated_at = now() where id = $1', [session.id]);
        const user = (await readUser(connection, session.user_id))!;
        return sessionReply(connection, config, user, session, await newRefreshToken(connection, session.id));
      }));
    }
    if (grant === 'pkce') throw refuseCodeExchange();
    throw authError(400, 'unsupported_grant_type', `grant_type ${grant ?? '(none)'} is not served by this service`);
  }

  if (route === '/user' && request.method === 'GET') {
    const { session } = await sessionOf(database, request, config);
    return reply(200, await inTransaction(database, async (connection) => userJson(connection, (await readUser(connection, session.user_id))!)));
  }

  if (route === '/user' && request.method === 'PUT') {
    const { session } = await sessionOf(database, request, config);
    const input = body();
    if (typeof input !== 'object' || input === null || Array.isArray(input)) throw authError(400, 'validation_failed', 'the update must be one JSON object');
    const fields = input as Record<string, unknown>;
    // E-mail and phone changes need a confirmation by mail or text message, which this service does not send.
    // The PKCE client sends its code challenge fields (null) with every update; they matter only there.
    const refused = Object.keys(fields).filter((key) => !['data', 'password', 'code_challenge', 'code_challenge_method'].includes(key) && fields[key] !== undefined && fields[key] !== null);
    if (refused.length > 0) throw authError(400, 'validation_failed', `${refused.join(', ')} cannot be changed on this service`);
    const data = fields.data;
    if (data !== undefined && (typeof data !== 'object' || data === null || Array.isArray(data))) throw authError(400, 'validation_failed', 'data must be an object');
    const password = fields.password;
    if (password !== undefined && (typeof password !== 'string' || password.length < 6)) throw authError(422, 'weak_password', 'Password should be at least 6 characters.');
    return reply(200, await inTransaction(database, async (connection) => {
      const user = await connection.query<{ password_hash: string; linked: boolean }>(
        "select password_hash, app_metadata ? 'pubkey' as linked from auth.users where id = $1 for update", [session.user_id]);
      if (typeof password === 'string') {
        // A linked account's sign-in password comes from its recovery phrase and changes only with a signed
        // phrase change; a session alone must not be able to lock the phrase out of its own account.
        if (user.rows[0].linked) throw authError(422, 'password_follows_phrase', 'This account\'s password changes with its recovery phrase');
        // With a second factor in place, a new password takes a session that passed it.
        const factors = await connection.query("select 1 from auth.mfa_factors where user_id = $1 and status = 'verified'", [session.user_id]);
        if (factors.rows.length > 0 && session.aal !== 'aal2') throw authError(401, 'insufficient_aal', 'AAL2 session is required to update the password');
        if (await passwordMatches(password, user.rows[0].password_hash)) throw authError(422, 'same_password', 'New password should be different from the old password.');
        await connection.query('update auth.users set password_hash = $2, updated_at = now() where id = $1', [session.user_id, await hashPassword(password)]);
      }
      if (data !== undefined) {
        // Top-level keys replace their old values; a null removes the key.
        await connection.query(
          `update auth.users set user_metadata = jsonb_strip_nulls(user_metadata || $2::jsonb), updated_at = now() where id = $1`,
          [session.user_id, JSON.stringify(data)]);
      }
      return userJson(connection, (await readUser(connection, session.user_id))!);
    }));
  }

  if (route === '/logout' && request.method === 'POST') {
    const { session } = await sessionOf(database, request, config);
    const scope = request.query.get('scope') ?? 'global';
    const statements: Record<string, { sql: string; params: string[] }> = {
      global: { sql: 'update auth.sessions set revoked_at = now() where user_id = $1 and revoked_at is null', params: [session.user_id] },
      local: { sql: 'update auth.sessions set revoked_at = now() where id = $1', params: [session.id] },
      others: { sql: 'update auth.sessions set revoked_at = now() where user_id = $1 and id <> $2 and revoked_at is null', params: [session.user_id, session.id] },
    };
    const statement = statements[scope];
    if (!statement) throw authError(400, 'validation_failed', 'scope must be global, local or others');
    await database.query(statement.sql, statement.params);
    return { status: 204, headers: versionHeader };
  }

  const factorRoute = /^\/factors(?:\/([^/]+)(?:\/(challenge|verify))?)?$/.exec(route);
  if (factorRoute) return handleFactors(database, config, request, factorRoute[1], factorRoute[2], reply, body);

  throw authError(404, 'not_found', `${request.method} /auth/v1${route} is not served by this service`);
}

async function handleFactors(
  database: Database,
  config: Config,
  request: Request,
  factorId: string | undefined,
  action: string | undefined,
  reply: (status: number, body?: unknown) => Reply,
  body: () => unknown,
): Promise<Reply> {
  const { session } = await sessionOf(database, request, config);
  const userId = session.user_id;

  if (!factorId && request.method === 'POST') {
    const input = body();
    if (field(input, 'factor_type') !== 'totp') throw authError(422, 'mfa_factor_type_not_supported', 'Only TOTP factors are served by this service');
    const friendlyName = field(input, 'friendly_name');
    const issuer = field(input, 'issuer');
    return reply(200, await inTransaction(database, async (connection) => {
      const verified = await connection.query('select 1 from auth.mfa_factors where user_id = $1 and status = $2', [userId, 'verified']);
      if (verified.rows.length > 0 && session.aal !== 'aal2') throw authError(422, 'insufficient_aal', 'AAL2 required to enroll a new factor');
      const count = await connection.query('select count(*)::int as n from auth.mfa_factors where user_id = $1', [userId]);
      if (count.rows[0].n >= 10) throw authError(422, 'too_many_enrolled_mfa_factors', 'Maximum number of enrolled factors reached');
      if (typeof friendlyName === 'string') {
        const clash = await connection.query('select 1 from auth.mfa_factors where user_id = $1 and friendly_name = $2', [userId, friendlyName]);
        if (clash.rows.length > 0) throw authError(422, 'mfa_factor_name_conflict', `A factor with the friendly name "${friendlyName}" for this user already exists`);
      }
      const secret = newTotpSecret();
      const user = (await readUser(connection, userId))!;
      const inserted = await connection.query<{ id: string }>(
        `insert into auth.mfa_factors (user_id, friendly_name, factor_type, secret) values ($1, $2, 'totp', $3) returning id`,
        [userId, typeof friendlyName === 'string' ? friendlyName : null, secret]);
      const issuerText = typeof issuer === 'string' && issuer ? issuer : 'tessellarium';
      const uri = `otpauth://totp/${encodeURIComponent(issuerText)}:${encodeURIComponent(user.email)}?secret=${secret}&issuer=${encodeURIComponent(issuerText)}`;
      return { id: inserted.rows[0].id, type: 'totp', friendly_name: friendlyName ?? null, totp: { qr_code: '', secret, uri } };
    }));
  }

  if (!factorId) throw authError(404, 'not_found', 'factor id required');
  if (!uuidShape.test(factorId)) throw authError(404, 'mfa_factor_not_found', 'Factor not found');

  const factorResult = await database.query<{ id: string; status: string; secret: string; last_used_step: string | null }>(
    'select id, status, secret, last_used_step from auth.mfa_factors where id = $1 and user_id = $2', [factorId, userId]);
  const factor = factorResult.rows[0];
  if (!factor) throw authError(404, 'mfa_factor_not_found', 'Factor not found');

  if (!action && request.method === 'DELETE') {
    if (factor.status === 'verified' && session.aal !== 'aal2') throw authError(422, 'insufficient_aal', 'AAL2 required to unenroll verified factor');
    await inTransaction(database, async (connection) => {
      if (factor.status === 'verified' && !(await spendLoginChangeGrant(connection, userId, session.id, 'unenroll-mfa', factorId))) {
        throw notAuthorizedByKey();
      }
      await connection.query('delete from auth.mfa_factors where id = $1', [factorId]);
      const left = await connection.query('select 1 from auth.mfa_factors where user_id = $1 and status = $2', [userId, 'verified']);
      // Without any verified factor no session holds a second level any more.
      if (left.rows.length === 0) await connection.query(`update auth.sessions set aal = 'aal1' where user_id = $1`, [userId]);
    });
    return reply(200, { id: factorId });
  }

  if (action === 'challenge' && request.method === 'POST') {
    const created = await inTransaction(database, async (connection) => {
      await refuseWhileBlocked(connection, userId, 'totp');
      return connection.query<{ id: string; expires_at: number }>(
        `insert into auth.mfa_challenges (factor_id) values ($1)
         returning id, extract(epoch from created_at + interval '5 minutes')::bigint as expires_at`, [factorId]);
    });
    return reply(200, { id: created.rows[0].id, type: 'totp', expires_at: Number(created.rows[0].expires_at) });
  }

  if (action === 'verify' && request.method === 'POST') {
    const input = body();
    const challengeId = stringField(input, 'challenge_id');
    const code = stringField(input, 'code');
    if (!uuidShape.test(challengeId)) throw authError(400, 'validation_failed', 'challenge_id must be a uuid');
    return reply(200, await inTransaction(database, async (connection) => {
      const challenge = await connection.query(
        `select 1 from auth.mfa_challenges where id = $1 and factor_id = $2 and verified_at is null
            and failed_attempts < $3 and created_at > now() - interval '5 minutes' for update`, [challengeId, factorId, codesPerChallenge]);
      if (challenge.rows.length === 0) throw authError(422, 'mfa_challenge_expired', 'MFA challenge has expired or was used, request a new one');
      await refuseWhileBlocked(connection, userId, 'totp');
      const locked = await connection.query<{ last_used_step: string | null }>(
        'select last_used_step from auth.mfa_factors where id = $1 for update', [factorId]);
      const step = matchingStep(factor.secret, code);
      const lastStep = locked.rows[0].last_used_step === null ? null : Number(locked.rows[0].last_used_step);
      if (step === null || (lastStep !== null && step <= lastStep)) {
        // Counted even though the request is refused; the challenge's last wrong code spends it.
        const counted = await connection.query<{ failed_attempts: number }>(
          'update auth.mfa_challenges set failed_attempts = failed_attempts + 1 where id = $1 returning failed_attempts', [challengeId]);
        if (counted.rows[0].failed_attempts >= codesPerChallenge) await countFailure(connection, userId, 'totp');
        throw new CommittedRefusal(authError(422, 'mfa_verification_failed', 'Invalid TOTP code entered'));
      }
      if (factor.status !== 'verified' && !(await spendLoginChangeGrant(connection, userId, session.id, 'enroll-mfa', factorId))) {
        throw notAuthorizedByKey();
      }
      await connection.query('update auth.mfa_challenges set verified_at = now() where id = $1', [challengeId]);
      await clearFailures(connection, userId, 'totp');
      await connection.query(
        `update auth.mfa_factors set status = 'verified', last_used_step = $2, updated_at = now() where id = $1`, [factorId, step]);
      const amr = [...session.amr.filter((entry) => entry.method !== 'totp'), { method: 'totp', timestamp: Math.floor(Date.now() / 1000) }];
      const upgraded = await connection.query<SessionRow>(
        `update auth.sessions set aal = 'aal2', amr = $2, updated_at = now() where id = $1
         returning id, user_id, aal, amr, revoked_at`, [session.id, JSON.stringify(amr)]);
      const user = (await readUser(connection, userId))!;
      return sessionReply(connection, config, user, upgraded.rows[0], await newRefreshToken(connection, session.id));
    }));
  }

  throw authError(404, 'not_found', `${request.method} on a factor is not served by this service`);
}
