// The files host's backend: blobs by uuid over its HTTP API, with ranged reads and multipart
// uploads whose parts come back with signed receipts. Every request carries the account's bearer
// token; a refused token is refreshed once (shared by the account's requests), a rate limit pauses
// the whole account, and the day's upload limit holds new uploads until the next UTC midnight.
import type { SupabaseClient } from '@supabase/supabase-js';
import { deployment } from '../boot/config';
import { sha256Hex } from '../crypto/encoding';
import { holdUploads, pauseForRateLimit, rateLimitWaitMs, refreshOnce, uploadsHeldUntil } from './accountGates';
import { readSession, refreshSession, type BlobSession } from './serviceRules';
import { BlobError, UploadAbortedError, type BlobBackend, type BlobErrorKind, type BlobListEntry, type BlobRangeRead } from './types';

/** How the backend reaches the files host; tests hand in their own. */
export interface FilesTransport {
  /** `path` is relative to the files host, for example "/o/<uuid>". */
  send(path: string, init: RequestInit): Promise<Response>;
  wait(ms: number): Promise<void>;
  now(): number;
}

/** The session seam: the client's session and its refresh. */
export interface FilesSessionSource {
  read(): Promise<BlobSession | null>;
  refresh(): Promise<void>;
}

const ATTEMPTS = 3;
const LIST_PAGE = 1_000;
const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/;

const KIND_OF_WORD: Record<string, BlobErrorKind> = {
  exists: 'exists',
  not_found: 'not_found',
  quota: 'quota',
  too_large: 'too_large',
  mfa_required: 'mfa',
  mfa_wrong_login: 'mfa',
  phrase_replaced: 'phrase_replaced',
  banned: 'banned',
  upload_limit: 'upload_limit',
  rate_limited: 'rate_limited',
  unauthorized: 'unauthorized',
  unavailable: 'unavailable',
};

/** The files host's address: configuration, empty when this deployment has none. */
export const filesHostUrl = (): string => deployment.filesHostUrl.replace(/\/+$/, '');

/** Fetch against the files host: no cookies, no cache, no redirects. */
export function fetchTransport(base: string = filesHostUrl()): FilesTransport {
  return {
    send: (path, init) => fetch(`${base}${path}`, { ...init, credentials: 'omit', cache: 'no-store', redirect: 'error' }),
    wait: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
    now: () => Date.now(),
  };
}

export const supabaseSessionSource = (supabase: SupabaseClient): FilesSessionSource => ({
  read: () => readSession(supabase),
  refresh: () => refreshSession(supabase),
});

/** The error of a refused answer: its JSON word, or "unavailable" when the answer is unreadable. */
async function answerError(response: Response): Promise<{ word: string; error: BlobError }> {
  let body: unknown = null;
  try {
    body = await response.json();
  } catch {
    // an answer that is not JSON is read as "unavailable" below
  }
  const record = (body !== null && typeof body === 'object' ? body : {}) as Record<string, unknown>;
  const word = typeof record.error === 'string' ? record.error : typeof record.code === 'string' ? record.code : null;
  if (word === null) return { word: 'unavailable', error: new BlobError('unavailable', `files ${response.status}`, response.status) };
  const message = typeof record.message === 'string' && record.message !== '' ? record.message : word;
  return { word, error: new BlobError(KIND_OF_WORD[word] ?? 'transient', message, response.status) };
}

const abortError = () => new UploadAbortedError();

/** Reads `bytes start-end/total` of a 206 answer. */
function contentRangeTotal(value: string | null): number | null {
  const match = value === null ? null : /^bytes (\d+)-(\d+)\/(\d+)$/.exec(value.trim());
  return match ? Number(match[3]) : null;
}

async function bytesOf(response: Response): Promise<Uint8Array> {
  return new Uint8Array(await response.arrayBuffer());
}

type RequestOptions = { signal?: AbortSignal; upload?: boolean; allowed?: number[] };

