// The account-logins exchange: a change of the account's sign-in factors is first authorised by
// the phrase's signing key, so a stolen session alone cannot add or remove an authenticator.

import { bytesToHex, sha256HexSync } from '../crypto/encoding';
import { signAccountLoginsChallenge } from '../crypto/challenges';
import type { AccountContext } from './devices';
import { callFunction, sessionIdOf } from './serviceCalls';

export const LOGINS_CHANGE_NOT_CONFIRMED = 'The authenticator change could not be confirmed. Try again.';

export type LoginsOperation = 'enroll-mfa' | 'unenroll-mfa';

export async function authorizeLoginsChange(
  context: AccountContext & { pubkey: string },
  operation: LoginsOperation,
  payload: Record<string, unknown>,
): Promise<void> {
  const refuse = () => new Error(LOGINS_CHANGE_NOT_CONFIRMED);
  const sessionId = sessionIdOf(context.accessToken);
  if (!sessionId) throw refuse();
  const bodyDigest = sha256HexSync(JSON.stringify(payload));
  const nonce = await callFunction(context.supabase, 'account-logins', { action: 'nonce', operation, bodyDigest });
  const nonceId = (nonce.data as { nonceId?: unknown } | null)?.nonceId;
  if (nonce.code !== null || typeof nonceId !== 'string') throw refuse();
  const signature = signAccountLoginsChallenge(context.signingPrivateKey, {
    nonceId,
    authUid: context.authUid,
    sessionId,
    pubkey: context.pubkey,
    operation,
    bodyDigest,
  });
  const answer = await callFunction(context.supabase, 'account-logins', {
    action: 'authorize',
    operation,
    nonceId,
    payload,
    signature: bytesToHex(signature),
  });
  const data = answer.data as { authorized?: unknown; expires_at?: unknown } | null;
  const expires = typeof data?.expires_at === 'string' ? Date.parse(data.expires_at) : Number.NaN;
  if (answer.code !== null || data?.authorized !== true || !(expires > Date.now())) throw refuse();
}

export function enrollMfa(context: AccountContext & { pubkey: string }): Promise<void> {
  return authorizeLoginsChange(context, 'enroll-mfa', {});
}

export function unenrollMfa(context: AccountContext & { pubkey: string }, factorId: string): Promise<void> {
  return authorizeLoginsChange(context, 'unenroll-mfa', { factorId });
}
