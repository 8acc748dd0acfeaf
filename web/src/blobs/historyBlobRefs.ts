// The picture and file links of the history versions kept in own storage, remembered per version
// and nonce, so that the clean-up does not read every history object again to know what they link.
import { db } from '../db/database';
import { allRefs } from './mediaHolds';

export const HISTORY_BLOB_REFS_KEY = 'historyBlobRefs';
export const MOST_HISTORY_REFS = 50_000;

/** A version's nonce (`n`) and the sorted blob uuids its body links (`r`). */
export type HistoryRefs = { n: string; r: string[] };

/** What is remembered, by version id; empty when nothing (or something unreadable) is stored. */
export async function readHistoryRefs(): Promise<Map<string, HistoryRefs>> {
  const value = (await db.kv.get(HISTORY_BLOB_REFS_KEY))?.value;
  const found = new Map<string, HistoryRefs>();
  if (value === null || typeof value !== 'object') return found;
  for (const [id, entry] of Object.entries(value as Record<string, unknown>)) {
    const held = entry as Partial<HistoryRefs> | null;
    if (typeof held?.n === 'string' && Array.isArray(held.r) && held.r.every((uuid) => typeof uuid === 'string')) found.set(id, { n: held.n, r: held.r });
  }
  return found;
}

async function write(entries: Map<string, HistoryRefs>): Promise<void> {
  // Past the cap the earliest remembered go: they are read from their objects again when needed.
  const kept = [...entries].slice(-MOST_HISTORY_REFS);
  await db.kv.put({ key: HISTORY_BLOB_REFS_KEY, value: Object.fromEntries(kept) });
}

export const linksOf = (body: string): string[] => [...new Set(allRefs(body))].sort();

/** Remembers the links of versions just written to or read from own storage. */
export async function recordHistoryRefs(versions: readonly { id: string; nonce: string; body: string }[]): Promise<void> {
  if (versions.length === 0) return;
  await db.transaction('rw', db.kv, async () => {
    const entries = await readHistoryRefs();
    for (const version of versions) {
      entries.delete(version.id);
      entries.set(version.id, { n: version.nonce, r: linksOf(version.body) });
    }
    await write(entries);
  });
}

/** After a complete scan of the versions: exactly what it saw stays remembered. */
export async function replaceHistoryRefs(seen: Map<string, HistoryRefs>): Promise<void> {
  if (seen.size === 0) return db.kv.delete(HISTORY_BLOB_REFS_KEY);
  const held = await readHistoryRefs();
  const same = held.size === seen.size && [...seen].every(([id, entry]) => held.get(id)?.n === entry.n);
  if (!same) await write(seen);
}
