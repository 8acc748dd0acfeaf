import { createHmac } from 'node:crypto';
import type { SupabaseClient } from '@supabase/supabase-js';
import { createSupabaseClient, type SessionStorage, type SupabaseClientOptions } from '../../src/sync/serviceClient';

// What every test against the started local sync service shares: where it is, clients that keep
// their session in memory, and the one-time codes its second factor asks for.

export const address = process.env.SYNC_SERVICE_URL ?? '';
export const apiKey = process.env.SYNC_SERVICE_ANON_KEY ?? '';
// The service suite sets this, so that there a missing service fails instead of skipping.
if (process.env.SYNC_SERVICE_TESTS_REQUIRED === '1' && (!address || !apiKey)) {
  throw new Error('SYNC_SERVICE_URL and SYNC_SERVICE_ANON_KEY are not set: run through scripts/sync-service -- ...');
}

export class NoRealtime {
  constructor() {
    throw new Error('realtime is not served by the local sync service');
  }
}

export function memoryStorage(): SessionStorage & { entries: Map<string, string> } {
  const entries = new Map<string, string>();
  return {
    entries,
    getItem: (key) => entries.get(key) ?? null,
    setItem: (key, value) => void entries.set(key, value),
    removeItem: (key) => void entries.delete(key),
  };
}

/** A client of the local service whose session lives in its own memory storage. */
export function testClient(storageKey: string, options: SupabaseClientOptions = {}): SupabaseClient {
  return createSupabaseClient(address, apiKey, { storage: memoryStorage(), storageKey, realtimeTransport: NoRealtime, ...options });
}

export function base32Decode(text: string): Buffer {
  const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ234567';
  let bits = 0;
  let value = 0;
  const out: number[] = [];
  for (const character of text) {
    value = (value << 5) | alphabet.indexOf(character);
    bits += 5;
    if (bits >= 8) {
      out.push((value >>> (bits - 8)) & 255);
      bits -= 8;
    }
  }
  return Buffer.from(out);
}

export function totp(secret: string, nowMs = Date.now()): string {
  const counter = Buffer.alloc(8);
  counter.writeBigUInt64BE(BigInt(Math.floor(nowMs / 30_000)));
  const digest = createHmac('sha1', base32Decode(secret)).update(counter).digest();
  const offset = digest[digest.length - 1]! & 15;
  return ((digest.readUInt32BE(offset) & 0x7fffffff) % 1_000_000).toString().padStart(6, '0');
}
