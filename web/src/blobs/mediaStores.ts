// The account's picture and file stores: they take new pictures and files into the local tables,
// seal them and upload them in the background, keep a file waiting when the account is out of room
// or held, read blobs back (the chunked format through the chunked reader), and queue removals.
// The local rows are the ones the editor's device store writes, so a file stored before sign-in
// uploads on the first sweep.
import type { Table } from 'dexie';
import { encryptBlob } from '../crypto/seal';
import { equalBytes, zeroBytes } from '../crypto/encoding';
import { db, type AttachmentCacheRow, type DedupRow, type ImageCacheRow } from '../db/database';
import {
  attachmentPlaintext,
  picturePlaintext,
  readAttachmentPlaintext,
  readPicturePlaintext,
  type AttachmentMeta,
} from './mediaPlaintext';
import { ATTACHMENT_TOO_LARGE_MESSAGE, attachmentUploadForm } from './attachmentPlain';
import { tryParseChunkedTrailer, type ChunkedTrailer } from './chunkedBlob';
import { claimRemoval, patchPending, restoreIfNotRemoving } from './blobUploadRecovery';
import type { UploadFile } from './chunkedUpload';
import { BlobDamagedError, BlobError, Format2TooLargeError, backendSupportsMultipart, isBlobError, isBlobQuotaError, isPermanentUploadError, type BlobBackend } from './types';

export const PENDING_GC_WAIT_MS = 5_000;

export const SIGN_OUT_IN_PROGRESS = 'Sign-out in progress';
export const QUOTA_EXCEEDED = 'Quota exceeded';
export const PAUSED_LARGE_FILE = 'Sync is paused - resume sync before uploading large files.';
export const WIFI_HOLD_LARGE_FILE = 'Uploads are paused until connected to Wi-Fi.';
export const HELD_BY_LIMIT = 'Upload paused by rate or daily limit.';

/** An upload that failed; `permanent` when no retry can change it (the row is refused for good). */
export class UploadFailedError extends Error {
  readonly permanent: boolean;
  readonly kind: string | undefined;
  constructor(message: string, permanent: boolean, kind?: string) {
    super(message);
    this.name = 'UploadFailedError';
    this.permanent = permanent;
    this.kind = kind;
  }
}

export type RpcAnswer = { data: unknown; error: { message: string; code?: string } | null; status?: number };

export type UploadProgress = { fraction: number; bytesSent: number; totalBytes: number };

export { Format2TooLargeError };

/** A sink for a file written to disk piece by piece. */
export type SaveSink = { write(bytes: Uint8Array): Promise<void>; close(): Promise<void>; abort(): Promise<void> };

/** A chunked object's trailer, parsed and as stored. */
export type ChunkedFound = { trailer: ChunkedTrailer; trailerBytes: Uint8Array };

/** The chunked format's upload and readers with the account's keys. */
export interface ChunkedOps {
  upload(
    file: UploadFile,
    meta: AttachmentMeta,
    backend: BlobBackend,
    options: { signal?: AbortSignal; onProgress?: (progress: UploadProgress) => void },
  ): Promise<{ uuid: string; sealedSize: number; plainSize: number; resumed: boolean }>;
  abortSaved(file: UploadFile, backend: BlobBackend): Promise<boolean>;
  /** Errors: `Format2TooLargeError`, `BlobDamagedError`. */
  toMemory(uuid: string, found: ChunkedFound, backend: BlobBackend): Promise<{ meta: AttachmentMeta; data: Uint8Array }>;
  toSink(uuid: string, found: ChunkedFound, backend: BlobBackend, sink: SaveSink, onProgress?: (fraction: number) => void): Promise<{ meta: AttachmentMeta }>;
}

/** The account's removal queue on the service; every answer carries the service's error, if any. */
export interface PendingGcTable {
  /** Adds rows for the ids (duplicates ignored). */
  enqueue(uuids: string[]): Promise<{ error: { message: string } | null }>;
  /** Deletes the rows of the ids; answers the ids whose rows it deleted. */
  remove(uuids: string[]): Promise<{ removed: string[]; error: { message: string } | null }>;
  /** Up to `limit` ids in id order, after `after` when given. */
  page(after: string | null, limit: number): Promise<{ uuids: string[]; error: { message: string } | null }>;
}

export const PENDING_GC_BATCH = 50;
export const PENDING_GC_PAGE = 1_000;
/** The recount is told at most this many of the removals this device has queued. */
export const RECOUNT_QUEUED_MOST = 5_000;

