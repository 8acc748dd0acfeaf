// Compares this device's notes with the service's rows, item by item, so the sync panel can say
// whether both agree and, when they do not, offer to read everything again. A comparison taken
// while another device writes cannot be trusted and says so instead of reporting a divergence.
import type { SupabaseClient } from '@supabase/supabase-js';
import { readText, removeKey, writeText } from '../core/storage';
import { db } from '../db/database';
import { compareInstants } from './pull';
import { LAST_SYNC_KEY } from './pullCursor';

export const COMPARE_PAGE = 1000;
export const COMPARE_MOST_PAGES = 200;
export const VERIFY_STAMP_KEY = 'tessellarium.verifyStamp';
const FIRST_ID = '00000000-0000-0000-0000-000000000000';

export type Comparison = {
  verdict: 'in_sync' | 'diverged' | 'busy' | 'failed';
  serverLive: number;
  localTotal: number;
  missingLocally: string[];
  staleLocally: number;
  neverPushed: number;
  pendingTombstones: number;
  dirty: number;
  cursor: string;
  error?: string;
};

type Row = { id: string; updated_at: string; deleted_at: string | null };

class ReadFailed extends Error {}

async function newestChange(supabase: SupabaseClient, pubkey: string): Promise<string | null> {
  const { data, error } = await supabase.from('notes').select('changed_at').eq('user_pubkey', pubkey).order('changed_at', { ascending: false }).limit(1);
  if (error) throw new ReadFailed(error.message || error.code || 'read failed');
  const first = (data ?? [])[0] as { changed_at?: unknown } | undefined;
  return typeof first?.changed_at === 'string' ? first.changed_at : null;
}

async function allRows(supabase: SupabaseClient, pubkey: string): Promise<Row[]> {
  const rows: Row[] = [];
  let after = FIRST_ID;
  for (let page = 0; page < COMPARE_MOST_PAGES; page += 1) {
    const { data, error } = await supabase.from('notes').select('id, updated_at, deleted_at').eq('user_pubkey', pubkey).gt('id', after).order('id', { ascending: true }).limit(COMPARE_PAGE);
    if (error) throw new ReadFailed(error.message || error.code || 'read failed');
    const batch = (data ?? []) as Row[];
    rows.push(...batch);
    if (batch.length < COMPARE_PAGE) return rows;
    after = batch[batch.length - 1]!.id;
  }
  throw new ReadFailed('too many rows to compare');
}

const emptyComparison = (verdict: Comparison['verdict'], cursor: string): Comparison => ({
  verdict,
  serverLive: 0,
  localTotal: 0,
  missingLocally: [],
  staleLocally: 0,
  neverPushed: 0,
  pendingTombstones: 0,
  dirty: 0,
  cursor,
});

/**
 * Compares every local note with the account's rows. "busy" when the service's newest change moved
 * while it read, "diverged" when a row is missing here, newer there, deleted there but live here, or
 * a note here has no row and is not waiting to go up; "failed" (with `error`) when the service could
 * not be read; else "in_sync". Nothing in the demo: null.
 */
export async function compareWithServer(supabase: SupabaseClient, pubkey: string, demo = false): Promise<Comparison | null> {
  if (demo) return null;
  const cursor = readText(LAST_SYNC_KEY) ?? '(never synced)';
  let rows: Row[];
  let before: string | null;
  let after: string | null;
  let locals;
  try {
    before = await newestChange(supabase, pubkey);
    rows = await allRows(supabase, pubkey);
    locals = await db.notes.toArray();
    after = await newestChange(supabase, pubkey);
  } catch (error) {
    return { ...emptyComparison('failed', cursor), error: error instanceof Error ? error.message : String(error) };
  }
  const byId = new Map(rows.map((row) => [row.id, row]));
  const localIds = new Set(locals.map((note) => note.id));
  const result = emptyComparison('in_sync', cursor);
  result.serverLive = rows.filter((row) => row.deleted_at === null).length;
  result.localTotal = locals.length;
  result.missingLocally = rows.filter((row) => row.deleted_at === null && !localIds.has(row.id)).map((row) => row.id);
  let quietWithoutRow = 0;
  for (const note of locals) {
    if (note.dirty === 1 || note.dirty === 2) result.dirty += 1;
    const row = byId.get(note.id);
    if (row === undefined) {
      if (note.deleted) continue;
      result.neverPushed += 1;
      if (note.dirty !== 1 && note.dirty !== 2) quietWithoutRow += 1;
      continue;
    }
    if (row.deleted_at !== null) {
      if (!note.deleted) result.pendingTombstones += 1;
      continue;
    }
    if (compareInstants(note.updatedAt, row.updated_at) < 0) result.staleLocally += 1;
  }
  if (before !== after) return { ...result, verdict: 'busy' };
  const diverged = result.missingLocally.length > 0 || result.staleLocally > 0 || result.pendingTombstones > 0 || quietWithoutRow > 0;
  return { ...result, verdict: diverged ? 'diverged' : 'in_sync' };
}

/** Keeps the time and item count of a clean comparison. */
export function storeVerifyStamp(items: number, at: number = Date.now()): void {
  writeText(VERIFY_STAMP_KEY, JSON.stringify({ at, items }));
}

/** The last clean comparison, or null. */
export function readVerifyStamp(): { at: number; items: number } | null {
  try {
    const value = JSON.parse(readText(VERIFY_STAMP_KEY) ?? 'null') as { at?: unknown; items?: unknown } | null;
    return value && typeof value.at === 'number' && typeof value.items === 'number' ? { at: value.at, items: value.items } : null;
  } catch {
    return null;
  }
}

/** The next pass reads the whole vault again; what waits to go up is untouched. */
export function queueFullReread(): void {
  removeKey(LAST_SYNC_KEY);
  try {
    sessionStorage.removeItem(LAST_SYNC_KEY);
  } catch {
    // A storage this page cannot reach holds no cursor either.
  }
}
