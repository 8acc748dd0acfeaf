import {
  cmp, type DBCore, type DBCoreCursor, type DBCoreKeyRange, type DBCoreMutateRequest, type DBCoreQueryRequest, type DBCoreQueryResponse, type DBCoreTable, type Middleware,
} from 'dexie';
import { bytesToBase64, utf8Bytes, utf8Text, zeroBytes } from '../crypto/encoding';
import {
  KeyEpochUnknown, currentKeyEpoch, epochOf, holdsEpoch, localDataKeyCopy, onLocalKeyChanged, onLocalKeyCleared, openWithRingAt,
} from '../crypto/keyRing';
import { decryptBytesAad, encryptBytesAad } from '../crypto/seal';
import { logEvent } from './eventLog';
import { decodeBase64, type OpenJob } from './openJobs';
import { sharedOpenPool } from './openPool';
import { planFor, sealedTableNames, type BytesPlan, type JsonPlan } from './sealPlan';
import { isLateGateOpen, isLateFieldsEnabled, isSealingEnabled, isTypeIndexGone, setTypeIndexGone } from './sealSwitches';

// Rows of the sealed tables are stored encrypted with the local data key and opened on the way
// out, so the rest of the front end reads and writes plain records and IndexedDB never holds a
// note in the clear. Without the key nothing opens: reads fail with a named error, never with data.

export {
  isSealingEnabled, setLateFieldsEnabled, setSealingEnabled, isLateFieldsEnabled,
} from './sealSwitches';
export { sealedTableNames } from './sealPlan';

/** Names this seal format and its version; bound into every seal, so it never changes. */
export const LOCAL_SEAL_LABEL = 'tessellarium-local-seal-v1:';

export type SealedEnvelope<T = string> = { n: T; ct: T; e?: number };
type Row = Record<string, unknown>;

export class LocalSealKeyMissing extends Error {
  constructor(message = 'sealed row read with no local data key registered') {
    super(message);
    this.name = 'LocalSealKeyMissing';
  }
}

export class LocalSealEpochUnknown extends LocalSealKeyMissing {
  constructor(table: string, key: string) {
    super(`sealed row of an unknown key epoch: ${table}/${key}`);
    this.name = 'LocalSealEpochUnknown';
  }
}

export class LocalSealReadError extends Error {
  constructor(table: string, key: string, cause?: unknown) {
    super(`sealed row failed to open: ${table}/${key}`, { cause });
    this.name = 'LocalSealReadError';
  }
}

export function localSealAad(aadTag: string, key: unknown): string {
  return `${LOCAL_SEAL_LABEL}${aadTag}:${String(key)}`;
}

function sideAad(plan: JsonPlan, field: string, key: unknown): string {
  return `${LOCAL_SEAL_LABEL}${plan.aad}.${field}:${String(key)}`;
}

export function isSealedRow(row: unknown): boolean {
  return typeof row === 'object' && row !== null && (row as Row).sv === 1 && (row as Row).sealed !== undefined && (row as Row).sealed !== null;
}

// Callbacks run when a row opened only with an older epoch's key, so a re-seal can be scheduled.
const olderEpochListeners = new Set<() => void>();
export function onSealedWithOlderEpoch(callback: () => void): () => void {
  olderEpochListeners.add(callback);
  return () => olderEpochListeners.delete(callback);
}

function announceOlderEpoch(): void {
  for (const listener of [...olderEpochListeners]) {
    try {
      listener();
    } catch {
      // a listener's failure is its own
    }
  }
}

// Every listing decodes and encodes a base64 seal per row; the browser's own codec is much faster
// than a script loop where it exists.
type NativeBase64Into = { setFromBase64: (text: string, options: { lastChunkHandling: 'strict' }) => { read: number; written: number } };
const hasNativeToBase64 = typeof (new Uint8Array(0) as unknown as { toBase64?: unknown }).toBase64 === 'function';
const hasNativeSetFromBase64 = typeof (new Uint8Array(0) as unknown as { setFromBase64?: unknown }).setFromBase64 === 'function';

function encodeBase64(bytes: Uint8Array): string {
  return hasNativeToBase64 ? (bytes as unknown as { toBase64: () => string }).toBase64() : bytesToBase64(bytes);
}

