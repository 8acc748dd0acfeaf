// The three per-account records of local access, kept sealed in the `kv` table: the settings
// (switch, Agent folder, shared folders, allowed actions), the activity log of what agents did, and
// the body revisions the bridge last wrote. None of them is synced; each is bound to its row and
// account, so a copied or moved row reads as absent.
import { BRIDGE_STORE_AAD_LABEL } from '../crypto/keyLabels';
import { base64ToBytes, bytesToBase64, zeroBytes } from '../crypto/encoding';
import { currentKeyEpoch, epochMarker, epochOf, localDataKeyCopy, openWithRingAt } from '../crypto/keyRing';
import { decryptJsonAad, encryptJsonAad } from '../crypto/seal';
import { demoMode } from '../core/demoMode';
import { readText } from '../core/storage';
import { registerResealHook } from '../db/atRestSweep';
import { db } from '../db/database';

export const BRIDGE_SETTINGS_KEY = 'bridgeSettings';
export const BRIDGE_LOG_KEY = 'bridgeLog';
export const BRIDGE_REVS_KEY = 'bridgeRevs';
type RowKey = typeof BRIDGE_SETTINGS_KEY | typeof BRIDGE_LOG_KEY | typeof BRIDGE_REVS_KEY;
const ROW_KEYS: readonly RowKey[] = [BRIDGE_SETTINGS_KEY, BRIDGE_LOG_KEY, BRIDGE_REVS_KEY];

export const LOG_MAX = 500;
export const LOG_MAX_WRITES = 250;
export const REVS_KEEP_MS = 2_592_000_000;
const CURRENT_PUBKEY_KEY = 'tessellarium.currentPubkey';

export type BridgeRights = { add: boolean; organize: boolean; edit: boolean; trash: boolean; pictures: boolean };
export type BridgeScope = { all: boolean; unfiled: boolean; folders: string[] };
export type BridgeSettings = { v: 1; on: boolean; home: string | null; scope: BridgeScope; can: BridgeRights };

export function defaultBridgeSettings(): BridgeSettings {
  return {
    v: 1, on: false, home: null,
    scope: { all: false, unfiled: false, folders: [] },
    can: { add: true, organize: true, edit: false, trash: false, pictures: false },
  };
}

const isObject = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value);

/** The stored settings object checked strictly: a wrong version or shape reads as the defaults. */
export function parseBridgeSettings(value: unknown): BridgeSettings {
  if (!isObject(value) || value.v !== 1 || typeof value.on !== 'boolean') return defaultBridgeSettings();
  const { scope, can } = value;
  if (!isObject(scope) || !isObject(can)) return defaultBridgeSettings();
  const flags = [scope.all, scope.unfiled, can.add, can.organize, can.edit, can.trash];
  if (!flags.every((flag) => typeof flag === 'boolean') || !Array.isArray(scope.folders)) return defaultBridgeSettings();
  if (can.pictures !== undefined && typeof can.pictures !== 'boolean') return defaultBridgeSettings();
  const folders: string[] = [];
  for (const id of scope.folders) if (typeof id === 'string' && id !== '' && !folders.includes(id)) folders.push(id);
  return {
    v: 1,
    on: value.on,
    home: typeof value.home === 'string' && value.home !== '' ? value.home : null,
    scope: { all: scope.all as boolean, unfiled: scope.unfiled as boolean, folders },
    can: {
      add: can.add as boolean, organize: can.organize as boolean, edit: can.edit as boolean, trash: can.trash as boolean,
      pictures: can.pictures === true,
    },
  };
}

export type BridgeClient = 'cli' | 'mcp' | null;
export type BridgeLogEntry = { at: string; method: string; ids: string[]; count?: number; outcome: string; client: BridgeClient };

/** The methods that only read; they share the log's room left over by writes. */
export const READ_METHODS: ReadonlySet<string> = new Set(['status', 'folders.list', 'tags.list', 'notes.read', 'notes.list', 'notes.search', 'notes.readImage']);

export function parseBridgeLog(value: unknown): BridgeLogEntry[] {
  if (!Array.isArray(value)) return [];
  const out: BridgeLogEntry[] = [];
  for (const item of value) {
    if (!isObject(item) || typeof item.at !== 'string' || typeof item.method !== 'string' || typeof item.outcome !== 'string') continue;
    if (!Array.isArray(item.ids)) continue;
    const entry: BridgeLogEntry = {
      at: item.at, method: item.method, ids: item.ids.filter((id): id is string => typeof id === 'string'), outcome: item.outcome,
      client: item.client === 'cli' || item.client === 'mcp' ? item.client : null,
    };
    if (typeof item.count === 'number' && Number.isFinite(item.count)) entry.count = item.count;
    out.push(entry);
  }
  return out;
}

/** At most `max` entries, newest first kept, with room for `maxWrites` writes that reads cannot take. */
export function capBridgeLog(entries: readonly BridgeLogEntry[], max: number, maxWrites: number): BridgeLogEntry[] {
  const isRead = (entry: BridgeLogEntry) => READ_METHODS.has(entry.method);
  const reads = entries.filter(isRead).length;
  const writes = entries.length - reads;
  const readsKept = Math.max(0, Math.min(reads, max - Math.min(writes, maxWrites)));
  const writesKept = Math.max(0, Math.min(writes, max - readsKept));
  let readsLeft = readsKept;
  let writesLeft = writesKept;
  const out: BridgeLogEntry[] = [];
  for (const entry of entries) {
    if (isRead(entry)) {
      if (readsLeft > 0) {
        readsLeft -= 1;
        out.push(entry);
      }
    } else if (writesLeft > 0) {
      writesLeft -= 1;
      out.push(entry);
    }
  }
  return out;
}

