// The blob store on an S3-compatible bucket of the user's own: each blob is "<account>/<uuid>",
// read in ranges, written whole or in parts, listed page by page. Only operation records go out;
// the native side builds, signs and sends.
import { BlobError, type BlobBackend, type BlobListEntry, type BlobRangeRead, type BlobRemoveResult, type MultipartPart } from '../blobs/types';
import { appStorageEnvironment, type StorageEnvironment } from './environment';
import { LOWER_UUID, decodeXmlText, elementText, elementTexts, isStrongEtag, normaliseTime, positiveSize, transportFailure } from './ownStorageAnswers';
import type { OpCall, StorageReply, StorageTransport } from './records';

export const S3_PAGE_KEYS = 1000;
export const MOST_LIST_PAGES = 100;
/** Eight sealed chunks of the chunked format. */
export const MULTIPART_PART_SIZE = 67_108_992;

export interface S3ListingKey {
  key: string;
  size: number;
  lastModified: string | null;
}

export interface S3ListingPage {
  keys: S3ListingKey[];
  truncated: boolean;
  token: string | null;
}

/** An S3 ListObjectsV2 answer as a page, or null when it is not one. */
export function parseListing(text: string): S3ListingPage | null {
  const xml = text.trim();
  const body = xml.startsWith('<?xml') ? xml.slice(xml.indexOf('?>') + 2).trimStart() : xml;
  if (!/^<ListBucketResult[\s>]/.test(body) || !xml.endsWith('</ListBucketResult>')) return null;
  const truncated = elementText(xml, 'IsTruncated')?.text;
  if (truncated !== 'true' && truncated !== 'false') return null;
  const keys: S3ListingKey[] = [];
  for (const contents of elementTexts(xml, 'Contents')) {
    const key = elementText(contents, 'Key');
    if (key === null) continue;
    const modified = elementText(contents, 'LastModified');
    keys.push({
      key: decodeXmlText(key.text),
      size: positiveSize(elementText(contents, 'Size')?.text),
      lastModified: modified === null ? null : decodeXmlText(modified.text),
    });
  }
  const token = elementText(xml, 'NextContinuationToken');
  return { keys, truncated: truncated === 'true', token: token === null ? null : decodeXmlText(token.text) };
}

/** The text of every Prefix inside every CommonPrefixes element. */
export function parseCommonPrefixes(text: string): string[] {
  return elementTexts(text, 'CommonPrefixes').flatMap((group) => elementTexts(group, 'Prefix').map(decodeXmlText));
}

const ok = (reply: StorageReply) => reply.status >= 200 && reply.status <= 299;
const noSuch = (reply: StorageReply, code: string) => reply.status === 404 && reply.s3Code === code;
const text = (bytes: Uint8Array) => new TextDecoder().decode(bytes);

/** A failed S3 answer as a `BlobError`; `create` makes 412 "exists". */
export function s3ReplyError(reply: StorageReply, create = false): BlobError {
  const message = reply.s3Code ?? `HTTP ${reply.status}`;
  const kind =
    reply.status === 412 && create ? 'exists' : reply.status === 413 || reply.s3Code === 'EntityTooLarge' ? 'too_large' : 'transient';
  return new BlobError(kind, message, reply.status, { status: reply.status, s3Code: reply.s3Code });
}

const contentLength = (reply: StorageReply): number | null => {
  const value = reply.headers['content-length']?.trim();
  return value !== undefined && /^[0-9]+$/.test(value) ? Number(value) : null;
};