// Allocating a fresh byte array for every nonce, ciphertext and plaintext of a listing costs more
// than opening the seals: a listing of 10,000 notes made 30,000 such arrays. Text payloads are
// opened through these reused buffers instead; the plaintext one is wiped after every use, and
// payloads too big for them take the allocating path.
const SCRATCH_LIMIT = 1 << 18;
const scratch = { nonce: new Uint8Array(32), cipher: new Uint8Array(4096), plain: new Uint8Array(4096) };

function scratchOf(kind: 'cipher' | 'plain', bytes: number): Uint8Array {
  if (scratch[kind].length < bytes) {
    let size = scratch[kind].length;
    while (size < bytes) size *= 2;
    scratch[kind].fill(0);
    scratch[kind] = new Uint8Array(size);
  }
  return scratch[kind];
}

/** The bytes of base64 text written into `into` (large enough for any text of that length). */
function decodeBase64Into(text: string, into: Uint8Array): Uint8Array {
  const { read, written } = (into as unknown as NativeBase64Into).setFromBase64(text, { lastChunkHandling: 'strict' });
  if (read !== text.length) throw new Error('base64 text longer than its buffer');
  return into.subarray(0, written);
}

const decodedBound = (text: string) => Math.ceil(text.length / 4) * 3;

function keyText(key: unknown): string {
  return String(key);
}

/** Opens one envelope with the ring key its epoch names; the key copy is always wiped. */
function openEnvelope(envelope: SealedEnvelope<string | Uint8Array>, aad: string, table: string, key: unknown): Uint8Array {
  return withLocalKey((localKey) => {
    const nonce = typeof envelope.n === 'string' ? decodeBase64(envelope.n) : envelope.n;
    const ciphertext = typeof envelope.ct === 'string' ? decodeBase64(envelope.ct) : envelope.ct;
    return openWithKey(localKey, envelope, nonce, ciphertext, aad, table, key);
  });
}

function withLocalKey<T>(work: (localKey: Uint8Array) => T): T {
  const localKey = localDataKeyCopy();
  if (localKey === null) throw new LocalSealKeyMissing();
  try {
    return work(localKey);
  } finally {
    zeroBytes(localKey);
  }
}

function openWithKey(
  localKey: Uint8Array, envelope: SealedEnvelope<unknown>, nonce: Uint8Array, ciphertext: Uint8Array, aad: string, table: string, key: unknown,
  output?: Uint8Array,
): Uint8Array {
  let opened;
  try {
    opened = openWithRingAt('local', localKey, (candidate) => decryptBytesAad(ciphertext, nonce, candidate, aad, output), epochOf(envelope.e));
  } catch (error) {
    if (error instanceof KeyEpochUnknown) throw new LocalSealEpochUnknown(table, keyText(key));
    throw error;
  }
  if (opened.epoch !== currentKeyEpoch()) announceOlderEpoch();
  return opened.value;
}

/** Opens a text envelope into the shared plaintext buffer; the caller reads and wipes it at once. */
function openEnvelopeInPlace(envelope: SealedEnvelope, aad: string, table: string, key: unknown): Uint8Array {
  const fits =
    hasNativeSetFromBase64 && typeof envelope.n === 'string' && typeof envelope.ct === 'string' &&
    decodedBound(envelope.n) <= scratch.nonce.length && decodedBound(envelope.ct) <= SCRATCH_LIMIT;
  if (!fits) return openEnvelope(envelope, aad, table, key);
  const cipherBytes = decodedBound(envelope.ct);
  return withLocalKey((localKey) => {
    const nonce = decodeBase64Into(envelope.n, scratch.nonce);
    const ciphertext = decodeBase64Into(envelope.ct, scratchOf('cipher', cipherBytes));
    // Too short to hold a tag: the cipher refuses it before it would touch an output buffer.
    if (ciphertext.length < 16) return openWithKey(localKey, envelope, nonce, ciphertext, aad, table, key);
    const output = scratchOf('plain', ciphertext.length - 16).subarray(0, ciphertext.length - 16);
    return openWithKey(localKey, envelope, nonce, ciphertext, aad, table, key, output);
  });
}

