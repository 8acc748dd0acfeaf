// Our own zip reader for imports: it finds the end record (and the ZIP64 one), counts the central
// records against the import's budget before any entry is read, and reads each entry by range as
// a stream, so neither a forged count nor a bomb gets further than the caps allow. The archive is
// never held whole: a File is read by slices at any size, which is how archives past 2^31 bytes
// open. Also the helpers the converters that see directories share: folders from paths, the root
// prefix and the refusal of our own backup.
import {
  ArchiveError,
  corruptArchive,
  entryTooLarge,
  ImportBudget,
  unreadableArchive,
} from './importBudget';

export { ImportBudget } from './importBudget';
import type { ArchiveEntry, ImportArchive, ImportItem } from './importTypes';

const EOCD_SIGNATURE = 0x06054b50;
const ZIP64_LOCATOR_SIGNATURE = 0x07064b50;
const ZIP64_EOCD_SIGNATURE = 0x06064b50;
const CENTRAL_SIGNATURE = 0x02014b50;
const LOCAL_SIGNATURE = 0x04034b50;
const EOCD_SIZE = 22;
const ZIP64_LOCATOR_SIZE = 20;
const ZIP64_EOCD_SIZE = 56;
const CENTRAL_SIZE = 46;
const LOCAL_SIZE = 30;
const MAX_COMMENT = 65_535;
const WINDOW_BYTES = 8 * 1024 * 1024;
const STORED = 0;
const DEFLATED = 8;

/** One file of a zip: where its record lies and how it is packed. */
export interface ZipEntry extends ArchiveEntry {
  readonly compressedSize: number;
  readonly method: number;
  readonly encrypted: boolean;
  readonly offset: number;
}

/** A zip's files (no folders), with its text keeping a byte-order mark for the caller. */
export interface ZipArchive extends ImportArchive<ZipEntry> {
  /**
   * An entry that is itself a zip, opened on the same budget and charged as a read of its bytes.
   * A stored one is opened where it lies, so only its directory and the entries a caller reads are
   * read; a compressed one is read under the entry cap first. Fails like `bytes`, then like `openZip`.
   */
  open(entry: ZipEntry): Promise<ZipArchive>;
}

/** Where the archive's bytes come from: a File read by ranges, or bytes already in memory. */
interface Source {
  readonly size: number;
  /** The bytes of a range, possibly a view of the source: for reading records, never handed out. */
  read(start: number, end: number): Promise<Uint8Array>;
  /** The bytes of a range in a buffer of their own, to hand to a caller. */
  copy(start: number, end: number): Promise<Uint8Array>;
  stream(start: number, end: number): ReadableStream<Uint8Array>;
  /** A range as an archive of its own (an inner zip), read no further than its opener reads. */
  part(start: number, end: number): Blob | Uint8Array;
}

function sourceOf(data: Blob | Uint8Array): Source {
  if (data instanceof Uint8Array) {
    return {
      size: data.length,
      read: async (start, end) => data.subarray(start, end),
      copy: async (start, end) => data.slice(start, end),
      part: (start, end) => data.subarray(start, end),
      stream: (start, end) => new Blob([data.subarray(start, end) as Uint8Array<ArrayBuffer>]).stream(),
    };
  }
  return {
    size: data.size,
    read: async (start, end) => new Uint8Array(await data.slice(start, end).arrayBuffer()),
    copy: async (start, end) => new Uint8Array(await data.slice(start, end).arrayBuffer()),
    part: (start, end) => data.slice(start, end),
    stream: (start, end) => data.slice(start, end).stream(),
  };
}

const u16 = (bytes: Uint8Array, at: number): number => bytes[at]! | (bytes[at + 1]! << 8);
const u32 = (bytes: Uint8Array, at: number): number => (bytes[at]! | (bytes[at + 1]! << 8) | (bytes[at + 2]! << 16) | (bytes[at + 3]! << 24)) >>> 0;

