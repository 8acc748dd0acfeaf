import Dexie from 'dexie';
import { demoMode } from '../core/demoMode';
import { readJson, writeText } from '../core/storage';
import { db, openRawDatabase, reopenDatabase, requestPersistentStorage } from '../db/database';
import { recordWrite } from '../db/dayLedger';
import { untagInlineTag, renameInlineTag, scanInlineTags } from '../syntax/inlineTags';
import { markClearedSyncValues } from '../trackers/normalizeTrackers';
import { hasMarkdownBody, typeOf, type Flag, type ItemType, type NoteRecord, type Trackers } from './noteRecord';

// The one place outside the sync engine where items are created, changed, listed, trashed and
// deleted. Every write moves `updatedAt` strictly forward and marks the item for the next push;
// locked items refuse content changes; losing copies of PIN-protected items stay protected.

export const HEALTH_SYNC_DELETED_KEY = 'healthSyncDeletedIds';
const HEALTH_SYNC_DELETED_LIMIT = 2_000;
const VAULT_RECORD_KEYS: Record<string, string> = { login: 'login', card: 'card', 'ssh-key': 'ssh', identity: 'identity', wifi: 'wifi', persona: 'persona' };
const DATE_KEYS = ['journalDate', 'backfilled', 'healthSync', 'font'];

// Answers owned by other areas (device session, workspace mode, held deletions, places); each
// installs its own when it starts. Until then: settings follow the account, the workspace syncs,
// nothing is held and no place is attached.
const hooks = {
  settingsAreLocal: (): boolean => false,
  isLocalOnly: (): boolean => false,
  heldDeletionIds: async (): Promise<string[]> => [],
  attachPlace: (_record: NoteRecord): void => {},
  /** A saved body replaced another. Until the account's media clean-up installs it: nothing follows. */
  bodyChanged: (_id: string, _oldBody: string, _newBody: string): void => {},
  /** Notes were deleted for good. Until the account's media clean-up installs it: nothing follows. */
  notesDeleted: (_items: readonly DeletedItem[]): void => {},
};
export function installRepositoryHooks(next: Partial<typeof hooks>): void {
  Object.assign(hooks, next);
}

const createdThisSession = new Set<string>();
export function wasCreatedThisSession(id: string): boolean {
  return createdThisSession.has(id);
}

const nowIso = () => new Date().toISOString();

/** Now, or one millisecond after the stored time when that is now or later (a clock that went back). */
export function bumpUpdatedAt(stored: string | undefined, now: Date = new Date()): string {
  const storedTime = stored ? Date.parse(stored) : Number.NaN;
  if (Number.isFinite(storedTime) && storedTime >= now.getTime()) return new Date(storedTime + 1).toISOString();
  return now.toISOString();
}

function explicitUpdatedAt(stored: string | undefined, explicit: string): string {
  const storedTime = stored ? Date.parse(stored) : Number.NaN;
  return Number.isFinite(storedTime) && storedTime > Date.parse(explicit) ? stored! : explicit;
}

function canonical(value: unknown): string {
  if (Array.isArray(value)) return `[${value.map(canonical).join(',')}]`;
  if (value && typeof value === 'object') {
    const entries = Object.entries(value as Record<string, unknown>).filter(([, field]) => field !== undefined).sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0));
    return `{${entries.map(([key, field]) => `${JSON.stringify(key)}:${canonical(field)}`).join(',')}}`;
  }
  return JSON.stringify(value) ?? 'undefined';
}

function contentTrackers(trackers: Trackers | undefined): Trackers {
  const out: Trackers = { ...(trackers ?? {}) };
  for (const key of DATE_KEYS) delete out[key];
  return out;
}

function withoutIcs(trackers: Trackers | undefined): Trackers | undefined {
  if (!trackers) return undefined;
  const copy = structuredClone(trackers);
  delete copy.ics;
  return copy;
}

export type Patch = Partial<Omit<NoteRecord, 'id'>>;
export type UpdateOptions = {
  edit?: boolean;
  editedAt?: string;
  counted?: boolean;
  onWrite?: (updatedAt: string, editedAt: string) => void;
};
type RuleResult = { record: NoteRecord; ledger: { prevBody: string; nextBody: string } | null };

