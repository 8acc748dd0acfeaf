// Fakes for the own-storage tests: a transport that answers from a script and records each
// operation, and an environment that records faults and warnings.
import type { StorageEnvironment } from './environment';
import type { OpCall, StorageReply, StorageTransport } from './records';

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