function u64(bytes: Uint8Array, at: number): number {
  const high = u32(bytes, at + 4);
  // Past 2^53 - 1 a number no longer holds the value exactly; no real archive gets near it.
  if (high > 0x1fffff) throw corruptArchive('64-bit value out of range');
  return high * 0x1_0000_0000 + u32(bytes, at);
}

/** A moving window over a range of the source, so a large central directory is read in slices. */
class Window {
  private buffer: Uint8Array = new Uint8Array(0);
  private start = 0;
  constructor(
    private readonly source: Source,
    private readonly end: number,
  ) {}

  /** The bytes holding [at, at + length) and the index of `at` in them; the caller checked the range. */
  async at(at: number, length: number): Promise<[Uint8Array, number]> {
    if (at < this.start || at + length > this.start + this.buffer.length) {
      this.start = at;
      this.buffer = await this.source.read(at, Math.min(this.end, at + Math.max(length, WINDOW_BYTES)));
    }
    return [this.buffer, at - this.start];
  }
}

interface Directory {
  start: number;
  end: number;
}

async function findDirectory(source: Source): Promise<Directory> {
  const tailStart = Math.max(0, source.size - (EOCD_SIZE + MAX_COMMENT + ZIP64_LOCATOR_SIZE));
  const tail = await source.read(tailStart, source.size);
  let eocd = -1;
  for (let at = tail.length - EOCD_SIZE; at >= 0; at -= 1) {
    if (u32(tail, at) === EOCD_SIGNATURE && at + EOCD_SIZE + u16(tail, at + 20) <= tail.length) {
      eocd = at;
      break;
    }
  }
  if (eocd < 0) throw corruptArchive('no end of central directory');
  const disk = u16(tail, eocd + 4);
  const directoryDisk = u16(tail, eocd + 6);
  const onDisk = u16(tail, eocd + 8);
  const total = u16(tail, eocd + 10);
  let size = u32(tail, eocd + 12);
  let start = u32(tail, eocd + 16);
  let directoryLimit = tailStart + eocd;

  const locatorAt = eocd - ZIP64_LOCATOR_SIZE;
  const hasLocator = locatorAt >= 0 && u32(tail, locatorAt) === ZIP64_LOCATOR_SIGNATURE;
  const saturated = disk === 0xffff || directoryDisk === 0xffff || onDisk === 0xffff || total === 0xffff || size === 0xffffffff || start === 0xffffffff;
  if (!hasLocator && saturated) {
    if (disk === 0xffff || directoryDisk === 0xffff) throw corruptArchive('multi-volume zip is not supported');
    throw corruptArchive('no ZIP64 locator');
  }
  if (!hasLocator) {
    if (disk !== 0 || directoryDisk !== 0 || onDisk !== total) throw corruptArchive('multi-volume zip is not supported');
  } else {
    if (u32(tail, locatorAt + 4) !== 0 || u32(tail, locatorAt + 16) !== 1) throw corruptArchive('multi-volume zip is not supported');
    const recordAt = u64(tail, locatorAt + 8);
    const locatorPosition = tailStart + locatorAt;
    if (recordAt + ZIP64_EOCD_SIZE > locatorPosition) throw corruptArchive('ZIP64 end record out of range');
    const record = await source.read(recordAt, recordAt + ZIP64_EOCD_SIZE);
    // A locator that points at no end record is a stray one unless the end record needs it.
    if (u32(record, 0) !== ZIP64_EOCD_SIGNATURE) throw corruptArchive(saturated ? 'no ZIP64 end record' : 'unexpected ZIP64 locator');
    if (u32(record, 16) !== 0 || u32(record, 20) !== 0 || u64(record, 24) !== u64(record, 32)) {
      throw corruptArchive('multi-volume zip is not supported');
    }
    size = u64(record, 40);
    start = u64(record, 48);
    directoryLimit = recordAt;
  }
  if (start + size > directoryLimit) throw corruptArchive('central directory out of range');
  return { start, end: start + size };
}

