// The one way from the page to the native own-storage commands: each command wrapped, operation
// records carried to the native side, framed replies turned into plain objects and every native
// failure into `StorageCommandError`. The storage secret never passes through here.
import { S3TransportError, type Call, type OpCall, type RestoreOpCall, type StorageReply, type StorageSlot, type StorageTransport } from './records';

/** Longest native error word taken as a code; longer texts are not words and read "failed". */
const LONGEST_CODE = 40;

export class StorageCommandError extends Error {
  readonly code: string;
  constructor(code: string, cause?: unknown) {
    super(code, cause === undefined ? undefined : { cause });
    this.name = 'StorageCommandError';
    this.code = code;
  }
}

/** A rejection of the native side as a `StorageCommandError`: its word when it is one, else "failed". */
export function commandError(rejection: unknown): StorageCommandError {
  if (rejection instanceof StorageCommandError) return rejection;
  const word = typeof rejection === 'string' && rejection.length >= 1 && rejection.length <= LONGEST_CODE ? rejection : 'failed';
  return new StorageCommandError(word, rejection);
}

/**
 * The native reply frame: a 32-bit big-endian header length, the header's JSON text, the body.
 * Throws a plain `Error` for a frame that cannot be read; the body is a view, not a copy.
 */
export function unframeReply(reply: unknown): StorageReply {
  const bytes = reply instanceof Uint8Array ? reply : reply instanceof ArrayBuffer ? new Uint8Array(reply) : null;
  if (bytes === null || bytes.length < 4) throw new Error('storage reply: too short');
  const length = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength).getUint32(0, false);
  if (4 + length > bytes.length) throw new Error('storage reply: header beyond the reply');
  const header: unknown = JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(bytes.subarray(4, 4 + length)));
  if (header === null || typeof header !== 'object') throw new Error('storage reply: header is not an object');
  const { status, headers, s3Code } = header as { status?: unknown; headers?: unknown; s3Code?: unknown };
  if (typeof status !== 'number' || !Number.isInteger(status)) throw new Error('storage reply: no status');
  const map: Record<string, string> = {};
  if (Array.isArray(headers)) {
    for (const pair of headers) {
      if (Array.isArray(pair) && typeof pair[0] === 'string' && typeof pair[1] === 'string') map[pair[0].toLowerCase()] = pair[1];
    }
  }
  return { status, headers: map, s3Code: typeof s3Code === 'string' ? s3Code : null, body: bytes.subarray(4 + length) };
}

/** What the wrappers need from the shell. */
export interface NativeStorageDeps {
  invoke(command: string, args?: Record<string, unknown> | Uint8Array, options?: { headers: Record<string, string> }): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void>;
}

export function createOwnStorageNative(deps: NativeStorageDeps) {
  const call = async (command: string, args?: Record<string, unknown> | Uint8Array, headers?: Record<string, string>) => {
    try {
      return await (headers ? deps.invoke(command, args, { headers }) : deps.invoke(command, args));
    } catch (rejection) {
      throw commandError(rejection);
    }
  };

  /** One storage operation in slot `which`; "put" and "mpPart" need `body`, others never send one. */
  async function storageRequest(which: StorageSlot, account: string, op: OpCall, body?: Uint8Array): Promise<StorageReply> {
    const record: Call = { which, account, op };
    if (op.kind !== 'put' && op.kind !== 'mpPart') return unframeReply(await call('own_storage_request', { call: record }));
    if (body === undefined) throw new StorageCommandError('bad-request');
    // Bodies travel raw (the byte channel up to 32 MiB, the "ipc" scheme above); the record rides along as a header.
    return unframeReply(await call('own_storage_request', body, { 'x-own-storage': JSON.stringify(record) }));
  }

  return {
    beginStorage: (request: unknown) => call('own_storage_begin', { request }),
    adoptStorage: (request: unknown) => call('own_storage_adopt', { request }),
    askStorageSecret: () => call('own_storage_ask_secret'),
    commitStorage: () => call('own_storage_commit'),
    cancelStorage: () => call('own_storage_cancel'),
    storageStatus: () => call('own_storage_status'),
    removeStorage: () => call('own_storage_remove'),
    storageRequest,
    restoreBegin: (request: unknown) => call('own_storage_restore_begin', { request }),
    async restoreRequest(session: string, op: RestoreOpCall): Promise<StorageReply> {
      return unframeReply(await call('own_storage_restore_request', { call: { session, op } }));
    },
    async restoreEnd(): Promise<void> {
      await call('own_storage_restore_end');
    },
    /** Calls `callback` with true while the native side asks whether a restore goes on; answers the stop function. */
    watchRestoreAsk: (callback: (asking: boolean) => void) => deps.listen('zq-restore-asking', (payload) => callback(payload === true)),
    /** A transport bound to one account and slot; every failure arrives as `S3TransportError`. */
    nativeS3Transport(account: string, which: StorageSlot): StorageTransport {
      return {
        async send(op, body) {
          try {
            return await storageRequest(which, account, op, body);
          } catch (error) {
            throw new S3TransportError(error instanceof StorageCommandError ? error.code : 'failed', error);
          }
        },
      };
    },
  };
}

export type OwnStorageNative = ReturnType<typeof createOwnStorageNative>;