function sealBytes(bytes: Uint8Array, aad: string): SealedEnvelope<Uint8Array> {
  const localKey = localDataKeyCopy();
  if (localKey === null) throw new LocalSealKeyMissing();
  try {
    const { ciphertext, nonce } = encryptBytesAad(bytes, localKey, aad);
    const epoch = currentKeyEpoch();
    return epoch === 1 ? { n: nonce, ct: ciphertext } : { n: nonce, ct: ciphertext, e: epoch };
  } finally {
    zeroBytes(localKey);
  }
}

function sealJsonText(value: unknown, aad: string, text: string = JSON.stringify(value)): SealedEnvelope {
  const plaintext = utf8Bytes(text);
  try {
    const sealed = sealBytes(plaintext, aad);
    const envelope: SealedEnvelope = { n: encodeBase64(sealed.n), ct: encodeBase64(sealed.ct) };
    if (sealed.e !== undefined) envelope.e = sealed.e;
    return envelope;
  } finally {
    plaintext.fill(0);
  }
}

function openText(envelope: SealedEnvelope, aad: string, table: string, key: unknown): string {
  const plaintext = openEnvelopeInPlace(envelope, aad, table, key);
  try {
    return utf8Text(plaintext);
  } finally {
    plaintext.fill(0);
  }
}

function openJsonText(envelope: SealedEnvelope, aad: string, table: string, key: unknown): unknown {
  return JSON.parse(openText(envelope, aad, table, key));
}

// The plaintext cache: opened payloads of "json" rows, valid only while the stored nonce and
// ciphertext are the ones they came from. Bounded by ciphertext characters, not entries.
export const PLAINTEXT_CACHE_LIMIT = 50_331_648;
// Entries keep the payload as JSON text: a hit parses it into a fresh object, so callers may change
// what they read without touching the cache, and a miss costs no extra copy.
type CacheEntry = { table: string; key: unknown; text: string; n: string; ct: string };
const plaintextCache = new Map<string, CacheEntry>();
let cachedCharacters = 0;

function cacheKey(table: string, key: unknown): string {
  return `${table}:${keyText(key)}`;
}

function forget(table: string, key: unknown): void {
  const id = cacheKey(table, key);
  const entry = plaintextCache.get(id);
  if (!entry) return;
  cachedCharacters -= entry.ct.length;
  plaintextCache.delete(id);
}

/** A range delete (a cleared table, a deleted key range) takes every entry of its keys along. */
function forgetRange(table: string, range: DBCoreKeyRange): void {
  for (const [id, entry] of plaintextCache) {
    if (entry.table !== table || !inKeyRange(entry.key, range)) continue;
    cachedCharacters -= entry.ct.length;
    plaintextCache.delete(id);
  }
}

function remember(table: string, key: unknown, text: string, envelope: SealedEnvelope): void {
  forget(table, key);
  if (cachedCharacters + envelope.ct.length > PLAINTEXT_CACHE_LIMIT) return;
  plaintextCache.set(cacheKey(table, key), { table, key, text, n: envelope.n, ct: envelope.ct });
  cachedCharacters += envelope.ct.length;
}

export function clearPlaintextCache(): void {
  plaintextCache.clear();
  cachedCharacters = 0;
}

export function plaintextCacheSize(): { entries: number; characters: number } {
  return { entries: plaintextCache.size, characters: cachedCharacters };
}

onLocalKeyCleared(clearPlaintextCache);
onLocalKeyChanged(clearPlaintextCache);

function checkShape(plan: JsonPlan, payload: unknown): Row {
  if (typeof payload !== 'object' || payload === null || Array.isArray(payload)) throw new Error('payload shape does not match table');
  for (const key of Object.keys(payload)) {
    if (!plan.fields.includes(key) && !plan.lateFields.includes(key)) throw new Error('payload shape does not match table');
  }
  return payload as Row;
}

function isKeyMissing(error: unknown): boolean {
  return error instanceof LocalSealKeyMissing;
}

