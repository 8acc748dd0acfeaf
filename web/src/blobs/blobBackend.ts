// Which blob backend an account uses: the maker's files host where this deployment has one, else
// the service's storage bucket; both wrapped by the account's own-storage choice.
import type { SupabaseClient } from '@supabase/supabase-js';
import { recordSyncFault } from '../sync/syncFaults';
import { bucketBackend } from './bucketBackend';
import { withServiceRules } from './serviceRules';
import { BlobError, backendSupportsMultipart, type BlobBackend } from './types';
import { filesHostUrl, workerBackend } from './workerBackend';

export { uploadsHeldUntil } from './accountGates';

/** The service's backend for the account: the files host when configured, else the bucket. */
export function ourBlobBackend(supabase: SupabaseClient, pubkey: string): BlobBackend {
  const inner = filesHostUrl() !== '' ? workerBackend(supabase, pubkey) : bucketBackend(supabase, pubkey);
  return withServiceRules(inner);
}

/** Where the account's blobs go right now. */
export type OwnStorageChoice = { use: 'ours' } | { use: 'bucket'; backend: BlobBackend } | { use: 'closed'; why: string };

/**
 * The account's own-storage choice. Until own storage is in use on this device every account
 * answers "ours"; the own-storage module installs the real question here.
 */
let askChoice: (pubkey: string) => Promise<OwnStorageChoice> = async () => ({ use: 'ours' });

/** The own-storage module's question for an account's current choice. */
export function installOwnStorageChoice(ask: (pubkey: string) => Promise<OwnStorageChoice>): void {
  askChoice = ask;
}

const MOST_CHOICE_TRIES = 3;
/** Raised on the window after objects were added to or removed from own storage. */
export const OWN_STORAGE_CHANGED = 'tessellarium:own-storage-changed';
const NO_MULTIPART = 'Multipart uploads are not supported on this storage target';

/**
 * `ours` wrapped so that every call first asks the account's choice and goes where it points;
 * a call whose choice changed while it ran asks again, at most three times.
 */
export function ownStorageBackend(ours: BlobBackend, pubkey: string): BlobBackend {
  const unreachable = (why: string) => new BlobError('transient', why === 'no-answer' ? 'the server did not answer' : `own storage: ${why}`);

  let lastChoice: OwnStorageChoice = { use: 'ours' };
  const via = async <T>(
    call: (backend: BlobBackend) => Promise<T>,
    closed: (why: string) => T | Promise<T>,
    changes = false,
  ): Promise<T> => {
    for (let attempt = 1; ; attempt += 1) {
      const choice = await askChoice(pubkey);
      lastChoice = choice;
      if (choice.use === 'closed') {
        recordSyncFault({ step: 'bucket', status: 0, code: choice.why });
        return closed(choice.why);
      }
      const backend = choice.use === 'ours' ? ours : choice.backend;
      const result = await call(backend);
      if (changes && choice.use === 'bucket' && typeof window !== 'undefined') window.dispatchEvent(new Event(OWN_STORAGE_CHANGED));
      const after = await askChoice(pubkey);
      if (after.use === choice.use || attempt >= MOST_CHOICE_TRIES) return result;
    }
  };
  const fail = (why: string): never => {
    throw unreachable(why);
  };
  const multipartOf = (backend: BlobBackend) => {
    if (!backendSupportsMultipart(backend) || !backend.multipart) throw new BlobError('too_large', NO_MULTIPART);
    return backend.multipart;
  };

  return {
    put: (uuid, bytes) => via((backend) => backend.put(uuid, bytes), fail, true),
    overwrite: (uuid, bytes) => via((backend) => backend.overwrite(uuid, bytes), fail, true),
    get: (uuid) => via((backend) => backend.get(uuid), fail),
    // Range reads are offered when the service's backend has them (every own storage does).
    ...(ours.getRange
      ? {
          getRange: (uuid: string, range: string) =>
            via(async (backend) => {
              if (!backend.getRange) throw new BlobError('transient', 'Storage backend does not support range reads');
              return backend.getRange(uuid, range);
            }, fail),
        }
      : {}),
    remove: (uuids) => via((backend) => backend.remove(uuids), () => ({ removed: [], failed: [...uuids] }), true),
    exists: (uuid) => via((backend) => backend.exists(uuid), () => null),
    list: (after, limit) => via((backend) => backend.list(after, limit), () => null),
    multipart: {
      create: (uuid, size, parts, options) => via((backend) => multipartOf(backend).create(uuid, size, parts, options), fail),
      uploadPart: (uuid, uploadId, partNumber, bytes, sha256, signal) =>
        via((backend) => multipartOf(backend).uploadPart(uuid, uploadId, partNumber, bytes, sha256, signal), fail),
      complete: (uuid, uploadId, parts, signal) => via((backend) => multipartOf(backend).complete(uuid, uploadId, parts, signal), fail, true),
      abort: (uuid, uploadId) => via((backend) => multipartOf(backend).abort(uuid, uploadId), fail),
    },
    // Answered from the choice last seen: every call asks it again.
    canMultipart: () =>
      lastChoice.use === 'closed' ? false : backendSupportsMultipart(lastChoice.use === 'ours' ? ours : lastChoice.backend),
  };
}

/** The blob backend of an account, following its own-storage choice. */
export function blobBackend(supabase: SupabaseClient, pubkey: string): BlobBackend {
  return ownStorageBackend(ourBlobBackend(supabase, pubkey), pubkey);
}