/** What the stores need from the rest of the program; tests hand in fakes. */
export interface MediaStoreEnv {
  pubkey: string;
  backend: BlobBackend;
  /** The account's sync key; every use takes a copy, and a zeroed key means a sign-out began. */
  syncKey: Uint8Array;
  rpc(name: string, args: Record<string, unknown>): Promise<RpcAnswer>;
  /** The account's rows of the service's removal queue, `pending_blob_gc`. */
  pendingGc: PendingGcTable;
  demo(): boolean;
  localOnly(): boolean;
  /** Why uploads wait now: sync paused, the Wi-Fi hold, or nothing. */
  halted(): 'paused' | 'wifi' | null;
  /** Whether the device's signed-in account is still this store's. */
  ownsAccount(): boolean;
  inOwnStorage(): Promise<boolean>;
  /** Until when an upload limit holds new uploads (ms), or null. */
  heldUntil(): number | null;
  /** Opens a format-1 blob with the key of its epoch; answers the plaintext and whether it needs rewriting. */
  openSealed(sealed: Uint8Array, key: Uint8Array): { plain: Uint8Array; stale: boolean };
  chunked: ChunkedOps | null;
  recordFault(fault: { step: 'file-up' | 'file-down'; status?: number; code?: string; ref?: string }): void;
  log(event: string, data?: Record<string, unknown>): void;
  onUploadsHeld(time: number): void;
  onBackgroundError(error: Error, subject: { uuid: string; name?: string }): void;
  /** A file chosen to be written to disk; null when the user cancelled. */
  saveSink(name: string, mime: string): Promise<SaveSink | null>;
  now(): number;
}

async function sha256Hex(bytes: Uint8Array): Promise<string> {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes as Uint8Array<ArrayBuffer>));
  return Array.from(digest, (byte) => byte.toString(16).padStart(2, '0')).join('');
}


const messageOf = (error: unknown) => (error instanceof Error ? error.message : String(error));
const isTooLarge = (error: unknown) => isBlobError(error, 'too_large') || isPermanentUploadError(messageOf(error));
const isQuota = (error: unknown) => isBlobError(error, 'quota') || isBlobQuotaError(messageOf(error));

type CachedRow = ImageCacheRow | AttachmentCacheRow;

async function patchRows(table: Table<DedupRow, string>, uuid: string, patch: Partial<DedupRow>): Promise<void> {
  await table.where('uuid').equals(uuid).modify(patch);
}

abstract class BlobStore<Row extends CachedRow> {
  protected readonly uploading = new Set<string>();
  private readonly probed = new Set<string>();
  private sweeping = false;
  private sweepAgain = false;
  private ownershipLogged = false;

  protected constructor(
    protected readonly env: MediaStoreEnv,
    protected readonly logName: string,
    protected readonly noun: string,
    protected readonly dedup: Table<DedupRow, string>,
    protected readonly cache: Table<Row, string>,
    protected readonly kind: 'image' | 'attachment',
  ) {}

  protected abstract plaintextOf(row: Row, uuid: string): Uint8Array;

  /** A copy of the sync key, or null once it was zeroed (a sign-out is under way). */
  keyCopy(): Uint8Array | null {
    const key = this.env.syncKey;
    if (key.every((byte) => byte === 0)) return null;
    return key.slice();
  }

  ownershipLost(): boolean {
    if (this.env.ownsAccount()) return false;
    if (!this.ownershipLogged) {
      this.ownershipLogged = true;
      this.env.log(`${this.logName}:ownership-lost`, { expected: this.env.pubkey.slice(0, 8) });
    }
    return true;
  }

  /** In own storage nothing is counted by the service: {null, 204} without a call. */
  async adjustBlobBytes(delta: number): Promise<{ error: { message: string; code?: string } | null; status: number }> {
    if (await this.env.inOwnStorage()) return { error: null, status: 204 };
    const answer = await this.env.rpc('adjust_blob_bytes', { delta });
    return { error: answer.error, status: answer.status ?? (answer.error ? 400 : 200) };
  }

  /**
   * Asks the service to count the account's stored bytes again, discounting the removals this device
   * queued; false when the account is no longer this store's or the service refused.
   */
  async recountQuota(): Promise<boolean> {
    if (this.ownershipLost()) return false;
    const queued = (await db.blobGC.toArray()).map((row) => row.uuid).slice(0, RECOUNT_QUEUED_MOST);
    try {
      return !(await this.env.rpc('recalculate_my_quota', { p_pending_gc: queued })).error;
    } catch {
      return false;
    }
  }

