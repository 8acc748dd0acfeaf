// The operation records the front end hands the native side for the user's own storage: objects
// named by role or blob uuid, folders by family. The native reader refuses any other key.

export type StorageSlot = 'pending' | 'pinned';

export type ObjectCall =
  | { kind: 'note'; id: string; nonce: string }
  | { kind: 'history'; id: string; nonce: string }
  | { kind: 'settings'; nonce: string }
  | { kind: 'list'; nonce: string };

export type FolderCall =
  | { kind: 'notes'; shard?: string }
  | { kind: 'history'; shard?: string }
  | { kind: 'settings' }
  | { kind: 'lists' };

export type KindCall = { kind: 'notes' | 'history' | 'settings' | 'lists' };

export type PutCond = 'none' | 'create' | { match: string };

export interface MpPartCall {
  partNumber: number;
  etag: string;
}

export type OpCall =
  | { kind: 'get'; uuid?: string; object?: ObjectCall; versionId?: string; range?: string }
  | { kind: 'head'; uuid?: string; object?: ObjectCall }
  | { kind: 'put'; uuid?: string; object?: ObjectCall; cond: PutCond }
  | { kind: 'delete'; uuid?: string; object?: ObjectCall }
  | { kind: 'mpCreate'; uuid: string }
  | { kind: 'mpPart'; uuid: string; uploadId: string; partNumber: number }
  | { kind: 'mpComplete'; uuid: string; uploadId: string; parts: MpPartCall[] }
  | { kind: 'mpAbort'; uuid: string; uploadId: string }
  | { kind: 'list'; startAfter?: string; continuation?: string; maxKeys: number; folder?: FolderCall; everything?: boolean }
  | { kind: 'bucketHead' }
  | { kind: 'mkcol'; folder?: FolderCall }
  | { kind: 'propfind'; depth: number; folder?: FolderCall }
  | { kind: 'deleteFolder'; folder: KindCall };

export interface Call {
  which: StorageSlot;
  account: string;
  op: OpCall;
}

/** The restore reads of a restore session. */
export type RestoreOpCall =
  | { kind: 'top'; continuation?: string }
  | { kind: 'lists'; account: string; continuation?: string }
  | { kind: 'get'; account: string; uuid?: string; object?: ObjectCall };

/** The unframed answer of the storage. */
export interface StorageReply {
  status: number;
  /** Lowercase names; a later pair of the same name wins. */
  headers: Record<string, string>;
  s3Code: string | null;
  body: Uint8Array;
}

export class S3TransportError extends Error {
  readonly code: string;
  constructor(code: string, cause?: unknown) {
    super(code, cause === undefined ? undefined : { cause });
    this.name = 'S3TransportError';
    this.code = code;
  }
}

/** What the backends send through: one account in one slot, named at creation. */
export interface StorageTransport {
  /** Resolves to the storage's answer, whatever its status; rejects with `S3TransportError`. */
  send(op: OpCall, body?: Uint8Array): Promise<StorageReply>;
}