/** The update rule: refusal of locked content, monotonic time, the edit time, and what the ledger records. */
function applyUpdateRule(stored: NoteRecord, input: Patch, explicit: string | undefined, options: UpdateOptions): RuleResult | null {
  const patch: Patch = { ...input };
  if ('trackers' in patch && patch.trackers) patch.trackers = markClearedSyncValues(stored.trackers, patch.trackers);
  const titleChanged = 'title' in patch && patch.title !== stored.title;
  const bodyChanged = 'body' in patch && patch.body !== stored.body;
  const vaultKey = VAULT_RECORD_KEYS[patch.type ?? typeOf(stored)];
  const vaultChanged =
    vaultKey !== undefined && 'trackers' in patch && JSON.stringify(patch.trackers?.[vaultKey]) !== JSON.stringify(stored.trackers?.[vaultKey]);
  if (stored.locked === 1 && (titleChanged || bodyChanged || vaultChanged)) return null;
  const updatedAt = explicit === undefined ? bumpUpdatedAt(stored.updatedAt) : explicitUpdatedAt(stored.updatedAt, explicit);
  const trackersChanged = 'trackers' in patch && canonical(contentTrackers(patch.trackers)) !== canonical(contentTrackers(stored.trackers));
  const edited = explicit === undefined && options.edit !== false && (titleChanged || bodyChanged || trackersChanged);
  const editedAt = edited ? (options.editedAt ?? updatedAt) : (stored.editedAt ?? stored.updatedAt);
  const record: NoteRecord = { ...stored, ...patch, id: stored.id, updatedAt, editedAt, dirty: 1 };
  options.onWrite?.(updatedAt, editedAt);
  const tagsChanged = 'tags' in patch && JSON.stringify(patch.tags) !== JSON.stringify(stored.tags);
  const counted =
    explicit === undefined && options.edit !== false && options.counted !== false && typeOf(stored) !== 'template' && typeOf(record) !== 'template';
  const ledger = counted && (titleChanged || bodyChanged || tagsChanged) ? { prevBody: stored.body ?? '', nextBody: record.body ?? '' } : null;
  return { record, ledger };
}

function recordEdit(ledger: RuleResult['ledger']): void {
  if (ledger) void recordWrite({ kind: 'edit', prevBody: ledger.prevBody, nextBody: ledger.nextBody });
}

/** Marks losing copies of these notes protected; copies the sealed database cannot open are marked raw. */
/** Inside the caller's transaction over notes and replacedCopies: the notes' kept copies become PIN-protected too. */
export async function markCopiesInTransaction(noteIds: readonly string[]): Promise<void> {
  try {
    const copies = await db.replacedCopies.where('noteId').anyOf([...noteIds]).toArray();
    const unmarked = copies.filter((copy) => copy.pinProtected !== true);
    if (unmarked.length > 0) await db.replacedCopies.bulkPut(unmarked.map((copy) => ({ ...copy, pinProtected: true })));
  } catch {
    // copies that cannot be opened are marked through the raw database afterwards
  }
}

/** After the transaction: the copies it could not open, marked as stored. */
export async function markCopiesRaw(noteIds: readonly string[]): Promise<void> {
  const raw = openRawDatabase(db.name);
  try {
    const copies = await raw.replacedCopies.where('noteId').anyOf([...noteIds]).toArray();
    const unmarked = copies.filter((copy) => copy.pinProtected !== true);
    if (unmarked.length > 0) await raw.replacedCopies.bulkPut(unmarked.map((copy) => ({ ...copy, pinProtected: true })));
  } finally {
    raw.close();
  }
}

// Creation counter of the local settings record, kept while settings are local to this device.
function countCreation(): void {
  try {
    if (!demoMode && !hooks.settingsAreLocal()) return;
    const key = demoMode ? 'tessellarium.demo.settings' : 'tessellarium.settings';
    const stored = readJson(key);
    const record: Record<string, unknown> = stored && typeof stored === 'object' && !Array.isArray(stored) ? (stored as Record<string, unknown>) : { everPulled: false };
    const settings: Record<string, unknown> = record.settings && typeof record.settings === 'object' ? (record.settings as Record<string, unknown>) : {};
    const created = typeof settings.notesCreated === 'number' && Number.isFinite(settings.notesCreated) ? settings.notesCreated : 0;
    const rev = typeof settings.settingsRev === 'number' && Number.isFinite(settings.settingsRev) ? settings.settingsRev : 0;
    if (!record.dirty && record.syncedRev === undefined) record.syncedRev = settings.settingsRev;
    settings.notesCreated = created + 1;
    settings.settingsRev = rev + 1;
    record.settings = settings;
    if (record.split && typeof record.split === 'object') (record.split as Record<string, unknown>).updatedAt = nowIso();
    else record.updatedAt = nowIso();
    record.dirty = true;
    writeText(key, JSON.stringify(record));
  } catch {
    // the counter never fails the write
  }
}

