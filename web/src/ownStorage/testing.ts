// Fakes for the own-storage tests: a transport that answers from a script and records each
// operation, and an environment that records faults and warnings.
import type { StorageEnvironment } from './environment';
import { S3TransportError, type OpCall, type StorageReply, type StorageTransport } from './records';

export const ACCOUNT = 'ab'.repeat(32);

export function reply(status: number, options: { headers?: Record<string, string>; s3Code?: string; body?: string | Uint8Array } = {}): StorageReply {
  const body = typeof options.body === 'string' ? new TextEncoder().encode(options.body) : (options.body ?? new Uint8Array());
  return { status, headers: options.headers ?? {}, s3Code: options.s3Code ?? null, body };
}

export type Answer = StorageReply | Error | ((op: OpCall, body?: Uint8Array) => StorageReply | Error);

/** Answers in turn from `answers` (the last one repeats); records every call. */
export function scriptedTransport(...answers: Answer[]) {
  const sent: { op: OpCall; body?: Uint8Array }[] = [];
  const transport: StorageTransport = {
    async send(op, body) {
      sent.push({ op, body });
      const next = answers.length > 1 ? answers.shift() : answers[0];
      const answer = typeof next === 'function' ? next(op, body) : next;
      if (answer === undefined) throw new Error('no answer scripted');
      if (answer instanceof Error) throw answer;
      return answer;
    },
  };
  return { transport, sent, ops: () => sent.map((entry) => entry.op) };
}

export function recordingEnvironment(options: { demo?: boolean; blocked?: boolean } = {}) {
  const faults: { status?: number; code?: string; ref: string }[] = [];
  const warnings: unknown[][] = [];
  const env: StorageEnvironment = {
    demo: () => options.demo === true,
    guardNetwork: () => {
      if (options.blocked) throw Object.assign(new Error('Network request blocked in local-only mode.'), { name: 'LocalOnlyNetworkBlockedError' });
    },
    recordFault: (fault) => void faults.push(fault),
    warn: (...details) => void warnings.push(details),
  };
  return { env, faults, warnings };
}

/** An S3 ListObjectsV2 page. */
export function listingXml(
  keys: { key: string; size?: number; modified?: string }[],
  { next, truncated = next !== undefined, prefixes = [] }: { next?: string; truncated?: boolean; prefixes?: string[] } = {},
): string {
  const contents = keys
    .map((entry) => `<Contents><Key>${entry.key}</Key><Size>${entry.size ?? 1}</Size>${entry.modified ? `<LastModified>${entry.modified}</LastModified>` : ''}</Contents>`)
    .join('');
  const common = prefixes.map((prefix) => `<CommonPrefixes><Prefix>${prefix}</Prefix></CommonPrefixes>`).join('');
  return `<?xml version="1.0" encoding="UTF-8"?><ListBucketResult xmlns="http://s3.amazonaws.com/doc/2006-03-01/"><IsTruncated>${truncated}</IsTruncated>${contents}${common}${next ? `<NextContinuationToken>${next}</NextContinuationToken>` : ''}</ListBucketResult>`;
}

export interface StorageSwitches {
  /** The bucket look-up's answer, when not the normal 200. */
  bucketHead?: StorageReply | ((style: 'path' | 'host') => StorageReply);
  /** Every signed request refused with this code (a wrong secret, an unknown key). */
  refuseAll?: { status: number; code: string };
  ignoreIfNoneMatch?: boolean;
  keepVersions?: boolean;
  deleteRefused?: boolean;
  unreachable?: boolean;
  mkcol?: number;
  davPutStatus?: number;
}