/** The opened payload of a sealed "json" row (from the cache when the stored seal is unchanged). */
function openPayload(plan: JsonPlan, row: Row): Row {
  const key = row[plan.pk];
  const envelope = row.sealed as SealedEnvelope;
  const cached = plaintextCache.get(cacheKey(plan.table, key));
  if (cached && cached.n === envelope.n && cached.ct === envelope.ct) return JSON.parse(cached.text) as Row;
  try {
    const text = openText(envelope, localSealAad(plan.aad, key), plan.table, key);
    const payload = checkShape(plan, JSON.parse(text));
    remember(plan.table, key, text, envelope);
    return payload;
  } catch (error) {
    if (isKeyMissing(error)) throw error;
    throw new LocalSealReadError(plan.table, keyText(key), error);
  }
}

function openJsonRow(plan: JsonPlan, row: Row): Row {
  return rowWithPayload(plan, row, openPayload(plan, row));
}

function rowWithPayload(plan: JsonPlan, row: Row, payload: Row): Row {
  // Left out rather than deleted afterwards: a deleted property turns every listed record into a
  // slow dictionary object.
  const { sealed: _sealed, ...stored } = row;
  const out: Row = { ...stored, ...payload };
  for (const late of plan.lateFields) if (row[late] !== undefined) out[late] = row[late];
  return out;
}

function openBytesRow(plan: BytesPlan, row: Row): Row {
  const key = row[plan.pk];
  const aad = localSealAad(plan.aad, key);
  try {
    const out: Row = { ...row };
    out[plan.bytesField] = openEnvelope(row.sealed as SealedEnvelope<Uint8Array>, aad, plan.table, key);
    if (plan.jsonField && row.metaSealed) {
      out[plan.jsonField] = openJsonText(row.metaSealed as SealedEnvelope, aad, plan.table, key);
    }
    delete out.sealed;
    delete out.metaSealed;
    delete out.sv;
    return out;
  } catch (error) {
    if (isKeyMissing(error)) throw error;
    throw new LocalSealReadError(plan.table, keyText(key), error);
  }
}

/** The plain record of a stored row; rows that are not sealed come back as they are. */
export function openRow<T = Row>(table: string, row: T): T {
  const plan = planFor(table);
  if (!plan || !isSealedRow(row)) return row;
  return (plan.mode === 'json' ? openJsonRow(plan, row as Row) : openBytesRow(plan, row as Row)) as T;
}

function sealJsonRow(plan: JsonPlan, input: Row): Row {
  const row: Row = { ...input };
  const key = row[plan.pk];
  if (plan.sideField && plan.sideField in row) {
    const value = row[plan.sideField];
    delete row[plan.sideField];
    if (value === undefined) delete row[`${plan.sideField}Sealed`];
    else row[`${plan.sideField}Sealed`] = sealJsonText(value, sideAad(plan, plan.sideField, key));
  }
  const gateOpen = isLateGateOpen();
  const presentFields = plan.fields.filter((field) => field in row);
  const presentLate = plan.lateFields.filter((field) => row[field] !== undefined);
  let payload: Row;
  if (isSealedRow(row)) {
    if (presentFields.length === 0 && (presentLate.length === 0 || !gateOpen)) return row;
    // A partial update of a sealed row: the new fields go over the sealed ones.
    payload = openPayload(plan, row);
    for (const field of [...presentFields, ...presentLate]) payload[field] = row[field];
  } else {
    payload = {};
    for (const field of plan.fields) if (row[field] !== undefined) payload[field] = row[field];
    for (const field of presentLate) payload[field] = row[field];
  }
  for (const field of plan.lateFields) if (payload[field] === undefined) delete payload[field];
  const plainLate: Row = {};
  if (!gateOpen) {
    for (const field of plan.lateFields) {
      if (field in payload) {
        plainLate[field] = payload[field];
        delete payload[field];
      }
    }
  }
  const text = JSON.stringify(payload);
  const envelope = sealJsonText(payload, localSealAad(plan.aad, key), text);
  for (const field of plan.fields) delete row[field];
  for (const field of plan.lateFields) delete row[field];
  Object.assign(row, plainLate);
  row.sv = 1;
  row.sealed = envelope;
  // Readers treat 1 and 2 alike as unsynced; 2 also says the change was written sealed.
  if (plan.fenceDirty && row.dirty === 1) row.dirty = 2;
  remember(plan.table, key, text, envelope);
  return row;
}