  /** True for a refusal that a later sweep retries by itself; holds uploads on an upload limit. */
  waitsForLater(error: unknown): boolean {
    if (isBlobError(error, 'upload_limit')) {
      this.env.log(`${this.logName}:upload held for the day's upload limit`);
      const until = this.env.heldUntil();
      if (error.status !== undefined && until !== null) this.env.onUploadsHeld(until);
      return true;
    }
    if (isBlobError(error, 'rate_limited')) {
      this.env.log(`${this.logName}:upload rate limited, will retry`);
      return true;
    }
    return false;
  }

  /** Removes objects from the backend only; the local rows stay. */
  removeRemoteOnly(uuids: string[]) {
    return this.env.backend.remove(uuids);
  }

  /**
   * Uploads one sealed blob whose rows are written. Resolves when it is uploaded or waits for a later
   * sweep; rejects with `UploadFailedError` for a refusal (the row and its copy stay).
   */
  protected async uploadSealed(uuid: string, sealed: Uint8Array, subject: { name?: string } = {}): Promise<void> {
    if (this.env.demo()) {
      await patchRows(this.dedup, uuid, { pendingUpload: 0, encryptedSize: sealed.length });
      return;
    }
    if (this.env.halted() !== null || this.ownershipLost() || this.uploading.has(uuid)) return;
    this.uploading.add(uuid);
    try {
      try {
        await this.env.backend.put(uuid, sealed);
      } catch (error) {
        if (isBlobError(error, 'exists')) {
          await this.settleExisting(uuid, sealed);
          return;
        }
        if (this.waitsForLater(error)) return;
        if (isTooLarge(error)) {
          await patchRows(this.dedup, uuid, { pendingUpload: 2 });
          const failure = new UploadFailedError(messageOf(error), true, (error as BlobError).kind);
          this.env.onBackgroundError(failure, { uuid, ...subject });
          this.env.log(`${this.logName}:permanent upload failure, kept local cache`, { uuid });
          throw failure;
        }
        if (error instanceof BlobError) {
          const quota = isQuota(error);
          const failure = new UploadFailedError(quota ? QUOTA_EXCEEDED : error.message, false, error.kind);
          if (quota) {
            await patchPending(this.dedup, uuid, { quotaBlocked: 1 });
            this.env.onBackgroundError(failure, { uuid, ...subject });
          }
          this.env.log(`${this.logName}:transient upload failure, will retry`, { uuid, kind: error.kind });
          throw failure;
        }
        throw error;
      }
      if (this.ownershipLost()) return;
      const counted = await this.adjustBlobBytes(sealed.length);
      if (counted.error) {
        const message = counted.error.message;
        this.env.recordFault({ step: 'file-up', status: counted.status, code: counted.error.code ?? 'adjust', ref: uuid });
        if (isBlobQuotaError(message) || isPermanentUploadError(message)) {
          const permanent = isPermanentUploadError(message);
          const failure = new UploadFailedError(permanent ? message : QUOTA_EXCEEDED, permanent, permanent ? 'too_large' : 'quota');
          // The service refused to count it: the object goes again so that count and objects agree,
          // but only under a claim on the waiting row. Another upload of the same name that met
          // "exists" meanwhile either settled the row first (no claim: the object stays, as the row
          // now says) or finds the claim and leaves the row waiting.
          if (await claimRemoval(this.dedup, uuid, this.env.now)) {
            await this.env.backend.remove([uuid]);
            await patchPending(this.dedup, uuid, permanent ? { pendingUpload: 2 } : { quotaBlocked: 1 });
            this.env.onBackgroundError(failure, { uuid, ...subject });
          } else {
            this.env.log(`${this.logName}:refused count not undone - the row no longer waits`, { uuid });
          }
          throw failure;
        }
        this.env.log(`${this.logName}:adjust_blob_bytes failed, will retry`, { uuid });
        throw new UploadFailedError(message, false);
      }
      await patchRows(this.dedup, uuid, { pendingUpload: 0, quotaBlocked: 0, encryptedSize: sealed.length });
    } finally {
      this.uploading.delete(uuid);
    }
  }