/** A storage holding objects by name, answering as S3 or as a WebDAV server. */
export function fakeStorage(kind: 's3' | 'webdav', switches: StorageSwitches = {}, style: 'path' | 'host' = 'path', account = ACCOUNT) {
  const objects = new Map<string, Uint8Array>();
  const versions = new Map<string, Uint8Array>();
  const ops: OpCall[] = [];
  const missing = () => (kind === 's3' ? reply(404, { s3Code: 'NoSuchKey' }) : reply(404));
  const transport: StorageTransport = {
    async send(op, body) {
      ops.push(op);
      if (switches.unreachable) throw new S3TransportError('unreachable');
      if (switches.refuseAll) return reply(switches.refuseAll.status, { s3Code: switches.refuseAll.code });
      const name = 'uuid' in op ? (op.uuid ?? '') : '';
      switch (op.kind) {
        case 'bucketHead': {
          const head = switches.bucketHead;
          return head === undefined ? reply(200) : typeof head === 'function' ? head(style) : head;
        }
        case 'mkcol':
          return reply(switches.mkcol ?? 201);
        case 'put': {
          if (switches.davPutStatus !== undefined) return reply(switches.davPutStatus);
          if (op.cond === 'create' && objects.has(name) && !switches.ignoreIfNoneMatch) return kind === 's3' ? reply(412, { s3Code: 'PreconditionFailed' }) : reply(412);
          const previous = objects.get(name);
          if (previous && switches.keepVersions) versions.set('v1', previous);
          objects.set(name, body ?? new Uint8Array());
          return reply(200, switches.keepVersions ? { headers: { 'x-amz-version-id': previous ? 'v2' : 'v1' } } : {});
        }
        case 'get': {
          if (op.versionId !== undefined) {
            const kept = versions.get(op.versionId);
            return kept ? reply(200, { body: kept }) : reply(404, { s3Code: 'NoSuchVersion' });
          }
          const found = objects.get(name);
          return found ? reply(200, { body: found }) : missing();
        }
        case 'delete':
          if (switches.deleteRefused) return reply(403, { s3Code: 'AccessDenied' });
          objects.delete(name);
          return reply(204);
        case 'list':
          return reply(200, { body: `<ListBucketResult>${[...objects.keys()].map((key) => `<Contents><Key>${account}/${key}</Key></Contents>`).join('')}</ListBucketResult>` });
        case 'propfind': {
          const entry = (path: string, folder: boolean) =>
            `<D:response><D:href>${path}</D:href><D:propstat><D:prop>${folder ? '<D:resourcetype><D:collection/></D:resourcetype>' : '<D:resourcetype/><D:getcontentlength>64</D:getcontentlength>'}</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>`;
          const entries = [entry(`/dav/${account}/`, true), ...[...objects.keys()].map((key) => entry(`/dav/${account}/${key}`, false))];
          return reply(207, { body: `<?xml version="1.0"?><D:multistatus xmlns:D="DAV:">${entries.join('')}</D:multistatus>` });
        }
        default:
          return reply(500);
      }
    },
  };
  return { transport, objects, ops };
}


/**
 * A WebDAV storage pinned on this device for `account` (the native status and transport the
 * emptying after a wipe uses), holding files named `uuids`; `switches` refuse file deletes or the
 * listing, `removals` records the native removal of the pinned account.
 */
export function pinnedWebdav(account: string, uuids: string[]) {
  const storage = fakeStorage('webdav', {}, 'path', account);
  for (const [n, uuid] of uuids.entries()) storage.objects.set(uuid, new Uint8Array([n]));
  const switches = { refuseFiles: false, unreachable: false };
  const removals: string[] = [];
  const native = {
    storageStatus: async (): Promise<unknown> => ({ pinned: { kind: 'webdav', account }, secret: 'device' }),
    removeStorage: async (): Promise<unknown> => void removals.push(account),
    nativeS3Transport: (): StorageTransport => ({
      async send(op, body) {
        if (switches.unreachable && op.kind === 'propfind' && op.depth === 1) return reply(503);
        if (op.kind === 'deleteFolder') return reply(204);
        if (op.kind === 'delete' && switches.refuseFiles) return reply(403);
        return storage.transport.send(op, body);
      },
    }),
  };
  return { storage, switches, removals, native };
}