function sealBytesRow(plan: BytesPlan, input: Row): Row {
  if (isSealedRow(input)) return input;
  const row: Row = { ...input };
  const key = row[plan.pk];
  const aad = localSealAad(plan.aad, key);
  const bytes = row[plan.bytesField];
  const data = bytes instanceof Uint8Array ? bytes : bytes instanceof ArrayBuffer ? new Uint8Array(bytes) : new Uint8Array(0);
  row.sealed = sealBytes(data, aad);
  delete row[plan.bytesField];
  if (plan.jsonField && row[plan.jsonField] !== undefined) {
    row.metaSealed = sealJsonText(row[plan.jsonField], aad);
    delete row[plan.jsonField];
  }
  row.sv = 1;
  return row;
}

/** The row as it must be stored; rows of tables that are not sealed are returned unchanged. */
export function sealRowForWrite<T = Row>(table: string, row: T): T {
  const plan = planFor(table);
  if (!plan || typeof row !== 'object' || row === null) return row;
  return (plan.mode === 'json' ? sealJsonRow(plan, row as Row) : sealBytesRow(plan, row as Row)) as T;
}

/** The plain merge base of a notes row, or undefined when there is none or it cannot be opened. */
export function readSideField(table: string, row: Row): unknown {
  const plan = planFor(table);
  if (!plan || plan.mode !== 'json' || !plan.sideField) return undefined;
  if (row[plan.sideField] !== undefined) return row[plan.sideField];
  const sealed = row[`${plan.sideField}Sealed`] as SealedEnvelope | undefined;
  if (!sealed) return undefined;
  const key = row[plan.pk];
  try {
    return openJsonText(sealed, sideAad(plan, plan.sideField, key), table, key);
  } catch (error) {
    if (!isKeyMissing(error) || error instanceof LocalSealEpochUnknown) {
      logEvent('seal:side-open-failed', { ref: keyText(key).slice(0, 8), message: table });
    }
    return undefined;
  }
}

export function pickSideFields(table: string, row: Row): Row {
  const plan = planFor(table);
  const out: Row = {};
  if (!plan || plan.mode !== 'json' || !plan.sideField) return out;
  for (const field of [plan.sideField, `${plan.sideField}Sealed`]) if (field in row) out[field] = row[field];
  return out;
}

export function needsSealing(table: string, row: Row): boolean {
  const plan = planFor(table);
  if (!plan) return false;
  if (!isSealedRow(row)) return true;
  if (plan.mode !== 'json' || !isLateGateOpen()) return false;
  if (!plan.lateFields.some((field) => row[field] !== undefined)) return false;
  return holdsEpoch(epochOf((row.sealed as SealedEnvelope).e));
}

function envelopesOf(row: Row): SealedEnvelope<unknown>[] {
  return ['sealed', 'metaSealed', 'syncBaseSealed']
    .map((field) => row[field])
    .filter((value): value is SealedEnvelope<unknown> => typeof value === 'object' && value !== null);
}

export function needsEpochReseal(table: string, row: Row): boolean {
  if (!isSealingEnabled() || !planFor(table) || !isSealedRow(row)) return false;
  const current = currentKeyEpoch();
  const others = envelopesOf(row).map((envelope) => epochOf(envelope.e)).filter((epoch) => epoch !== current);
  return others.length > 0 && others.every((epoch) => holdsEpoch(epoch));
}

export function resealToCurrentEpoch(table: string, row: Row): Row | null {
  if (!needsEpochReseal(table, row)) return null;
  const plan = planFor(table)!;
  let opened = openRow(table, row);
  if (plan.mode === 'json' && plan.sideField) {
    const sealedField = `${plan.sideField}Sealed`;
    const side = row[sealedField] as SealedEnvelope | undefined;
    if (side && epochOf(side.e) !== currentKeyEpoch()) {
      const key = row[plan.pk];
      const base = openJsonText(side, sideAad(plan, plan.sideField, key), table, key);
      opened = { ...opened, [plan.sideField]: base };
      delete opened[sealedField];
    }
  }
  // The opened record has no `sealed` any more, so it is sealed again from scratch.
  return sealRowForWrite(table, opened);
}