  /** The name is taken on the backend: ours (same bytes, or same plaintext) settles the row, else it is refused. */
  protected async settleExisting(uuid: string, sealed: Uint8Array | null): Promise<void> {
    // A removal claimed after this moment may already have taken the object read below.
    const settledAt = this.env.now();
    const cached = await this.cache.get(uuid);
    let stored: Uint8Array | null;
    try {
      stored = await this.env.backend.get(uuid);
    } catch {
      stored = null;
    }
    if (stored === null) {
      this.env.log(`${this.logName}:existing blob could not be read back`, { uuid });
      return;
    }
    let ours = sealed !== null && equalBytes(sealed, stored);
    let rewrite = false;
    if (!ours && cached) {
      const key = this.keyCopy();
      if (!key) {
        this.env.log(`${this.logName}:sign-out in progress - blob settle deferred`, { uuid });
        return;
      }
      try {
        const opened = this.env.openSealed(stored, key);
        ours = equalBytes(opened.plain, this.plaintextOf(cached, uuid));
        rewrite = ours && opened.stale;
      } catch {
        ours = false;
      } finally {
        zeroBytes(key);
      }
    }
    if (!ours) {
      if (!this.ownershipLost()) {
        await patchRows(this.dedup, uuid, { pendingUpload: 2 });
        this.env.log(`${this.logName}:blob name holds different content, kept local cache`, { uuid });
      }
      return;
    }
    if (rewrite && cached && !(await this.rewrite(uuid, cached))) {
      this.probed.delete(uuid);
      return;
    }
    if (!(await this.env.inOwnStorage())) {
      if (!(await this.recountQuota())) {
        this.env.log(`${this.logName}:recovered blob not cleared - no server recount`, { uuid });
        return;
      }
    }
    if (this.ownershipLost()) return;
    if (!(await restoreIfNotRemoving(this.dedup, uuid, settledAt, { pendingUpload: 0, quotaBlocked: 0, encryptedSize: stored.length }))) {
      this.env.log(`${this.logName}:recovered blob not cleared - its uploader is removing it`, { uuid });
    }
  }

  private async rewrite(uuid: string, cached: Row): Promise<boolean> {
    if (this.ownershipLost()) return false;
    const key = this.keyCopy();
    if (!key) {
      this.env.log(`${this.logName}:sign-out in progress - blob rewrite deferred`, { uuid });
      return false;
    }
    try {
      await this.env.backend.overwrite(uuid, encryptBlob(this.plaintextOf(cached, uuid), key));
      return true;
    } catch (error) {
      if (!(error instanceof BlobError)) throw error;
      this.env.log(`${this.logName}:blob under an earlier key not rewritten, will retry`, { uuid });
      return false;
    } finally {
      zeroBytes(key);
    }
  }

  /** Whether the object is (or may be) on the backend already; an object found is settled first. */
  private async settleIfStored(uuid: string): Promise<boolean> {
    if (this.uploading.has(uuid)) return true;
    this.probed.add(uuid);
    this.uploading.add(uuid);
    try {
      const found = await this.env.backend.exists(uuid);
      if (found === null) return true;
      if (found) {
        if (!this.ownershipLost()) await this.settleExisting(uuid, null);
        return true;
      }
      return false;
    } finally {
      this.uploading.delete(uuid);
    }
  }

  private uploadsHeld(): boolean {
    const until = this.env.heldUntil();
    return until !== null && until > this.env.now();
  }

  /** The upload sweep: every waiting row, in turn, within the account's room. */
  async processPendingUploads(options: { queueIfRunning?: boolean } = {}): Promise<void> {
    if (this.env.demo() || this.env.localOnly() || this.env.halted() !== null || this.uploadsHeld() || this.ownershipLost()) return;
    if (this.sweeping) {
      if (options.queueIfRunning) this.sweepAgain = true;
      return;
    }
    this.sweeping = true;
    let key: Uint8Array | null = null;
    try {
      const rows = await this.dedup.filter((row) => row.pendingUpload === 1).toArray();
      if (rows.length === 0) return;
      let room: number | null = null;
      if (!(await this.env.inOwnStorage())) room = await this.readRoom();
      key = this.keyCopy();
      if (!key) {
        this.env.log(`${this.logName}:sign-out in progress - pending uploads deferred`);
        return;
      }
      for (const row of rows) {
        if (this.uploadsHeld()) break;
        if (this.uploading.has(row.uuid)) continue;
        try {
          const cached = await this.cache.get(row.uuid);
          if (!cached) {
            await this.dedup.delete(row.hash);
            continue;
          }
          const plain = this.plaintextOf(cached, row.uuid);
          if (room !== null) {
            if (plain.length > room) {
              if (!this.probed.has(row.uuid) && (await this.settleIfStored(row.uuid))) continue;
              await patchPending(this.dedup, row.uuid, { quotaBlocked: 1 });
              continue;
            }
            if (row.quotaBlocked) await patchPending(this.dedup, row.uuid, { quotaBlocked: 0 });
            room -= plain.length;
          }
          await this.uploadSealed(row.uuid, encryptBlob(plain, key), this.subjectOf(cached));
        } catch (error) {
          this.env.log(`${this.logName}:pending retry failed`, { uuid: row.uuid, error: messageOf(error) });
        }
      }
    } finally {
      zeroBytes(key);
      this.sweeping = false;
      if (this.sweepAgain) {
        this.sweepAgain = false;
        void this.processPendingUploads();
      }
    }
  }

