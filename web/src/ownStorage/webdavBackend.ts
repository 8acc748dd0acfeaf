// The blob store on the user's own WebDAV folder: each blob is the file named by its uuid in the
// collection named after the account. No ranges, no parts; a listing reads the whole collection.
import { BlobError, type BlobBackend, type BlobListEntry, type BlobRemoveResult } from '../blobs/types';
import { appStorageEnvironment, type StorageEnvironment } from './environment';
import { parseMultistatus, type DavEntry } from './multistatus';
import { LOWER_UUID, isStrongEtag, transportFailure } from './ownStorageAnswers';
import type { OpCall, StorageReply, StorageTransport } from './records';

/** Servers that make weak ETags from the modification time give a strong one a second later. */
export const WEAK_TAG_WAIT_MS = 1100;

const blobCounts = new Map<string, number>();

/** Blobs found by the last complete WebDAV listing of `account` in this page, or undefined. */
export function webdavBlobCount(account: string): number | undefined {
  return blobCounts.get(account);
}

const ok = (reply: StorageReply) => reply.status >= 200 && reply.status <= 299;
const text = (bytes: Uint8Array) => new TextDecoder().decode(bytes);

export function davReplyError(reply: StorageReply, create = false): BlobError {
  const kind = reply.status === 412 && create ? 'exists' : reply.status === 413 ? 'too_large' : 'transient';
  return new BlobError(kind, `HTTP ${reply.status}`, reply.status, { status: reply.status, s3Code: null });
}

/** The account's blobs among the entries, by uuid; null when the account's folder is not among them. */
export function davBlobListing(entries: DavEntry[], account: string): BlobListEntry[] | null {
  const folder = entries.find((entry) => entry.folder && entry.path.replace(/\/+$/, '').endsWith(`/${account}`));
  if (folder === undefined) return null;
  const base = `${folder.path.replace(/\/+$/, '')}/`;
  const blobs: BlobListEntry[] = [];
  for (const entry of entries) {
    if (entry.folder || !entry.path.startsWith(base)) continue;
    const uuid = entry.path.slice(base.length);
    if (LOWER_UUID.test(uuid)) blobs.push({ uuid, size: entry.size, createdAt: entry.modified, updatedAt: null });
  }
  return blobs.sort((a, b) => (a.uuid < b.uuid ? -1 : a.uuid > b.uuid ? 1 : 0));
}

export interface WebdavOptions {
  /** Resolves after `ms`; only the overwrite waits. */
  wait?: (ms: number) => Promise<void>;
  env?: StorageEnvironment;
}

export function webdavBackend(account: string, transport: StorageTransport, options: WebdavOptions = {}): BlobBackend {
  const env = options.env ?? appStorageEnvironment;
  const wait = options.wait ?? ((ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms)));
  let remembered: BlobListEntry[] | null = null;

  const send = async (op: OpCall, body?: Uint8Array): Promise<StorageReply> => {
    env.guardNetwork();
    try {
      return await transport.send(op, body);
    } catch (error) {
      throw transportFailure(error);
    }
  };
  const record = (error: unknown, uuid: string) => {
    if (error instanceof BlobError) env.recordFault({ status: error.status, code: error.status === undefined ? error.message : undefined, ref: uuid });
  };
  const notFound = () => new BlobError('not_found', 'HTTP 404', 404);

  const readTag = async (uuid: string, size: number): Promise<string | undefined> => {
    const reply = await send({ kind: 'head', uuid });
    if (reply.status === 404) throw notFound();
    if (!ok(reply)) throw davReplyError(reply);
    const length = reply.headers['content-length']?.trim();
    if (length === undefined || !/^[0-9]+$/.test(length) || Number(length) !== size) throw new BlobError('transient', 'size changed');
    return reply.headers.etag;
  };

  return {
    async put(uuid, bytes) {
      if (env.demo()) return;
      try {
        let reply = await send({ kind: 'put', uuid, cond: 'create' }, bytes);
        if (reply.status === 409 || reply.status === 404) {
          const made = await send({ kind: 'mkcol' });
          if (made.status !== 201 && made.status !== 405) throw davReplyError(made);
          reply = await send({ kind: 'put', uuid, cond: 'create' }, bytes);
        }
        if (!ok(reply)) throw davReplyError(reply, true);
      } catch (error) {
        if (!(error instanceof BlobError && error.kind === 'exists')) record(error, uuid);
        throw error;
      }
    },

    async overwrite(uuid, bytes) {
      if (env.demo()) return;
      let etag = await readTag(uuid, bytes.length);
      if (etag?.startsWith('W/')) {
        await wait(WEAK_TAG_WAIT_MS);
        etag = await readTag(uuid, bytes.length);
      }
      if (etag !== undefined && !isStrongEtag(etag)) throw new BlobError('transient', 'weak ETag');
      const reply = await send({ kind: 'put', uuid, cond: etag !== undefined ? { match: etag } : 'none' }, bytes);
      if (reply.status === 404) throw notFound();
      if (!ok(reply)) throw davReplyError(reply);
    },

    async get(uuid) {
      if (env.demo()) return null;
      try {
        const reply = await send({ kind: 'get', uuid });
        if (reply.status === 404) return null;
        if (!ok(reply)) throw davReplyError(reply);
        return reply.body;
      } catch (error) {
        record(error, uuid);
        throw error;
      }
    },

    async remove(uuids): Promise<BlobRemoveResult> {
      const result: BlobRemoveResult = { removed: [], failed: [] };
      if (env.demo() || uuids.length === 0) return result;
      for (const uuid of uuids) {
        try {
          const reply = await send({ kind: 'delete', uuid });
          if (ok(reply) || reply.status === 404) {
            result.removed.push(uuid);
            continue;
          }
          record(davReplyError(reply), uuid);
        } catch (error) {
          if (!(error instanceof BlobError)) throw error;
          record(error, uuid);
        }
        result.failed.push(uuid);
      }
      if (result.failed.length > 0) env.warn('[webdavBackend] removal failed for', result.failed.length, 'of', uuids.length);
      return result;
    },

    async exists(uuid) {
      if (env.demo()) return null;
      try {
        const reply = await send({ kind: 'head', uuid });
        return ok(reply) ? true : reply.status === 404 ? false : null;
      } catch (error) {
        if (error instanceof BlobError) return null;
        throw error;
      }
    },

    async list(after, limit) {
      if (env.demo()) return null;
      env.guardNetwork();
      if (after === null || remembered === null) {
        remembered = null;
        try {
          const reply = await send({ kind: 'propfind', depth: 1 });
          if (reply.status !== 207) return null;
          const entries = parseMultistatus(text(reply.body));
          remembered = entries === null ? null : davBlobListing(entries, account);
        } catch {
          return null;
        }
        if (remembered === null) return null;
        blobCounts.set(account, remembered.length);
      }
      const start = after === null ? 0 : remembered.findIndex((entry) => entry.uuid > after);
      return start < 0 ? [] : remembered.slice(start, start + limit);
    },
  };
}
