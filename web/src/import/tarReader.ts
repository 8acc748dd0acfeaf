// Our own tar reader for imports (Joplin's .jex is a plain tar). It walks the 512-byte headers once,
// charging every entry to the run's budget, and keeps only where each regular file's bytes lie; an
// entry is read when a converter asks for it, under the same caps as a zip entry. Paths get the zip
// reader's rules, so a "../" name or a hidden file is as absent here as it is there.
import { entryTooLarge, type ImportBudget } from './importBudget';
import type { ArchiveEntry, ImportArchive } from './importTypes';
import { normaliseEntryPath } from './zipReader';

const BLOCK = 512;
const WINDOW_BYTES = 1024 * 1024;

/** The user-facing sentences the reader fails with, in the caller's language (the archive's own words). */
export interface TarTexts {
  damaged: string;
  cutShort: string;
}

/** One regular file of a tar. */
export interface TarEntry extends ArchiveEntry {
  /** Where the entry's bytes start in the archive. */
  readonly offset: number;
}

/** A tar's regular files; its text drops a leading byte-order mark. */
export type TarArchive = ImportArchive<TarEntry>;

const latin = new TextDecoder('latin1');
const utf8 = new TextDecoder('utf-8');

/** A NUL-terminated field; names are UTF-8 in every tar writer still in use. */
function field(bytes: Uint8Array, at: number, length: number): string {
  const slice = bytes.subarray(at, at + length);
  const end = slice.indexOf(0);
  return utf8.decode(end < 0 ? slice : slice.subarray(0, end));
}

/**
 * A numeric field: octal digits padded with spaces or NULs, or GNU's base-256 form for large values
 * (high bit set). Answers null for anything else, a negative value included.
 */
function numeric(bytes: Uint8Array, at: number, length: number): number | null {
  const first = bytes[at]!;
  if (first & 0x80) {
    if (first === 0xff) return null;
    let value = first & 0x7f;
    for (let index = 1; index < length; index += 1) value = value * 256 + bytes[at + index]!;
    return Number.isSafeInteger(value) ? value : null;
  }
  const text = latin.decode(bytes.subarray(at, at + length)).replace(/[\0 ]+$/, '').replace(/^ +/, '');
  if (text === '') return 0;
  if (!/^[0-7]+$/.test(text)) return null;
  return parseInt(text, 8);
}

/**
 * The header's checksum: its bytes summed with the checksum field read as spaces. Some old writers
 * summed the bytes as signed, which differs only for names outside ASCII; either sum is accepted.
 */
function checksumHolds(header: Uint8Array): boolean {
  const stored = numeric(header, 148, 8);
  if (stored === null) return false;
  let unsigned = 0;
  let signed = 0;
  for (let index = 0; index < BLOCK; index += 1) {
    const byte = index >= 148 && index < 156 ? 0x20 : header[index]!;
    unsigned += byte;
    signed += byte > 0x7f ? byte - 0x100 : byte;
  }
  return stored === unsigned || stored === signed;
}

const isZeroBlock = (header: Uint8Array): boolean => header.every((byte) => byte === 0);

/** The `path` and `size` records of a pax extended header ("<length> <key>=<value>\n" each). */
function paxRecords(data: Uint8Array, texts: TarTexts): { path?: string; size?: number } {
  const result: { path?: string; size?: number } = {};
  let at = 0;
  while (at < data.length) {
    const space = data.indexOf(0x20, at);
    if (space < 0) break;
    const length = Number(latin.decode(data.subarray(at, space)));
    if (!Number.isInteger(length) || length <= space - at || at + length > data.length) throw new Error(texts.damaged);
    const record = utf8.decode(data.subarray(space + 1, at + length)).replace(/\n$/, '');
    const equals = record.indexOf('=');
    const key = record.slice(0, equals);
    const value = record.slice(equals + 1);
    if (key === 'path') result.path = value;
    else if (key === 'size') {
      if (!/^\d+$/.test(value)) throw new Error(texts.damaged);
      result.size = Number(value);
    }
    at += length;
  }
  return result;
}

/** Reads a Blob by ranges through a window, so walking many small headers does not cost one read each. */
class Reader {
  private buffer = new Uint8Array(0);
  private start = 0;
  constructor(private readonly blob: Blob) {}

  get size(): number {
    return this.blob.size;
  }

  async read(at: number, length: number): Promise<Uint8Array> {
    if (at < this.start || at + length > this.start + this.buffer.length) {
      this.start = at;
      this.buffer = new Uint8Array(await this.blob.slice(at, Math.min(this.blob.size, at + Math.max(length, WINDOW_BYTES))).arrayBuffer());
    }
    return this.buffer.subarray(at - this.start, at - this.start + length);
  }
}