/** Counts the central records (stopping past the budget's cap) and charges them before anything else is read. */
async function countRecords(source: Source, directory: Directory, budget: ImportBudget): Promise<number> {
  const window = new Window(source, directory.end);
  const room = budget.limits.maxEntries - budget.entries;
  let count = 0;
  for (let at = directory.start; at < directory.end; ) {
    if (at + CENTRAL_SIZE > directory.end) throw corruptArchive('central directory record out of range');
    const [bytes, index] = await window.at(at, CENTRAL_SIZE);
    if (u32(bytes, index) !== CENTRAL_SIGNATURE) throw corruptArchive('bad central directory record');
    at += CENTRAL_SIZE + u16(bytes, index + 28) + u16(bytes, index + 30) + u16(bytes, index + 32);
    if (at > directory.end) throw corruptArchive('central directory record out of range');
    count += 1;
    if (count > room) break;
  }
  budget.chargeEntries(count, 'zip');
  return count;
}

/**
 * The normalised path, or null when the entry is absent: a ".." segment, a "__MACOSX" folder or a
 * hidden last segment. Folders are answered with their trailing "/" so the caller can drop them.
 */
export function normaliseEntryPath(raw: string): string | null {
  const folder = /[\\/]$/.test(raw);
  const segments = raw.split(/[\\/]+/).filter((segment) => segment !== '' && segment !== '.');
  if (segments.length === 0) return null;
  if (segments.some((segment) => segment === '..' || segment === '__MACOSX')) return null;
  if (segments[segments.length - 1]!.startsWith('.')) return null;
  return segments.join('/') + (folder ? '/' : '');
}

const nameDecoder = new TextDecoder('utf-8');

// Most names are short ASCII; building those directly spares a decoder call per record, which
// matters at hundreds of thousands of records.
function decodeName(bytes: Uint8Array, start: number, end: number): string {
  if (end - start > 512) return nameDecoder.decode(bytes.subarray(start, end));
  let text = '';
  for (let at = start; at < end; at += 1) {
    const byte = bytes[at]!;
    if (byte > 0x7f) return nameDecoder.decode(bytes.subarray(start, end));
    text += String.fromCharCode(byte);
  }
  return text;
}

/**
 * Fails when two records' data would overlap: no writer stores entries that share bytes, while a
 * forged archive points many records at one small stream to expand far past its size.
 */
function refuseOverlaps(spans: Float64Array, count: number, directoryStart: number): void {
  const order = new Uint32Array(count).map((_, index) => index);
  order.sort((a, b) => spans[a * 2]! - spans[b * 2]!);
  let end = 0;
  for (const index of order) {
    if (spans[index * 2]! < end) throw corruptArchive('entry offset out of range');
    end = spans[index * 2 + 1]!;
  }
  if (end > directoryStart) throw corruptArchive('entry offset out of range');
}

