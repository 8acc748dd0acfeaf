// Turning two-factor sign-in on with an authenticator app (TOTP) and removing an authenticator.
// The steps of the settings screen call these in order: begin (scan), save the backup key, then
// confirm with the retyped key and a code.

import type { SupabaseClient } from '@supabase/supabase-js';
import { MFA_CHANGED_EVENT, MFA_TEXTS, readMfaStatus, verifyCode } from './mfaStep';
import { callProcedure } from './serviceCalls';

export const TOTP_ISSUER = 'Tessellarium';
export const TOTP_FRIENDLY_NAME = 'Authenticator';
export const TWO_FACTOR_TEXTS = {
  notOffered: 'Two-factor sign-in cannot be turned on for this account right now.',
  setupFailed: 'The authenticator could not be set up. Try again.',
  backupMismatch: 'The backup key you typed does not match.',
  on: '2FA is on. Your other devices may ask for a code.',
  removedOthersRemain: 'Authenticator removed. 2FA stays on.',
  removed: 'Authenticator removed.',
} as const;

export type TotpSetup = { factorId: string; secret: string; uri: string; accountLabel: string };
export type SetupOutcome = { ok: true; message: string } | { ok: false; message: string };

export function normalizeTotpSecret(secret: string): string {
  return secret.toUpperCase().replace(/\s+/g, '');
}

export function accountLabel(accountId: string): string {
  return `Vault ${accountId.slice(0, 8)}`;
}

function secretOfUri(uri: string): string | null {
  try {
    const parsed = new URL(uri);
    if (parsed.protocol !== 'otpauth:') return null;
    const secret = parsed.searchParams.get('secret');
    return secret === null ? null : normalizeTotpSecret(secret);
  } catch {
    return null;
  }
}

export async function beginTotpSetup(client: SupabaseClient, accountId: string): Promise<TotpSetup> {
  const status = await readMfaStatus(client);
  if (!status.can_enroll || !status.setup_enabled) throw new Error(TWO_FACTOR_TEXTS.notOffered);
  const preflight = await callProcedure(client, 'mfa_enroll_preflight');
  if (preflight.error) throw new Error(TWO_FACTOR_TEXTS.setupFailed);
  const leftovers = (preflight.data as { unverified_factor_ids?: unknown } | null)?.unverified_factor_ids;
  for (const factorId of Array.isArray(leftovers) ? leftovers : []) {
    if (typeof factorId === 'string') await callProcedure(client, 'mfa_cancel_setup', { p_factor_id: factorId });
  }
  const { data, error } = await client.auth.mfa.enroll({ factorType: 'totp', friendlyName: TOTP_FRIENDLY_NAME, issuer: TOTP_ISSUER });
  if (error || !data || data.type !== 'totp') throw new Error(TWO_FACTOR_TEXTS.setupFailed);
  const secret = normalizeTotpSecret(data.totp.secret);
  if (!/^[A-Z2-7]{16,128}$/.test(secret) || secretOfUri(data.totp.uri) !== secret) {
    await client.auth.mfa.unenroll({ factorId: data.id }).catch(() => undefined);
    throw new Error(TWO_FACTOR_TEXTS.setupFailed);
  }
  const label = accountLabel(accountId);
  const uri = `otpauth://totp/${encodeURIComponent(`${TOTP_ISSUER}:${label}`)}?secret=${secret}&issuer=${encodeURIComponent(TOTP_ISSUER)}`;
  return { factorId: data.id, secret, uri, accountLabel: label };
}

/**
 * The last step: the retyped backup key must match, the change is authorised (the account-logins
 * exchange), then the code verifies the factor.
 */
export async function confirmTotpSetup(
  client: SupabaseClient,
  setup: TotpSetup,
  input: { backupKey: string; code: string; authorize: () => Promise<void> },
): Promise<SetupOutcome> {
  if (normalizeTotpSecret(input.backupKey) !== setup.secret) return { ok: false, message: TWO_FACTOR_TEXTS.backupMismatch };
  if (!/^[0-9]{6}$/.test(input.code)) return { ok: false, message: MFA_TEXTS.codeShape };
  try {
    await input.authorize();
  } catch (error) {
    return { ok: false, message: error instanceof Error ? error.message : TWO_FACTOR_TEXTS.setupFailed };
  }
  const verified = await verifyCode(client, { factorId: setup.factorId, code: input.code });
  if (verified !== 'ok') return { ok: false, message: verified === 'offline' ? MFA_TEXTS.offline : MFA_TEXTS.wrongCode };
  const factors = await client.auth.mfa.listFactors();
  const factor = factors.data?.totp.find((candidate) => candidate.id === setup.factorId);
  if (factor?.status !== 'verified') return { ok: false, message: TWO_FACTOR_TEXTS.setupFailed };
  if (typeof window !== 'undefined') window.dispatchEvent(new Event(MFA_CHANGED_EVENT));
  return { ok: true, message: TWO_FACTOR_TEXTS.on };
}

export async function removeAuthenticator(
  client: SupabaseClient,
  factorId: string,
  authorize: () => Promise<void>,
): Promise<SetupOutcome> {
  try {
    await authorize();
  } catch (error) {
    return { ok: false, message: error instanceof Error ? error.message : TWO_FACTOR_TEXTS.setupFailed };
  }
  const { error } = await client.auth.mfa.unenroll({ factorId });
  if (error) return { ok: false, message: TWO_FACTOR_TEXTS.setupFailed };
  const factors = await client.auth.mfa.listFactors();
  const remaining = (factors.data?.totp ?? []).filter((factor) => factor.status === 'verified').length;
  if (typeof window !== 'undefined') window.dispatchEvent(new Event(MFA_CHANGED_EVENT));
  return { ok: true, message: remaining > 0 ? TWO_FACTOR_TEXTS.removedOthersRemain : TWO_FACTOR_TEXTS.removed };
}
