// Requests to hand the kept phrase to a new sign-in, answered from a device that is already signed
// in, and the notices of phrases released. The answer is signed with the account's key, so a
// stolen session alone cannot hand the phrase out.
import type { SupabaseClient } from '@supabase/supabase-js';
import { readText, writeText } from '../core/storage';
import { bytesToHex } from '../crypto/encoding';
import { signCustodialDecideChallenge } from '../crypto/challenges';
import { callFunction, callProcedure, sessionIdOf } from '../devices/serviceCalls';

export type ReleaseRequest = { id: string; at: string; until: string | null };

export const RELEASE_NOTICE_SEEN_PREFIX = 'tessellarium.releaseNoticeSeen.';

/** The short code both devices show: the id without dashes, its first six characters in capitals. */
export function releaseCode(requestId: string): string {
  return requestId.replace(/-/g, '').slice(0, 6).toUpperCase();
}

function isRequest(value: unknown): value is ReleaseRequest {
  const request = value as Partial<ReleaseRequest> | null;
  return typeof request?.id === 'string' && typeof request.at === 'string' && (request.until === null || typeof request.until === 'string');
}

/** The open requests, or null when the service could not be asked. */
export async function pendingReleases(client: SupabaseClient): Promise<ReleaseRequest[] | null> {
  const answer = await callProcedure(client, 'custodial_release_pending');
  if (answer.error || !Array.isArray(answer.data)) return null;
  return answer.data.filter(isRequest);
}

export async function decideRelease(client: SupabaseClient, requestId: string, allow: boolean, accountId: string, signingPrivateKey: Uint8Array): Promise<boolean> {
  const session = (await client.auth.getSession()).data.session;
  const sessionId = sessionIdOf(session?.access_token);
  const authUid = session?.user?.id;
  // The signature names the session; without its id there is nothing to sign for.
  if (!sessionId || !authUid) return false;
  const signature = bytesToHex(signCustodialDecideChallenge(signingPrivateKey, { requestId, allow, authUid, sessionId, account: accountId }));
  const answer = await callFunction(client, 'custodial-release-decide', { requestId, allow, signature });
  return answer.code === null;
}

const NOTICE_BACKOFF_MS = 60_000;

function moveMark(key: string, current: string | null, next: string): void {
  // The mark only moves forward.
  if (current !== null && Date.parse(next) <= Date.parse(current)) return;
  writeText(key, next);
}

/**
 * The time of the first release since the seen mark, or null. A device that never looked only
 * records the service's time, so it does not show releases from before it was set up.
 */
export async function checkReleaseNotice(client: SupabaseClient, accountId: string): Promise<string | null> {
  const key = RELEASE_NOTICE_SEEN_PREFIX + accountId;
  const since = readText(key);
  const answer = await callProcedure(client, 'custodial_release_notices', { p_since: since });
  const data = answer.data as { now?: unknown; times?: unknown } | null;
  if (answer.error || typeof data?.now !== 'string' || !Array.isArray(data.times)) return null;
  if (since === null) {
    moveMark(key, null, data.now);
    return null;
  }
  const first = data.times.find((time): time is string => typeof time === 'string');
  if (first !== undefined) {
    moveMark(key, since, first);
    return first;
  }
  moveMark(key, since, new Date(Date.parse(data.now) - NOTICE_BACKOFF_MS).toISOString());
  return null;
}
