// A zip writer for backups: entries stored without compression, written in order straight into a
// sink, so the same code builds a zip in memory or streams it into the file being saved. Past
// 65,535 entries or 4 GiB it writes the format's 64-bit records instead of failing.

export interface ZipSink {
  write(bytes: Uint8Array): Promise<void>;
}

/**
 * The zip format's own ceilings: past them a field holds its all-ones marker and the true value
 * goes into the 64-bit extension (an entry's extra field, and the 64-bit end records).
 */
export const ZIP_MAX_ENTRIES = 0xffff;
export const ZIP_MAX_OFFSET = 0xffffffff;

const CRC_TABLE = (() => {
  const table = new Uint32Array(256);
  for (let n = 0; n < 256; n += 1) {
    let c = n;
    for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    table[n] = c >>> 0;
  }
  return table;
})();

export function crc32(bytes: Uint8Array): number {
  let c = 0xffffffff;
  for (let index = 0; index < bytes.length; index += 1) c = CRC_TABLE[(c ^ bytes[index]!) & 0xff]! ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

// 1980-01-01 00:00 in the DOS form, so a zip of the same content is the same bytes.
const DOS_TIME = 0;
const DOS_DATE = (0 << 9) | (1 << 5) | 1;
const UTF8_NAMES = 0x0800;
const VERSION_PLAIN = 20;
const VERSION_ZIP64 = 45;
const ZIP64_EXTRA = 0x0001;

type Written = { name: Uint8Array; crc: number; size: number; offset: number };

export interface ZipWriterLimits {
  /** A size or offset at or above this is written through the 64-bit extension. */
  offset: number;
  /** An entry count at or above this is written through the 64-bit end records. */
  entries: number;
}

const ZIP_LIMITS: ZipWriterLimits = { offset: ZIP_MAX_OFFSET, entries: ZIP_MAX_ENTRIES };

/** The 64-bit extra field carrying `values` (those of the entry's fields that overflowed, in order). */
function zip64Extra(values: readonly number[]): Uint8Array {
  if (values.length === 0) return new Uint8Array(0);
  const extra = new Uint8Array(4 + 8 * values.length);
  const view = new DataView(extra.buffer);
  view.setUint16(0, ZIP64_EXTRA, true);
  view.setUint16(2, 8 * values.length, true);
  values.forEach((value, index) => view.setBigUint64(4 + 8 * index, BigInt(value), true));
  return extra;
}

export class StoredZipWriter {
  private offset = 0;
  private readonly written: Written[] = [];
  private readonly encoder = new TextEncoder();

  /** `limits` lowers the 64-bit thresholds, so tests reach those records without gigabytes. */
  constructor(
    private readonly sink: ZipSink,
    private readonly limits: ZipWriterLimits = ZIP_LIMITS,
  ) {}

  private async emit(bytes: Uint8Array): Promise<void> {
    if (bytes.length === 0) return;
    await this.sink.write(bytes);
    this.offset += bytes.length;
  }

  /** Adds one file; names use "/" between folders. */
  async add(path: string, data: Uint8Array): Promise<void> {
    const name = this.encoder.encode(path);
    const crc = crc32(data);
    const large = data.length >= this.limits.offset;
    const extra = large ? zip64Extra([data.length, data.length]) : new Uint8Array(0);
    const header = new Uint8Array(30 + name.length + extra.length);
    const view = new DataView(header.buffer);
    view.setUint32(0, 0x04034b50, true);
    view.setUint16(4, large ? VERSION_ZIP64 : VERSION_PLAIN, true);
    view.setUint16(6, UTF8_NAMES, true);
    view.setUint16(8, 0, true);
    view.setUint16(10, DOS_TIME, true);
    view.setUint16(12, DOS_DATE, true);
    view.setUint32(14, crc, true);
    view.setUint32(18, large ? ZIP_MAX_OFFSET : data.length, true);
    view.setUint32(22, large ? ZIP_MAX_OFFSET : data.length, true);
    view.setUint16(26, name.length, true);
    view.setUint16(28, extra.length, true);
    header.set(name, 30);
    header.set(extra, 30 + name.length);
    this.written.push({ name, crc, size: data.length, offset: this.offset });
    await this.emit(header);
    await this.emit(data);
  }

  /** Writes the central directory (and the 64-bit end records when needed); the zip is complete afterwards. */
  async finish(): Promise<void> {
    const start = this.offset;
    for (const entry of this.written) {
      const largeSize = entry.size >= this.limits.offset;
      const farOffset = entry.offset >= this.limits.offset;
      const extra = zip64Extra([...(largeSize ? [entry.size, entry.size] : []), ...(farOffset ? [entry.offset] : [])]);
      const version = extra.length > 0 ? VERSION_ZIP64 : VERSION_PLAIN;
      const record = new Uint8Array(46 + entry.name.length + extra.length);
      const view = new DataView(record.buffer);
      view.setUint32(0, 0x02014b50, true);
      view.setUint16(4, version, true);
      view.setUint16(6, version, true);
      view.setUint16(8, UTF8_NAMES, true);
      view.setUint16(10, 0, true);
      view.setUint16(12, DOS_TIME, true);
      view.setUint16(14, DOS_DATE, true);
      view.setUint32(16, entry.crc, true);
      view.setUint32(20, largeSize ? ZIP_MAX_OFFSET : entry.size, true);
      view.setUint32(24, largeSize ? ZIP_MAX_OFFSET : entry.size, true);
      view.setUint16(28, entry.name.length, true);
      view.setUint16(30, extra.length, true);
      view.setUint32(42, farOffset ? ZIP_MAX_OFFSET : entry.offset, true);
      record.set(entry.name, 46);
      record.set(extra, 46 + entry.name.length);
      await this.emit(record);
    }
    const count = this.written.length;
    const directorySize = this.offset - start;
    const zip64 = count >= this.limits.entries || directorySize >= this.limits.offset || start >= this.limits.offset;
    if (zip64) {
      const recordAt = this.offset;
      const records = new Uint8Array(56 + 20);
      const view = new DataView(records.buffer);
      view.setUint32(0, 0x06064b50, true);
      view.setBigUint64(4, 44n, true);
      view.setUint16(12, VERSION_ZIP64, true);
      view.setUint16(14, VERSION_ZIP64, true);
      view.setBigUint64(24, BigInt(count), true);
      view.setBigUint64(32, BigInt(count), true);
      view.setBigUint64(40, BigInt(directorySize), true);
      view.setBigUint64(48, BigInt(start), true);
      view.setUint32(56, 0x07064b50, true);
      view.setBigUint64(64, BigInt(recordAt), true);
      view.setUint32(72, 1, true);
      await this.emit(records);
    }
    const end = new Uint8Array(22);
    const view = new DataView(end.buffer);
    view.setUint32(0, 0x06054b50, true);
    view.setUint16(8, zip64 ? ZIP_MAX_ENTRIES : count, true);
    view.setUint16(10, zip64 ? ZIP_MAX_ENTRIES : count, true);
    view.setUint32(12, zip64 ? ZIP_MAX_OFFSET : directorySize, true);
    view.setUint32(16, zip64 ? ZIP_MAX_OFFSET : start, true);
    await this.emit(end);
  }
}

/** A sink that keeps every piece, and the bytes joined once at the end. */
export function memorySink(): ZipSink & { bytes(): Uint8Array } {
  const parts: Uint8Array[] = [];
  let length = 0;
  return {
    write: async (bytes) => {
      parts.push(bytes.slice());
      length += bytes.length;
    },
    bytes: () => {
      const out = new Uint8Array(length);
      let at = 0;
      for (const part of parts) {
        out.set(part, at);
        at += part.length;
      }
      return out;
    },
  };
}