export type CreateOptions = { counted?: boolean; id?: string; pinProtected?: boolean; trackers?: Trackers };

export async function createNote(
  title = '',
  body = '',
  tags: string[] = [],
  starred = false,
  type: ItemType | string = 'note',
  folderId: string | null = null,
  options: CreateOptions = {},
): Promise<NoteRecord> {
  void requestPersistentStorage();
  const at = nowIso();
  const record: NoteRecord = {
    id: options.id ?? crypto.randomUUID(),
    title, body, tags: [...tags], createdAt: at, updatedAt: at, editedAt: at,
    dirty: 1, deleted: 0, trashed: 0, locked: 0, starred: starred ? 1 : 0, pinProtected: options.pinProtected ? 1 : 0,
    type, folderId,
  };
  if (options.trackers !== undefined) record.trackers = options.trackers;
  await db.notes.put(record);
  if (options.counted !== false && type !== 'template') {
    createdThisSession.add(record.id);
    countCreation();
    void recordWrite({ kind: 'create', body });
    try {
      hooks.attachPlace(record);
    } catch {
      // a place is a nicety
    }
  }
  return record;
}

export async function getNote(id: string): Promise<NoteRecord | undefined> {
  return db.notes.get(id);
}

export async function updateNote(id: string, patch: Patch, explicitTime?: string, options: UpdateOptions = {}): Promise<boolean> {
  void requestPersistentStorage();
  const marksCopies = patch.pinProtected === 1;
  const tables = marksCopies ? [db.notes, db.replacedCopies] : [db.notes];
  const result = await db.transaction('rw', tables, async () => {
    const stored = await db.notes.get(id);
    if (!stored) return null;
    const outcome = applyUpdateRule(stored, patch, explicitTime, options);
    if (!outcome) return null;
    await db.notes.put(outcome.record);
    if (marksCopies) await markCopiesInTransaction([id]);
    return { ...outcome, oldBody: stored.body };
  });
  if (!result) return false;
  if (marksCopies) await markCopiesRaw([id]);
  recordEdit(result.ledger);
  if (result.oldBody !== result.record.body) hooks.bodyChanged(id, result.oldBody ?? '', result.record.body ?? '');
  return true;
}

export async function updateNoteWith(id: string, makePatch: (record: NoteRecord) => Patch | null, options: UpdateOptions = {}): Promise<Patch | null> {
  void requestPersistentStorage();
  let marked = false;
  const result = await db.transaction('rw', [db.notes, db.replacedCopies], async () => {
    const stored = await db.notes.get(id);
    if (!stored) return null;
    const patch = makePatch(stored);
    if (!patch) return null;
    const outcome = applyUpdateRule(stored, patch, undefined, options);
    if (!outcome) return null;
    await db.notes.put(outcome.record);
    if (patch.pinProtected === 1) {
      marked = true;
      await markCopiesInTransaction([id]);
    }
    return { patch, ledger: outcome.ledger, oldBody: stored.body, newBody: outcome.record.body };
  });
  if (!result) return null;
  if (marked) await markCopiesRaw([id]);
  recordEdit(result.ledger);
  if (result.oldBody !== result.newBody) hooks.bodyChanged(id, result.oldBody ?? '', result.newBody ?? '');
  return result.patch;
}

/** A flag write: the flag, a newer `updatedAt`, the edit time kept, marked for the push. */
function flagged(stored: NoteRecord, patch: Patch): NoteRecord {
  const record: NoteRecord = { ...stored, ...patch, updatedAt: bumpUpdatedAt(stored.updatedAt), editedAt: stored.editedAt ?? stored.updatedAt, dirty: 1 };
  return record;
}

const bit = (value: boolean | Flag): Flag => (value === true || value === 1 ? 1 : 0);