export function workerBackend(
  supabase: SupabaseClient,
  pubkey: string,
  transport: FilesTransport = fetchTransport(),
  session: FilesSessionSource = supabaseSessionSource(supabase),
): BlobBackend {
  const currentToken = async (): Promise<string> => {
    const current = await session.read();
    if (current === null) throw new BlobError('unauthorized', 'no session');
    if (current.account !== pubkey) throw new BlobError('unauthorized', 'session of another account');
    return current.accessToken;
  };

  /** One request with the account's pauses, the token refresh and the rate-limit retries. */
  const request = async (path: string, init: RequestInit, options: RequestOptions = {}): Promise<Response> => {
    let refreshed = false;
    let attempts = 0;
    for (;;) {
      const pause = rateLimitWaitMs(pubkey, transport.now());
      if (pause > 0) await transport.wait(pause);
      if (options.signal?.aborted) throw abortError();
      const token = await currentToken();
      let response: Response;
      try {
        response = await transport.send(path, {
          ...init,
          headers: { ...(init.headers as Record<string, string> | undefined), Authorization: `Bearer ${token}` },
          ...(options.signal ? { signal: options.signal } : {}),
        });
      } catch (error) {
        if (options.signal?.aborted) throw abortError();
        throw new BlobError('unavailable', 'files host unreachable', 0, error);
      }
      if (response.ok || options.allowed?.includes(response.status)) return response;
      const { word, error } = await answerError(response);
      if (word === 'unauthorized' && !refreshed) {
        refreshed = true;
        // Another request may have refreshed meanwhile; then its token is tried without a refresh.
        if ((await session.read())?.accessToken === token) await refreshOnce(pubkey, session.refresh);
        continue;
      }
      if (word === 'rate_limited') {
        pauseForRateLimit(pubkey, transport.now());
        attempts += 1;
        if (attempts < ATTEMPTS) continue;
      }
      if (word === 'upload_limit' && options.upload) holdUploads(pubkey, transport.now());
      throw error;
    }
  };

  const refuseWhileHeld = () => {
    if (uploadsHeldUntil(pubkey, transport.now()) !== null) throw new BlobError('upload_limit', 'upload limit');
  };

  const send = async (uuid: string, bytes: Uint8Array, overwrite: boolean) => {
    if (!overwrite) refuseWhileHeld();
    await request(`/o/${uuid}${overwrite ? '?overwrite=1' : ''}`, {
      method: 'PUT',
      body: bytes as Uint8Array<ArrayBuffer>,
      headers: { 'Content-Type': 'application/octet-stream', 'X-ZQ-SHA256': await sha256Hex(bytes) },
    }, { upload: !overwrite });
  };

  const json = (value: unknown): RequestInit => ({
    method: 'POST',
    body: JSON.stringify(value),
    headers: { 'Content-Type': 'application/json' },
  });

  const missingIsNull = async <T>(work: () => Promise<T>): Promise<T | null> => {
    try {
      return await work();
    } catch (error) {
      if (error instanceof BlobError && error.kind === 'not_found') return null;
      throw error;
    }
  };

  return {
    put: (uuid, bytes) => send(uuid, bytes, false),
    overwrite: (uuid, bytes) => send(uuid, bytes, true),
    get: (uuid) => missingIsNull(async () => bytesOf(await request(`/o/${uuid}`, { method: 'GET' }))),
    getRange: (uuid, range) =>
      missingIsNull(async (): Promise<BlobRangeRead> => {
        const response = await request(`/o/${uuid}`, { method: 'GET', headers: { Range: range } });
        const bytes = await bytesOf(response);
        const format = response.headers.get('X-ZQ-Format') === '2' ? 2 : 1;
        if (response.status !== 206) return { bytes, total: bytes.length, format, whole: true };
        const total = contentRangeTotal(response.headers.get('Content-Range'));
        if (total === null) throw new BlobError('transient', 'missing Content-Range on partial response', 206);
        return { bytes, total, format, whole: false };
      }),
    async remove(uuids) {
      const removed: string[] = [];
      const failed: string[] = [];
      for (const uuid of uuids) {
        try {
          await request(`/o/${uuid}`, { method: 'DELETE' }, { allowed: [404] });
          removed.push(uuid);
        } catch (error) {
          if (error instanceof BlobError && error.kind === 'not_found') removed.push(uuid);
          else failed.push(uuid);
        }
      }
      if (failed.length > 0) console.warn('[blobStore] remote removal failed for', failed.length, 'of', uuids.length);
      return { removed, failed };
    },
    async exists(uuid) {
      try {
        await currentToken();
        const { data, error } = await supabase.rpc('blob_exists', { p_uuid: uuid });
        if (error || data === null || typeof data !== 'object') return null;
        const answer = data as { in_r2?: unknown; in_supabase?: unknown };
        return answer.in_r2 === true || answer.in_supabase === true;
      } catch {
        return null;
      }
    },
    async list(after, limit) {
      const entries: BlobListEntry[] = [];
      let cursor = after;
      try {
        while (entries.length < limit) {
          const { data, error } = await supabase.rpc('blob_list', { p_after: cursor, p_limit: Math.min(LIST_PAGE, limit - entries.length) });
          if (error || !Array.isArray(data)) return null;
          if (data.length === 0) break;
          for (const row of data as Record<string, unknown>[]) {
            const uuid = row.uuid;
            if (typeof uuid !== 'string') continue;
            cursor = uuid;
            if (!UUID.test(uuid)) continue;
            entries.push({
              uuid,
              size: typeof row.size === 'number' ? row.size : Number(row.size) || 0,
              createdAt: typeof row.created_at === 'string' ? row.created_at : null,
              updatedAt: typeof row.updated_at === 'string' ? row.updated_at : null,
            });
          }
        }
      } catch {
        return null;
      }
      return entries;
    },
    multipart: {
      async create(uuid, size, parts, options = {}) {
        if (!options.overwrite) refuseWhileHeld();
        const response = await request(`/mp/${uuid}`, json({ size, parts, ...(options.overwrite ? { overwrite: true } : {}) }), {
          upload: !options.overwrite,
          ...(options.signal ? { signal: options.signal } : {}),
        });
        const body = (await response.json().catch(() => null)) as { uploadId?: unknown; partSize?: unknown } | null;
        if (typeof body?.uploadId !== 'string' || typeof body.partSize !== 'number') {
          throw new BlobError('transient', 'invalid multipart create response', response.status);
        }
        return { uploadId: body.uploadId, partSize: body.partSize };
      },
      async uploadPart(uuid, uploadId, partNumber, bytes, sha256, signal) {
        const response = await request(`/mp/${uuid}/${encodeURIComponent(uploadId)}/${partNumber}`, {
          method: 'PUT',
          body: bytes as Uint8Array<ArrayBuffer>,
          headers: { 'Content-Type': 'application/octet-stream', 'X-ZQ-SHA256': sha256 },
        }, signal ? { signal } : {});
        const body = (await response.json().catch(() => null)) as { etag?: unknown; receipt?: unknown } | null;
        if (typeof body?.etag !== 'string' || typeof body.receipt !== 'string') {
          throw new BlobError('transient', 'invalid multipart part response', response.status);
        }
        return { etag: body.etag, receipt: body.receipt };
      },
      async complete(uuid, uploadId, parts, signal) {
        await request(`/mp/${uuid}/${encodeURIComponent(uploadId)}/complete`, json({ parts }), signal ? { signal } : {});
      },
      async abort(uuid, uploadId) {
        await request(`/mp/${uuid}/${encodeURIComponent(uploadId)}`, { method: 'DELETE' }, { allowed: [404] });
      },
    },
  };
}
