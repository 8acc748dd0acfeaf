// Test-only: a small zip writer whose records can lie (sizes, counts, offsets, volumes, ZIP64),
// so the reader's tests build every damaged or hostile archive they need at run time.
import { deflateRawSync } from 'node:zlib';

export interface FixtureEntry {
  name: string;
  data?: Uint8Array | string;
  deflate?: boolean;
  /** The uncompressed size written into the records instead of the real one. */
  declaredSize?: number;
  /** Raw bytes written as the entry's data instead of its compressed form. */
  rawData?: Uint8Array;
  /** Points the central record at this offset instead of the entry's local header. */
  offset?: number;
  /** Writes the central record's sizes and offset as 0xffffffff with (or without) a ZIP64 extra. */
  zip64?: 'extra' | 'no-extra';
  /** Written as the central record's MS-DOS date and time (local time). */
  modified?: Date;
  /** Written as an extended-timestamp extra field (UTC seconds). */
  stamp?: number;
}

export interface FixtureOptions {
  /** The entry count the end record states. */
  statedCount?: number;
  disk?: number;
  /** Added to the central directory offset the end record states. */
  directoryShift?: number;
  /** Writes a ZIP64 end record and locator, the end record's fields saturated. */
  zip64?: boolean;
  /** Writes a ZIP64 locator pointing at this offset, with no ZIP64 end record behind it. */
  strayLocator?: number;
  /** Writes the end record's directory offset as 0xffffffff. */
  saturate?: boolean;
  /** Bytes written over the first central record's signature. */
  breakDirectory?: boolean;
  /** Central records written again, all pointing at the first entry (a listing that repeats). */
  repeatRecords?: number;
  /** Bytes that will stand before the archive (added to every offset it states). */
  base?: number;
}

const encoder = new TextEncoder();

class Bytes {
  private parts: number[] = [];
  u8(value: number): this {
    this.parts.push(value & 0xff);
    return this;
  }
  u16(value: number): this {
    return this.u8(value).u8(value >>> 8);
  }
  u32(value: number): this {
    return this.u16(value & 0xffff).u16(Math.floor(value / 0x10000));
  }
  u64(value: number): this {
    return this.u32(value % 0x1_0000_0000).u32(Math.floor(value / 0x1_0000_0000));
  }
  raw(bytes: Uint8Array): this {
    for (const byte of bytes) this.parts.push(byte);
    return this;
  }
  get length(): number {
    return this.parts.length;
  }
  done(): Uint8Array {
    return Uint8Array.from(this.parts);
  }
}

export function buildZip(entries: readonly FixtureEntry[], options: FixtureOptions = {}): Uint8Array {
  const out = new Bytes();
  const central: Bytes[] = [];
  const base = options.base ?? 0;
  for (const entry of entries) {
    const data = typeof entry.data === 'string' ? encoder.encode(entry.data) : (entry.data ?? new Uint8Array(0));
    const stored = entry.rawData ?? (entry.deflate ? new Uint8Array(deflateRawSync(data)) : data);
    const name = encoder.encode(entry.name);
    const size = entry.declaredSize ?? data.length;
    const method = entry.deflate ? 8 : 0;
    const offset = base + out.length;
    out.u32(0x04034b50).u16(20).u16(0x800).u16(method).u32(0).u32(0).u32(stored.length).u32(size).u16(name.length).u16(0).raw(name).raw(stored);
    const record = new Bytes();
    const big = entry.zip64 !== undefined;
    const extra = new Bytes();
    if (entry.zip64 === 'extra') extra.u16(1).u16(24).u64(size).u64(stored.length).u64(entry.offset ?? offset);
    if (entry.stamp !== undefined) extra.u16(0x5455).u16(5).u8(1).u32(entry.stamp);
    const when = entry.modified;
    const dosTime = when ? (when.getHours() << 11) | (when.getMinutes() << 5) | (when.getSeconds() >> 1) : 0;
    const dosDate = when ? ((when.getFullYear() - 1980) << 9) | ((when.getMonth() + 1) << 5) | when.getDate() : 0;
    record
      .u32(0x02014b50).u16(45).u16(45).u16(0x800).u16(method).u16(dosTime).u16(dosDate).u32(0)
      .u32(big ? 0xffffffff : stored.length).u32(big ? 0xffffffff : size)
      .u16(name.length).u16(extra.length).u16(0).u16(0).u16(0).u32(0)
      .u32(big ? 0xffffffff : (entry.offset ?? offset))
      .raw(name).raw(extra.done());
    central.push(record);
  }
  const directoryStart = out.length;
  const records = central.map((record) => record.done());
  for (let index = 0; index < records.length; index += 1) {
    const record = records[index]!;
    if (index === 0 && options.breakDirectory) out.raw(new Uint8Array(4)).raw(record.subarray(4));
    else out.raw(record);
  }
  for (let extra = 0; extra < (options.repeatRecords ?? 0) && records[0]; extra += 1) out.raw(records[0]);
  const directorySize = out.length - directoryStart;
  const count = options.statedCount ?? records.length + (options.repeatRecords ?? 0);
  const stated = base + directoryStart + (options.directoryShift ?? 0);
  if (options.zip64) {
    const recordAt = base + out.length;
    out.u32(0x06064b50).u64(44).u16(45).u16(45).u32(options.disk ?? 0).u32(options.disk ?? 0).u64(count).u64(count).u64(directorySize).u64(stated);
    out.u32(0x07064b50).u32(0).u64(recordAt).u32(1);
    out.u32(0x06054b50).u16(0xffff).u16(0xffff).u16(0xffff).u16(0xffff).u32(0xffffffff).u32(0xffffffff).u16(0);
    return out.done();
  }
  if (options.strayLocator !== undefined) out.u32(0x07064b50).u32(0).u64(options.strayLocator).u32(1);
  const saturate = options.saturate ?? false;
  out
    .u32(0x06054b50).u16(options.disk ?? 0).u16(options.disk ?? 0).u16(count).u16(count)
    .u32(directorySize).u32(saturate ? 0xffffffff : stated).u16(0);
  return out.done();
}
