// The second factor: the session's two-factor status, and the step-up that asks for a code from
// the authenticator app when the service wants one. One prompt at a time; it belongs to one session
// identity and is cancelled when that identity changes under it.

import type { SupabaseClient } from '@supabase/supabase-js';
import { authEnvironment } from '../authStorage/environment';
import { serviceErrorKind } from '../sync/serviceErrors';
import { MfaCancelledError, MfaRequiredError, MfaUnavailableError } from './mfaErrors';
import { callProcedure, isNetworkFailure, sessionIdOf } from './serviceCalls';

export { MfaCancelledError, MfaRequiredError, MfaUnavailableError, isMfaRefusal } from './mfaErrors';

export const MFA_CHANGED_EVENT = 'tessellarium:mfa-changed';
export const MFA_TEXTS = {
  title: 'Enter your 2FA code',
  body: 'Open your authenticator app and enter the 6-digit code.',
  wrongLogin: 'This device uses an old sign-in for this vault. Sign in again to start sync. Your notes on this device stay here.',
  skip: 'Skip for now',
  codeShape: 'Enter the 6-digit code.',
  noFactor: 'No authenticator found for this sign-in. Sign in again.',
  wrongCode: 'That code did not work. Try the newest code in your app.',
  stillNeeded: 'This sign-in still needs a code. Try again.',
  offline: 'Could not check 2FA. Try again when you are online.',
} as const;

export type MfaProvider = 'phrase' | 'google' | 'apple' | 'github' | null;
export type MfaStatus = {
  available: boolean;
  setup_enabled: boolean;
  enrolled: boolean;
  satisfied: boolean;
  wrong_login: boolean;
  can_enroll: boolean;
  provider: MfaProvider;
  reason: string;
};

export const MFA_UNAVAILABLE_STATUS: MfaStatus = {
  available: false,
  setup_enabled: false,
  enrolled: false,
  satisfied: true,
  provider: null,
  wrong_login: false,
  can_enroll: false,
  reason: 'unavailable',
};

const BOOLEAN_FIELDS = ['available', 'setup_enabled', 'enrolled', 'satisfied', 'wrong_login', 'can_enroll'] as const;
const PROVIDERS = new Set(['phrase', 'google', 'apple', 'github']);

function isStatus(value: unknown): value is MfaStatus {
  if (typeof value !== 'object' || value === null) return false;
  const status = value as Record<string, unknown>;
  return (
    BOOLEAN_FIELDS.every((field) => typeof status[field] === 'boolean') &&
    (status.provider === null || PROVIDERS.has(status.provider as string)) &&
    typeof status.reason === 'string'
  );
}

export async function readMfaStatus(client: SupabaseClient): Promise<MfaStatus> {
  if (authEnvironment().demo()) return { ...MFA_UNAVAILABLE_STATUS };
  const { data, error, status } = await callProcedure(client, 'mfa_status');
  if (error) {
    if (serviceErrorKind(error, status) === 'procedure-missing') return { ...MFA_UNAVAILABLE_STATUS };
    throw new MfaUnavailableError();
  }
  if (!isStatus(data)) throw new MfaUnavailableError();
  return data;
}

export async function requireMfa(client: SupabaseClient): Promise<void> {
  const status = await readMfaStatus(client);
  if (!status.satisfied) throw new MfaRequiredError(status);
}

/** "auth user id:session id" of the client's current session, or nothing without both. */
export async function sessionIdentity(client: SupabaseClient): Promise<string | null> {
  const { data } = await client.auth.getSession();
  const session = data.session;
  const sessionId = sessionIdOf(session?.access_token);
  const userId = session?.user?.id;
  return sessionId && userId ? `${userId}:${sessionId}` : null;
}

function identityOfStoredSession(value: string | null): string | null {
  if (value === null) return null;
  try {
    const session = JSON.parse(value) as { access_token?: unknown; user?: { id?: unknown } };
    const sessionId = sessionIdOf(typeof session.access_token === 'string' ? session.access_token : null);
    const userId = session.user?.id;
    return sessionId && typeof userId === 'string' ? `${userId}:${sessionId}` : null;
  } catch {
    return null;
  }
}

// ---- the prompt ----

export type MfaPromptView = {
  identity: string;
  factorId: string | null;
  wrongLogin: boolean;
  allowLocalUse: boolean;
  error: string | null;
  busy: boolean;
};

type OpenPrompt = MfaPromptView & {
  client: SupabaseClient;
  done: Promise<void>;
  resolve: () => void;
  reject: (error: Error) => void;
};

let prompt: OpenPrompt | null = null;
const dismissed = new Set<string>();
const verifying = new Map<string, number>();
const promptListeners = new Set<() => void>();

function changed(): void {
  for (const listener of [...promptListeners]) listener();
}

export function mfaPrompt(): MfaPromptView | null {
  if (!prompt) return null;
  const { identity, factorId, wrongLogin, allowLocalUse, error, busy } = prompt;
  return { identity, factorId, wrongLogin, allowLocalUse, error, busy };
}

export function onMfaPromptChange(listener: () => void): () => void {
  promptListeners.add(listener);
  return () => void promptListeners.delete(listener);
}

function closePrompt(outcome: Error | null): void {
  const open = prompt;
  if (!open) return;
  prompt = null;
  if (outcome) open.reject(outcome);
  else open.resolve();
  changed();
}

export type Level2Options = { force?: boolean; factorId?: string; allowLocalUse?: boolean; background?: boolean };

