// Rules both service backends (files host and storage bucket) follow, in one place: the demo moves
// nothing, a local-only vault's blobs never leave the device, and failed moves go to the fault log.
import type { SupabaseClient } from '@supabase/supabase-js';
import { demoMode } from '../core/demoMode';
import { assertBackendNetworkAllowed } from '../sync/localOnly';
import { recordSyncFault, type FaultStep } from '../sync/syncFaults';
import { BlobError, type BlobBackend } from './types';

/** The account's session as the blob backends read it. */
export interface BlobSession {
  accessToken: string;
  /** The account key the session was issued for, or null when it names none. */
  account: string | null;
}

/** The current session of the client, or null when there is none. */
export async function readSession(supabase: SupabaseClient): Promise<BlobSession | null> {
  const { data } = await supabase.auth.getSession();
  const session = data.session;
  if (!session?.access_token) return null;
  const claim = (session.user as { app_metadata?: { pubkey?: unknown } } | null)?.app_metadata?.pubkey;
  return { accessToken: session.access_token, account: typeof claim === 'string' ? claim : null };
}

/** Refreshes the client's session; a failure is "transient" with the service's message. */
export async function refreshSession(supabase: SupabaseClient): Promise<void> {
  let failure: string | null = null;
  try {
    const { error } = await supabase.auth.refreshSession();
    if (error) failure = error.message;
  } catch (error) {
    failure = error instanceof Error ? error.message : String(error);
  }
  if (failure !== null) throw new BlobError('transient', `session refresh failed: ${failure}`);
}

function noteFault(step: FaultStep, error: unknown, uuid?: string): void {
  const status = error instanceof BlobError ? (error.status ?? 0) : 0;
  const code = error instanceof BlobError ? error.kind : error instanceof Error ? error.name : 'other';
  recordSyncFault({ step, status, code, ...(uuid === undefined ? {} : { ref: uuid }) });
}

async function faulted<T>(step: FaultStep, uuid: string | undefined, work: () => Promise<T>): Promise<T> {
  try {
    return await work();
  } catch (error) {
    // A refusal that only says the object is already there (or gone) is an answer, not a fault.
    if (!(error instanceof BlobError && (error.kind === 'exists' || error.kind === 'not_found'))) noteFault(step, error, uuid);
    throw error;
  }
}

/**
 * The backend as the app uses it: in the demo uploads do nothing and reads find nothing; in a
 * local-only vault every call throws `LocalOnlyNetworkBlockedError`; upload, download and removal
 * failures are recorded as faults of the steps "file-up", "file-down" and "file-delete".
 */
export function withServiceRules(backend: BlobBackend, demo: () => boolean = () => demoMode): BlobBackend {
  const guard = () => assertBackendNetworkAllowed();
  const multipart = backend.multipart;
  return {
    async put(uuid, bytes) {
      guard();
      if (demo()) return;
      await faulted('file-up', uuid, () => backend.put(uuid, bytes));
    },
    async overwrite(uuid, bytes) {
      guard();
      if (demo()) return;
      await faulted('file-up', uuid, () => backend.overwrite(uuid, bytes));
    },
    async get(uuid) {
      guard();
      if (demo()) return null;
      return faulted('file-down', uuid, () => backend.get(uuid));
    },
    ...(backend.getRange
      ? {
          async getRange(uuid: string, range: string) {
            guard();
            if (demo()) return null;
            return faulted('file-down', uuid, () => backend.getRange!(uuid, range));
          },
        }
      : {}),
    async remove(uuids) {
      guard();
      if (demo()) return { removed: [], failed: [] };
      const result = await faulted('file-delete', undefined, () => backend.remove(uuids));
      if (result.failed.length > 0) noteFault('file-delete', new BlobError('transient', 'removal failed'), result.failed[0]);
      return result;
    },
    async exists(uuid) {
      guard();
      if (demo()) return null;
      return backend.exists(uuid);
    },
    async list(after, limit) {
      guard();
      if (demo()) return null;
      return backend.list(after, limit);
    },
    ...(multipart
      ? {
          multipart: {
            async create(uuid, size, parts, options) {
              guard();
              if (demo()) return { uploadId: 'demo', partSize: size };
              return faulted('file-up', uuid, () => multipart.create(uuid, size, parts, options));
            },
            async uploadPart(uuid, uploadId, partNumber, bytes, sha256Hex, signal) {
              guard();
              if (demo()) return { etag: 'demo', receipt: 'demo' };
              return faulted('file-up', uuid, () => multipart.uploadPart(uuid, uploadId, partNumber, bytes, sha256Hex, signal));
            },
            async complete(uuid, uploadId, parts, signal) {
              guard();
              if (demo()) return;
              await faulted('file-up', uuid, () => multipart.complete(uuid, uploadId, parts, signal));
            },
            async abort(uuid, uploadId) {
              guard();
              if (demo()) return;
              await multipart.abort(uuid, uploadId);
            },
          },
        }
      : {}),
    ...(backend.canMultipart ? { canMultipart: () => backend.canMultipart!() } : {}),
  };
}