async function setFlag(id: string, patch: Patch, marksCopies = false): Promise<boolean> {
  const tables = marksCopies ? [db.notes, db.replacedCopies] : [db.notes];
  const done = await db.transaction('rw', tables, async () => {
    const stored = await db.notes.get(id);
    if (!stored) return false;
    const record = flagged(stored, patch);
    if ('archived' in patch) delete record.archivedUnknown;
    await db.notes.put(record);
    if (marksCopies) await markCopiesInTransaction([id]);
    return true;
  });
  if (done && marksCopies) await markCopiesRaw([id]);
  return done;
}

export const trashNote = (id: string) => setFlag(id, { trashed: 1 });
export const restoreNote = (id: string) => setFlag(id, { trashed: 0 });
export const setStarred = (id: string, value: boolean | Flag) => setFlag(id, { starred: bit(value) });
export const setArchived = (id: string, value: boolean | Flag) => setFlag(id, { archived: bit(value) });
export const setLocked = (id: string, value: boolean | Flag) => setFlag(id, { locked: bit(value) });
export const setPinProtected = (id: string, value: boolean | Flag) => setFlag(id, { pinProtected: bit(value) }, bit(value) === 1);

export async function trashNoteIf(id: string, test: (record: NoteRecord) => boolean): Promise<boolean> {
  return db.transaction('rw', db.notes, async () => {
    const stored = await db.notes.get(id);
    if (!stored || stored.trashed === 1 || stored.deleted === 1 || !test(stored)) return false;
    await db.notes.put(flagged(stored, { trashed: 1 }));
    return true;
  });
}

export function healthSyncIds(record: NoteRecord): string[] {
  if (typeOf(record) !== 'journal' || !record.trackers || !record.trackers.healthSync) return [];
  const ids = [record.id];
  const day = record.trackers.journalDate;
  if (typeof day === 'string' && /^\d{4}-\d{2}-\d{2}$/.test(day)) ids.push(`day:${day}`);
  return ids;
}

export async function rememberHealthSyncDeletions(ids: string[]): Promise<void> {
  if (ids.length === 0) return;
  const stored = (await db.kv.get(HEALTH_SYNC_DELETED_KEY))?.value;
  let list: string[] = [];
  try {
    const parsed: unknown = typeof stored === 'string' ? JSON.parse(stored) : [];
    if (Array.isArray(parsed)) list = parsed.filter((entry): entry is string => typeof entry === 'string');
  } catch {
    list = [];
  }
  const next = [...list.filter((entry) => !ids.includes(entry)), ...ids].slice(-HEALTH_SYNC_DELETED_LIMIT);
  await db.kv.put({ key: HEALTH_SYNC_DELETED_KEY, value: JSON.stringify(next) });
}

export type DeletedItem = { id: string; body: string };

/** Inside a transaction over notes and kv: a tombstone, or the row gone when it never left this device. */
async function deleteOne(stored: NoteRecord): Promise<DeletedItem> {
  await rememberHealthSyncDeletions(healthSyncIds(stored));
  if ((demoMode || hooks.isLocalOnly()) && !stored.syncedNonce) await db.notes.delete(stored.id);
  else await db.notes.put({ ...stored, deleted: 1, updatedAt: bumpUpdatedAt(stored.updatedAt), dirty: 1 });
  return { id: stored.id, body: stored.body };
}

async function dropEditorDocs(ids: string[]): Promise<void> {
  try {
    await db.editorDocCache.bulkDelete(ids);
  } catch {
    // a cache row left behind is dropped with its note's next parse
  }
}

export async function deleteForever(id: string): Promise<DeletedItem | null> {
  const deleted = await db.transaction('rw', db.notes, db.kv, async () => {
    const stored = await db.notes.get(id);
    if (!stored || stored.trashed !== 1 || stored.deleted === 1) return null;
    return deleteOne(stored);
  });
  if (deleted) {
    await dropEditorDocs([id]);
    hooks.notesDeleted([deleted]);
  }
  return deleted;
}

async function deleteManyTrashed(select: () => Promise<NoteRecord[]>): Promise<DeletedItem[]> {
  const deleted = await db.transaction('rw', db.notes, db.kv, async () => {
    const out: DeletedItem[] = [];
    for (const stored of await select()) if (stored.trashed === 1 && stored.deleted !== 1) out.push(await deleteOne(stored));
    return out;
  });
  await dropEditorDocs(deleted.map((item) => item.id));
  if (deleted.length > 0) hooks.notesDeleted(deleted);
  return deleted;
}