export async function ensureLevel2(client: SupabaseClient, options: Level2Options = {}): Promise<void> {
  if (authEnvironment().demo()) return;
  const identity = await sessionIdentity(client);
  if (!identity) throw new MfaUnavailableError();
  if (prompt && prompt.identity === identity) {
    if (options.force && options.factorId && prompt.factorId !== options.factorId) throw new MfaUnavailableError();
    return prompt.done;
  }
  const status = await readMfaStatus(client);
  if (!status.available) return;
  if (status.satisfied && !options.force) return;
  if (options.force && !status.enrolled && status.satisfied) return;
  if (!status.enrolled && !status.satisfied && !status.wrong_login) throw new MfaRequiredError(status);
  if (options.background && dismissed.has(identity)) throw new MfaCancelledError();
  if (prompt) closePrompt(new MfaCancelledError());
  let resolve!: () => void;
  let reject!: (error: Error) => void;
  const done = new Promise<void>((resolveDone, rejectDone) => {
    resolve = resolveDone;
    reject = rejectDone;
  });
  prompt = {
    identity,
    factorId: options.factorId ?? null,
    wrongLogin: status.wrong_login,
    allowLocalUse: options.allowLocalUse === true,
    error: null,
    busy: false,
    client,
    done,
    resolve,
    reject,
  };
  changed();
  return done;
}

export function cancelMfaPrompt(): void {
  if (!prompt) return;
  dismissed.add(prompt.identity);
  closePrompt(new MfaCancelledError());
}

function showError(open: OpenPrompt, message: string): false {
  if (prompt === open) {
    open.error = message;
    open.busy = false;
    changed();
  }
  return false;
}

function authNetworkFailure(error: unknown): boolean {
  const name = (error as { name?: unknown } | null)?.name;
  return name === 'AuthRetryableFetchError' || isNetworkFailure(error as { message?: unknown } | null);
}

/** Verifies the typed code for the open prompt; true when the prompt closed satisfied. */
export async function submitMfaCode(code: string): Promise<boolean> {
  const open = prompt;
  if (!open || open.busy) return false;
  if (!/^[0-9]{6}$/.test(code)) return showError(open, MFA_TEXTS.codeShape);
  open.busy = true;
  open.error = null;
  changed();
  const stillSame = async () => {
    if (prompt !== open) return false;
    if ((await sessionIdentity(open.client)) === open.identity) return true;
    closePrompt(new MfaCancelledError());
    return false;
  };
  verifying.set(open.identity, (verifying.get(open.identity) ?? 0) + 1);
  try {
    if (!(await stillSame())) return false;
    const factors = await open.client.auth.mfa.listFactors();
    if (factors.error) return showError(open, authNetworkFailure(factors.error) ? MFA_TEXTS.offline : MFA_TEXTS.noFactor);
    const verified = (factors.data?.totp ?? []).filter((factor) => factor.status === 'verified');
    const factor = open.factorId ? verified.find((candidate) => candidate.id === open.factorId) : verified[0];
    if (!factor) return showError(open, MFA_TEXTS.noFactor);
    if (!(await stillSame())) return false;
    const result = await verifyCode(open.client, { factorId: factor.id, code });
    if (result !== 'ok') return showError(open, result === 'offline' ? MFA_TEXTS.offline : MFA_TEXTS.wrongCode);
    if (!(await stillSame())) return false;
    let status: MfaStatus;
    try {
      status = await readMfaStatus(open.client);
    } catch {
      return showError(open, MFA_TEXTS.offline);
    }
    if (!status.satisfied) return showError(open, MFA_TEXTS.stillNeeded);
    if (!(await stillSame())) return false;
    dismissed.delete(open.identity);
    closePrompt(null);
    if (typeof window !== 'undefined') window.dispatchEvent(new Event(MFA_CHANGED_EVENT));
    return true;
  } catch (error) {
    return showError(open, authNetworkFailure(error) ? MFA_TEXTS.offline : MFA_TEXTS.wrongCode);
  } finally {
    const left = (verifying.get(open.identity) ?? 1) - 1;
    if (left > 0) verifying.set(open.identity, left);
    else verifying.delete(open.identity);
  }
}

/** Challenge and verify in one step; never throws. */
export async function verifyCode(
  client: SupabaseClient,
  { factorId, code }: { factorId: string; code: string },
): Promise<'ok' | 'refused' | 'offline'> {
  try {
    const { error } = await client.auth.mfa.challengeAndVerify({ factorId, code });
    if (!error) return 'ok';
    return authNetworkFailure(error) ? 'offline' : 'refused';
  } catch (error) {
    return authNetworkFailure(error) ? 'offline' : 'refused';
  }
}

/**
 * The trust-aware storage hands every write of the service session here first: while a code is
 * being verified for one identity, the stored session may not be swapped for another one.
 */
export function guardSessionWrite(oldValue: string | null, newValue: string | null): void {
  const before = identityOfStoredSession(oldValue);
  if (!before || !verifying.has(before)) return;
  if (identityOfStoredSession(newValue) !== before) throw new MfaCancelledError();
}

export function mfaPromptOpen(): boolean {
  return prompt !== null;
}

export const MFA_PAUSE_CHECK_MS = 250;

/**
 * A caller's time limit that does not run while a code prompt is open: the user typing a code is
 * not the operation being slow. Resolves once `ms` of prompt-free time have passed.
 */
export function timeLimitPausingForMfa(ms: number): Promise<void> {
  return new Promise((resolve) => {
    let left = ms;
    const tick = () => {
      if (!mfaPromptOpen()) left -= MFA_PAUSE_CHECK_MS;
      if (left <= 0) resolve();
      else setTimeout(tick, Math.min(MFA_PAUSE_CHECK_MS, left));
    };
    setTimeout(tick, Math.min(MFA_PAUSE_CHECK_MS, left));
  });
}

/** Test reach and sign-out: forgets the prompt and every per-identity mark. */
export function resetMfaState(): void {
  if (prompt) closePrompt(new MfaCancelledError());
  dismissed.clear();
  verifying.clear();
}