export function updateTypeGate(schema: { tables: { name: string; indexes: { name: string | null }[] }[] }): void {
  const notes = schema.tables.find((table) => table.name === 'notes');
  const gone = notes ? !notes.indexes.some((index) => index.name === 'type') : false;
  if (isLateFieldsEnabled() && isTypeIndexGone() && !gone) logEvent('seal:type-gate-closed');
  setTypeIndexGone(gone);
}

// Writes made inside a schema upgrade stay as they are: the key may not be there yet, and the
// sweep seals those rows once it is. Only the upgrade's own transaction is marked, so a write of
// any other transaction (another database, another instance) meanwhile is sealed as always.
const plainWriteTransactions = new WeakSet<object>();

/** Lets the writes of this upgrade transaction pass unsealed; the mark ends with the transaction. */
export function allowPlainWrites(transaction: { idbtrans: object }): void {
  plainWriteTransactions.add(transaction.idbtrans);
}

/** Failures counted over one bulk read, which may arrive in several parts. */
interface BulkTally {
  sealed: number;
  failed: number;
}

/** `opened` holds rows already opened elsewhere (the helper threads), null where this opens them. */
function openRowsCounted(
  table: string, rows: readonly unknown[], keep: 'holes' | 'drop', tally: BulkTally, out: unknown[], opened?: readonly (Row | null)[],
): void {
  const plan = planFor(table)!;
  for (const [index, row] of rows.entries()) {
    if (!isSealedRow(row)) {
      out.push(row);
      continue;
    }
    tally.sealed += 1;
    const ready = opened?.[index];
    if (ready) {
      out.push(ready);
      continue;
    }
    try {
      out.push(openRow(table, row));
    } catch (error) {
      const dirty = (row as Row).dirty;
      if (isKeyMissing(error) || dirty === 1 || dirty === 2) throw error;
      tally.failed += 1;
      logEvent('seal:row-open-failed', { ref: keyText((row as Row)[plan.pk]).slice(0, 8), message: table });
      if (keep === 'holes') out.push(undefined);
    }
  }
}

function checkBulkBound(table: string, tally: BulkTally): void {
  if (tally.failed > 5 || tally.failed > tally.sealed * 0.1) throw new LocalSealReadError(table, `${tally.failed} of ${tally.sealed} rows`);
}

/** Bulk reads drop a few unreadable clean rows (and log them), but never a changed one, and never many. */
export function openRowsBulk(table: string, rows: readonly unknown[], keep: 'holes' | 'drop'): unknown[] {
  const tally = { sealed: 0, failed: 0 };
  const out: unknown[] = [];
  openRowsCounted(table, rows, keep, tally, out);
  checkBulkBound(table, tally);
  return out;
}

// A long read is asked for in parts of this many rows, all at once: the browser reads the next part
// while this thread opens the one before, instead of opening everything only after the last byte
// arrived. Small reads keep the single request.
let partRows = 400;

/** The number of rows per part of a long sealed read; returns the previous value. */
export function setSealedReadPartRows(rows: number): number {
  const previous = partRows;
  partRows = Math.max(1, Math.floor(rows));
  return previous;
}

/**
 * Opens the rows of one part of a long read in the helper threads: the rows of a "json" table
 * sealed with the current key and not in the plaintext cache. Answers each row opened, or null
 * where this thread must open it (another epoch, a cache hit, a refusal, no helpers), which then
 * names any failure as it always did.
 */
