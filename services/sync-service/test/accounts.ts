import { randomBytes, randomUUID } from 'node:crypto';
import { ed25519 } from '@noble/curves/ed25519.js';
import { createClient, type SupabaseClient } from '@supabase/supabase-js';

export const serviceUrl = process.env.SYNC_SERVICE_URL ?? '';
export const anonKey = process.env.SYNC_SERVICE_ANON_KEY ?? '';
if (!serviceUrl || !anonKey) throw new Error('run the tests through scripts/sync-service -- ...');

export function hex(bytes: Uint8Array): string {
  return Buffer.from(bytes).toString('hex');
}

export function sign(secretKey: Uint8Array, text: string): string {
  return hex(ed25519.sign(new TextEncoder().encode(text), secretKey));
}

// Node 20 has no WebSocket; nothing here uses realtime, so its transport only refuses.
class NoRealtime {
  constructor() {
    throw new Error('realtime is not served by the local sync service');
  }
}

export function newClient(): SupabaseClient {
  return createClient(serviceUrl, anonKey, {
    auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false, flowType: 'pkce' },
    realtime: { transport: NoRealtime as never },
  });
}

export interface TestAccount {
  client: SupabaseClient;
  pubkey: string;
  secretKey: Uint8Array;
  userId: string;
}

// A signed-up account whose key is linked, with a session that carries the account claim.
export async function newAccount(): Promise<TestAccount> {
  const secretKey = ed25519.utils.randomSecretKey();
  const pubkey = hex(ed25519.getPublicKey(secretKey));
  const client = newClient();
  const signUp = await client.auth.signUp({ email: `${pubkey}@auth.tessellarium.invalid`, password: hex(randomBytes(32)) });
  if (signUp.error || !signUp.data.user) throw signUp.error ?? new Error('no user');
  const userId = signUp.data.user.id;
  const linked = await client.functions.invoke('link-pubkey', {
    body: { op: 'link', pubkey, signature: sign(secretKey, `link:${userId}`) },
  });
  if (linked.error) throw linked.error;
  const refreshed = await client.auth.refreshSession();
  if (refreshed.error) throw refreshed.error;
  return { client, pubkey, secretKey, userId };
}

export function noteRow(pubkey: string, extra: Record<string, unknown> = {}): Record<string, unknown> {
  return {
    id: randomUUID(),
    user_pubkey: pubkey,
    ciphertext: randomBytes(48).toString('base64'),
    nonce: randomBytes(24).toString('base64'),
    created_at: new Date().toISOString(),
    updated_at: new Date().toISOString(),
    ...extra,
  };
}

// The body of a refused function call, as the front end reads it.
export async function errorCode(error: unknown): Promise<string | undefined> {
  const context = (error as { context?: Response }).context;
  if (!context) return undefined;
  const body = (await context.json()) as { code?: string };
  return body.code;
}