  protected subjectOf(_row: Row): { name?: string } {
    return {};
  }

  private async readRoom(): Promise<number | null> {
    try {
      const answer = await this.env.rpc('get_my_quota_status', {});
      const quota = answer.data as { max_total_bytes?: unknown; total_bytes?: unknown; image_bytes?: unknown } | null;
      if (answer.error || !quota) return null;
      const [max, total, pictures] = [quota.max_total_bytes, quota.total_bytes, quota.image_bytes].map(Number);
      if (![max, total, pictures].every(Number.isFinite)) return null;
      return Math.max(0, max! - total! - pictures!);
    } catch {
      return null;
    }
  }

  /** Queues the blobs' removal; waiting or refused rows only get the queue entry, their copies stay. */
  async deferDelete(uuids: string[]): Promise<void> {
    if (uuids.length === 0 || this.env.demo()) return;
    let freed = 0;
    const enqueuedAt = new Date(this.env.now()).toISOString();
    for (const uuid of uuids) {
      const rows = await this.dedup.where('uuid').equals(uuid).toArray();
      if (rows.some((row) => row.pendingUpload === 1 || row.pendingUpload === 2)) {
        await db.blobGC.put({ uuid, kind: this.kind, size: 0, enqueuedAt });
        continue;
      }
      const size = rows.reduce((sum, row) => sum + (row.encryptedSize ?? 0), 0);
      await this.cache.delete(uuid);
      await this.dedup.bulkDelete(rows.map((row) => row.hash));
      await db.blobGC.put({ uuid, kind: this.kind, size, enqueuedAt });
      freed += size;
    }
    if (this.env.halted() === 'paused') return;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const timeout = new Promise<{ error: { message: string } }>((resolve) => {
      timer = setTimeout(() => resolve({ error: { message: 'timed out' } }), PENDING_GC_WAIT_MS);
    });
    const answer = await Promise.race([this.env.pendingGc.enqueue(uuids), timeout])
      .catch((error: unknown) => ({ error: { message: messageOf(error) } }))
      .finally(() => clearTimeout(timer));
    if (answer.error) this.env.log('pending_blob_gc enqueue failed', { error: answer.error.message });
    if (freed > 0 && !this.ownershipLost()) void this.adjustBlobBytes(-freed).catch(() => undefined);
  }
}

export class ImageStore extends BlobStore<ImageCacheRow> {
  constructor(env: MediaStoreEnv) {
    super(env, 'imageStore', 'Image', db.imageDedup, db.imageCache, 'image');
  }

  protected plaintextOf(row: ImageCacheRow, uuid: string): Uint8Array {
    return picturePlaintext(uuid, new Uint8Array(row.data));
  }

  /** Takes a picture and answers its id at once; the same bytes give the same id. Errors: "Sign-out in progress". */
  async uploadImage(bytes: Uint8Array): Promise<string> {
    const hash = await sha256Hex(bytes);
    const known = await this.dedup.get(hash);
    if (known && (await this.cache.get(known.uuid))) return known.uuid;
    const uuid = crypto.randomUUID();
    const key = this.keyCopy();
    if (!key) throw new Error(SIGN_OUT_IN_PROGRESS);
    let sealed: Uint8Array;
    try {
      sealed = encryptBlob(picturePlaintext(uuid, bytes), key);
    } finally {
      zeroBytes(key);
    }
    const data = bytes.slice();
    await db.transaction('rw', this.cache, this.dedup, async () => {
      await this.cache.put({ id: uuid, data, cachedAt: new Date(this.env.now()).toISOString() });
      await this.dedup.put({ hash, uuid, encryptedSize: sealed.length, pendingUpload: 1 });
    });
    void this.uploadSealed(uuid, sealed).catch(() => undefined);
    return uuid;
  }

