// Calls to the sync service's functions and procedures with the retry this area uses: a request
// that could not be sent at all is tried again after 500, 1,200 and 2,500 ms while the browser
// says it is online.

import type { SupabaseClient } from '@supabase/supabase-js';
import { authEnvironment } from '../authStorage/environment';
import { base64urlToBytes, utf8Text } from '../crypto/encoding';
import { functionErrorCode, type ServiceErrorLike } from '../sync/serviceErrors';

export const RETRY_DELAYS_MS = [500, 1_200, 2_500] as const;

export type FunctionAnswer = { data: unknown; code: string | null; status: number | null; sent: boolean };
export type ProcedureAnswer = { data: unknown; error: (ServiceErrorLike & { status?: number }) | null; status: number };

function online(): boolean {
  return typeof navigator === 'undefined' || navigator.onLine !== false;
}

function notSent(error: unknown): boolean {
  return (error as { name?: unknown } | null)?.name === 'FunctionsFetchError';
}

/** A procedure or table error of a request that never reached the service. */
export function isNetworkFailure(error: ServiceErrorLike | null, status?: number): boolean {
  if (!error) return false;
  if (status === 0) return true;
  const message = typeof error.message === 'string' ? error.message.toLowerCase() : '';
  return message.includes('fetch failed') || message.includes('failed to fetch') || message.includes('networkerror') || message.includes('network request failed');
}

export async function callFunction(client: SupabaseClient, name: string, body: Record<string, unknown>): Promise<FunctionAnswer> {
  for (let attempt = 0; ; attempt += 1) {
    const { data, error } = await client.functions.invoke(name, { body });
    if (!error) return { data, code: null, status: 200, sent: true };
    if (notSent(error) && online() && attempt < RETRY_DELAYS_MS.length) {
      await authEnvironment().sleep(RETRY_DELAYS_MS[attempt]!);
      continue;
    }
    const status = (error as { context?: { status?: unknown } }).context?.status;
    return {
      data: null,
      code: (await functionErrorCode(error)) ?? (notSent(error) ? 'network' : 'unknown'),
      status: typeof status === 'number' ? status : null,
      sent: !notSent(error),
    };
  }
}

export async function callProcedure(client: SupabaseClient, name: string, args: Record<string, unknown> = {}): Promise<ProcedureAnswer> {
  for (let attempt = 0; ; attempt += 1) {
    const { data, error, status } = await client.rpc(name, args);
    if (error && isNetworkFailure(error, status) && online() && attempt < RETRY_DELAYS_MS.length) {
      await authEnvironment().sleep(RETRY_DELAYS_MS[attempt]!);
      continue;
    }
    return { data, error: error ? { ...error, status } : null, status };
  }
}

/** The session id in the claims of an access token, or nothing. */
export function sessionIdOf(accessToken: string | null | undefined): string | null {
  if (typeof accessToken !== 'string') return null;
  const payload = accessToken.split('.')[1];
  if (!payload) return null;
  try {
    const json = utf8Text(base64urlToBytes(payload));
    const sessionId = (JSON.parse(json) as { session_id?: unknown }).session_id;
    return typeof sessionId === 'string' && sessionId !== '' ? sessionId : null;
  } catch {
    return null;
  }
}