async function openPartInPool(table: string, rows: readonly unknown[]): Promise<(Row | null)[]> {
  const opened: (Row | null)[] = rows.map(() => null);
  const plan = planFor(table);
  const pool = sharedOpenPool();
  if (!plan || plan.mode !== 'json' || pool === null) return opened;
  const epoch = currentKeyEpoch();
  const jobs: OpenJob[] = [];
  const positions: number[] = [];
  for (const [index, row] of rows.entries()) {
    if (!isSealedRow(row)) continue;
    const envelope = (row as Row).sealed as SealedEnvelope<unknown>;
    if (typeof envelope.n !== 'string' || typeof envelope.ct !== 'string' || epochOf(envelope.e) !== epoch) continue;
    const key = (row as Row)[plan.pk];
    const cached = plaintextCache.get(cacheKey(plan.table, key));
    if (cached && cached.n === envelope.n && cached.ct === envelope.ct) continue;
    jobs.push({ n: envelope.n, ct: envelope.ct, aad: localSealAad(plan.aad, key) });
    positions.push(index);
  }
  if (jobs.length === 0) return opened;
  const texts = await withLocalKeyAsync((localKey) => pool.open(localKey, jobs));
  // The key went away while the helpers worked (the app locked): nothing they opened is handed out.
  withLocalKey(() => undefined);
  for (const [at, text] of texts.entries()) {
    if (text === null) continue;
    const row = rows[positions[at]!] as Row;
    try {
      const payload = checkShape(plan, JSON.parse(text));
      remember(plan.table, row[plan.pk], text, row.sealed as SealedEnvelope);
      opened[positions[at]!] = rowWithPayload(plan, row, payload);
    } catch {
      // Left to this thread's own open, which fails the same way and counts and logs it.
    }
  }
  return opened;
}

async function withLocalKeyAsync<T>(work: (localKey: Uint8Array) => Promise<T>): Promise<T> {
  const localKey = localDataKeyCopy();
  if (localKey === null) throw new LocalSealKeyMissing();
  try {
    return await work(localKey);
  } finally {
    zeroBytes(localKey);
  }
}

// Dexie's range kinds (a const enum in its types, so spelled out here).
const RANGE_EQUAL = 1;
const RANGE_BETWEEN = 2;
const RANGE_ANY = 3;
const RANGE_NEVER = 4;

function inKeyRange(key: unknown, range: DBCoreKeyRange): boolean {
  if (range.type === RANGE_ANY) return true;
  if (range.type === RANGE_NEVER) return false;
  if (range.type === RANGE_EQUAL) return cmp(key, range.lower) === 0;
  const lower = range.lower === undefined ? 1 : cmp(key, range.lower);
  const upper = range.upper === undefined ? -1 : cmp(key, range.upper);
  return (range.lowerOpen ? lower > 0 : lower >= 0) && (range.upperOpen ? upper < 0 : upper <= 0);
}

// Only reads whose answer is in primary-key order can be cut into primary-key ranges without
// changing that order: every read of the primary key, and an exact match on another index.
function readsInKeyOrder(down: DBCoreTable, request: DBCoreQueryRequest): boolean {
  const { index, range } = request.query;
  if (!request.values || (request.limit !== undefined && request.limit !== Infinity)) return false;
  if (request.direction !== undefined && request.direction !== 'next') return false;
  if ((request.trans as { mode?: string }).mode !== 'readonly') return false;
  if (typeof down.schema.primaryKey.keyPath !== 'string' || down.schema.primaryKey.outbound) return false;
  if (index.isPrimaryKey) return range.type !== RANGE_NEVER;
  return range.type === RANGE_EQUAL && !index.multiEntry;
}

// A key range also holds rows the original read does not match (another value of the index): keep
// exactly the rows whose keys it answered, both lists being in key order.
function matchedRows(keys: readonly unknown[], rows: readonly unknown[], keyPath: string): unknown[] {
  const matched: unknown[] = [];
  let next = 0;
  for (const row of rows) {
    const key = (row as Row)[keyPath];
    while (next < keys.length && cmp(keys[next], key) < 0) next += 1;
    if (next < keys.length && cmp(keys[next], key) === 0) matched.push(row);
  }
  return matched;
}

