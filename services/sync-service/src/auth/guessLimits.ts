// How fast one sign-in user's password and second-factor codes can be guessed: wrong answers are
// counted, and past a few free ones each blocks the next attempt for twice as long as the last.
import type { Connection } from '../database.js';
import { HttpError } from '../http.js';

export type GuessKind = 'password' | 'totp';

/** Wrong codes one challenge takes before it is spent. */
export const codesPerChallenge = 5;

// Wrong guesses before any delay: a mistyped password, or none for spent challenges, which already
// carry their own five codes.
const freeFailures: Record<GuessKind, number> = { password: 5, totp: 0 };
const longestDelaySeconds = 15 * 60;

/** The delay after the given number of counted failures: 0 for the free ones, then 1 s, 2 s, 4 s … 15 min. */
export function delaySeconds(kind: GuessKind, failures: number): number {
  const past = failures - freeFailures[kind];
  if (past <= 0) return 0;
  return Math.min(2 ** Math.min(past - 1, 30), longestDelaySeconds);
}

// The hosted service's answer to too many requests, which the front end's client reads by its status.
export function tooManyGuesses(seconds: number): HttpError {
  const message = `Too many attempts; try again in ${seconds} seconds`;
  return new HttpError(429, { code: 'over_request_rate_limit', error_code: 'over_request_rate_limit', msg: message, message },
    { 'x-supabase-api-version': '2024-01-01', 'retry-after': String(seconds) });
}

/**
 * Throws the 429 answer while the user is blocked for this kind. Locks the user's counter row until
 * the transaction ends, so parallel guesses are counted one after another.
 */
export async function refuseWhileBlocked(connection: Connection, userId: string, kind: GuessKind): Promise<void> {
  await connection.query('insert into auth.guess_limits (user_id, kind) values ($1, $2) on conflict do nothing', [userId, kind]);
  const row = await connection.query<{ wait: number }>(
    `select ceil(extract(epoch from blocked_until - now()))::int as wait from auth.guess_limits
      where user_id = $1 and kind = $2 for update`, [userId, kind]);
  const wait = row.rows[0]?.wait;
  if (wait !== null && wait !== undefined && wait > 0) throw tooManyGuesses(wait);
}

/** Counts one failure and blocks the next attempt for its delay. */
export async function countFailure(connection: Connection, userId: string, kind: GuessKind): Promise<void> {
  const counted = await connection.query<{ failures: number }>(
    `insert into auth.guess_limits (user_id, kind, failures) values ($1, $2, 1)
     on conflict (user_id, kind) do update set failures = auth.guess_limits.failures + 1 returning failures`, [userId, kind]);
  const seconds = delaySeconds(kind, counted.rows[0].failures);
  if (seconds > 0) {
    await connection.query(
      `update auth.guess_limits set blocked_until = now() + make_interval(secs => $3) where user_id = $1 and kind = $2`,
      [userId, kind, seconds]);
  }
}

/** A right answer clears the count. */
export async function clearFailures(connection: Connection, userId: string, kind: GuessKind): Promise<void> {
  await connection.query('update auth.guess_limits set failures = 0, blocked_until = null where user_id = $1 and kind = $2', [userId, kind]);
}