export function emptyTrash(): Promise<DeletedItem[]> {
  return deleteManyTrashed(() => db.notes.where('trashed').equals(1).toArray());
}

function copyOf(source: NoteRecord, trackers: Trackers | undefined, title: string): NoteRecord {
  const at = nowIso();
  const copy: NoteRecord = {
    id: crypto.randomUUID(), title, body: source.body, tags: [...(source.tags ?? [])], createdAt: at, updatedAt: at, editedAt: at,
    dirty: 1, deleted: 0, trashed: 0, locked: 0, starred: bit(source.starred), pinProtected: bit(source.pinProtected),
    type: source.type ?? 'note', folderId: source.folderId ?? null,
  };
  if (source.archived === 1) copy.archived = 1;
  if (trackers !== undefined) copy.trackers = trackers;
  return copy;
}

export async function duplicateNote(id: string): Promise<NoteRecord | null> {
  return db.transaction('rw', db.notes, async () => {
    const source = await db.notes.get(id);
    if (!source || source.deleted === 1) return null;
    const title = source.title.trim() === '' ? '' : `${source.title.trim()} (copy)`;
    const copy = copyOf(source, withoutIcs(source.trackers), title);
    await db.notes.put(copy);
    return copy;
  });
}

/** Splits one occurrence off a repeating item: the item keeps the series, a new item takes the copy. */
export async function detachCopy(
  id: string,
  split: (trackers: Trackers | undefined) => { series: Trackers; copy: Trackers } | null,
): Promise<{ item: NoteRecord; copy: NoteRecord } | null> {
  return db.transaction('rw', db.notes, async () => {
    const stored = await db.notes.get(id);
    if (!stored || stored.deleted === 1) return null;
    const parts = split(stored.trackers);
    if (!parts) return null;
    const outcome = applyUpdateRule(stored, { trackers: parts.series }, undefined, { edit: false });
    if (!outcome) return null;
    const copy = copyOf(stored, withoutIcs(parts.copy), stored.title);
    await db.notes.bulkPut([outcome.record, copy]);
    return { item: outcome.record, copy };
  });
}

/** Joins a split note back, only while both halves are exactly as the split left them. */
export async function undoSplit(noteId: string, newId: string, head: string, tail: string, joined: string, newUpdatedAt: string): Promise<boolean> {
  if (noteId === newId) return false;
  const result = await db.transaction('rw', db.notes, async () => {
    const [first, second] = await db.notes.bulkGet([noteId, newId]);
    if (!first || !second || first.body !== head || second.body !== tail || second.updatedAt !== newUpdatedAt) return null;
    const blocked = (record: NoteRecord) => record.deleted === 1 || record.trashed === 1 || record.locked === 1 || record.pinProtected === 1;
    if (blocked(first) || blocked(second)) return null;
    const outcome = applyUpdateRule(first, { body: joined }, undefined, {});
    if (!outcome) return null;
    await db.notes.bulkPut([outcome.record, { ...second, trashed: 1, deleted: 1, dirty: 1, updatedAt: bumpUpdatedAt(second.updatedAt) }]);
    return outcome;
  });
  if (!result) return false;
  await dropEditorDocs([newId]);
  recordEdit(result.ledger);
  return true;
}

// Bulk writes: one transaction each; returns how many rows changed.

async function bulkFlag(ids: readonly string[], change: (record: NoteRecord) => Patch | null, tables = [db.notes]): Promise<NoteRecord[]> {
  return db.transaction('rw', tables, async () => {
    const rows = await db.notes.bulkGet([...ids]);
    const changed: NoteRecord[] = [];
    for (const stored of rows) {
      if (!stored) continue;
      const patch = change(stored);
      if (!patch) continue;
      const record = flagged(stored, patch);
      if ('archived' in patch) delete record.archivedUnknown;
      changed.push(record);
    }
    if (changed.length > 0) await db.notes.bulkPut(changed);
    return changed;
  });
}

const count = async (rows: Promise<NoteRecord[]>) => (await rows).length;

export const moveToFolder = (ids: readonly string[], folderId: string | null) =>
  count(bulkFlag(ids, (record) => ((record.folderId ?? null) === folderId ? null : { folderId })));
