// The service's storage bucket as a blob backend, for deployments without the maker's files host:
// objects named by the account key, "/" and the uuid in the bucket "encrypted-images".
import type { SupabaseClient } from '@supabase/supabase-js';
import { isServicePhraseReplaced } from '../sync/serviceErrors';
import { refreshSession } from './serviceRules';
import { BlobError, isBlobQuotaError, isPermanentUploadError, type BlobBackend, type BlobErrorKind, type BlobListEntry } from './types';

export const BLOB_BUCKET = 'encrypted-images';

type StorageFailure = { message?: unknown; statusCode?: unknown; status?: unknown; error?: unknown } | null | undefined;

const messageOf = (error: StorageFailure): string => (typeof error?.message === 'string' ? error.message : String(error?.error ?? 'storage error'));

function statusOf(error: StorageFailure): number | undefined {
  const raw = error?.statusCode ?? error?.status;
  const status = typeof raw === 'string' ? Number(raw) : raw;
  return typeof status === 'number' && Number.isInteger(status) ? status : undefined;
}

const isMissing = (error: StorageFailure): boolean => {
  const message = messageOf(error);
  return /not found/i.test(message) || message.includes('404') || statusOf(error) === 404;
};

/** The kind a storage refusal maps to. */
export function bucketErrorKind(error: StorageFailure): BlobErrorKind {
  const message = messageOf(error);
  const status = statusOf(error);
  if (status === 409 || /already exists|duplicate/i.test(message)) return 'exists';
  if (/mfa_required|mfa_wrong_login/.test(message)) return 'mfa';
  if (isServicePhraseReplaced({ message })) return 'phrase_replaced';
  if (isBlobQuotaError(message)) return 'quota';
  if (isPermanentUploadError(message) || status === 413) return 'too_large';
  if (isMissing(error)) return 'not_found';
  return 'transient';
}

const toBlobError = (error: StorageFailure): BlobError => new BlobError(bucketErrorKind(error), messageOf(error), statusOf(error), error);

export function bucketBackend(supabase: SupabaseClient, pubkey: string): BlobBackend {
  const bucket = () => supabase.storage.from(BLOB_BUCKET);
  const nameOf = (uuid: string) => `${pubkey}/${uuid}`;
  // The offset after the last uuid this backend listed, so `after` continues a listing.
  const offsetAfter = new Map<string, number>();

  /** Runs a storage call; a missing bucket (a stale session) refreshes once and tries again. */
  const withBucket = async <T>(call: () => Promise<{ data: T; error: StorageFailure }>): Promise<{ data: T; error: StorageFailure }> => {
    const first = await call();
    if (!first.error || !/Bucket not found/i.test(messageOf(first.error))) return first;
    await refreshSession(supabase);
    return call();
  };

  const upload = async (uuid: string, bytes: Uint8Array, upsert: boolean) => {
    const { error } = await withBucket(() =>
      bucket().upload(nameOf(uuid), bytes, { contentType: 'application/octet-stream', upsert }) as Promise<{ data: unknown; error: StorageFailure }>,
    );
    if (error) throw toBlobError(error);
  };

  return {
    put: (uuid, bytes) => upload(uuid, bytes, false),
    overwrite: (uuid, bytes) => upload(uuid, bytes, true),
    async get(uuid) {
      const { data, error } = await withBucket(() => bucket().download(nameOf(uuid)) as Promise<{ data: Blob | null; error: StorageFailure }>);
      if (error) {
        if (isMissing(error)) return null;
        throw toBlobError(error);
      }
      return data === null ? null : new Uint8Array(await data.arrayBuffer());
    },
    async remove(uuids) {
      if (uuids.length === 0) return { removed: [], failed: [] };
      const { error } = await withBucket(() => bucket().remove(uuids.map(nameOf)) as Promise<{ data: unknown; error: StorageFailure }>);
      if (!error || isMissing(error)) return { removed: [...uuids], failed: [] };
      console.warn('[blobStore] remote removal failed:', messageOf(error));
      return { removed: [], failed: [...uuids] };
    },
    async exists(uuid) {
      try {
        const { data, error } = await supabase.rpc('blob_exists', { p_uuid: uuid });
        if (error || data === null || typeof data !== 'object') return null;
        return (data as { in_supabase?: unknown }).in_supabase === true;
      } catch {
        return null;
      }
    },
    async list(after, limit) {
      let offset = 0;
      if (after !== null) {
        const known = offsetAfter.get(after);
        if (known === undefined) return null;
        offset = known;
      }
      const entries: BlobListEntry[] = [];
      try {
        while (entries.length < limit) {
          const page = Math.min(1_000, limit - entries.length);
          const { data, error } = await withBucket(() =>
            bucket().list(pubkey, { limit: page, offset, sortBy: { column: 'name', order: 'asc' } }) as Promise<{ data: unknown[] | null; error: StorageFailure }>,
          );
          if (error || !Array.isArray(data)) return null;
          for (const item of data as Record<string, unknown>[]) {
            offset += 1;
            // Folder entries carry no id.
            if (typeof item.name !== 'string' || item.id === null || item.id === undefined) continue;
            const metadata = (item.metadata ?? {}) as { size?: unknown };
            entries.push({
              uuid: item.name,
              size: typeof metadata.size === 'number' ? metadata.size : Number(metadata.size) || 0,
              createdAt: typeof item.created_at === 'string' ? item.created_at : null,
              updatedAt: typeof item.updated_at === 'string' ? item.updated_at : null,
            });
            offsetAfter.set(item.name, offset);
          }
          if (data.length < page) break;
        }
      } catch {
        return null;
      }
      return entries;
    },
  };
}
