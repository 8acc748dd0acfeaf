// The download step shared by web clipping and calendar feeds: the native page fetch (`clip_fetch`),
// which alone may reach foreign origins, with its error words turned into the reasons the screens show.

import { invoke as nativeInvoke } from '../platform/nativeShell';

export type ClipFetchKind = 'page' | 'image' | 'calendar';

export type ClipErrorReason = 'offline' | 'blocked' | 'refused' | 'too-large' | 'wrong-type' | 'timeout' | 'insecure' | 'limit' | 'demo-limit' | 'failed';

export class ClipError extends Error {
  readonly reason: ClipErrorReason;

  constructor(reason: ClipErrorReason, detail?: string) {
    super(detail ? `${reason}: ${detail}` : reason);
    this.name = 'ClipError';
    this.reason = reason;
  }
}

export type ClipDownload = { bytes: Uint8Array; url: string; contentType: string };

export type ClipFetchDeps = {
  invoke: (command: string, args: Record<string, unknown>) => Promise<unknown>;
  online: () => boolean;
};

const BLOCKING_STATUSES = new Set([401, 403, 405, 429, 451]);
const REFUSALS = new Set(['bad-url', 'blocked-address', 'bad-redirect', 'too-many-redirects']);

/** The reason for a `clip_fetch` error word. */
export function clipErrorReason(word: unknown): ClipErrorReason {
  if (typeof word !== 'string') return 'failed';
  const status = /^status:(\d{3})$/.exec(word);
  if (status) return BLOCKING_STATUSES.has(Number(status[1])) ? 'blocked' : 'failed';
  if (REFUSALS.has(word)) return 'refused';
  if (word === 'too-large' || word === 'wrong-type' || word === 'timeout') return word;
  if (word === 'no-https') return 'insecure';
  return 'failed';
}

/** The framed reply: a 32-bit big-endian header length, the JSON header {contentType, url}, the body. */
export function unframeClip(reply: unknown): ClipDownload {
  const bytes = reply instanceof Uint8Array ? reply : reply instanceof ArrayBuffer ? new Uint8Array(reply) : null;
  if (bytes === null || bytes.length < 4) throw new ClipError('failed', 'reply too short');
  const length = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength).getUint32(0, false);
  if (4 + length > bytes.length) throw new ClipError('failed', 'header beyond the reply');
  let header: unknown;
  try {
    header = JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(bytes.subarray(4, 4 + length)));
  } catch {
    throw new ClipError('failed', 'unreadable header');
  }
  const { contentType, url } = (header ?? {}) as { contentType?: unknown; url?: unknown };
  if (typeof url !== 'string' || typeof contentType !== 'string') throw new ClipError('failed', 'header without address');
  return { bytes: bytes.subarray(4 + length), url, contentType };
}

const clipFetchHooks = {
  /** Carries the `clip_fetch` call. Until replaced (only the test build's hooks do): the host's command. */
  invoke: (command: string, args: Record<string, unknown>): Promise<unknown> => nativeInvoke(command, args),
};

export function installClipFetchHooks(next: Partial<typeof clipFetchHooks>): void {
  Object.assign(clipFetchHooks, next);
}

const defaultDeps: ClipFetchDeps = {
  invoke: (command, args) => clipFetchHooks.invoke(command, args),
  online: () => (typeof navigator === 'undefined' ? true : navigator.onLine !== false),
};

/** Downloads an address through the native fetch; fails with a `ClipError`. */
export async function fetchClip(url: string, kind: ClipFetchKind, deps: ClipFetchDeps = defaultDeps): Promise<ClipDownload> {
  if (!deps.online()) throw new ClipError('offline');
  let sent = url;
  let fragment = '';
  try {
    const parsed = new URL(url);
    fragment = parsed.hash;
    parsed.hash = '';
    sent = parsed.href;
  } catch {
    // An unparsable address goes as given; the native side refuses it with its own word.
  }
  let reply: unknown;
  try {
    reply = await deps.invoke('clip_fetch', { url: sent, kind });
  } catch (rejection) {
    throw new ClipError(clipErrorReason(rejection instanceof Error ? rejection.message : rejection), String(rejection instanceof Error ? rejection.message : rejection));
  }
  const download = unframeClip(reply);
  if (fragment && download.url === sent) return { ...download, url: `${sent}${fragment}` };
  return download;
}