// Rows that already hold the value are not changed, so counts and push marks stay honest.
const unless = (holds: (record: NoteRecord) => boolean, patch: Patch) => (record: NoteRecord) => (holds(record) ? null : patch);
export const trashMany = (ids: readonly string[]) => count(bulkFlag(ids, unless((record) => record.locked === 1 || record.trashed === 1, { trashed: 1 })));
export const restoreMany = (ids: readonly string[]) => count(bulkFlag(ids, unless((record) => record.trashed !== 1, { trashed: 0 })));
export const setLockedMany = (ids: readonly string[], value: boolean) => count(bulkFlag(ids, unless((record) => bit(record.locked ?? 0) === bit(value), { locked: bit(value) })));
export const setStarredMany = (ids: readonly string[], value: boolean) => count(bulkFlag(ids, unless((record) => bit(record.starred ?? 0) === bit(value), { starred: bit(value) })));
export const setArchivedMany = (ids: readonly string[], value: boolean) =>
  count(bulkFlag(ids, unless((record) => bit(record.archived ?? 0) === bit(value) && record.archivedUnknown === undefined, { archived: bit(value) })));

export async function setPinProtectedMany(ids: readonly string[], value: boolean): Promise<number> {
  const changed = await db.transaction('rw', db.notes, db.replacedCopies, async () => {
    const rows = await bulkFlag(ids, unless((record) => bit(record.pinProtected ?? 0) === bit(value), { pinProtected: bit(value) }));
    if (value) await markCopiesInTransaction([...ids]);
    return rows;
  });
  if (value) await markCopiesRaw([...ids]);
  return changed.length;
}

export function deleteForeverMany(ids: readonly string[]): Promise<DeletedItem[]> {
  return deleteManyTrashed(async () => (await db.notes.bulkGet([...ids])).filter((row): row is NoteRecord => row !== undefined));
}

export async function duplicateMany(ids: readonly string[]): Promise<number> {
  let made = 0;
  for (const id of ids) if (await duplicateNote(id)) made += 1;
  return made;
}

/** Rewrites bodies through `rewrite` (null or the same body: no change). Locked items keep theirs. */
export async function rewriteBodies(ids: readonly string[], rewrite: (record: NoteRecord) => string | null): Promise<DeletedItem[]> {
  const changed = await bulkFlag(ids, (record) => {
    if (record.locked === 1) return null;
    const body = rewrite(record);
    return body === null || body === record.body ? null : { body };
  });
  return changed.map((record) => ({ id: record.id, body: record.body }));
}

export const addTagMany = (ids: readonly string[], tag: string) =>
  count(bulkFlag(ids, (record) => ((record.tags ?? []).some((own) => own.toLowerCase() === tag.toLowerCase()) ? null : { tags: [...(record.tags ?? []), tag] })));

// Tag operations over tag lists and inline mentions.

export type ProtectionTest = (record: NoteRecord) => boolean;
const pinProtectedTest: ProtectionTest = (record) => record.pinProtected === 1;

function bodyEditable(record: NoteRecord, isProtected: ProtectionTest): boolean {
  return record.locked !== 1 && !isProtected(record) && hasMarkdownBody(typeOf(record)) && (record.body ?? '').includes('#');
}

async function rewriteTags(select: () => Promise<NoteRecord[]>, change: (record: NoteRecord) => Patch | null): Promise<{ count: number; bodyChanged: boolean }> {
  return db.transaction('rw', db.notes, async () => {
    const changed: NoteRecord[] = [];
    let bodyChanged = false;
    for (const stored of await select()) {
      const patch = change(stored);
      if (!patch) continue;
      if ('body' in patch) bodyChanged = true;
      changed.push(flagged(stored, patch));
    }
    if (changed.length > 0) await db.notes.bulkPut(changed);
    return { count: changed.length, bodyChanged };
  });
}

const liveNotes = () => db.notes.where('deleted').equals(0).toArray();

export function removeTag(ids: readonly string[], tag: string, isProtected: ProtectionTest = pinProtectedTest) {
  const folded = tag.toLowerCase();
  return rewriteTags(
    async () => (await db.notes.bulkGet([...ids])).filter((row): row is NoteRecord => row !== undefined),
    (record) => {
      const patch: Patch = {};
      const tags = record.tags ?? [];
      const kept = tags.filter((own) => own.toLowerCase() !== folded);
      if (kept.length !== tags.length) patch.tags = kept;
      if (bodyEditable(record, isProtected)) {
        const result = untagInlineTag(record.body, tag);
        if (result.changed) patch.body = result.body;
      }
      return Object.keys(patch).length > 0 ? patch : null;
    },
  );
}