  /** Registers the ids in the service's removal queue; false when the service refused. */
  async ensurePendingGC(uuids: string[]): Promise<boolean> {
    if (uuids.length === 0) return true;
    const answer = await this.env.pendingGc.enqueue(uuids).catch((error: unknown) => ({ error: { message: messageOf(error) } }));
    if (answer.error) this.env.log('pending_blob_gc enqueue failed', { error: answer.error.message });
    return !answer.error;
  }

  /** Takes the ids out of the service's removal queue, 50 a request; true when every request went through. */
  async clearPendingGC(uuids: string[]): Promise<boolean> {
    return (await this.dropPending(uuids)) !== null;
  }

  /** Takes the ids out of the service's removal queue; answers the ids that were queued there, or null on an error. */
  async cancelPendingGC(uuids: string[]): Promise<Set<string> | null> {
    return this.dropPending(uuids);
  }

  private async dropPending(uuids: string[]): Promise<Set<string> | null> {
    const cancelled = new Set<string>();
    let failed = false;
    for (let start = 0; start < uuids.length; start += PENDING_GC_BATCH) {
      const answer = await this.env.pendingGc
        .remove(uuids.slice(start, start + PENDING_GC_BATCH))
        .catch((error: unknown) => ({ removed: [], error: { message: messageOf(error) } }));
      if (answer.error) {
        failed = true;
        this.env.log('pending_blob_gc removal failed', { error: answer.error.message });
        continue;
      }
      answer.removed.forEach((uuid) => cancelled.add(uuid));
    }
    return failed ? null : cancelled;
  }

  /** Every id of the account's removal queue on the service, 1,000 a page; null when a page fails or does not advance. */
  async listPendingGC(): Promise<string[] | null> {
    const all: string[] = [];
    let after: string | null = null;
    for (;;) {
      const page: { uuids: string[]; error: unknown } | null = await this.env.pendingGc.page(after, PENDING_GC_PAGE).catch(() => null);
      if (!page || page.error) return null;
      all.push(...page.uuids);
      if (page.uuids.length < PENDING_GC_PAGE) return all;
      const last: string = page.uuids[page.uuids.length - 1]!;
      if (after !== null && last <= after) return null;
      after = last;
    }
  }

  /** The picture's bytes: the local copy first, else the opened blob; null when missing. Errors: `BlobDamagedError`, download failures. */
  async getImage(uuid: string): Promise<Uint8Array | null> {
    const cached = await this.cache.get(uuid);
    if (cached) return new Uint8Array(cached.data);
    if (this.env.localOnly()) return null;
    let sealed: Uint8Array | null;
    try {
      sealed = await this.env.backend.get(uuid);
    } catch (error) {
      if (error instanceof BlobError) throw new Error(`${this.noun} download failed: ${error.message}`, { cause: error });
      throw error;
    }
    if (sealed === null) return null;
    const key = this.keyCopy();
    if (!key) throw new Error(SIGN_OUT_IN_PROGRESS);
    let bytes: Uint8Array;
    try {
      bytes = readPicturePlaintext(uuid, openOrDamaged(this.env, uuid, sealed, key)).slice();
    } finally {
      zeroBytes(key);
    }
    await this.cache.put({ id: uuid, data: bytes, cachedAt: new Date(this.env.now()).toISOString() });
    return bytes;
  }
}

function openOrDamaged(env: MediaStoreEnv, uuid: string, sealed: Uint8Array, key: Uint8Array): Uint8Array {
  try {
    return env.openSealed(sealed, key).plain;
  } catch {
    throw new BlobDamagedError(uuid);
  }
}

export type StoredFile = { uuid: string; meta: AttachmentMeta; uploaded: Promise<void> };

export class AttachmentStore extends BlobStore<AttachmentCacheRow> {
  constructor(env: MediaStoreEnv) {
    super(env, 'attachmentStore', 'Attachment', db.attachmentDedup, db.attachmentCache, 'attachment');
  }

  protected plaintextOf(row: AttachmentCacheRow, uuid: string): Uint8Array {
    return attachmentPlaintext(uuid, metaOf(row.meta, row.data.length), new Uint8Array(row.data));
  }

  protected subjectOf(row: AttachmentCacheRow): { name?: string } {
    return { name: String(row.meta.name ?? '') };
  }

