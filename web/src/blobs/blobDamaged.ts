// The one error for a blob that does not open or does not hold what its name says. It never carries
// the blob's plaintext, only the id and a short reason for the log.

export class BlobDamagedError extends Error {
  readonly uuid: string;
  /** What failed, for the log; never shown as the blob's content. */
  readonly reason: string;
  constructor(uuid: string, reason: string) {
    super(`Blob ${uuid} does not open`);
    this.name = 'BlobDamagedError';
    this.uuid = uuid;
    this.reason = reason;
  }
}

export const isBlobDamaged = (error: unknown): error is BlobDamagedError => error instanceof BlobDamagedError;
