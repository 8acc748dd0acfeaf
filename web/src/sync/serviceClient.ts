import { createClient, type SupabaseClient } from '@supabase/supabase-js';
import { assertBackendNetworkAllowed } from './localOnly';

// The one way the front end makes a client of the sync service.

export interface SessionStorage {
  getItem(key: string): string | null | Promise<string | null>;
  setItem(key: string, value: string): void | Promise<void>;
  removeItem(key: string): void | Promise<void>;
}

export interface SupabaseClientOptions {
  storage?: SessionStorage;
  storageKey?: string;
  fetch?: typeof fetch;
  // Sessions persist and refresh unless a caller (the burn-link clients) turns this off.
  persistSession?: boolean;
  autoRefreshToken?: boolean;
  // Only for runtimes without WebSocket (Node 20 in tests); the web view has its own.
  realtimeTransport?: unknown;
  // False only for the burn-link reader: reading a link someone shared sends nothing of this
  // browser's vault, so a local-only vault kept here must not stop it.
  guarded?: boolean;
}

/** Every request of a service client passes here: a local-only vault's requests never leave the device. */
export function guardedFetch(inner?: typeof fetch): typeof fetch {
  // Async, so a refusal reaches the client as a rejected request like any network failure.
  return async (input, init) => {
    assertBackendNetworkAllowed();
    return (inner ?? globalThis.fetch)(input, init);
  };
}

export function createSupabaseClient(address: string, apiKey: string, options: SupabaseClientOptions = {}): SupabaseClient {
  const persistSession = options.persistSession ?? true;
  return createClient(address, apiKey, {
    auth: {
      flowType: 'pkce',
      persistSession,
      autoRefreshToken: options.autoRefreshToken ?? persistSession,
      detectSessionInUrl: false,
      ...(options.storage ? { storage: options.storage } : {}),
      ...(options.storageKey ? { storageKey: options.storageKey } : {}),
    },
    global: { fetch: options.guarded === false ? (options.fetch ?? ((input, init) => globalThis.fetch(input, init))) : guardedFetch(options.fetch) },
    ...(options.realtimeTransport ? { realtime: { transport: options.realtimeTransport as never } } : {}),
  });
}
