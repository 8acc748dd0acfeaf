// A zip writer for backups: entries stored without compression, written in order straight into a
// sink, so the same code builds a zip in memory or streams it into the file being saved.

export interface ZipSink {
  write(bytes: Uint8Array): Promise<void>;
}

/** The zip format's own ceilings without its 64-bit extension: entry count and sizes. */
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

/** Too many entries or bytes for a zip without the 64-bit extension; the caller saves elsewhere. */
export class ZipTooLargeError extends Error {
  constructor() {
    super('The backup is too large for one zip file.');
    this.name = 'ZipTooLargeError';
  }
}

// 1980-01-01 00:00 in the DOS form, so a zip of the same content is the same bytes.
const DOS_TIME = 0;
const DOS_DATE = (0 << 9) | (1 << 5) | 1;
const UTF8_NAMES = 0x0800;

type Written = { name: Uint8Array; crc: number; size: number; offset: number };

export class StoredZipWriter {
  private offset = 0;
  private readonly written: Written[] = [];
  private readonly encoder = new TextEncoder();

  constructor(private readonly sink: ZipSink) {}

  private async emit(bytes: Uint8Array): Promise<void> {
    if (bytes.length === 0) return;
    await this.sink.write(bytes);
    this.offset += bytes.length;
  }

  /** Adds one file; names use "/" between folders. */
  async add(path: string, data: Uint8Array): Promise<void> {
    if (this.written.length >= ZIP_MAX_ENTRIES || this.offset + data.length + 30 + path.length * 3 > ZIP_MAX_OFFSET) throw new ZipTooLargeError();
    const name = this.encoder.encode(path);
    const crc = crc32(data);
    const header = new Uint8Array(30 + name.length);
    const view = new DataView(header.buffer);
    view.setUint32(0, 0x04034b50, true);
    view.setUint16(4, 20, true);
    view.setUint16(6, UTF8_NAMES, true);
    view.setUint16(8, 0, true);
    view.setUint16(10, DOS_TIME, true);
    view.setUint16(12, DOS_DATE, true);
    view.setUint32(14, crc, true);
    view.setUint32(18, data.length, true);
    view.setUint32(22, data.length, true);
    view.setUint16(26, name.length, true);
    view.setUint16(28, 0, true);
    header.set(name, 30);
    this.written.push({ name, crc, size: data.length, offset: this.offset });
    await this.emit(header);
    await this.emit(data);
  }

  /** Writes the central directory; the zip is complete afterwards. */
  async finish(): Promise<void> {
    const start = this.offset;
    for (const entry of this.written) {
      const record = new Uint8Array(46 + entry.name.length);
      const view = new DataView(record.buffer);
      view.setUint32(0, 0x02014b50, true);
      view.setUint16(4, 20, true);
      view.setUint16(6, 20, true);
      view.setUint16(8, UTF8_NAMES, true);
      view.setUint16(10, 0, true);
      view.setUint16(12, DOS_TIME, true);
      view.setUint16(14, DOS_DATE, true);
      view.setUint32(16, entry.crc, true);
      view.setUint32(20, entry.size, true);
      view.setUint32(24, entry.size, true);
      view.setUint16(28, entry.name.length, true);
      view.setUint32(42, entry.offset, true);
      record.set(entry.name, 46);
      await this.emit(record);
    }
    const end = new Uint8Array(22);
    const view = new DataView(end.buffer);
    view.setUint32(0, 0x06054b50, true);
    view.setUint16(8, this.written.length, true);
    view.setUint16(10, this.written.length, true);
    view.setUint32(12, this.offset - start, true);
    view.setUint32(16, start, true);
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