  private uploadForm(size: number): 'whole' | 'chunked' | 'refused' {
    const chunkedAllowed = !this.env.demo() && !this.env.localOnly() && this.env.chunked !== null && backendSupportsMultipart(this.env.backend);
    return attachmentUploadForm(size, chunkedAllowed);
  }

  /**
   * Takes a file. Above 50,000,000 bytes it goes up in parts at once and is never read whole (nothing
   * is kept locally); otherwise it is sealed whole, kept, and uploaded in the background (`uploaded`).
   * Errors: `UploadFailedError` (refusals, `permanent` for good), "Sign-out in progress".
   */
  async uploadAttachment(file: Blob, meta: AttachmentMeta, options: { onProgress?: (progress: UploadProgress) => void; signal?: AbortSignal } = {}): Promise<StoredFile> {
    const form = this.uploadForm(file.size);
    if (form === 'chunked') return this.uploadChunked(file, meta, options);
    if (form === 'refused') throw new UploadFailedError(ATTACHMENT_TOO_LARGE_MESSAGE, true, 'too_large');
    const bytes = new Uint8Array(await file.arrayBuffer());
    options.signal?.throwIfAborted();
    const hash = await sha256Hex(bytes);
    const known = await this.dedup.get(hash);
    if (known && (await this.cache.get(known.uuid))) return { uuid: known.uuid, meta, uploaded: Promise.resolve() };
    const uuid = crypto.randomUUID();
    const key = this.keyCopy();
    if (!key) throw new Error(SIGN_OUT_IN_PROGRESS);
    let sealed: Uint8Array;
    try {
      sealed = encryptBlob(attachmentPlaintext(uuid, meta, bytes), key);
    } finally {
      zeroBytes(key);
    }
    await db.transaction('rw', this.cache, this.dedup, async () => {
      await this.cache.put({ id: uuid, meta: { ...meta }, data: bytes, cachedAt: new Date(this.env.now()).toISOString() });
      await this.dedup.put({ hash, uuid, encryptedSize: sealed.length, pendingUpload: 1 });
    });
    const uploaded = this.uploadSealed(uuid, sealed, { name: meta.name }).then(() => options.onProgress?.({ fraction: 1, bytesSent: meta.size, totalBytes: meta.size }));
    // The caller may not wait for it; a refusal already reached the background error callback.
    uploaded.catch(() => undefined);
    return { uuid, meta, uploaded };
  }

  private async uploadChunked(file: Blob, meta: AttachmentMeta, options: { onProgress?: (progress: UploadProgress) => void; signal?: AbortSignal }): Promise<StoredFile> {
    const halted = this.env.halted();
    if (halted === 'paused') throw new UploadFailedError(PAUSED_LARGE_FILE, false);
    if (halted === 'wifi') throw new UploadFailedError(WIFI_HOLD_LARGE_FILE, false);
    if (this.ownershipLost()) throw new Error(SIGN_OUT_IN_PROGRESS);
    let done: { uuid: string; sealedSize: number };
    try {
      done = await this.env.chunked!.upload(uploadFileOf(file, meta.name), meta, this.env.backend, options);
    } catch (error) {
      if (error instanceof BlobError && this.waitsForLater(error)) throw new UploadFailedError(error.message || HELD_BY_LIMIT, false, error.kind);
      if (isQuota(error)) throw new UploadFailedError(QUOTA_EXCEEDED, false, 'quota');
      if (isTooLarge(error)) throw new UploadFailedError(messageOf(error), true, 'too_large');
      throw error;
    }
    if (!this.ownershipLost()) {
      await this.dedup.put({ hash: `f2:${done.uuid}`, uuid: done.uuid, encryptedSize: done.sealedSize, pendingUpload: 0, quotaBlocked: 0 });
    }
    return { uuid: done.uuid, meta, uploaded: Promise.resolve() };
  }

  /** Aborts a saved upload in parts of this file; true when there was one. */
  async cancelChunkedUpload(file: Blob, meta: AttachmentMeta): Promise<boolean> {
    if (!this.env.chunked || !backendSupportsMultipart(this.env.backend)) return false;
    return this.env.chunked.abortSaved(uploadFileOf(file, meta.name), this.env.backend);
  }