async function readRecords(source: Source, directory: Directory, count: number): Promise<ZipEntry[]> {
  const window = new Window(source, directory.end);
  const entries: ZipEntry[] = [];
  // Each record's data span at least: its local header, its name and its compressed bytes.
  const spans = new Float64Array(count * 2);
  let record = 0;
  for (let at = directory.start; at < directory.end; ) {
    const [head, index] = await window.at(at, CENTRAL_SIZE);
    const nameLength = u16(head, index + 28);
    const extraLength = u16(head, index + 30);
    const length = CENTRAL_SIZE + nameLength + extraLength + u16(head, index + 32);
    const [bytes, base] = await window.at(at, length);
    at += length;
    const flags = u16(bytes, base + 8);
    const method = u16(bytes, base + 10);
    let compressedSize = u32(bytes, base + 20);
    let size = u32(bytes, base + 24);
    let offset = u32(bytes, base + 42);
    if (compressedSize === 0xffffffff || size === 0xffffffff || offset === 0xffffffff) {
      const zip64 = extraField(bytes, base + CENTRAL_SIZE + nameLength, extraLength, ZIP64_EXTRA);
      let field = 0;
      const next = (): number | undefined => {
        if (zip64 === null || field + 8 > zip64.length) return undefined;
        const value = u64(zip64.bytes, zip64.at + field);
        field += 8;
        return value;
      };
      if (size === 0xffffffff) size = next() ?? size;
      if (compressedSize === 0xffffffff) compressedSize = next() ?? compressedSize;
      if (offset === 0xffffffff) {
        const value = next();
        if (value === undefined) throw corruptArchive('no ZIP64 offset');
        offset = value;
      }
    }
    if (offset + LOCAL_SIZE > directory.start) throw corruptArchive('entry offset out of range');
    spans[record * 2] = offset;
    spans[record * 2 + 1] = offset + LOCAL_SIZE + nameLength + compressedSize;
    record += 1;
    const raw = decodeName(bytes, base + CENTRAL_SIZE, base + CENTRAL_SIZE + nameLength);
    const path = normaliseEntryPath(raw);
    if (path === null || path.endsWith('/')) continue;
    const modified = entryTime(bytes, base, nameLength, extraLength);
    entries.push({ path, name: path.slice(path.lastIndexOf('/') + 1), size, compressedSize, method, encrypted: (flags & 1) !== 0, offset, modified });
  }
  refuseOverlaps(spans, record, directory.start);
  return entries;
}

const ZIP64_EXTRA = 0x0001;
const TIMESTAMP_EXTRA = 0x5455;

function extraField(bytes: Uint8Array, start: number, length: number, wanted: number): { bytes: Uint8Array; at: number; length: number } | null {
  for (let at = start; at + 4 <= start + length; ) {
    const id = u16(bytes, at);
    const size = u16(bytes, at + 2);
    if (id === wanted) return { bytes, at: at + 4, length: Math.min(size, start + length - at - 4) };
    at += 4 + size;
  }
  return null;
}

/**
 * An entry's last change: the extended timestamp's UTC seconds when the archiver wrote one, else the
 * MS-DOS date and time, which are local time and count two-second steps. A zero date means none.
 */
function entryTime(bytes: Uint8Array, base: number, nameLength: number, extraLength: number): number | null {
  const stamp = extraField(bytes, base + CENTRAL_SIZE + nameLength, extraLength, TIMESTAMP_EXTRA);
  if (stamp !== null && stamp.length >= 5 && (bytes[stamp.at]! & 1) !== 0) return u32(bytes, stamp.at + 1) * 1000;
  return dosTime(u16(bytes, base + 14), u16(bytes, base + 12));
}

/** An MS-DOS date and time (local time, two-second steps) in ms since the epoch; null for a zero or impossible date. */
export function dosTime(date: number, time: number): number | null {
  if (date === 0) return null;
  const month = (date >> 5) & 0x0f;
  const day = date & 0x1f;
  if (month < 1 || month > 12 || day < 1) return null;
  return new Date(1980 + (date >> 9), month - 1, day, time >> 11, (time >> 5) & 0x3f, (time & 0x1f) * 2).getTime();
}

// Deflate codes at most 258 bytes in two bits, so no entry inflates past 1,032 times its
// compressed size: a bound on what an entry's buffer is sized from that a forged record cannot raise.
const DEFLATE_MOST_RATIO = 1032;

/**
 * Bytes gathered into one buffer sized from what the entry should hold and grown by doubling when
 * it holds more, so a read copies each chunk at most once and keeps no chunk list. Chunks handed
 * to it are its own: a first chunk that fills the expected size is kept as it is.
 */
class ByteSink {
  private buffer: Uint8Array | null = null;
  private length = 0;

  constructor(private readonly expected: number) {}