const padded = (size: number): number => Math.ceil(size / BLOCK) * BLOCK;

/**
 * Lists a tar archive on the run's budget. Fails with the damaged text for a header that does not
 * add up (bad checksum, negative or non-numeric size), with the cut-short text when the archive
 * ends inside a header or an entry's bytes, and with the budget's error past its entry cap.
 */
export async function openTar(data: Blob | Uint8Array, budget: ImportBudget, texts: TarTexts): Promise<TarArchive> {
  const blob = data instanceof Uint8Array ? new Blob([data as Uint8Array<ArrayBuffer>]) : data;
  const reader = new Reader(blob);
  const entries: TarEntry[] = [];
  let nextPath: string | null = null;
  let nextSize: number | null = null;
  let at = 0;
  for (;;) {
    if (at + BLOCK > reader.size) throw new Error(texts.cutShort);
    const header = await reader.read(at, BLOCK);
    if (isZeroBlock(header)) break;
    if (!checksumHolds(header)) throw new Error(texts.damaged);
    const headerSize = numeric(header, 124, 12);
    if (headerSize === null) throw new Error(texts.damaged);
    const type = String.fromCharCode(header[156]!);
    const extension = type === 'x' || type === 'L';
    const size = extension ? headerSize : (nextSize ?? headerSize);
    const dataAt = at + BLOCK;
    if (dataAt + size > reader.size) throw new Error(texts.cutShort);
    at = dataAt + padded(size);
    if (extension) {
      if (size > budget.limits.entryBytes) throw new Error(texts.damaged);
      budget.chargeBytes(size);
      const record = new Uint8Array(await blob.slice(dataAt, dataAt + size).arrayBuffer());
      if (type === 'L') {
        nextPath = field(record, 0, record.length);
      } else {
        const records = paxRecords(record, texts);
        if (records.path !== undefined) nextPath = records.path;
        if (records.size !== undefined) nextSize = records.size;
      }
      continue;
    }
    // Only entries count against the cap: the pax and long-name records in front of one are part of it.
    budget.chargeEntries(1, 'archive');
    let path = nextPath;
    if (path === null) {
      const name = field(header, 0, 100);
      // POSIX ustar splits long names into a prefix; GNU's own magic ("ustar  ") uses those bytes for other times.
      const posix = latin.decode(header.subarray(257, 263)) === 'ustar\0';
      const prefix = posix ? field(header, 345, 155) : '';
      path = prefix === '' ? name : `${prefix}/${name}`;
    }
    // A global header describes no entry of its own, so what a pax or GNU record said waits for the next one.
    if (type === 'g') continue;
    nextPath = null;
    nextSize = null;
    if (type !== '0' && type !== '\0') continue;
    const normal = normaliseEntryPath(path);
    if (normal === null || normal.endsWith('/')) continue;
    const seconds = numeric(header, 136, 12);
    entries.push({ path: normal, name: normal.slice(normal.lastIndexOf('/') + 1), size, offset: dataAt, modified: seconds ? seconds * 1000 : null });
  }
  return new Tar(blob, entries, budget);
}

class Tar implements TarArchive {
  private readonly byPath = new Map<string, TarEntry>();

  constructor(
    private readonly blob: Blob,
    readonly entries: readonly TarEntry[],
    readonly budget: ImportBudget,
  ) {
    // A later entry of the same path replaces an earlier one, as extracting the archive would.
    for (const entry of entries) this.byPath.set(entry.path, entry);
  }

  find(path: string): TarEntry | undefined {
    const normal = normaliseEntryPath(path);
    return normal === null ? undefined : this.byPath.get(normal);
  }

  private async read(entry: TarEntry): Promise<Uint8Array> {
    this.budget.chargeBytes(entry.size);
    return new Uint8Array(await this.blob.slice(entry.offset, entry.offset + entry.size).arrayBuffer());
  }

  async bytes(entry: TarEntry): Promise<Uint8Array> {
    const cap = this.budget.limits.entryBytes;
    if (entry.size > cap) throw entryTooLarge(entry.name, cap, entry.size);
    return this.read(entry);
  }

  async text(entry: TarEntry): Promise<string> {
    return utf8.decode(await this.bytes(entry));
  }

  async media(entry: TarEntry): Promise<Uint8Array | null> {
    return entry.size > this.budget.limits.mediaBytes ? null : this.read(entry);
  }
}
