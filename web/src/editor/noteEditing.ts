import { sha256Hex } from '../crypto/encoding';
import { db } from '../db/database';
import { createNote, listNotes, rewriteBodies, updateNote, updateNoteWith, type Patch } from '../notes/notesRepo';
import type { NoteRecord } from '../notes/noteRecord';
import { normalizeLinkTarget, renameNoteLinks } from '../syntax/noteLinks';
import { renameCanvasLinks } from '../canvases/canvasText';
import { clearStashUpTo } from './flushStash';
import { editorMergeGuard, type EditGuard } from './editGuard';
import { queueNoteVersion } from './versionQueue';

// Turning keystrokes into stored records: writes that only land while the editor is current (the
// first writer wins, a stale editor's text becomes a copy), the sync schedule after a change, and
// the cadence at which earlier versions are kept.

export const TITLE_LIMIT = 200;
export const EDITOR_KEYS_REMEMBERED = 32;
export const SYNC_MIN_DELAY_MS = 1_500;
export const SYNC_SPACING_MS = 10_000;
export const VERSION_QUIET_MS = 300_000;
export const VERSION_EVERY_MS = 600_000;
export const VERSION_AFTER_CUT_MS = 30_000;
export const PENDING_RETRY_MS = 30_000;

/** The title as stored: at most 200 characters (whole code points). */
export const capTitle = (title: string): string => Array.from(title).slice(0, TITLE_LIMIT).join('');

export type NoteVersion = { noteId: string; title: string; body: string; tags: string[]; trackers?: Record<string, unknown>; hash: string; at: string };
export type VersionStore = { send(version: NoteVersion): Promise<void> };

export type EditingDeps = {
  /** Folds a change into the in-memory list shown beside the editor. */
  patchLocal?: (id: string, patch: Patch, time: string) => void;
  /** Starts a sync pass; `lastSyncAt` is when the last one started. */
  runSync?: () => void;
  lastSyncAt?: () => number;
  versionStore?: VersionStore | null;
  isLocalOnly?: () => boolean;
  demo?: boolean;
  accountKeyIsZero?: () => boolean;
  onVersionsRefused?: (noteId: string) => void;
  /** Keeps a stale editor's text; answers the id of the copy. */
  keepStaleText?: (note: NoteRecord, body: string, copyId: string | null) => Promise<string>;
  guard?: EditGuard;
  now?: () => number;
  setTimer?: (run: () => void, delay: number) => unknown;
  clearTimer?: (timer: unknown) => void;
};

export type BodyChangeResult = 'saved' | 'copied' | 'ignored' | 'failed';

const PERMISSION_REFUSED = '42501';

const defaultKeepStaleText = async (note: NoteRecord, body: string, copyId: string | null): Promise<string> => {
  if (copyId !== null && (await updateNote(copyId, { body }))) return copyId;
  const copy = await createNote(`${note.title || 'Untitled'} (copy)`, body, note.tags ?? [], false, note.type ?? 'note', note.folderId ?? null);
  return copy.id;
};

/** SHA-256 of the JSON of [title, body, tags], plus the login fields or journal trackers that belong to the version. */
export async function contentHash(note: Pick<NoteRecord, 'title' | 'body' | 'tags' | 'type' | 'trackers'>): Promise<string> {
  const parts: unknown[] = [note.title ?? '', note.body ?? '', note.tags ?? []];
  if (note.type === 'login') parts.push(note.trackers?.login ?? null);
  if (note.type === 'journal') parts.push(note.trackers ?? null);
  return sha256Hex(JSON.stringify(parts));
}

const hasContent = (note: NoteRecord): boolean =>
  /[\p{L}\p{N}]/u.test(note.body ?? '') || (note.type === 'journal' && Object.keys(note.trackers ?? {}).length > 0);

