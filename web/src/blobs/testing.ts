// An in-memory blob backend for tests: objects by uuid, ranged reads as a store answers them,
// multipart uploads that check their parts, and switches for the faults a test wants to show.
import { BlobError, type BlobBackend, type BlobRangeRead, type BlobRemoveResult, type MultipartPart } from './types';

type Upload = { uuid: string; size: number; parts: Map<number, Uint8Array>; overwrite: boolean };

export interface MemoryBackendOptions {
  /** Parts come back with a receipt, as the files host gives them. */
  receipts?: boolean;
  /** Range headers are ignored: every read answers the whole object with status 200. */
  ignoresRanges?: boolean;
}

export class MemoryBackend implements BlobBackend {
  readonly objects = new Map<string, Uint8Array>();
  readonly uploads = new Map<string, Upload>();
  /** Every part upload, in order, as `uuid:partNumber`. */
  readonly partLog: string[] = [];
  readonly aborted: string[] = [];
  /** Errors thrown by the next calls of a method, one per call. */
  readonly failNext: Partial<Record<'uploadPart' | 'complete' | 'create' | 'getRange', BlobError[]>> = {};
  private nextId = 1;

  constructor(private readonly options: MemoryBackendOptions = {}) {}

  private fault(method: keyof MemoryBackend['failNext']): void {
    const error = this.failNext[method]?.shift();
    if (error) throw error;
  }

  async put(uuid: string, bytes: Uint8Array): Promise<void> {
    if (this.objects.has(uuid)) throw new BlobError('exists', 'The object already exists', 409);
    this.objects.set(uuid, bytes.slice());
  }

  async overwrite(uuid: string, bytes: Uint8Array): Promise<void> {
    this.objects.set(uuid, bytes.slice());
  }

  async get(uuid: string): Promise<Uint8Array | null> {
    return this.objects.get(uuid)?.slice() ?? null;
  }

  async getRange(uuid: string, range: string): Promise<BlobRangeRead | null> {
    this.fault('getRange');
    const object = this.objects.get(uuid);
    if (!object) return null;
    const format = object.length >= 80 && new TextDecoder().decode(object.subarray(object.length - 80, object.length - 76)) === 'ZQC2' ? 2 : 1;
    if (this.options.ignoresRanges) return { bytes: object.slice(), total: object.length, format, whole: true };
    const suffix = /^bytes=-(\d+)$/.exec(range);
    const span = /^bytes=(\d+)-(\d+)$/.exec(range);
    const start = suffix ? Math.max(0, object.length - Number(suffix[1])) : Number(span![1]);
    const end = suffix ? object.length : Math.min(object.length, Number(span![2]) + 1);
    return { bytes: object.slice(start, end), total: object.length, format, whole: false };
  }

  async remove(uuids: string[]): Promise<BlobRemoveResult> {
    for (const uuid of uuids) this.objects.delete(uuid);
    return { removed: [...uuids], failed: [] };
  }

  async exists(uuid: string): Promise<boolean | null> {
    return this.objects.has(uuid);
  }

  async list() {
    return [...this.objects.entries()].sort(([a], [b]) => a.localeCompare(b)).map(([uuid, bytes]) => ({ uuid, size: bytes.length, createdAt: null, updatedAt: null }));
  }

  readonly multipart = {
    create: async (uuid: string, size: number, _parts: number, options: { overwrite?: boolean } = {}) => {
      this.fault('create');
      if (this.objects.has(uuid) && !options.overwrite) throw new BlobError('exists', 'The object already exists', 409);
      const uploadId = `upload-${this.nextId++}`;
      this.uploads.set(uploadId, { uuid, size, parts: new Map(), overwrite: options.overwrite === true });
      return { uploadId, partSize: 0 };
    },
    uploadPart: async (uuid: string, uploadId: string, partNumber: number, bytes: Uint8Array, sha256Hex: string) => {
      this.fault('uploadPart');
      const upload = this.uploads.get(uploadId);
      if (!upload || upload.uuid !== uuid) throw new BlobError('not_found', 'no such upload', 404);
      this.partLog.push(`${uuid}:${partNumber}`);
      upload.parts.set(partNumber, bytes.slice());
      return { etag: `"${sha256Hex.slice(0, 32)}"`, ...(this.options.receipts ? { receipt: `r-${uploadId}-${partNumber}-${sha256Hex}` } : {}) };
    },
    complete: async (uuid: string, uploadId: string, parts: MultipartPart[]) => {
      this.fault('complete');
      const upload = this.uploads.get(uploadId);
      if (!upload || upload.uuid !== uuid) throw new BlobError('not_found', 'no such upload', 404);
      const pieces: Uint8Array[] = [];
      for (const [index, part] of parts.entries()) {
        const stored = upload.parts.get(part.partNumber);
        if (part.partNumber !== index + 1 || !stored) throw new BlobError('transient', `part ${part.partNumber} missing`, 400);
        if (this.options.receipts && part.receipt !== `r-${uploadId}-${part.partNumber}-${part.sha256}`) throw new BlobError('transient', 'part_mismatch', 400);
        pieces.push(stored);
      }
      const object = new Uint8Array(pieces.reduce((sum, piece) => sum + piece.length, 0));
      let at = 0;
      for (const piece of pieces) {
        object.set(piece, at);
        at += piece.length;
      }
      if (object.length !== upload.size) throw new BlobError('transient', 'size_mismatch', 400);
      if (this.objects.has(uuid) && !upload.overwrite) throw new BlobError('exists', 'The object already exists', 409);
      this.objects.set(uuid, object);
      this.uploads.delete(uploadId);
    },
    abort: async (uuid: string, uploadId: string) => {
      this.aborted.push(uploadId);
      this.uploads.delete(uploadId);
      void uuid;
    },
  };
}

/** A file made of bytes, as an upload reads one. */
export function bytesFile(bytes: Uint8Array, name = 'big.bin', lastModified = 1_700_000_000_000, type = 'application/octet-stream') {
  return {
    name,
    size: bytes.length,
    lastModified,
    type,
    slice: (start: number, end: number) => new Blob([bytes.slice(start, end)]),
  };
}