export function renameTag(oldTag: string, newTag: string, options: { filter?: (record: NoteRecord) => boolean; isProtected?: ProtectionTest } = {}) {
  const isProtected = options.isProtected ?? pinProtectedTest;
  return rewriteTags(liveNotes, (record) => {
    if (options.filter && !options.filter(record)) return null;
    const patch: Patch = {};
    let tags = record.tags ?? [];
    if (tags.includes(oldTag)) {
      const renamed: string[] = [];
      for (const own of tags) {
        const next = own === oldTag ? newTag : own;
        if (!renamed.includes(next)) renamed.push(next);
      }
      tags = renamed;
      patch.tags = tags;
    }
    if (bodyEditable(record, isProtected)) {
      const result = renameInlineTag(record.body, oldTag, newTag);
      if (result.changed) patch.body = result.body;
      // The new name cannot stand inline, so the item keeps the tag in its list instead.
      if (result.demotedToHeader && !tags.includes(newTag)) patch.tags = [...tags, newTag];
    }
    return Object.keys(patch).length > 0 ? patch : null;
  });
}

export async function trashTagged(tag: string, isProtected: ProtectionTest = pinProtectedTest): Promise<number> {
  const folded = tag.toLowerCase();
  const result = await rewriteTags(liveNotes, (record) => {
    if (record.trashed === 1 || record.locked === 1) return null;
    const inList = (record.tags ?? []).some((own) => own.toLowerCase() === folded);
    const inline = !isProtected(record) && hasMarkdownBody(typeOf(record)) && scanInlineTags(record.body ?? '').some((found) => found.tag.toLowerCase() === folded);
    return inList || inline ? { trashed: 1 } : null;
  });
  return result.count;
}

export function deleteTag(tag: string, isProtected: ProtectionTest = pinProtectedTest) {
  return rewriteTags(liveNotes, (record) => {
    const patch: Patch = {};
    const tags = record.tags ?? [];
    if (tags.includes(tag)) patch.tags = tags.filter((own) => own !== tag);
    if (bodyEditable(record, isProtected)) {
      const result = untagInlineTag(record.body, tag);
      if (result.changed) patch.body = result.body;
    }
    return Object.keys(patch).length > 0 ? patch : null;
  });
}

// Lists.

const newestFirst = (left: NoteRecord, right: NoteRecord) => (left.updatedAt < right.updatedAt ? 1 : left.updatedAt > right.updatedAt ? -1 : 0);

export async function listNotes(): Promise<NoteRecord[]> {
  try {
    return (await liveNotes()).sort(newestFirst);
  } catch {
    await reopenDatabase();
    return (await liveNotes()).sort(newestFirst);
  }
}

export async function listNotesOfTypes(types: readonly string[]): Promise<NoteRecord[]> {
  const rows = (await liveNotes()).filter((record) => types.includes(typeOf(record)));
  return rows.sort((left, right) => {
    const byType = typeOf(left).localeCompare(typeOf(right));
    return byType !== 0 ? byType : left.id < right.id ? -1 : left.id > right.id ? 1 : 0;
  });
}

export async function countUnsynced(): Promise<number> {
  const dirty = (await db.notes.where('dirty').anyOf(1, 2).primaryKeys()) as string[];
  const held = (await hooks.heldDeletionIds()).filter((id) => !dirty.includes(id));
  return dirty.length + held.length;
}

/** Inside a caller's transaction the ledger still runs apart; exposed for callers that batch. */
export const outsideTransaction = Dexie.ignoreTransaction;

export const notesRepo = {
  createNote, updateNote, updateNoteWith, getNote, trashNote, restoreNote, setStarred, setArchived, setLocked, setPinProtected, trashNoteIf,
  deleteForever, emptyTrash, duplicateNote, detachCopy, undoSplit, moveToFolder, trashMany, restoreMany, deleteForeverMany, setLockedMany,
  setPinProtectedMany, duplicateMany, setStarredMany, setArchivedMany, rewriteBodies, addTagMany, removeTag, renameTag, trashTagged, deleteTag,
  listNotes, listNotesOfTypes, wasCreatedThisSession, countUnsynced,
};
