// The one interface every blob store meets (files host, storage bucket, own S3 or WebDAV), and the
// one error its callers branch on. Blobs arrive here already sealed; a backend only moves bytes.

export type BlobErrorKind =
  | 'exists'
  | 'not_found'
  | 'too_large'
  | 'quota'
  | 'upload_limit'
  | 'mfa'
  | 'phrase_replaced'
  | 'transient'
  | 'banned'
  | 'rate_limited'
  // Files-host words that never leave the backend as such: an unreadable answer or a network failure,
  // and a request without a usable session. Callers treat both like "transient".
  | 'unavailable'
  | 'unauthorized';

export class BlobError extends Error {
  readonly kind: BlobErrorKind;
  /** The HTTP status of the answer; absent when nothing was answered. */
  readonly status: number | undefined;
  constructor(kind: BlobErrorKind, message: string, status?: number, cause?: unknown) {
    super(message, cause === undefined ? undefined : { cause });
    this.name = 'BlobError';
    this.kind = kind;
    this.status = status;
  }
}

export const isBlobError = (error: unknown, kind?: BlobErrorKind): error is BlobError =>
  error instanceof BlobError && (kind === undefined || error.kind === kind);

export interface BlobRangeRead {
  bytes: Uint8Array;
  /** The whole object's size in bytes. */
  total: number;
  /** 2 for the chunked format, else 1. */
  format: 1 | 2;
  /** True when the store ignored the range and answered the whole object. */
  whole: boolean;
}

export interface BlobListEntry {
  uuid: string;
  /** Bytes; 0 when the store does not say. */
  size: number;
  createdAt: string | null;
  updatedAt: string | null;
}

export interface BlobRemoveResult {
  removed: string[];
  failed: string[];
}

export interface MultipartPart {
  partNumber: number;
  etag: string;
  /** Lowercase hex SHA-256 of the sealed part, when the caller kept it. */
  sha256?: string;
  /** The files host's signed receipt; other stores issue none. */
  receipt?: string;
}

export interface MultipartCreateOptions {
  overwrite?: boolean;
  signal?: AbortSignal;
}

export interface BlobMultipart {
  create(uuid: string, size: number, parts: number, options?: MultipartCreateOptions): Promise<{ uploadId: string; partSize: number }>;
  uploadPart(
    uuid: string,
    uploadId: string,
    partNumber: number,
    bytes: Uint8Array,
    sha256Hex: string,
    signal?: AbortSignal,
  ): Promise<{ etag: string; receipt?: string }>;
  complete(uuid: string, uploadId: string, parts: MultipartPart[], signal?: AbortSignal): Promise<void>;
  abort(uuid: string, uploadId: string): Promise<void>;
}

export interface BlobBackend {
  /** Creates the object; `BlobError` "exists" when it is already there. */
  put(uuid: string, bytes: Uint8Array): Promise<void>;
  /** Creates or replaces the object. */
  overwrite(uuid: string, bytes: Uint8Array): Promise<void>;
  /** The object's bytes, or null when it is missing. */
  get(uuid: string): Promise<Uint8Array | null>;
  /** `range` is an HTTP Range value such as "bytes=-80"; null when the object is missing. */
  getRange?(uuid: string, range: string): Promise<BlobRangeRead | null>;
  /** Missing objects count as removed. */
  remove(uuids: string[]): Promise<BlobRemoveResult>;
  /** Null when the store cannot tell. */
  exists(uuid: string): Promise<boolean | null>;
  /** Ascending by uuid after `after` (null for the start); null when the listing failed. */
  list(after: string | null, limit: number): Promise<BlobListEntry[] | null>;
  multipart?: BlobMultipart;
  canMultipart?(): boolean;
}

/** Whether uploads in parts can go to this backend. */
export const backendSupportsMultipart = (backend: BlobBackend): boolean =>
  backend.canMultipart ? backend.canMultipart() : backend.multipart !== undefined;

/** The service's answer for a full storage allowance. */
export const isBlobQuotaError = (message: string): boolean => message.includes('Quota exceeded');

/** Size refusals that no retry can change. */
export const isPermanentUploadError = (message: string): boolean =>
  ['exceeded the maximum allowed size', 'Payload too large', '413'].some((fragment) => message.includes(fragment));

/** A blob that does not open or whose content breaks its format; its plaintext is never handed out. */
export class BlobDamagedError extends Error {
  readonly uuid: string;
  constructor(uuid: string, cause?: unknown) {
    super(`Blob ${uuid} does not open`, cause === undefined ? undefined : { cause });
    this.name = 'BlobDamagedError';
    this.uuid = uuid;
  }
}

/** An upload or read the caller called off. */
export class UploadAbortedError extends Error {
  constructor() {
    super('Upload aborted');
    this.name = 'AbortError';
  }
}

/** A chunked attachment too large to be opened in memory; it can still be saved to disk. */
export class Format2TooLargeError extends Error {
  readonly size: number;
  constructor(size: number) {
    super(`Attachment (${Math.round(size / 1_000_000)} MB) is too large for inline preview - download to disk instead.`);
    this.name = 'Format2TooLargeError';
    this.size = size;
  }
}

/** Whether a later try of the same call may succeed. */
export const isRetryableBlobError = (error: unknown): boolean =>
  error instanceof BlobError && (error.kind === 'transient' || error.kind === 'rate_limited' || error.kind === 'unavailable');
