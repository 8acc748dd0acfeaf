// The sync state of this front end that sign-in, sign-out, phrase change and account deletion use to
// stop and restart syncing, the bind column's state, and the memory of recent pushes that lets a
// lost reply be recognised. One module, in memory: a fresh page starts unsuspended.
import { onLocalDataKeyChanged, onLocalDataKeyCleared } from '../crypto/keyRing';

export type SyncFlags = {
  syncInFlight: boolean;
  syncGeneration: number;
  syncSuspended: boolean;
  claimGateBrokenSince: number;
  claimGateExpiredLogged: boolean;
  deletingAccount: boolean;
  remintBlockedUntil: number;
  clientBindMissing: boolean;
};

export const syncFlags: SyncFlags = {
  syncInFlight: false,
  syncGeneration: 0,
  syncSuspended: false,
  claimGateBrokenSince: 0,
  claimGateExpiredLogged: false,
  deletingAccount: false,
  remintBlockedUntil: 0,
  clientBindMissing: false,
};

/** Before sign-out, account switch, phrase change and wipes: a pass already running writes nothing more. */
export function suspendSync(): void {
  syncFlags.syncGeneration += 1;
  syncFlags.syncSuspended = true;
  clearRecentPushes();
}

/** When a sign-in completes or a change is abandoned. */
export function resumeSync(): void {
  syncFlags.syncSuspended = false;
  syncFlags.claimGateBrokenSince = 0;
  syncFlags.claimGateExpiredLogged = false;
}

export function setDeletingAccount(on: boolean): void {
  syncFlags.deletingAccount = on;
}

export function blockRemint(ms: number): void {
  syncFlags.remintBlockedUntil = ms > 0 ? Date.now() + ms : 0;
}

export function isSyncInFlight(): boolean {
  return syncFlags.syncInFlight;
}

export function syncGeneration(): number {
  return syncFlags.syncGeneration;
}

/** The extra row fields of a note write: the bind flag, until the service is known to lack its column. */
export function clientBindFields(): { client_bind?: 1 } {
  return syncFlags.clientBindMissing ? {} : { client_bind: 1 };
}

/**
 * True when the error is about the bind column; the writer then retries without changing anything
 * else (the fields above already follow the answer).
 */
export function noteBindRefusal(error: { code?: unknown; message?: unknown } | null | undefined): boolean {
  if (!error) return false;
  const message = typeof error.message === 'string' ? error.message : '';
  if (message.includes('note_bind_required')) {
    syncFlags.clientBindMissing = false;
    return true;
  }
  if ((error.code === 'PGRST204' || error.code === '42703') && message.includes('client_bind')) {
    syncFlags.clientBindMissing = true;
    return true;
  }
  return false;
}

// ---- recent pushes ----

export type RecentPush = { nonce: string; base: unknown };
const RECENT_PER_NOTE = 5;
const recentPushes = new Map<string, RecentPush[]>();

export function rememberPush(noteId: string, nonce: string, base: unknown): void {
  const list = (recentPushes.get(noteId) ?? []).filter((entry) => entry.nonce !== nonce);
  list.push({ nonce, base });
  recentPushes.set(noteId, list.slice(-RECENT_PER_NOTE));
}

/** The push of ours that gave the service row this nonce, when we remember it. */
export function recentPush(noteId: string, nonce: string): RecentPush | null {
  return recentPushes.get(noteId)?.find((entry) => entry.nonce === nonce) ?? null;
}

export function clearRecentPushes(): void {
  recentPushes.clear();
}

// Bases may hold note text: they go with the key that protects the text at rest.
onLocalDataKeyCleared(clearRecentPushes);
onLocalDataKeyChanged(clearRecentPushes);
