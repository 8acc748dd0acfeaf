import { db, type ReplacedCopyRow } from '../db/database';
import type { NoteRecord } from '../notes/noteRecord';
import { canonicalJson } from '../merge/noteMerge';

// Every local text that sync overwrites is first kept here for a month, so a wrong choice or a bad
// merge can be undone from the note's history.

export const REPLACED_COPY_DAYS = 30;
const COPY_MS = REPLACED_COPY_DAYS * 86_400_000;
const COPIES_PER_NOTE = 10;
const QUICK_MS = 86_400_000;

/**
 * Keeps the note's current text as a copy unless an equal copy exists. Must run inside a
 * read-write transaction over `notes` and `replacedCopies` when the caller writes the note too.
 */
export async function keepCurrentText(note: NoteRecord, now: Date = new Date(), options: { by?: string } = {}): Promise<void> {
  const cutoff = new Date(now.getTime() - COPY_MS).toISOString();
  await db.replacedCopies.where('at').below(cutoff).delete();
  const copies = (await db.replacedCopies.where('noteId').equals(note.id).toArray()).sort((a, b) => (a.at < b.at ? 1 : a.at > b.at ? -1 : 0));
  const same = (copy: ReplacedCopyRow) =>
    copy.title === note.title && copy.body === note.body && canonicalJson(copy.trackers ?? null) === canonicalJson(note.trackers ?? null);
  if (copies.some(same)) return;
  if (copies.length >= COPIES_PER_NOTE) {
    const newest = copies[0]!;
    // Quick successive replacements replace each other rather than pushing older copies out.
    const quick = options.by === undefined && newest.by === undefined && now.getTime() - Date.parse(newest.at) < QUICK_MS;
    const drop = quick ? [newest, ...copies.slice(COPIES_PER_NOTE)] : copies.slice(COPIES_PER_NOTE - 1);
    await db.replacedCopies.bulkDelete(drop.map((copy) => copy.id));
  }
  const copy: ReplacedCopyRow = {
    id: crypto.randomUUID(), noteId: note.id, at: now.toISOString(), was: note.updatedAt,
    title: note.title, body: note.body, tags: [...(note.tags ?? [])], type: note.type ?? 'note',
  };
  if (note.trackers !== undefined) copy.trackers = note.trackers;
  if (note.pinProtected === 1) copy.pinProtected = true;
  if (options.by !== undefined) copy.by = options.by;
  await db.replacedCopies.put(copy);
}