export function createNoteEditing(deps: EditingDeps = {}) {
  const now = deps.now ?? Date.now;
  const guard = deps.guard ?? editorMergeGuard();
  const setTimer = deps.setTimer ?? ((run: () => void, delay: number) => setTimeout(run, delay));
  const clearTimer = deps.clearTimer ?? ((timer: unknown) => clearTimeout(timer as ReturnType<typeof setTimeout>));
  const keepStaleText = deps.keepStaleText ?? defaultKeepStaleText;

  let counter = 0;
  const editorBodies = new Map<string, string>();
  const latestKeyOfNote = new Map<string, string>();
  const staleKeys = new Set<string>();
  const staleCopies = new Map<string, string>();
  const queues = new Map<string, Promise<unknown>>();
  const titleAtFocus = new Map<string, string>();

  const sessions = new Map<string, { lastEditAt: number; lastVersionAt: number }>();
  const lastVersionHash = new Map<string, string>();
  const pending = new Map<string, { version: NoteVersion; failedAt: number }>();
  const refused = new Set<string>();
  const versionSaves = new Map<string, Promise<unknown>>();
  // The newest body a current editor handed over per note, with the time its write stored (null
  // while in flight): an editor opened again before the list caught up loads this, not the list's.
  const unsaved = new Map<string, { body: string; updatedAt: string | null }>();
  let syncTimer: unknown = null;

  const noteOfKey = (key: string) => key.slice(0, key.lastIndexOf('#'));

  function remember(key: string, body: string): void {
    editorBodies.delete(key);
    editorBodies.set(key, body);
    while (editorBodies.size > EDITOR_KEYS_REMEMBERED) {
      const oldest = editorBodies.keys().next().value as string;
      editorBodies.delete(oldest);
    }
  }

  function inTurn<T>(noteId: string, work: () => Promise<T>): Promise<T> {
    const previous = queues.get(noteId) ?? Promise.resolve();
    const next = previous.then(work, work);
    queues.set(noteId, next.catch(() => undefined));
    return next;
  }

  function scheduleSync(): void {
    if (!deps.runSync) return;
    if (syncTimer !== null) clearTimer(syncTimer);
    const since = now() - (deps.lastSyncAt?.() ?? -Infinity);
    const delay = Math.max(SYNC_MIN_DELAY_MS, SYNC_SPACING_MS - since);
    syncTimer = setTimer(() => {
      syncTimer = null;
      deps.runSync?.();
    }, delay);
  }

  async function keepVersion(note: NoteRecord, takeNew: boolean): Promise<void> {
    const id = note.id;
    const waiting = pending.get(id);
    if (waiting && (takeNew || now() - waiting.failedAt >= PENDING_RETRY_MS) && deps.versionStore && !refused.has(id)) {
      try {
        await deps.versionStore.send(waiting.version);
        pending.delete(id);
      } catch {
        waiting.failedAt = now();
      }
    }
    if (!takeNew || !hasContent(note) || refused.has(id)) return;
    const version: NoteVersion = {
      noteId: id,
      title: note.title ?? '',
      body: note.body ?? '',
      tags: [...(note.tags ?? [])],
      ...(note.trackers ? { trackers: note.trackers } : {}),
      hash: await contentHash(note),
      at: new Date(now()).toISOString(),
    };
    if (deps.accountKeyIsZero?.()) return;
    const neverSynced = note.syncedNonce === undefined;
    if ((neverSynced || deps.isLocalOnly?.()) && !deps.demo) {
      if (await queueNoteVersion(version, note)) lastVersionHash.set(id, version.hash);
      return;
    }
    if (lastVersionHash.get(id) === version.hash || !deps.versionStore) return;
    try {
      await deps.versionStore.send(version);
      lastVersionHash.set(id, version.hash);
    } catch (error) {
      if ((error as { code?: string } | null)?.code === PERMISSION_REFUSED) {
        refused.add(id);
        deps.onVersionsRefused?.(id);
        return;
      }
      await queueNoteVersion(version, note);
      pending.set(id, { version, failedAt: now() });
      throw error;
    }
  }

  /** Records a content change of `note` (as it was before the change) for the version history. */
  function recordEdit(id: string, note: NoteRecord, newBody?: string): Promise<void> {
    const at = now();
    const session = sessions.get(id);
    const oldLength = (note.body ?? '').length;
    const cut = newBody !== undefined && oldLength >= 200 && oldLength - newBody.length > oldLength / 2;
    const take =
      !session ||
      at - session.lastEditAt >= VERSION_QUIET_MS ||
      at - session.lastVersionAt >= VERSION_EVERY_MS ||
      (cut && at - session.lastVersionAt >= VERSION_AFTER_CUT_MS);
    sessions.set(id, { lastEditAt: at, lastVersionAt: take ? at : (session?.lastVersionAt ?? at) });
    const save = keepVersion(note, take).catch(() => {
      console.warn('[history] could not keep a version');
    });
    const all = Promise.all([versionSaves.get(id), save]);
    versionSaves.set(id, all);
    return save;
  }

  async function keepStale(id: string, key: string, body: string): Promise<BodyChangeResult> {
    staleKeys.add(key);
    try {
      const note = await db.notes.get(id);
      if (!note) throw new Error('note is gone');
      const copyId = await keepStaleText(note, body, staleCopies.get(key) ?? null);
      staleCopies.set(key, copyId);
      return 'copied';
    } catch {
      console.error('[edit] could not keep the text of a stale editor');
      return 'failed';
    }
  }

  function handleBodyChange(id: string, body: string, editorKey: string, stashSeq?: number | null): Promise<BodyChangeResult> {
    const current = editorBodies.has(editorKey) && !staleKeys.has(editorKey);
    const handed = { body, updatedAt: null as string | null };
    if (current) unsaved.set(id, handed);
    const forget = () => {
      if (unsaved.get(id) === handed) unsaved.delete(id);
    };
    return inTurn(id, async () => {
      const known = editorBodies.get(editorKey);
      if (known === body) {
        // A stash taken while this body was on its way is done with once the body is stored.
        if (typeof stashSeq === 'number') clearStashUpTo(id, stashSeq);
        forget();
        return 'ignored';
      }
      guard.announceEdit(id);
      if (known === undefined || staleKeys.has(editorKey)) {
        forget();
        return keepStaleClearing(id, editorKey, body, stashSeq);
      }
      const seen: { before: NoteRecord | null; stale: boolean; updatedAt: string } = { before: null, stale: false, updatedAt: new Date(now()).toISOString() };
      const written = await updateNoteWith(
        id,
        (record) => {
          seen.before = record;
          if ((record.body ?? '') !== known) {
            seen.stale = true;
            return null;
          }
          return { body };
        },
        { onWrite: (updatedAt) => (seen.updatedAt = updatedAt) },
      );
      if (!written) {
        forget();
        if (seen.stale) return keepStaleClearing(id, editorKey, body, stashSeq);
        return 'failed';
      }
      remember(editorKey, body);
      handed.updatedAt = seen.updatedAt;
      if (typeof stashSeq === 'number') clearStashUpTo(id, stashSeq);
      deps.patchLocal?.(id, { body }, seen.updatedAt);
      if (seen.before) void recordEdit(id, seen.before, body);
      scheduleSync();
      return 'saved';
    });
  }

  // Once the copy holds the text, the stash of that text must not make a second copy at the next start.
  async function keepStaleClearing(id: string, key: string, body: string, stashSeq: number | null | undefined): Promise<BodyChangeResult> {
    const result = await keepStale(id, key, body);
    if (result === 'copied' && typeof stashSeq === 'number') clearStashUpTo(id, stashSeq);
    return result;
  }

  async function handleTitleChange(id: string, title: string): Promise<boolean> {
    const cut = capTitle(title);
    const seen: { before: NoteRecord | null; updatedAt: string } = { before: null, updatedAt: new Date(now()).toISOString() };
    const written = await updateNoteWith(
      id,
      (record) => {
        if (record.locked === 1) return null;
        seen.before = record;
        return record.title === cut ? null : { title: cut };
      },
      { onWrite: (updatedAt) => (seen.updatedAt = updatedAt) },
    );
    if (!written || !seen.before) return false;
    deps.patchLocal?.(id, { title: cut }, seen.updatedAt);
    void recordEdit(id, seen.before);
    scheduleSync();
    return true;
  }

  /** Writes the item's tags; answers whether they changed. Read-only items keep theirs. */
  async function handleTagsChange(id: string, tags: readonly string[]): Promise<boolean> {
    const seen: { before: NoteRecord | null; updatedAt: string } = { before: null, updatedAt: new Date(now()).toISOString() };
    const written = await updateNoteWith(
      id,
      (record) => {
        if (record.locked === 1 || JSON.stringify(record.tags ?? []) === JSON.stringify(tags)) return null;
        seen.before = record;
        return { tags: [...tags] };
      },
      { onWrite: (updatedAt) => (seen.updatedAt = updatedAt) },
    );
    if (!written || !seen.before) return false;
    deps.patchLocal?.(id, { tags: [...tags] }, seen.updatedAt);
    void recordEdit(id, seen.before);
    scheduleSync();
    return true;
  }

  function handleTitleFocus(id: string, displayTitle: string): void {
    titleAtFocus.set(id, displayTitle);
  }

  /** On leaving the title: links to the old title in other notes follow the new one. Answers how many changed. */
  async function handleTitleBlur(id: string, displayTitle: string): Promise<number> {
    const oldTitle = titleAtFocus.get(id);
    titleAtFocus.delete(id);
    if (!oldTitle || !displayTitle || oldTitle === displayTitle) return 0;
    const notes = await listNotes();
    const self = notes.find((note) => note.id === id);
    if (!self || self.type === 'template') return 0;
    const live = notes.filter((note) => note.deleted !== 1 && note.trashed !== 1 && note.type !== 'template');
    const oldNormal = normalizeLinkTarget(oldTitle).toLowerCase();
    if (live.some((note) => note.id !== id && normalizeLinkTarget(note.title ?? '').toLowerCase() === oldNormal)) return 0;
    const titles = new Set(live.map((note) => normalizeLinkTarget(note.title ?? '').toLowerCase()));
    const isTitle = (text: string) => titles.has(normalizeLinkTarget(text).toLowerCase());
    let count = 0;
    // A canvas keeps its links inside JSON texts; rewriting its body as Markdown could break the JSON.
    const renamedIn = (note: NoteRecord) =>
      note.type === 'canvas' ? renameCanvasLinks(note.body, oldTitle, displayTitle, isTitle) : renameNoteLinks(note.body ?? '', oldTitle, displayTitle, isTitle);
    const targets = live.filter((note) => note.id !== id && renamedIn(note) !== null);
    if (targets.length === 0) return 0;
    await rewriteBodies(
      targets.map((note) => note.id),
      (record) => {
        const renamed = renamedIn(record);
        if (!renamed) return null;
        count += renamed.count;
        return renamed.body;
      },
    );
    for (const note of targets) {
      const stored = await db.notes.get(note.id);
      if (stored) deps.patchLocal?.(note.id, { body: stored.body }, stored.updatedAt);
    }
    scheduleSync();
    return count;
  }

  return {
    newEditorKey(noteId: string): string {
      counter += 1;
      return `${noteId}#${counter}`;
    },
    registerEditorBody(editorKey: string, body: string): void {
      remember(editorKey, body);
      latestKeyOfNote.set(noteOfKey(editorKey), editorKey);
    },
    /** The editor was reloaded with the stored body: it is current again. */
    resetEditorBody(editorKey: string, body: string): void {
      staleKeys.delete(editorKey);
      staleCopies.delete(editorKey);
      remember(editorKey, body);
      latestKeyOfNote.set(noteOfKey(editorKey), editorKey);
    },
    isKeyStale: (editorKey: string): boolean => staleKeys.has(editorKey),
    isEditorStale(id: string): boolean {
      const key = latestKeyOfNote.get(id);
      return key !== undefined && staleKeys.has(key);
    },
    lastSeenBody: (editorKey: string): string | undefined => editorBodies.get(editorKey),
    /**
     * The body an editor opening `item` starts from: the newest one handed over here while the
     * list's copy is older than its write (or the write is still on its way), else the list's.
     */
    bodyToLoad(item: Pick<NoteRecord, 'id' | 'body' | 'updatedAt'>): string {
      const handed = unsaved.get(item.id);
      if (!handed) return item.body ?? '';
      if (handed.updatedAt !== null && (item.updatedAt ?? '') >= handed.updatedAt) {
        unsaved.delete(item.id);
        return item.body ?? '';
      }
      return handed.body;
    },
    /** Whether text typed into an editor of this note has not reached the database yet. */
    hasBufferedTyping: (id: string): boolean => unsaved.has(id) && unsaved.get(id)!.updatedAt === null,
    /** Resolves once the typed text handed over so far for this note is written. */
    flushEditingBody: async (id: string): Promise<void> => {
      await (queues.get(id) ?? Promise.resolve());
    },
    handleBodyChange,
    handleTitleChange,
    handleTagsChange,
    handleTitleFocus,
    handleTitleBlur,
    scheduleSync,
    recordEdit,
    contentHash,
    lastVersionHash,
    restartVersionSession(id: string): void {
      sessions.delete(id);
    },
    versionSavesSettled: (id: string): Promise<unknown> => versionSaves.get(id) ?? Promise.resolve(),
    /** Resolves once the writes of this note started so far have landed. */
    settled: (id: string): Promise<unknown> => queues.get(id) ?? Promise.resolve(),
  };
}

export type NoteEditing = ReturnType<typeof createNoteEditing>;