  readonly take = (chunk: Uint8Array): void => {
    if (this.buffer === null) {
      if (chunk.length >= this.expected) {
        this.buffer = chunk;
        this.length = chunk.length;
        return;
      }
      this.buffer = new Uint8Array(this.expected);
    }
    const needed = this.length + chunk.length;
    if (needed > this.buffer.length) {
      const grown = new Uint8Array(Math.max(needed, this.buffer.length * 2));
      grown.set(this.buffer.subarray(0, this.length));
      this.buffer = grown;
    }
    this.buffer.set(chunk, this.length);
    this.length = needed;
  };

  /** The bytes taken; a buffer sized past them is cut to size so it does not stay held. */
  result(): Uint8Array {
    if (this.buffer === null) return new Uint8Array(0);
    return this.length === this.buffer.length ? this.buffer : this.buffer.slice(0, this.length);
  }
}

/**
 * Reads a stream under a cap and the whole-import budget, handing each chunk to `take` once it is
 * charged. Answers true at the end, or false the moment the cap is passed (the caller decides
 * whether that fails or skips); the budget's own failure throws. Either way the stream is
 * cancelled at once, which stops the inflater.
 */
async function pump(stream: ReadableStream<Uint8Array>, cap: number, budget: ImportBudget, take: (chunk: Uint8Array) => void): Promise<boolean> {
  const reader = stream.getReader();
  let total = 0;
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) return true;
      total += value.length;
      if (total > cap) return false;
      budget.chargeBytes(value.length);
      take(value);
    }
  } finally {
    // A cancel of a finished or failed stream has nothing to report.
    reader.cancel().catch(() => undefined);
  }
}

function isBudgetOrCap(error: unknown): boolean {
  return error instanceof ArchiveError;
}

/** Where an entry's data lies in the archive, after its local header. */
interface Span {
  start: number;
  end: number;
}

class Archive implements ZipArchive {
  private readonly byPath = new Map<string, ZipEntry>();

  constructor(
    private readonly source: Source,
    private readonly directoryStart: number,
    readonly entries: readonly ZipEntry[],
    readonly budget: ImportBudget,
  ) {
    for (const entry of entries) if (!this.byPath.has(entry.path)) this.byPath.set(entry.path, entry);
  }

  find(path: string): ZipEntry | undefined {
    const normal = normaliseEntryPath(path);
    return normal === null ? undefined : this.byPath.get(normal);
  }

  private async span(entry: ZipEntry): Promise<Span> {
    if (entry.encrypted) throw unreadableArchive(`${entry.path} is encrypted`);
    if (entry.method !== STORED && entry.method !== DEFLATED) throw unreadableArchive(`${entry.path} uses compression method ${entry.method}`);
    const head = await this.source.read(entry.offset, entry.offset + LOCAL_SIZE);
    if (head.length < LOCAL_SIZE || u32(head, 0) !== LOCAL_SIGNATURE) throw corruptArchive('entry offset out of range');
    const start = entry.offset + LOCAL_SIZE + u16(head, 26) + u16(head, 28);
    const end = start + entry.compressedSize;
    if (end > this.directoryStart) throw corruptArchive('entry offset out of range');
    return { start, end };
  }

  /**
   * Reads an entry under `cap`, handing its bytes to `take` (a stored entry in one piece, a
   * deflated one chunk by chunk as it inflates). Answers false past the cap; fails with the
   * budget's error or as unreadable.
   */
  private async read(entry: ZipEntry, cap: number, take: (chunk: Uint8Array) => void): Promise<boolean> {
    try {
      const span = await this.span(entry);
      if (entry.method === STORED) {
        // Stored bytes are as long as the archive says they are: the caps are checked before
        // reading, with the outcome a chunked read would reach.
        const length = span.end - span.start;
        if (length > cap) return false;
        this.budget.chargeBytes(length);
        take(await this.source.copy(span.start, span.end));
        return true;
      }
      const inflated = this.source.stream(span.start, span.end).pipeThrough(new DecompressionStream('deflate-raw') as unknown as ReadableWritablePair<Uint8Array, Uint8Array>);
      return await pump(inflated, cap, this.budget, take);
    } catch (error) {
      if (isBudgetOrCap(error)) throw error;
      throw unreadableArchive(`${entry.path}: ${error instanceof Error ? error.message : String(error)}`);
    }
  }

