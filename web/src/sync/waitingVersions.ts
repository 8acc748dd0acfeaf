// Service rows whose body this device cannot read yet (kept in own storage and missing there, or
// a row that moved its body back to the service and has not got it yet), kept in the `kv` row
// "waitingVersions". The pull's cursor moves past them, so one missing body does not hold every
// later change; each pass reads them again by id until their body arrives or the row is gone.
import { registerSignOutCleaner } from '../account/authStorage';
import { db } from '../db/database';

export const WAITING_VERSIONS_KEY = 'waitingVersions';

export type WaitingVersion = { id: string; nonce: string };

function isWaiting(value: unknown): value is WaitingVersion {
  if (typeof value !== 'object' || value === null) return false;
  const entry = value as Record<string, unknown>;
  return typeof entry.id === 'string' && typeof entry.nonce === 'string';
}

/** The waiting versions; an unreadable record reads as none. */
export async function listWaitingVersions(): Promise<WaitingVersion[]> {
  const value = (await db.kv.get(WAITING_VERSIONS_KEY))?.value;
  if (typeof value !== 'string') return [];
  try {
    const parsed: unknown = JSON.parse(value);
    return Array.isArray(parsed) ? parsed.filter(isWaiting) : [];
  } catch {
    return [];
  }
}

export async function countWaitingVersions(): Promise<number> {
  return (await listWaitingVersions()).length;
}

/**
 * Adds `added` (an id already waiting takes the newer nonce) and removes `removed`, in one
 * transaction; an empty list removes the row.
 */
export async function updateWaitingVersions(added: readonly WaitingVersion[], removed: readonly string[]): Promise<void> {
  if (added.length === 0 && removed.length === 0) return;
  await db.transaction('rw', db.kv, async () => {
    const byId = new Map((await listWaitingVersions()).map((entry) => [entry.id, entry]));
    if (byId.size === 0 && added.length === 0) return;
    for (const id of removed) byId.delete(id);
    for (const { id, nonce } of added) byId.set(id, { id, nonce });
    if (byId.size === 0) await db.kv.delete(WAITING_VERSIONS_KEY);
    else await db.kv.put({ key: WAITING_VERSIONS_KEY, value: JSON.stringify([...byId.values()]) });
  });
}

export async function clearWaitingVersions(): Promise<void> {
  await db.kv.delete(WAITING_VERSIONS_KEY);
}

// The list names rows of the account that signed out; the next one starts without it.
registerSignOutCleaner('waitingVersions', async () => {
  try {
    await clearWaitingVersions();
  } catch {
    // the local data clean-up of the sign-out removes this row with the rest
  }
});
