// The sync service's three burn-link calls. Each side has a client of its own with no session, so
// neither a sharer's sign-in nor anything of the reader's browser travels with them.
import type { SupabaseClient } from '@supabase/supabase-js';
import { deployment } from '../boot/config';
import { createSupabaseClient, type SessionStorage } from '../sync/serviceClient';
import { isUnsyncedLocalVault, LocalOnlyNetworkBlockedError } from '../sync/localOnly';

export const SHARE_STORAGE_KEY = 'sb-burn-share-auth';
export const VIEW_STORAGE_KEY = 'sb-burn-view-auth';

/** What storing a sealed note answered: done, or refused with the service's error word when it sent one. */
export type StoreAnswer = { ok: true } | { ok: false; code: string | null };

function memoryStorage(): SessionStorage {
  const values = new Map<string, string>();
  return {
    getItem: (key) => values.get(key) ?? null,
    setItem: (key, value) => void values.set(key, value),
    removeItem: (key) => void values.delete(key),
  };
}

function client(storageKey: string, side: { fetch: typeof fetch } | 'reader'): SupabaseClient | null {
  if (deployment.syncServiceUrl === '' || deployment.syncServiceAnonKey === '') return null;
  return createSupabaseClient(deployment.syncServiceUrl, deployment.syncServiceAnonKey, {
    persistSession: false,
    autoRefreshToken: false,
    storage: memoryStorage(),
    storageKey,
    ...(side === 'reader' ? { guarded: false } : { fetch: side.fetch }),
  });
}

// A vault that never reached the service (local-only, or never synced and paused) sends nothing,
// not even a shared copy.
const shareFetch: typeof fetch = async (input, init) => {
  if (isUnsyncedLocalVault()) throw new LocalOnlyNetworkBlockedError();
  return globalThis.fetch(input, init);
};

let shareClient: SupabaseClient | null | undefined;
let viewClient: SupabaseClient | null | undefined;

async function errorCodeOf(error: unknown): Promise<string | null> {
  const context = (error as { context?: unknown } | null)?.context;
  if (!(context instanceof Response)) return null;
  try {
    const body: unknown = await context.clone().json();
    const code = (body as { error?: unknown } | null)?.error;
    return typeof code === 'string' ? code : null;
  } catch {
    // A body that is not JSON names no error word.
    return null;
  }
}

/** Stores a sealed note under its id for `hours`. Never throws: a failure is `{ ok: false }`. */
export async function storeBurnNote(request: { id: string; ciphertext: string; lifetimeHours: number }): Promise<StoreAnswer> {
  shareClient ??= client(SHARE_STORAGE_KEY, { fetch: shareFetch });
  if (!shareClient) return { ok: false, code: null };
  try {
    const { error } = await shareClient.functions.invoke('burn-create', {
      body: { id: request.id, ciphertext: request.ciphertext, lifetime_hours: request.lifetimeHours },
    });
    return error ? { ok: false, code: await errorCodeOf(error) } : { ok: true };
  } catch (error) {
    return { ok: false, code: await errorCodeOf(error) };
  }
}

function reader(): SupabaseClient {
  viewClient ??= client(VIEW_STORAGE_KEY, 'reader');
  if (!viewClient) throw new Error('no sync service configured');
  return viewClient;
}

/** Whether the note may still be read: false once read or expired; throws when the service cannot tell. */
export async function burnNoteExists(id: string): Promise<boolean> {
  const { data, error } = await reader().rpc('burn_note_exists', { p_id: id });
  if (error) throw new Error(error.message);
  return data === true;
}

/**
 * Takes the sealed text off the service: the service removes it in the same call. Answers
 * `{ text }` (null when it is gone) or `{ failed }` for an error reply; throws when unreachable.
 */
export async function consumeBurnNote(id: string): Promise<{ text: string | null } | { failed: true }> {
  const { data, error, status } = await reader().rpc('consume_burn_note', { note_id: id });
  // The client answers a request that never reached the service as an error of status 0.
  if (error && status === 0) throw new Error(error.message);
  if (error) return { failed: true };
  return { text: typeof data === 'string' && data !== '' ? data : null };
}