  /** The size an entry's buffer starts at: what it declares, within the cap and what its data can inflate to. */
  private expected(entry: ZipEntry, cap: number): number {
    const most = entry.method === STORED ? entry.compressedSize : entry.compressedSize * DEFLATE_MOST_RATIO;
    return Math.min(entry.size, cap, most);
  }

  private async capped(entry: ZipEntry, take: (chunk: Uint8Array) => void): Promise<void> {
    const cap = this.budget.limits.entryBytes;
    if (entry.size > cap) throw entryTooLarge(entry.name, cap, entry.size);
    if (!(await this.read(entry, cap, take))) throw entryTooLarge(entry.name, cap);
  }

  async text(entry: ZipEntry): Promise<string> {
    const decoder = new TextDecoder('utf-8', { ignoreBOM: true });
    let text = '';
    await this.capped(entry, (chunk) => {
      text += decoder.decode(chunk, { stream: true });
    });
    return text + decoder.decode();
  }

  async bytes(entry: ZipEntry): Promise<Uint8Array> {
    const sink = new ByteSink(this.expected(entry, this.budget.limits.entryBytes));
    await this.capped(entry, sink.take);
    return sink.result();
  }

  async media(entry: ZipEntry): Promise<Uint8Array | null> {
    const cap = this.budget.limits.mediaBytes;
    if (entry.size > cap) return null;
    const sink = new ByteSink(this.expected(entry, cap));
    return (await this.read(entry, cap, sink.take)) ? sink.result() : null;
  }

  async open(entry: ZipEntry): Promise<ZipArchive> {
    if (entry.method !== STORED || entry.encrypted) return openZip(await this.bytes(entry), this.budget);
    const cap = this.budget.limits.entryBytes;
    if (entry.size > cap) throw entryTooLarge(entry.name, cap, entry.size);
    let span: Span;
    try {
      span = await this.span(entry);
    } catch (error) {
      if (isBudgetOrCap(error)) throw error;
      throw unreadableArchive(`${entry.path}: ${error instanceof Error ? error.message : String(error)}`);
    }
    // Charged as a read of its bytes would be, though only its directory and the entries a
    // caller reads are ever read.
    const length = span.end - span.start;
    if (length > cap) throw entryTooLarge(entry.name, cap);
    this.budget.chargeBytes(length);
    return openZip(this.source.part(span.start, span.end), this.budget);
  }
}

/**
 * Opens an archive (a File or its bytes) on the run's budget. Answers the listing; fails with an
 * `ArchiveError`: "corrupt" with "Corrupted zip: …" as detail for a damaged structure,
 * "budget-entries" when the central directory lists more entries than the budget has left.
 */
export async function openZip(data: Blob | Uint8Array, budget: ImportBudget): Promise<ZipArchive> {
  const source = sourceOf(data);
  const directory = await findDirectory(source);
  const count = await countRecords(source, directory, budget);
  const entries = await readRecords(source, directory, count);
  return new Archive(source, directory.start, entries, budget);
}

/**
 * A gzip member (a ".gz" inside an export) inflated under the entry cap and the run's budget;
 * `name` names it in the error. Fails like an entry read.
 */
export async function gunzipWithin(data: Blob | Uint8Array, budget: ImportBudget, name: string): Promise<Uint8Array> {
  const cap = budget.limits.entryBytes;
  const blob = data instanceof Uint8Array ? new Blob([data as Uint8Array<ArrayBuffer>]) : data;
  const sink = new ByteSink(0);
  let whole: boolean;
  try {
    whole = await pump(blob.stream().pipeThrough(new DecompressionStream('gzip') as unknown as ReadableWritablePair<Uint8Array, Uint8Array>), cap, budget, sink.take);
  } catch (error) {
    if (isBudgetOrCap(error)) throw error;
    throw unreadableArchive(`${name}: ${error instanceof Error ? error.message : String(error)}`);
  }
  if (!whole) throw entryTooLarge(name, cap);
  return sink.result();
}