export function s3Backend(account: string, transport: StorageTransport, env: StorageEnvironment = appStorageEnvironment): BlobBackend {
  const send = async (op: OpCall, body?: Uint8Array): Promise<StorageReply> => {
    env.guardNetwork();
    try {
      return await transport.send(op, body);
    } catch (error) {
      throw transportFailure(error);
    }
  };
  // Faults worth a line in the log: the status and S3 code, or the message when nothing answered.
  const logged = async <T>(uuid: string, work: () => Promise<T>, skip: (error: BlobError) => boolean): Promise<T> => {
    try {
      return await work();
    } catch (error) {
      if (error instanceof BlobError && !skip(error)) {
        const cause = error.cause as { s3Code?: string | null } | undefined;
        env.recordFault({ status: error.status, code: error.status === undefined ? error.message : (cause?.s3Code ?? undefined), ref: uuid });
      }
      throw error;
    }
  };
  const notFound = (message: string) => new BlobError('not_found', message, 404);
  const sizeChanged = () => new BlobError('transient', 'size changed');

  const head = async (uuid: string, expectedSize: number): Promise<StorageReply> => {
    const reply = await send({ kind: 'head', uuid });
    if (reply.status === 404) throw notFound('NoSuchKey');
    if (!ok(reply)) throw s3ReplyError(reply);
    if (contentLength(reply) !== expectedSize) throw sizeChanged();
    return reply;
  };

  return {
    async put(uuid, bytes) {
      if (env.demo()) return;
      await logged(
        uuid,
        async () => {
          const reply = await send({ kind: 'put', uuid, cond: 'create' }, bytes);
          if (!ok(reply)) throw s3ReplyError(reply, true);
        },
        (error) => error.kind === 'exists',
      );
    },

    async overwrite(uuid, bytes) {
      if (env.demo()) return;
      const found = await head(uuid, bytes.length);
      const etag = found.headers.etag;
      const reply = await send({ kind: 'put', uuid, cond: isStrongEtag(etag) ? { match: etag } : 'none' }, bytes);
      if (reply.status === 412) throw new BlobError('transient', 'PreconditionFailed', 412);
      if (noSuch(reply, 'NoSuchKey')) throw notFound('NoSuchKey');
      if (!ok(reply)) throw s3ReplyError(reply);
    },

    async get(uuid) {
      if (env.demo()) return null;
      return logged(
        uuid,
        async () => {
          const reply = await send({ kind: 'get', uuid });
          if (noSuch(reply, 'NoSuchKey')) return null;
          if (!ok(reply)) throw s3ReplyError(reply);
          return reply.body;
        },
        () => false,
      );
    },

    async getRange(uuid, range): Promise<BlobRangeRead | null> {
      if (env.demo()) return null;
      const reply = await logged(uuid, () => send({ kind: 'get', uuid, range }), () => false);
      if (noSuch(reply, 'NoSuchKey')) return null;
      if (!ok(reply)) {
        const error = s3ReplyError(reply);
        env.recordFault({ status: reply.status, code: reply.s3Code ?? undefined, ref: uuid });
        throw error;
      }
      let total = reply.body.length;
      if (reply.status === 206) {
        const match = /^bytes ([0-9]+)-([0-9]+)\/([0-9]+)$/.exec(reply.headers['content-range'] ?? '');
        if (match === null) throw new BlobError('transient', 'missing Content-Range on partial response', 206);
        total = Number(match[3]);
      }
      return { bytes: reply.body, total, format: 1, whole: reply.status === 200 };
    },

    async remove(uuids): Promise<BlobRemoveResult> {
      const result: BlobRemoveResult = { removed: [], failed: [] };
      if (env.demo() || uuids.length === 0) return result;
      for (const uuid of uuids) {
        let removed = false;
        let failure: BlobError | null = null;
        try {
          const reply = await send({ kind: 'delete', uuid });
          removed = ok(reply) || noSuch(reply, 'NoSuchKey');
          if (!removed) failure = s3ReplyError(reply);
        } catch (error) {
          if (!(error instanceof BlobError)) throw error;
          failure = error;
        }
        if (removed) {
          result.removed.push(uuid);
        } else {
          result.failed.push(uuid);
          const cause = failure?.cause as { s3Code?: string | null } | undefined;
          env.recordFault({ status: failure?.status, code: failure?.status === undefined ? failure?.message : (cause?.s3Code ?? undefined), ref: uuid });
        }
      }
      if (result.failed.length > 0) env.warn('[s3Backend] removal failed for', result.failed.length, 'of', uuids.length);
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

    async list(after, limit): Promise<BlobListEntry[] | null> {
      if (env.demo()) return null;
      env.guardNetwork();
      const prefix = `${account}/`;
      const collected: BlobListEntry[] = [];
      let token: string | null = null;
      try {
        for (let page = 0; ; page += 1) {
          if (page >= MOST_LIST_PAGES) return null;
          const want = Math.min(limit - collected.length, S3_PAGE_KEYS);
          if (want <= 0) return collected;
          const op: OpCall =
            token === null
              ? { kind: 'list', ...(after !== null ? { startAfter: after } : {}), maxKeys: want }
              : { kind: 'list', continuation: token, maxKeys: want };
          const reply = await send(op);
          if (!ok(reply)) return null;
          const listing = parseListing(text(reply.body));
          if (listing === null) return null;
          for (const entry of listing.keys) {
            if (!entry.key.startsWith(prefix)) continue;
            const uuid = entry.key.slice(prefix.length);
            if (!LOWER_UUID.test(uuid) || (after !== null && uuid <= after)) continue;
            collected.push({ uuid, size: entry.size, createdAt: normaliseTime(entry.lastModified), updatedAt: null });
          }
          if (collected.length >= limit || !listing.truncated) return collected.slice(0, limit);
          if (listing.token === null || listing.token === token) return null;
          token = listing.token;
        }
      } catch {
        return null;
      }
    },

    multipart: {
      async create(uuid, size, _parts, options) {
        if (env.demo()) return { uploadId: 'demo', partSize: MULTIPART_PART_SIZE };
        const overwrite = options?.overwrite === true;
        if (overwrite) {
          await head(uuid, size);
        } else {
          await logged(
            uuid,
            async () => {
              const reply = await send({ kind: 'head', uuid });
              if (ok(reply)) throw new BlobError('exists', 'PreconditionFailed', 412);
              if (reply.status !== 404) throw s3ReplyError(reply);
            },
            (error) => error.kind === 'exists',
          );
        }
        const reply = await logged(
          uuid,
          async () => {
            const answer = await send({ kind: 'mpCreate', uuid });
            if (!ok(answer)) throw s3ReplyError(answer);
            return answer;
          },
          () => false,
        );
        const found = elementText(text(reply.body), 'UploadId');
        const uploadId = found === null ? '' : decodeXmlText(found.text);
        if (uploadId === '') throw new BlobError('transient', 'missing UploadId in S3 multipart response', reply.status);
        return { uploadId, partSize: MULTIPART_PART_SIZE };
      },

      async uploadPart(uuid, uploadId, partNumber, bytes) {
        if (env.demo()) return { etag: '"demo"' };
        const reply = await logged(
          uuid,
          async () => {
            const answer = await send({ kind: 'mpPart', uuid, uploadId, partNumber }, bytes);
            if (noSuch(answer, 'NoSuchUpload')) throw new BlobError('not_found', 'NoSuchUpload', 404);
            if (!ok(answer)) throw s3ReplyError(answer);
            return answer;
          },
          (error) => error.kind === 'not_found',
        );
        const etag = reply.headers.etag;
        if (etag === undefined || etag === '') throw new BlobError('transient', 'missing ETag in S3 part upload response', reply.status);
        return { etag };
      },

      async complete(uuid, uploadId, parts: MultipartPart[]) {
        if (env.demo()) return;
        await logged(
          uuid,
          async () => {
            const reply = await send({
              kind: 'mpComplete',
              uuid,
              uploadId,
              parts: parts.map(({ partNumber, etag }) => ({ partNumber, etag })),
            });
            if (noSuch(reply, 'NoSuchUpload')) throw new BlobError('not_found', 'NoSuchUpload', 404);
            if (!ok(reply)) throw s3ReplyError(reply);
            // S3 may answer 200 and still fail the completion in the body.
            const failure = elementText(text(reply.body), 'Error');
            if (failure !== null) {
              const code = elementText(failure.text, 'Code');
              const message = code === null || code.text === '' ? 'CompleteMultipartUploadFailed' : decodeXmlText(code.text);
              throw new BlobError(message === 'NoSuchUpload' ? 'not_found' : 'transient', message, reply.status, {
                status: reply.status,
                s3Code: message,
              });
            }
          },
          (error) => error.kind === 'not_found',
        );
      },

      async abort(uuid, uploadId) {
        if (env.demo()) return;
        const reply = await send({ kind: 'mpAbort', uuid, uploadId });
        if (ok(reply) || noSuch(reply, 'NoSuchUpload')) return;
        throw s3ReplyError(reply);
      },
    },
  };
}
