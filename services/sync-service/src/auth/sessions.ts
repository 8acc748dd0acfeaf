import { createHash, randomBytes } from 'node:crypto';
import type { Config } from '../config.js';
import type { Connection } from '../database.js';
import { signToken } from '../jwt.js';

export interface UserRow {
  id: string;
  email: string;
  app_metadata: Record<string, unknown>;
  user_metadata: Record<string, unknown>;
  created_at: string;
  updated_at: string;
  last_sign_in_at: string | null;
}

export interface SessionRow {
  id: string;
  user_id: string;
  aal: 'aal1' | 'aal2';
  amr: { method: string; timestamp: number }[];
  revoked_at: string | null;
}

const userColumns = `u.id, u.email, u.app_metadata, u.user_metadata,
  to_json(u.created_at) #>> '{}' as created_at, to_json(u.updated_at) #>> '{}' as updated_at,
  to_json(u.last_sign_in_at) #>> '{}' as last_sign_in_at`;

export async function readUser(connection: Connection, userId: string): Promise<UserRow | undefined> {
  const result = await connection.query<UserRow>(`select ${userColumns} from auth.users u where u.id = $1`, [userId]);
  return result.rows[0];
}

export async function readUserByEmail(connection: Connection, email: string): Promise<(UserRow & { password_hash: string }) | undefined> {
  const result = await connection.query<UserRow & { password_hash: string }>(
    `select ${userColumns}, u.password_hash from auth.users u where u.email = $1`, [email]);
  return result.rows[0];
}

export async function readSession(connection: Connection, sessionId: string): Promise<SessionRow | undefined> {
  const result = await connection.query<SessionRow>(
    'select id, user_id, aal, amr, revoked_at from auth.sessions where id = $1', [sessionId]);
  return result.rows[0];
}

export async function userJson(connection: Connection, user: UserRow): Promise<Record<string, unknown>> {
  const factors = await connection.query(
    `select id, friendly_name, factor_type, status,
            to_json(created_at) #>> '{}' as created_at, to_json(updated_at) #>> '{}' as updated_at
       from auth.mfa_factors where user_id = $1 order by created_at`, [user.id]);
  return {
    id: user.id,
    aud: 'authenticated',
    role: 'authenticated',
    email: user.email,
    email_confirmed_at: user.created_at,
    confirmed_at: user.created_at,
    phone: '',
    last_sign_in_at: user.last_sign_in_at,
    app_metadata: user.app_metadata,
    user_metadata: user.user_metadata,
    identities: [],
    created_at: user.created_at,
    updated_at: user.updated_at,
    is_anonymous: false,
    ...(factors.rows.length > 0 ? { factors: factors.rows } : {}),
  };
}

function hashToken(token: string): string {
  return createHash('sha256').update(token).digest('hex');
}

export async function newRefreshToken(connection: Connection, sessionId: string): Promise<string> {
  const token = randomBytes(32).toString('base64url');
  await connection.query('insert into auth.refresh_tokens (token_hash, session_id) values ($1, $2)', [hashToken(token), sessionId]);
  return token;
}

export type RefreshOutcome = { kind: 'ok'; sessionId: string } | { kind: 'unknown' } | { kind: 'reused' } | { kind: 'ended' };

// A refresh token works once. Presenting a spent one ends its session, since only a copy of it
// can be presenting it again.
export async function spendRefreshToken(connection: Connection, token: string): Promise<RefreshOutcome> {
  const result = await connection.query<{ session_id: string; revoked: boolean; revoked_at: string | null }>(
    `select t.session_id, t.revoked, s.revoked_at from auth.refresh_tokens t
       join auth.sessions s on s.id = t.session_id where t.token_hash = $1 for update of t`, [hashToken(token)]);
  const row = result.rows[0];
  if (!row) return { kind: 'unknown' };
  if (row.revoked_at) return { kind: 'ended' };
  if (row.revoked) {
    await connection.query('update auth.sessions set revoked_at = now() where id = $1', [row.session_id]);
    return { kind: 'reused' };
  }
  await connection.query('update auth.refresh_tokens set revoked = true where token_hash = $1', [hashToken(token)]);
  return { kind: 'ok', sessionId: row.session_id };
}

export async function sessionReply(
  connection: Connection,
  config: Config,
  user: UserRow,
  session: SessionRow,
  refreshToken: string,
): Promise<Record<string, unknown>> {
  const now = Math.floor(Date.now() / 1000);
  const expiresAt = now + config.accessTokenSeconds;
  const claims = {
    aud: 'authenticated',
    iss: 'tessellarium-sync-service',
    sub: user.id,
    email: user.email,
    phone: '',
    app_metadata: user.app_metadata,
    user_metadata: user.user_metadata,
    role: 'authenticated',
    aal: session.aal,
    amr: session.amr,
    session_id: session.id,
    is_anonymous: false,
    iat: now,
    exp: expiresAt,
  };
  return {
    access_token: signToken(claims, config.jwtSecret),
    token_type: 'bearer',
    expires_in: config.accessTokenSeconds,
    expires_at: expiresAt,
    refresh_token: refreshToken,
    user: await userJson(connection, user),
  };
}

export async function startSession(connection: Connection, config: Config, user: UserRow): Promise<Record<string, unknown>> {
  const amr = [{ method: 'password', timestamp: Math.floor(Date.now() / 1000) }];
  const result = await connection.query<SessionRow>(
    `insert into auth.sessions (user_id, amr) values ($1, $2) returning id, user_id, aal, amr, revoked_at`,
    [user.id, JSON.stringify(amr)]);
  await connection.query('update auth.users set last_sign_in_at = now() where id = $1', [user.id]);
  const fresh = (await readUser(connection, user.id))!;
  return sessionReply(connection, config, fresh, result.rows[0], await newRefreshToken(connection, result.rows[0].id));
}