export const TESSELLARIUM_BACKUP_REFUSAL =
  'This is a Tessellarium backup. Restore it in Settings > Backup > Restore > Full backup (.zip) so your notes match by id and your vault items stay in the Vault.';

/**
 * Fails with the backup-refusal text when the archive (under its root prefix) holds a
 * "manifest.json" whose `format` is "tessellarium-backup"; Markdown-style converters call it
 * first. An unreadable manifest is not ours and passes; budget failures pass through.
 */
export async function refuseTessellariumBackupZip(archive: ZipArchive, rootPrefix: string | null): Promise<void> {
  const entry = archive.find(rootPrefix ? `${rootPrefix}/manifest.json` : 'manifest.json') ?? archive.find('manifest.json');
  if (!entry) return;
  let format: unknown;
  try {
    const parsed: unknown = JSON.parse(await archive.text(entry));
    format = typeof parsed === 'object' && parsed !== null ? (parsed as { format?: unknown }).format : undefined;
  } catch (error) {
    if (error instanceof ArchiveError) throw error;
    return;
  }
  if (format === 'tessellarium-backup') throw new Error(TESSELLARIUM_BACKUP_REFUSAL);
}

/**
 * The shared first folder of every entry path, the archive's root to drop, or null when some
 * path sits at the top or another first folder exists.
 */
export function rootPrefix(paths: readonly string[]): string | null {
  let root: string | null = null;
  for (const path of paths) {
    const slash = path.indexOf('/');
    if (slash <= 0) return null;
    const first = path.slice(0, slash);
    if (root === null) root = first;
    else if (root !== first) return null;
  }
  return root;
}

export interface PathFolder {
  id: string;
  name: string;
  parentId: string | null;
  order: number;
}

export const PATH_FOLDER_MAX = 2_000;

/**
 * Folders for a list of directory paths ("a/b/c"): distinct non-empty paths sorted, walked
 * segment by segment reusing the folder of a known prefix; creation stops at 2,000 folders and a
 * path then maps to the deepest folder reached. `makeId` gives new folder ids (random by default).
 */
export function foldersFromPaths(
  paths: readonly string[],
  makeId: () => string = () => crypto.randomUUID(),
): { folders: PathFolder[]; dirToFolderId: Map<string, string> } {
  const folders: PathFolder[] = [];
  const byPrefix = new Map<string, string>();
  const dirToFolderId = new Map<string, string>();
  const children = new Map<string | null, number>();
  const distinct = [...new Set(paths.map((path) => path.split('/').filter((part) => part !== '').join('/')))].filter((path) => path !== '').sort();
  for (const path of distinct) {
    let parentId: string | null = null;
    let prefix = '';
    for (const segment of path.split('/')) {
      prefix = prefix === '' ? segment : `${prefix}/${segment}`;
      let id = byPrefix.get(prefix);
      if (id === undefined) {
        if (folders.length >= PATH_FOLDER_MAX) break;
        id = makeId();
        const order = children.get(parentId) ?? 0;
        children.set(parentId, order + 1);
        folders.push({ id, name: segment, parentId, order });
        byPrefix.set(prefix, id);
      }
      parentId = id;
    }
    if (parentId !== null) dirToFolderId.set(path, parentId);
  }
  return { folders, dirToFolderId };
}

/** The folders the items' paths name, each item filed in the folder of its path; answers how many were filed. */
export function fileByPath(items: ImportItem[]): { folders: PathFolder[]; filed: number } {
  const { folders, dirToFolderId } = foldersFromPaths(items.map((item) => (item.folderPath ?? []).join('/')));
  let filed = 0;
  for (const item of items) {
    const id = dirToFolderId.get((item.folderPath ?? []).join('/'));
    if (id) {
      item.folderId = id;
      filed += 1;
    }
  }
  return { folders, filed };
}
