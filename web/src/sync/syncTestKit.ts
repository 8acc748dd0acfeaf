// Shared by the sync engine's tests: a pass context over a fake service client, sealed service rows
// and stored notes. The fake client records each request and answers it from the test's function.
import type { SupabaseClient } from '@supabase/supabase-js';
import { randomBytes } from '../crypto/random';
import type { NoteRecord } from '../notes/noteRecord';
import { newPassState, type SyncPassContext } from './passContext';
import { normalisedIso, sealNote } from './push';
import { syncFlags } from './syncFlags';

export const ACCOUNT = 'c'.repeat(64);

export type Request = { table: string; action: 'select' | 'insert' | 'update' | 'upsert' | 'delete' | 'rpc'; body: unknown; filters: [string, string, unknown][] };
export type Reply = { data: unknown; error: { code?: string; message?: string } | null; status?: number };

export function fakeClient(answer: (request: Request) => Reply, requests: Request[] = []): SupabaseClient {
  const from = (table: string) => {
    const request: Request = { table, action: 'select', body: null, filters: [] };
    const filter = (op: string) => (column: string, value: unknown) => {
      request.filters.push([column, op, value]);
      return builder;
    };
    const builder: Record<string, unknown> = {
      select: () => builder,
      insert: (body: unknown) => Object.assign(request, { action: 'insert', body }) && builder,
      update: (body: unknown) => Object.assign(request, { action: 'update', body }) && builder,
      upsert: (body: unknown) => Object.assign(request, { action: 'upsert', body }) && builder,
      delete: () => Object.assign(request, { action: 'delete' }) && builder,
      eq: filter('eq'),
      gt: filter('gt'),
      in: filter('in'),
      is: filter('is'),
      or: (text: string) => filter('or')('', text),
      order: () => builder,
      limit: () => builder,
      maybeSingle: () => builder,
      then: (resolve: (reply: Reply) => unknown, reject: (error: unknown) => unknown) => {
        requests.push(request);
        return Promise.resolve().then(() => answer(request)).then(resolve, reject);
      },
    };
    return builder;
  };
  const rpc = async (name: string, body: unknown) => {
    const request: Request = { table: name, action: 'rpc', body, filters: [] };
    requests.push(request);
    return answer(request);
  };
  const auth = { getSession: async () => ({ data: { session: { user: { app_metadata: { pubkey: ACCOUNT } } } }, error: null }) };
  return { from, rpc, auth } as unknown as SupabaseClient;
}

export function passContext(client: SupabaseClient, key: Uint8Array, errors: [string, string][] = []): SyncPassContext {
  return {
    inputs: {
      supabase: client,
      pubkey: ACCOUNT,
      encryptionKey: key,
      deviceId: 'device',
      onBatch: () => {},
      onPushError: (id, message) => errors.push([id, message]),
      onConflict: null,
      mayMergeBody: () => true,
      onBodyMerged: () => {},
      opts: {},
      flushOnly: false,
      generation: syncFlags.syncGeneration,
      lastSync: '',
      passEpoch: 1,
      cursorEpochMoved: false,
      healBases: false,
      currentAccount: () => ACCOUNT,
      currentEpoch: () => 1,
      sessionAccount: async () => ACCOUNT,
      notes: { at: 'server' },
    },
    state: newPassState({ at: '1970-01-01T00:00:00Z', id: null }, [], []),
  };
}

export function note(id: string, fields: Partial<NoteRecord> = {}): NoteRecord {
  return {
    id, title: `Title ${id.slice(0, 4)}`, body: 'Body', tags: [], createdAt: '2026-01-01T00:00:00.000Z', updatedAt: '2026-01-02T00:00:00.000Z',
    dirty: 0, deleted: 0, trashed: 0, starred: 0, locked: 0, pinProtected: 0, type: 'note', folderId: null, ...fields,
  };
}

let clock = Date.parse('2026-02-01T00:00:00.000Z');

/** The service row of this note as another device would have written it. */
export function serviceRow(record: NoteRecord, key: Uint8Array, extra: Record<string, unknown> = {}) {
  const sealed = sealNote(record, key);
  clock += 1_000;
  return { id: record.id, ciphertext: sealed.ciphertext, nonce: sealed.nonce, updated_at: normalisedIso(record.updatedAt), created_at: record.createdAt, changed_at: new Date(clock).toISOString(), deleted_at: null, key_epoch: null, ...extra };
}

export const newKey = (): Uint8Array => randomBytes(32);

/** A valid item id numbered for the case, so tables read in order. */
export const uuid = (n: number): string => `00000000-0000-4000-8000-${String(n).padStart(12, '0')}`;