async function querySealedInParts(table: string, down: DBCoreTable, request: DBCoreQueryRequest): Promise<DBCoreQueryResponse> {
  // The helpers load their script while the keys are read, so that a first listing finds them ready.
  if (planFor(table)?.mode === 'json') sharedOpenPool()?.warm();
  const keys = (await down.query({ ...request, values: false })).result;
  if (keys.length <= partRows) {
    const response = await down.query(request);
    return { ...response, result: openRowsBulk(table, response.result, 'drop') };
  }
  const keyPath = down.schema.primaryKey.keyPath as string;
  const primaryKey = down.schema.primaryKey;
  const parts: { keys: unknown[]; rows: Promise<DBCoreQueryResponse> }[] = [];
  for (let start = 0; start < keys.length; start += partRows) {
    const partKeys = keys.slice(start, start + partRows);
    const range = { type: RANGE_BETWEEN, lower: partKeys[0], upper: partKeys[partKeys.length - 1], lowerOpen: false, upperOpen: false };
    const rows = down.query({ trans: request.trans, values: true, query: { index: primaryKey, range } });
    // A part that fails after an earlier one already failed the read must not go unhandled.
    rows.catch(() => undefined);
    parts.push({ keys: partKeys, rows });
  }
  // Each part goes to the helper threads as soon as it arrives, while the next parts still load;
  // the answers are taken in order, so the rows keep the read's order.
  const opening = parts.map((part) =>
    part.rows.then(async (response) => {
      const matched = matchedRows(part.keys, response.result, keyPath);
      return { matched, opened: await openPartInPool(table, matched) };
    }),
  );
  for (const pending of opening) pending.catch(() => undefined);
  const tally = { sealed: 0, failed: 0 };
  const out: unknown[] = [];
  for (const pending of opening) {
    const { matched, opened } = await pending;
    openRowsCounted(table, matched, 'drop', tally, out, opened);
  }
  checkBulkBound(table, tally);
  return { result: out };
}

function sealedCursor(table: string, cursor: DBCoreCursor): DBCoreCursor {
  let openedFor: unknown = undefined;
  let opened: unknown = undefined;
  // IDBCursor's own getters refuse another receiver, so every one used through the wrapper is forwarded.
  return Object.create(cursor, {
    key: { get: () => cursor.key },
    primaryKey: { get: () => cursor.primaryKey },
    value: {
      get() {
        const stored = cursor.value;
        if (stored !== openedFor) {
          openedFor = stored;
          opened = openRow(table, stored);
        }
        return opened;
      },
    },
  }) as DBCoreCursor;
}

function sealedTable(down: DBCoreTable): DBCoreTable {
  const table = down.name;
  return {
    ...down,
    get: async (request) => openRow(table, await down.get(request)),
    getMany: async (request) => openRowsBulk(table, await down.getMany(request), 'holes'),
    query: async (request) => {
      if (readsInKeyOrder(down, request)) return querySealedInParts(table, down, request);
      const response = await down.query(request);
      if (!request.values) return response;
      return { ...response, result: openRowsBulk(table, response.result, 'drop') };
    },
    openCursor: async (request) => {
      const cursor = await down.openCursor(request);
      return cursor && request.values !== false ? sealedCursor(table, cursor) : cursor;
    },
    mutate: (request: DBCoreMutateRequest) => {
      if (request.type === 'delete') for (const key of request.keys) forget(table, key);
      if (request.type === 'deleteRange') forgetRange(table, request.range);
      if ((request.type !== 'add' && request.type !== 'put') || !isSealingEnabled() || plainWriteTransactions.has(request.trans)) return down.mutate(request);
      const values = request.values.map((value) => sealRowForWrite(table, value));
      // Without these Dexie would apply the change spec itself and store the plain fields again.
      const sealedRequest = { ...request, values } as DBCoreMutateRequest & Record<string, unknown>;
      delete sealedRequest.criteria;
      delete sealedRequest.changeSpec;
      delete sealedRequest.updates;
      return down.mutate(sealedRequest);
    },
  };
}

/** The "localSeal" middleware over the sealed tables; demo databases are never sealed. */
export function localSealMiddleware(demo: boolean): Middleware<DBCore> {
  return {
    stack: 'dbcore',
    name: 'localSeal',
    create(down: DBCore): Partial<DBCore> {
      if (demo) return down;
      setTypeIndexGone(!(down.schema.tables.find((table) => table.name === 'notes')?.indexes.some((index) => index.name === 'type') ?? false));
      return {
        ...down,
        table(name: string) {
          const inner = down.table(name);
          return sealedTableNames.includes(name) ? sealedTable(inner) : inner;
        },
      };
    },
  };
}