  /** Where the blob's bytes are: the last 80 bytes tell the chunked format from the one-piece one. */
  private async probe(uuid: string): Promise<{ form: 'missing' } | ({ form: 'chunked' } & ChunkedFound) | { form: 'whole'; bytes: Uint8Array | null }> {
    const backend = this.env.backend;
    if (!backend.getRange) return { form: 'whole', bytes: null };
    const read = await backend.getRange(uuid, 'bytes=-80');
    if (read === null) return { form: 'missing' };
    const last = read.bytes.subarray(Math.max(0, read.bytes.length - 80));
    const marked = read.format === 2 || (last.length === 80 && String.fromCharCode(...last.subarray(0, 4)) === 'ZQC2');
    if (marked) {
      const trailer = tryParseChunkedTrailer(last, read.total);
      if (trailer && this.env.chunked) return { form: 'chunked', trailer, trailerBytes: last.slice() };
      if (read.format === 2) throw new BlobDamagedError(uuid);
    }
    return { form: 'whole', bytes: read.whole ? read.bytes : null };
  }

  private async download<T>(work: () => Promise<T>): Promise<T> {
    try {
      return await work();
    } catch (error) {
      if (error instanceof BlobError) throw new Error(`${this.noun} download failed: ${error.message}`, { cause: error });
      throw error;
    }
  }

  private openWhole(uuid: string, sealed: Uint8Array): { meta: AttachmentMeta; data: Uint8Array } {
    const key = this.keyCopy();
    if (!key) throw new Error(SIGN_OUT_IN_PROGRESS);
    try {
      return readAttachmentPlaintext(uuid, openOrDamaged(this.env, uuid, sealed, key));
    } finally {
      zeroBytes(key);
    }
  }

  /**
   * The file's metadata and bytes: the local copy first, else the opened blob (cached when one piece).
   * Null when missing. Errors: `BlobDamagedError`, `Format2TooLargeError`, "Attachment download failed: …".
   */
  async getAttachment(uuid: string): Promise<{ meta: AttachmentMeta; data: Uint8Array } | null> {
    const cached = await this.cache.get(uuid);
    if (cached) return { meta: metaOf(cached.meta, cached.data.length), data: new Uint8Array(cached.data) };
    if (this.env.localOnly()) return null;
    return this.download(async () => {
      const found = await this.probe(uuid);
      if (found.form === 'missing') return null;
      if (found.form === 'chunked') return this.env.chunked!.toMemory(uuid, found, this.env.backend);
      const sealed = found.bytes ?? (await this.env.backend.get(uuid));
      if (sealed === null) return null;
      const opened = this.openWhole(uuid, sealed);
      const data = opened.data.slice();
      await this.cache.put({ id: uuid, meta: { ...opened.meta }, data, cachedAt: new Date(this.env.now()).toISOString() });
      return { meta: opened.meta, data };
    });
  }

  /**
   * Writes the file to a place the user chooses, a chunked file piece by piece. Answers false when the
   * user cancelled, null when the file is missing (or the vault keeps no account files).
   */
  async saveAttachmentToDisk(uuid: string, fileName: string | null, options: { onProgress?: (fraction: number) => void } = {}): Promise<boolean | null> {
    if (this.env.localOnly() && !(await this.cache.get(uuid))) return null;
    const cached = await this.cache.get(uuid);
    if (!cached) {
      const found = await this.download(() => this.probe(uuid));
      if (found.form === 'missing') return null;
      if (found.form === 'chunked') {
        const sink = await this.env.saveSink(fileName || 'download', 'application/octet-stream');
        if (!sink) return false;
        try {
          await this.download(() => this.env.chunked!.toSink(uuid, found, this.env.backend, sink, options.onProgress));
        } catch (error) {
          await sink.abort();
          throw error;
        }
        await sink.close();
        return true;
      }
    }
    const file = await this.getAttachment(uuid);
    if (!file) return null;
    const sink = await this.env.saveSink(fileName || file.meta.name || 'download', file.meta.mime || 'application/octet-stream');
    if (!sink) return false;
    await sink.write(file.data);
    await sink.close();
    options.onProgress?.(1);
    return true;
  }
}

/** The file as the chunked upload reads it: its fingerprint takes the name, size, time and type. */
function uploadFileOf(file: Blob, name: string): UploadFile {
  return { name, size: file.size, lastModified: file instanceof File ? file.lastModified : 0, type: file.type, slice: (start, end) => file.slice(start, end) };
}

function metaOf(meta: Record<string, unknown>, size: number): AttachmentMeta {
  return {
    name: typeof meta.name === 'string' ? meta.name : '',
    mime: typeof meta.mime === 'string' && meta.mime !== '' ? meta.mime : 'application/octet-stream',
    size: typeof meta.size === 'number' ? meta.size : size,
  };
}
