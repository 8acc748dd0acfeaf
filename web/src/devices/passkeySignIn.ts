// Sign-in passkeys of the account as the desktop sees them: listed and removed here; adding one
// and signing in with one happen only in the web application at the maker's origins.

import { base64ToBytes, bytesToHex, sha256HexSync } from '../crypto/encoding';
import { signPasskeySlotChallenge } from '../crypto/challenges';
import { PASSKEY_LABEL_AAD_PREFIX } from '../crypto/keyLabels';
import { decryptJsonAad } from '../crypto/seal';
import type { AccountContext } from './devices';
import { ensureLevel2, MfaCancelledError } from './mfaStep';
import { callFunction, sessionIdOf } from './serviceCalls';

export const PASSKEY_LABEL_MAX = 120;

export type PasskeyActor = AccountContext & { account: string; syncKey: Uint8Array };
export type PasskeySlot = {
  credentialId: string;
  createdAt: string;
  lastUsedAt: string | null;
  current: boolean;
  wrapKind: 'prf' | 'pw-s1';
  label: string;
};

function openLabel(actor: PasskeyActor, credentialId: string, ciphertext: unknown, nonce: unknown): string {
  if (typeof ciphertext !== 'string' || typeof nonce !== 'string') return '';
  try {
    const value = decryptJsonAad(base64ToBytes(ciphertext), base64ToBytes(nonce), actor.syncKey, `${PASSKEY_LABEL_AAD_PREFIX}${credentialId}`);
    return typeof value === 'string' ? value.trim().slice(0, PASSKEY_LABEL_MAX) : '';
  } catch {
    return '';
  }
}

function toSlot(actor: PasskeyActor, value: unknown): PasskeySlot | null {
  if (typeof value !== 'object' || value === null) return null;
  const raw = value as Record<string, unknown>;
  if (typeof raw.credentialId !== 'string' || !/^[A-Za-z0-9_-]+$/.test(raw.credentialId) || typeof raw.createdAt !== 'string') return null;
  return {
    credentialId: raw.credentialId,
    createdAt: raw.createdAt,
    lastUsedAt: typeof raw.lastUsedAt === 'string' ? raw.lastUsedAt : null,
    current: raw.current !== false,
    wrapKind: raw.wrapKind === 'pw-s1' ? 'pw-s1' : 'prf',
    label: openLabel(actor, raw.credentialId, raw.labelCiphertext, raw.labelNonce),
  };
}

export async function listSignInPasskeys(actor: PasskeyActor): Promise<{ ok: boolean; slots: PasskeySlot[] }> {
  const answer = await callFunction(actor.supabase, 'passkey-slot', { action: 'list' });
  const slots = (answer.data as { slots?: unknown } | null)?.slots;
  if (answer.code !== null || !Array.isArray(slots)) return { ok: false, slots: [] };
  return { ok: true, slots: slots.map((slot) => toSlot(actor, slot)).filter((slot): slot is PasskeySlot => slot !== null) };
}

export async function countSignInPasskeys(actor: PasskeyActor): Promise<number | null> {
  const listed = await listSignInPasskeys(actor);
  return listed.ok ? listed.slots.filter((slot) => slot.current).length : null;
}

function sortedJson(value: Record<string, unknown>): string {
  return JSON.stringify(Object.fromEntries(Object.keys(value).sort().map((key) => [key, value[key]])));
}

export async function removeSignInPasskey(
  actor: PasskeyActor,
  credentialId: string,
): Promise<{ ok: true } | { ok: false; reason: 'not_found' | 'cancelled' | 'failed' }> {
  try {
    await ensureLevel2(actor.supabase, { force: true });
  } catch (error) {
    return { ok: false, reason: error instanceof MfaCancelledError ? 'cancelled' : 'failed' };
  }
  const sessionId = sessionIdOf(actor.accessToken);
  if (!sessionId) return { ok: false, reason: 'failed' };
  const bodyDigest = sha256HexSync(sortedJson({ action: 'remove', credentialId }));
  const nonce = await callFunction(actor.supabase, 'passkey-slot', { action: 'nonce', operation: 'passkey-remove', bodyDigest });
  const nonceId = (nonce.data as { nonceId?: unknown } | null)?.nonceId;
  if (nonce.code !== null || typeof nonceId !== 'string') return { ok: false, reason: nonce.code === 'not_found' ? 'not_found' : 'failed' };
  let signature: Uint8Array;
  try {
    signature = signPasskeySlotChallenge(actor.signingPrivateKey, {
      nonceId,
      authUid: actor.authUid,
      sessionId,
      account: actor.account,
      operation: 'passkey-remove',
      bodyDigest,
    });
  } catch {
    return { ok: false, reason: 'failed' };
  }
  const answer = await callFunction(actor.supabase, 'passkey-slot', { action: 'remove', credentialId, nonceId, signature: bytesToHex(signature) });
  if (answer.code === null) return { ok: true };
  return { ok: false, reason: answer.code === 'not_found' ? 'not_found' : 'failed' };
}