export type BridgeRev = { rev: string; at: number };
export type BridgeRevs = Record<string, BridgeRev>;

/** Revisions younger than 30 days; malformed entries are dropped. */
export function pruneBridgeRevs(value: unknown, now: number): BridgeRevs {
  const out: BridgeRevs = {};
  if (!isObject(value)) return out;
  for (const [id, entry] of Object.entries(value)) {
    if (!isObject(entry) || typeof entry.rev !== 'string' || typeof entry.at !== 'number' || !Number.isFinite(entry.at)) continue;
    if (now - entry.at > REVS_KEEP_MS) continue;
    out[id] = { rev: entry.rev, at: entry.at };
  }
  return out;
}

// Sealing.

const aadOf = (row: RowKey, account: string) => `${BRIDGE_STORE_AAD_LABEL}${row}:${account}`;
const usable = (account: string | null | undefined): account is string => !demoMode && typeof account === 'string' && account !== '';

function seal(row: RowKey, account: string, value: unknown): string | null {
  const key = localDataKeyCopy();
  if (key === null) return null;
  try {
    const sealed = encryptJsonAad(value, key, aadOf(row, account));
    return JSON.stringify({ sv: 1, n: bytesToBase64(sealed.nonce), ct: bytesToBase64(sealed.ciphertext), ...epochMarker() });
  } catch {
    return null;
  } finally {
    zeroBytes(key);
  }
}

type OpenedRow = { value: unknown; epoch: number };

function open(row: RowKey, account: string, text: unknown): OpenedRow | null {
  if (typeof text !== 'string') return null;
  let envelope: unknown;
  try {
    envelope = JSON.parse(text);
  } catch {
    return null;
  }
  if (!isObject(envelope) || envelope.sv !== 1 || typeof envelope.n !== 'string' || typeof envelope.ct !== 'string') return null;
  const hint = epochOf(envelope.e);
  if (Number.isNaN(hint)) return null;
  const key = localDataKeyCopy();
  if (key === null) return null;
  try {
    const nonce = base64ToBytes(envelope.n);
    const ciphertext = base64ToBytes(envelope.ct);
    return openWithRingAt('local', key, (candidate) => decryptJsonAad(ciphertext, nonce, candidate, aadOf(row, account)), hint);
  } catch {
    return null;
  } finally {
    zeroBytes(key);
  }
}

async function readRow(row: RowKey, account: string): Promise<OpenedRow | null> {
  const stored = await db.kv.get(row);
  return open(row, account, stored?.value);
}

async function writeRow(row: RowKey, account: string, value: unknown): Promise<boolean> {
  const text = seal(row, account, value);
  if (text === null) return false;
  await db.kv.put({ key: row, value: text });
  return true;
}

// The store's operations. Reads without an account, in the demo or without the key give the
// defaults; writes there do nothing and answer false.

export async function readBridgeSettings(account: string | null): Promise<BridgeSettings> {
  if (!usable(account)) return defaultBridgeSettings();
  return parseBridgeSettings((await readRow(BRIDGE_SETTINGS_KEY, account))?.value);
}

/** True when the settings were sealed and stored. */
export async function writeBridgeSettings(account: string | null, settings: BridgeSettings): Promise<boolean> {
  if (!usable(account)) return false;
  return writeRow(BRIDGE_SETTINGS_KEY, account, parseBridgeSettings(settings));
}

export async function readBridgeLog(account: string | null): Promise<BridgeLogEntry[]> {
  if (!usable(account)) return [];
  return parseBridgeLog((await readRow(BRIDGE_LOG_KEY, account))?.value);
}

/**
 * Puts the entry (or entries, newest first) first and stores the capped log; false when it could
 * not be sealed. Called inside the transaction of the write it records, whose caller fails that
 * write on false.
 */
export async function appendBridgeLog(account: string | null, entry: BridgeLogEntry | readonly BridgeLogEntry[]): Promise<boolean> {
  if (!usable(account)) return false;
  const log = parseBridgeLog((await readRow(BRIDGE_LOG_KEY, account))?.value);
  const added = Array.isArray(entry) ? entry : [entry as BridgeLogEntry];
  return writeRow(BRIDGE_LOG_KEY, account, capBridgeLog([...added, ...log], LOG_MAX, LOG_MAX_WRITES));
}

export async function clearBridgeLog(account: string | null): Promise<void> {
  if (!usable(account)) return;
  await db.kv.delete(BRIDGE_LOG_KEY);
}

export async function readBridgeRevs(account: string | null, now: number): Promise<BridgeRevs> {
  if (!usable(account)) return {};
  return pruneBridgeRevs((await readRow(BRIDGE_REVS_KEY, account))?.value, now);
}

export async function writeBridgeRevs(account: string | null, revs: BridgeRevs, now: number): Promise<boolean> {
  if (!usable(account)) return false;
  return writeRow(BRIDGE_REVS_KEY, account, pruneBridgeRevs(revs, now));
}

/** Seals again, with the current key, every row that opened with an older epoch's key. */
export async function resealBridgeStore(account?: string | null): Promise<void> {
  const owner = account ?? readText(CURRENT_PUBKEY_KEY);
  if (!usable(owner)) return;
  for (const row of ROW_KEYS) {
    const opened = await readRow(row, owner);
    if (opened === null || opened.epoch >= currentKeyEpoch()) continue;
    await writeRow(row, owner, opened.value);
  }
}

registerResealHook('bridge', () => resealBridgeStore());
