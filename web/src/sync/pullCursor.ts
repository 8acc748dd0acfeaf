// Where the pull starts: the stored cursor ("changed_at|id" of the last applied row), its key epoch,
// the one-off full re-reads (heals) and the checks that reset a cursor that cannot be right.
import { readText, removeKey, writeText } from '../core/storage';
import { registerSignOutCleaner } from '../account/authStorage';
import { db } from '../db/database';

export const LAST_SYNC_KEY = 'tessellarium.lastSync';
export const FUTURE_CURSOR_CHECKED_KEY = 'tessellarium.futureCursorChecked';
export const PULL_CURSOR_EPOCH_KEY = 'pullCursorEpoch';
export const PULL_RETRY_IDS_KEY = 'pullRetryIds';
/** Local deletions the service never had a live row for (id -> time): asked about once only. */
export const UNSYNCED_DELETES_KEY = 'unsyncedDeletes';
export const EPOCH_ZERO = '1970-01-01T00:00:00Z';
export const PULL_RETRY_LIMIT = 1_000;
const FUTURE_SLACK_MS = 300_000;

export const HEAL_FLAGS = [
  { key: 'tessellarium.ingestedHeal', warning: '[sync] one-time full pull to recover backdated imported notes' },
  { key: 'tessellarium.keysetHeal', warning: '[sync] one-time full pull to recover rows stranded by offset paging' },
  { key: 'tessellarium.baseHeal', warning: "[sync] one-time full pull to record every row's server generation" },
] as const;

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;
export const isUuid = (text: unknown): text is string => typeof text === 'string' && UUID.test(text);

export type Cursor = { at: string; id: string | null };

export type CursorSetup = {
  cursor: Cursor;
  lastSync: string;
  cursorEpochMoved: boolean;
  healFlagsPending: string[];
  healBases: boolean;
  retryIds: string[];
};

export function splitCursor(text: string): Cursor {
  const bar = text.indexOf('|');
  if (bar === -1) return { at: text, id: null };
  const id = text.slice(bar + 1);
  return { at: text.slice(0, bar), id: id === '' ? null : id };
}

export function parseRowTime(text: string): number | null {
  const ms = Date.parse(text);
  return Number.isFinite(ms) ? ms : null;
}

export const cursorPastEpochZero = (cursor: Cursor): boolean => cursor.at !== EPOCH_ZERO && (parseRowTime(cursor.at) ?? 0) > 0;

async function kvText(key: string): Promise<string | null> {
  const row = await db.kv.get(key);
  return typeof row?.value === 'string' ? row.value : null;
}

export async function readRetryIds(): Promise<string[]> {
  try {
    const parsed: unknown = JSON.parse((await kvText(PULL_RETRY_IDS_KEY)) ?? '[]');
    return Array.isArray(parsed) ? parsed.filter(isUuid) : [];
  } catch {
    return [];
  }
}

/** Reads and heals the cursor before a pull; `epoch` is the current key epoch. */
export async function setUpCursor(epoch: number, now: number = Date.now()): Promise<CursorSetup> {
  let text = readText(LAST_SYNC_KEY) ?? EPOCH_ZERO;
  let cursorEpochMoved = false;
  let retryIds = await readRetryIds();
  const storedEpoch = Number((await kvText(PULL_CURSOR_EPOCH_KEY)) ?? '1');
  if (storedEpoch !== epoch) {
    console.warn('[sync] key epoch changed - resetting the cursor for a full pull');
    text = EPOCH_ZERO;
    removeKey(LAST_SYNC_KEY);
    await db.kv.delete(PULL_RETRY_IDS_KEY);
    retryIds = [];
    cursorEpochMoved = true;
  }
  const healFlagsPending: string[] = [];
  let healBases = false;
  for (const heal of HEAL_FLAGS) {
    if (readText(heal.key) !== null) continue;
    healFlagsPending.push(heal.key);
    if (heal.key === 'tessellarium.baseHeal') healBases = true;
    if (cursorPastEpochZero(splitCursor(text))) {
      console.warn(heal.warning);
      text = EPOCH_ZERO;
    }
  }
  if (cursorPastEpochZero(splitCursor(text)) && (await db.notes.count()) === 0) {
    console.warn('[sync] empty IndexedDB with stale lastSync - resetting cursor for full pull');
    text = EPOCH_ZERO;
  }
  let cursor = splitCursor(text);
  const time = parseRowTime(cursor.at);
  let unreadable = time === null;
  if (!unreadable && readText(FUTURE_CURSOR_CHECKED_KEY) !== '1') {
    writeText(FUTURE_CURSOR_CHECKED_KEY, '1');
    unreadable = time! - now > FUTURE_SLACK_MS;
  }
  if (unreadable) {
    console.warn('[sync] cursor is unreadable or in the future - resetting for a full re-read');
    cursor = { at: EPOCH_ZERO, id: null };
  }
  return { cursor, lastSync: readText(LAST_SYNC_KEY) ?? EPOCH_ZERO, cursorEpochMoved, healFlagsPending, healBases, retryIds };
}

/** After a pull without a batch error, still current and at the same epoch: what the next pass starts from. */
export async function storePullBookkeeping(input: {
  cursor: Cursor;
  lastSync: string;
  decryptFailed: readonly string[];
  cursorEpochMoved: boolean;
  epoch: number;
  pullOk: boolean;
  healFlagsPending: readonly string[];
}): Promise<void> {
  const text = input.cursor.id ? `${input.cursor.at}|${input.cursor.id}` : input.cursor.at;
  if (text !== input.lastSync && cursorPastEpochZero(input.cursor)) writeText(LAST_SYNC_KEY, text);
  const failed = [...new Set(input.decryptFailed)].slice(0, PULL_RETRY_LIMIT);
  if (failed.length > 0) await db.kv.put({ key: PULL_RETRY_IDS_KEY, value: JSON.stringify(failed) });
  else await db.kv.delete(PULL_RETRY_IDS_KEY);
  if (input.cursorEpochMoved) {
    if (input.epoch === 1) await db.kv.delete(PULL_CURSOR_EPOCH_KEY);
    else await db.kv.put({ key: PULL_CURSOR_EPOCH_KEY, value: String(input.epoch) });
  }
  if (input.pullOk) for (const key of input.healFlagsPending) writeText(key, '1');
}

// The cursor and its bookkeeping belong to the account: the next one on this device starts from nothing.
registerSignOutCleaner('pullCursor', async () => {
  for (const key of [LAST_SYNC_KEY, FUTURE_CURSOR_CHECKED_KEY, ...HEAL_FLAGS.map((heal) => heal.key)]) removeKey(key);
  try {
    await db.kv.bulkDelete([PULL_CURSOR_EPOCH_KEY, PULL_RETRY_IDS_KEY, UNSYNCED_DELETES_KEY]);
  } catch {
    // the local data clean-up of the sign-out removes these rows with the rest
  }
});
