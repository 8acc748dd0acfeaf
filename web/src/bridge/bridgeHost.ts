// The front end's half of the local bridge: takes the requests the native server queued, checks
// each against the user's local-access settings, reads or changes notes, logs what agents did and
// answers one reply per request. Requests run strictly one after another on a promise chain, so
// rate windows, revisions and folder changes see one request at a time.
import { bytesToBase64, base64ToBytes, sha256HexSync, utf8Bytes } from '../crypto/encoding';
import { db } from '../db/database';
import { keepCurrentText } from '../merge/replacedCopies';
import { cleanFolderName, createFolder, deleteFolder, folderDepth, renameFolder, type Folder, type FolderDeletion } from '../folders/folders';
import type { NoteRecord } from '../notes/noteRecord';
import { bumpUpdatedAt, createNote, updateNote } from '../notes/notesRepo';
import { cleanTag } from '../notes/tags';
import { itemSubtitle } from '../notesView/itemText';
import { inlineTagsOf } from '../syntax/inlineTags';
import {
  allows, checkRoutes, folderPath, isLiveVisible, isTrashedVisible, LIMITS, normalizeBridgeSettings, scopeSet, unfiledShared,
  type Need, type Visibility,
} from './bridgePolicy';
import {
  appendBridgeLog, READ_METHODS, readBridgeRevs, readBridgeSettings, writeBridgeRevs, type BridgeClient, type BridgeLogEntry, type BridgeSettings,
} from './bridgeStore';
import { appendKeeps, attachKeeps, editKeeps, extractLiveImages, inboxNoteBody, joinBlock } from './contentGuards';
import { PICTURE_MIME, pictureKind, pictureSize } from './pictureBytes';

/** The user settings the host reads and changes. */
export type BridgeAppSettings = {
  folders: Folder[];
  foldersDeleted: FolderDeletion[];
  protectedViews: string[];
  itemStyles: Record<string, unknown>;
};

/** A note of the app's list: its id and the times it sorts by (its body is read again when used). */
export type Candidate = Pick<NoteRecord, 'id'> & Partial<Pick<NoteRecord, 'editedAt' | 'updatedAt'>>;

export type AttachResult = { uuid: string; bytes: number; mimeType: string } | { failure: string; message?: string };

/** What the notes view hands the host. */
export type BridgeCallbacks = {
  account: string;
  isReady: () => boolean;
  candidateNotes: () => readonly Candidate[];
  searchCandidates: (query: string, candidates: readonly Candidate[]) => Promise<string[]> | string[];
  refresh: () => void;
  scheduleSync: () => void;
  openNoteIds: () => readonly string[];
  hasBufferedTyping: (id: string) => boolean;
  flushEditingBody: (id: string) => Promise<void> | void;
  recordEdit: (id: string, before: NoteRecord, body: string) => void;
  /** Applies the change to the latest settings and stores them; false when nothing was stored. */
  mutateFolders?: (change: (settings: BridgeAppSettings) => BridgeAppSettings) => Promise<boolean> | boolean;
  onFolderDeleted?: (id: string) => void;
  readImage?: (uuid: string) => Promise<Uint8Array | null>;
  attachImage?: (bytes: Uint8Array, mimeType: string, fileName?: string) => Promise<AttachResult | null>;
  /** Keeps the note's current text in its history; by default as a replaced copy "by" "bridge". */
  keepReplacedCopy?: (note: NoteRecord, at: string) => Promise<unknown>;
  onActivity?: () => void;
  onStopped?: () => void;
  now?: () => number;
  readAppSettings: () => BridgeAppSettings;
};

export type BridgeRequest = { id: string; method: string; params: unknown; client: unknown; deadlineMs: number };

export class BridgeHostError extends Error {
  constructor(readonly code: string, readonly extra: Record<string, unknown> = {}) {
    super(code);
    this.name = 'BridgeHostError';
  }
}

const fail = (code: string, extra: Record<string, unknown> = {}): never => {
  throw new BridgeHostError(code, extra);
};
const badRequest = (message?: string, extra: Record<string, unknown> = {}): never => fail('bad_request', message === undefined ? extra : { message, ...extra });

const WINDOWS = {
  write: { limit: 120, length: 60_000 },
  trash: { limit: 50, length: 600_000 },
  folderCreate: { limit: 20, length: 60_000 },
  image: { limit: 30, length: 600_000 },
} as const;
type WindowName = keyof typeof WINDOWS;

const READ_LOG_DELAY_MS = 500;
const PLACEHOLDER_REF = 'zq:img/00000000-0000-4000-8000-000000000000';
const UUID_ANY_CASE = /^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$/;
// Control, bidirectional and zero-width characters that would hide text from the user.
// eslint-disable-next-line no-control-regex -- control characters are what this removes
const INVISIBLE = /[\u0000-\u001f\u007f-\u009f\u061c\u200b-\u200f\u2028\u2029\u202a-\u202e\u2066-\u2069\ufeff]/g;
const INTERNAL_ANY_CASE = /zq:(?:img|file)\//gi;

export const revOf = (body: string): string => sha256HexSync(utf8Bytes(body)).slice(0, 16);
const byteLength = (text: string) => utf8Bytes(text).length;
const codePoints = (text: string) => Array.from(text).length;
const isObject = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value);

type Context = {
  host: BridgeHost;
  request: BridgeRequest;
  params: Record<string, unknown>;
  app: BridgeAppSettings;
  settings: BridgeSettings;
  scope: Set<string>;
  visibility: Visibility;
  now: number;
  client: BridgeClient;
};

type Route = { method: string; needs: Need; run: (context: Context) => Promise<unknown> };

export class BridgeHost {
  closed = false;
  stopAfterReply = false;
  private queue: Promise<void> = Promise.resolve();
  private readonly stamps: Record<WindowName, number[]> = { write: [], trash: [], folderCreate: [], image: [] };
  // Reads are logged in one store write per burst rather than one per request; the next write,
  // or a quiet moment, stores them. Newest first.
  private pendingReads: BridgeLogEntry[] = [];
  private readFlush: ReturnType<typeof setTimeout> | null = null;

  constructor(readonly cb: BridgeCallbacks) {}

  close(): void {
    this.closed = true;
    const left = this.takePendingReads();
    if (left.length > 0) void appendBridgeLog(this.cb.account, left).catch(() => {});
  }

  logRead(entry: BridgeLogEntry): void {
    this.pendingReads.unshift(entry);
    this.readFlush ??= setTimeout(() => {
      this.readFlush = null;
      // On the request chain, so that no write's log update runs in between.
      const flush = async () => {
        const entries = this.takePendingReads();
        if (entries.length === 0) return;
        await appendBridgeLog(this.cb.account, entries).catch(() => false);
        this.cb.onActivity?.();
      };
      this.queue = this.queue.then(flush, flush);
    }, READ_LOG_DELAY_MS);
  }

  takePendingReads(): BridgeLogEntry[] {
    const entries = this.pendingReads;
    this.pendingReads = [];
    return entries;
  }

  /** Puts entries taken by a failed write back, behind any that came meanwhile. */
  returnPendingReads(entries: readonly BridgeLogEntry[]): void {
    this.pendingReads.push(...entries);
  }

  now(): number {
    return this.cb.now ? this.cb.now() : Date.now();
  }

  /** Appends a batch: each request handled in order, its reply sent while the host is open. */
  enqueueBatch(requests: readonly BridgeRequest[], reply: (id: string, json: string) => Promise<void> | void, stop: () => Promise<void> | void): Promise<void> {
    const run = async () => {
      for (const request of requests) {
        if (this.closed) return;
        const json = await this.handleOne(request);
        if (json !== null && !this.closed && this.now() <= request.deadlineMs) {
          try {
            await reply(request.id, json);
          } catch {
            // the connection is gone; the client sees its own error
          }
        }
        if (this.stopAfterReply) {
          this.stopAfterReply = false;
          await stop();
          return;
        }
      }
    };
    this.queue = this.queue.then(run, run);
    return this.queue;
  }

  private expired(request: BridgeRequest): boolean {
    return this.closed || this.now() > request.deadlineMs;
  }

  assertAlive(request: BridgeRequest): void {
    if (this.expired(request)) fail('closed');
  }

  /** The reply text of one request, or null when none is to be sent. */
  async handleOne(request: BridgeRequest): Promise<string | null> {
    while (!this.cb.isReady()) {
      if (this.expired(request)) return null;
      await new Promise((resolve) => setTimeout(resolve, 25));
    }
    let reply: unknown;
    try {
      reply = { ok: true, result: await this.run(request) };
    } catch (error) {
      if (error instanceof BridgeHostError) {
        if (error.code === 'closed') return null;
        reply = { ok: false, error: { code: error.code, ...error.extra } };
      } else {
        reply = { ok: false, error: { code: 'internal' } };
      }
    }
    if (this.expired(request)) return null;
    return JSON.stringify(reply);
  }

  private async run(request: BridgeRequest): Promise<unknown> {
    const params = isObject(request.params) ? request.params : {};
    if ('account' in params) {
      if (typeof params.account !== 'string') badRequest();
      if (params.account !== this.cb.account) fail('wrong_account');
    }
    const route = ROUTES.get(request.method);
    if (!route) return badRequest();
    const app = this.cb.readAppSettings();
    const stored = await readBridgeSettings(this.cb.account);
    const settings = normalizeBridgeSettings(stored, app.folders);
    if (stored.on && !settings.on) this.stopAfterReply = true;
    if (!allows(settings, route.needs)) fail('not_allowed');
    const scope = scopeSet(settings, app.folders);
    const visibility: Visibility = { settings, scope, folderIds: new Set(app.folders.map((folder) => folder.id)), protectedViews: app.protectedViews };
    const client: BridgeClient = request.client === 'cli' || request.client === 'mcp' ? request.client : null;
    return route.run({ host: this, request, params, app, settings, scope, visibility, now: this.now(), client });
  }

  /** Fails with `rate_limited` when the window is full; stamps are added only after success. */
  checkWindow(name: WindowName, count = 1): void {
    const { limit, length } = WINDOWS[name];
    const now = this.now();
    const inside = this.stamps[name].filter((stamp) => now - stamp < length);
    this.stamps[name] = inside;
    if (inside.length + count <= limit) return;
    const freeing = inside[inside.length + count - limit - 1] ?? inside[0] ?? now;
    fail('rate_limited', { retryAfter: Math.max(1, Math.ceil((freeing + length - now) / 1000)) });
  }

  stamp(name: WindowName, count = 1): void {
    const now = this.now();
    for (let index = 0; index < count; index += 1) this.stamps[name].push(now);
  }

  afterWrite(): void {
    this.cb.refresh();
    this.cb.scheduleSync();
    this.cb.onActivity?.();
  }
}

// Shared pieces of the methods.

type FolderDescriptor = { id: string | null; path: string };

function descriptor(context: Context, folderId: string | null | undefined): FolderDescriptor {
  if (!folderId || !context.visibility.folderIds.has(folderId)) return { id: null, path: '' };
  return { id: folderId, path: folderPath(context.app.folders, folderId) };
}

/** A folder argument: the root, an id or a path among the shared folders. */
function resolveFolder(context: Context, value: unknown): string | null {
  if (typeof value !== 'string') return badRequest();
  const text = value.trim();
  if (text === '' || text === '/') return unfiledShared(context.settings) ? null : fail('not_found');
  if (context.scope.has(text)) return text;
  if (context.visibility.folderIds.has(text)) return fail('not_found');
  const wanted = text.replace(/^\/+|\/+$/g, '');
  const shared = context.app.folders.filter((folder) => context.scope.has(folder.id));
  let found = shared.filter((folder) => folderPath(context.app.folders, folder.id) === wanted);
  if (found.length === 0) found = shared.filter((folder) => folderPath(context.app.folders, folder.id).toLowerCase() === wanted.toLowerCase());
  if (found.length > 1) badRequest('More than one folder has that path; use the folder id.');
  return found[0]?.id ?? fail('not_found');
}

function summary(context: Context, note: NoteRecord) {
  return {
    id: note.id,
    title: note.title,
    type: note.type ?? 'note',
    tags: note.tags ?? [],
    inlineTags: inlineTagsOf(note.body ?? ''),
    folder: descriptor(context, note.folderId),
    createdAt: note.createdAt,
    editedAt: note.editedAt ?? note.updatedAt,
    rev: revOf(note.body ?? ''),
    readOnly: note.locked === 1,
    pinned: note.starred === 1,
    archived: note.archived === 1,
    trashed: note.trashed === 1,
  };
}

/** The note list's own preview line, cut for agents. */
const preview = (note: NoteRecord) => Array.from(itemSubtitle(note, true, () => '')).slice(0, LIMITS.previewChars).join('');

const listEntry = (context: Context, note: NoteRecord) => ({ ...summary(context, note), preview: preview(note), bytes: byteLength(note.body ?? '') });

const sortKey = (note: Candidate) => note.editedAt ?? note.updatedAt ?? '';
function compareNotes(a: Candidate, b: Candidate): number {
  const left = sortKey(a);
  const right = sortKey(b);
  if (left !== right) return left > right ? -1 : 1;
  return a.id < b.id ? -1 : a.id > b.id ? 1 : 0;
}

async function readNotes(ids: readonly string[], chunk: number): Promise<NoteRecord[]> {
  const out: NoteRecord[] = [];
  for (let start = 0; start < ids.length; start += chunk) {
    const found = await db.notes.bulkGet(ids.slice(start, start + chunk));
    for (const note of found) if (note) out.push(note);
  }
  return out;
}

function requireText(value: unknown): string {
  if (typeof value !== 'string' || value.trim() === '') badRequest();
  return (value as string).trim();
}

function readLimit(value: unknown): number {
  if (value === undefined) return LIMITS.listDefault;
  if (typeof value !== 'number' || !Number.isFinite(value)) return badRequest();
  const limit = Math.floor(value);
  return limit >= 1 && limit <= LIMITS.listMax ? limit : badRequest();
}

function readIds(value: unknown): string[] {
  if (!Array.isArray(value) || value.length < 1 || value.length > LIMITS.idsMax) return badRequest();
  if (!value.every((id) => typeof id === 'string')) return badRequest();
  return [...new Set(value as string[])];
}

function readTagList(value: unknown): string[] {
  if (value === undefined) return [];
  if (!Array.isArray(value) || !value.every((tag) => typeof tag === 'string')) return badRequest();
  const out: string[] = [];
  for (const raw of value as string[]) {
    const tag = cleanTag(raw);
    if (tag !== '' && !out.some((known) => known.toLowerCase() === tag.toLowerCase())) out.push(tag);
  }
  return out;
}

function sectionLocked(context: Context): boolean {
  return context.app.protectedViews.includes('all');
}

/** Logs a read (stored with the next write or soon after) or a folder change (stored now). */
async function logAction(context: Context, ids: readonly string[], count?: number): Promise<void> {
  const entry: BridgeLogEntry = { at: new Date(context.now).toISOString(), method: context.request.method, ids: [...ids], outcome: 'ok', client: context.client };
  if (count !== undefined) entry.count = count;
  if (READ_METHODS.has(entry.method)) {
    context.host.logRead(entry);
    return;
  }
  const reads = context.host.takePendingReads();
  if (!(await appendBridgeLog(context.host.cb.account, [entry, ...reads]))) context.host.returnPendingReads(reads);
  context.host.cb.onActivity?.();
}

/** One note write and its log entry in one transaction; a log that cannot be sealed fails the write. */
async function writeLogged<T>(context: Context, ids: readonly string[] | ((result: T) => string[]), withCopies: boolean, write: () => Promise<T>): Promise<T> {
  const tables = withCopies ? [db.notes, db.kv, db.replacedCopies] : [db.notes, db.kv];
  const reads = context.host.takePendingReads();
  try {
    return await db.transaction('rw', tables, async () => {
      const result = await write();
      const logged = typeof ids === 'function' ? ids(result) : [...ids];
      const entry: BridgeLogEntry = { at: new Date(context.now).toISOString(), method: context.request.method, ids: logged, outcome: 'ok', client: context.client };
      if (!(await appendBridgeLog(context.host.cb.account, [entry, ...reads]))) throw new Error('activity log unavailable');
      return result;
    });
  } catch (error) {
    context.host.returnPendingReads(reads);
    throw error;
  }
}

/** The flag rule of move, tag, trash and restore: a later `updatedAt`, the edit time kept, dirty. */
function flagged(note: NoteRecord, patch: Partial<NoteRecord>, now: number): NoteRecord {
  return { ...note, ...patch, updatedAt: bumpUpdatedAt(note.updatedAt, new Date(now)), editedAt: note.editedAt ?? note.updatedAt, dirty: 1 };
}

function notFoundIds(ids: readonly string[]): never {
  return fail('not_found', { ids: [...ids] });
}

/** Writes a new body, first keeping the text an agent did not write in the note's history. */
async function writeBodyWithHistory(context: Context, note: NoteRecord, body: string): Promise<void> {
  const cb = context.host.cb;
  const revs = await readBridgeRevs(cb.account, context.now);
  const current = revOf(note.body ?? '');
  if (revs[note.id]?.rev !== current) {
    const at = new Date(context.now);
    await (cb.keepReplacedCopy ? cb.keepReplacedCopy(note, at.toISOString()) : keepCurrentText(note, at, { by: 'bridge' }));
  }
  const written = await updateNote(note.id, { body }, undefined, { counted: false });
  if (!written) fail('read_only');
  revs[note.id] = { rev: revOf(body), at: context.now };
  if (!(await writeBridgeRevs(cb.account, revs, context.now))) throw new Error('revisions unavailable');
}

async function flushTyping(context: Context, id: string): Promise<void> {
  const cb = context.host.cb;
  if (!cb.openNoteIds().includes(id) && cb.hasBufferedTyping(id)) await cb.flushEditingBody(id);
}

function inUse(context: Context, id: string): boolean {
  const cb = context.host.cb;
  return cb.openNoteIds().includes(id) || cb.hasBufferedTyping(id);
}

function cleanName(value: unknown): string {
  if (typeof value !== 'string') return badRequest();
  const stripped = value.replace(INVISIBLE, '');
  if (stripped.includes('/')) badRequest('Folder names cannot contain /.');
  const name = cleanFolderName(stripped);
  return name === '' ? badRequest() : name;
}

function siblingNamed(folders: readonly Folder[], parent: string | null, name: string, except?: string): boolean {
  return folders.some((folder) => folder.parentId === parent && folder.id !== except && folder.name.toLowerCase() === name.toLowerCase());
}

function createChecks(folders: readonly Folder[], parent: string | null, name: string): void {
  if (folders.length >= LIMITS.folders) badRequest('Folder limit reached.');
  if (siblingNamed(folders, parent, name)) fail('already_exists');
  if (parent !== null && (!folders.some((folder) => folder.id === parent) || folderDepth(folders, parent) + 1 >= LIMITS.folderDepth)) {
    badRequest('Folder nesting limit reached.');
  }
}

function isSharedRoot(context: Context, id: string): boolean {
  return id === context.settings.home || (!context.settings.scope.all && context.settings.scope.folders.includes(id));
}

async function mutate(context: Context, change: (settings: BridgeAppSettings) => BridgeAppSettings): Promise<void> {
  const run = context.host.cb.mutateFolders;
  if (!run) fail('internal');
  context.host.assertAlive(context.request);
  const done = await run!(change);
  if (!done) fail('internal');
}

function cleanAlt(value: unknown): string {
  if (value === undefined) return '';
  if (typeof value !== 'string') return badRequest();
  let text = value.replace(/[\r\n\t]/g, ' ').replace(INVISIBLE, '').replace(/[[\]\\]/g, '');
  while (INTERNAL_ANY_CASE.test(text)) text = text.replace(INTERNAL_ANY_CASE, ' ');
  return Array.from(text.replace(/\s+/g, ' ').trim()).slice(0, LIMITS.altChars).join('');
}

function decodeBase64(data: string): Uint8Array {
  const compact = data.replace(/\s+/g, '');
  if (compact === '' || compact.length % 4 !== 0 || !/^[A-Za-z0-9+/]+={0,2}$/.test(compact)) return badRequest();
  let bytes: Uint8Array;
  try {
    bytes = base64ToBytes(compact);
  } catch {
    return badRequest();
  }
  return bytes.length === 0 ? badRequest() : bytes;
}

// The methods, in the order of the method table.

async function status(context: Context) {
  const { settings, app } = context;
  const shared = app.folders.filter((folder) => context.scope.has(folder.id)).map((folder) => ({ id: folder.id, path: folderPath(app.folders, folder.id) }));
  return {
    account: context.host.cb.account.slice(0, 8),
    on: settings.on,
    home: descriptor(context, settings.home),
    scope: { all: settings.scope.all, unfiled: settings.scope.unfiled, folders: shared },
    can: { read: settings.on, ...settings.can },
  };
}

async function foldersList(context: Context) {
  const { app } = context;
  const folders = app.folders
    .filter((folder) => context.scope.has(folder.id))
    .map((folder) => ({ id: folder.id, name: folder.name, parentId: folder.parentId, path: folderPath(app.folders, folder.id) }))
    .sort((a, b) => (a.path !== b.path ? (a.path < b.path ? -1 : 1) : a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
  await logAction(context, [], folders.length);
  return { folders, unfiled: unfiledShared(context.settings) };
}

async function tagsList(context: Context) {
  const counts = new Map<string, number>();
  const notes = await readNotes(context.host.cb.candidateNotes().map((note) => note.id), 200);
  for (const note of notes) {
    if (!isLiveVisible(note, context.visibility)) continue;
    for (const tag of new Set([...(note.tags ?? []), ...inlineTagsOf(note.body ?? '')])) counts.set(tag, (counts.get(tag) ?? 0) + 1);
  }
  const tags = [...counts].map(([tag, count]) => ({ tag, count })).sort((a, b) => b.count - a.count || (a.tag < b.tag ? -1 : a.tag > b.tag ? 1 : 0));
  await logAction(context, [], tags.length);
  return { tags };
}

async function notesRead(context: Context) {
  const id = requireText(context.params.id);
  const note = await db.notes.get(id);
  if (!isLiveVisible(note, context.visibility)) fail('not_found');
  const found = note as NoteRecord;
  await logAction(context, [found.id], 1);
  return { ...summary(context, found), markdown: found.body ?? '', images: extractLiveImages(found.body ?? '') };
}

function listFilter(context: Context): (note: NoteRecord) => boolean {
  const { params } = context;
  const trashed = params.trashed === true;
  const archived = params.archived === true;
  let folders: Set<string> | null | 'root' = null;
  if (params.folder !== undefined) {
    const folder = resolveFolder(context, params.folder);
    folders = folder === null ? 'root' : new Set([...context.scope].filter((id) => id === folder || isBelow(context.app.folders, id, folder)));
  }
  if (params.tag !== undefined && typeof params.tag !== 'string') badRequest();
  if (params.type !== undefined && typeof params.type !== 'string') badRequest();
  const tag = typeof params.tag === 'string' ? params.tag.toLowerCase() : null;
  const type = typeof params.type === 'string' ? params.type : null;
  return (note) => {
    if (!(trashed ? isTrashedVisible(note, context.visibility) : isLiveVisible(note, context.visibility))) return false;
    if (note.archived === 1 && !archived) return false;
    const folderId = note.folderId && context.visibility.folderIds.has(note.folderId) ? note.folderId : null;
    if (folders === 'root' && folderId !== null) return false;
    if (folders instanceof Set && (folderId === null || !folders.has(folderId))) return false;
    if (type !== null && (note.type ?? 'note') !== type) return false;
    if (tag !== null && ![...(note.tags ?? []), ...inlineTagsOf(note.body ?? '')].some((known) => known.toLowerCase() === tag)) return false;
    return true;
  };
}

function isBelow(folders: readonly Folder[], id: string, ancestor: string): boolean {
  const byId = new Map(folders.map((folder) => [folder.id, folder]));
  const seen = new Set<string>();
  let parent = byId.get(id)?.parentId ?? null;
  while (parent !== null && !seen.has(parent)) {
    if (parent === ancestor) return true;
    seen.add(parent);
    parent = byId.get(parent)?.parentId ?? null;
  }
  return false;
}

/** Candidate ids in list order: newest edit first, then id. */
function sortedIds(candidates: readonly Candidate[], only?: ReadonlySet<string>): string[] {
  const seen = new Set<string>();
  const kept = candidates.filter((note) => (only === undefined || only.has(note.id)) && !seen.has(note.id) && seen.add(note.id));
  return kept.sort(compareNotes).map((note) => note.id);
}

/** The stored notes of these ids that pass `keep`, read 100 at a time, until `wanted` are found. */
async function firstMatching(ids: readonly string[], keep: (note: NoteRecord) => boolean, wanted: number): Promise<NoteRecord[]> {
  const out: NoteRecord[] = [];
  for (let start = 0; start < ids.length && out.length < wanted; start += 100) {
    for (const note of await db.notes.bulkGet(ids.slice(start, start + 100))) {
      if (note && keep(note)) out.push(note);
      if (out.length === wanted) break;
    }
  }
  return out;
}

async function notesList(context: Context) {
  const limit = readLimit(context.params.limit);
  const keep = listFilter(context);
  const { cursor } = context.params;
  if (cursor !== undefined && typeof cursor !== 'string') badRequest();
  const ids = sortedIds(context.host.cb.candidateNotes());
  let start = 0;
  if (typeof cursor === 'string') {
    const at = ids.indexOf(cursor);
    const note = at < 0 ? undefined : await db.notes.get(cursor);
    if (!note || !keep(note)) badRequest();
    start = at + 1;
  }
  const found = await firstMatching(ids.slice(start), keep, limit + 1);
  const notes = found.slice(0, limit);
  await logAction(context, [], notes.length);
  return { notes: notes.map((note) => listEntry(context, note)), nextCursor: found.length > limit ? notes[notes.length - 1]!.id : null };
}

async function notesSearch(context: Context) {
  const query = requireText(context.params.query);
  const limit = readLimit(context.params.limit);
  const archived = context.params.archived === true;
  const candidates = context.host.cb.candidateNotes();
  const ids = sortedIds(candidates, new Set(await context.host.cb.searchCandidates(query, candidates)));
  const notes = await firstMatching(ids, (note) => isLiveVisible(note, context.visibility) && (archived || note.archived !== 1), limit);
  await logAction(context, [], notes.length);
  return { notes: notes.map((note) => listEntry(context, note)) };
}

function titleFrom(markdown: string): string {
  const lines = markdown.split(/\r\n|\r|\n/);
  const heading = lines.map((line) => /^#[ \t]+(\S.*)$/.exec(line)).find((match) => match !== null);
  const text = heading ? heading[1]! : (lines.find((line) => line.trim() !== '') ?? '');
  return Array.from(text.trim()).slice(0, LIMITS.titleChars).join('').trim();
}

async function notesCreate(context: Context) {
  const { params, host } = context;
  host.checkWindow('write');
  const { markdown } = params;
  if (typeof markdown !== 'string' || markdown.trim() === '') badRequest();
  const text = markdown as string;
  if (byteLength(text) > LIMITS.bodyBytes) fail('too_large');
  let title: string;
  if (params.title !== undefined) {
    if (typeof params.title !== 'string') badRequest();
    title = (params.title as string).trim();
    if (codePoints(title) > LIMITS.titleChars) badRequest();
  } else title = titleFrom(text);
  const tags = readTagList(params.tags);
  if (tags.length > LIMITS.tags) badRequest();
  let folderId: string | null;
  if (params.folder !== undefined) folderId = resolveFolder(context, params.folder);
  else {
    const home = context.settings.home;
    if (home === null || !context.scope.has(home)) fail('not_found');
    folderId = home;
  }
  if (sectionLocked(context)) fail('not_found');
  const body = inboxNoteBody(text.replace(INTERNAL_ANY_CASE, 'zq-ref/'));
  if (body === null) fail('too_large');
  host.assertAlive(context.request);
  const note = await writeLogged(context, (created) => [created.id], false, () =>
    createNote(title, body as string, tags, false, 'note', folderId, { counted: false }),
  );
  host.stamp('write');
  host.afterWrite();
  return { noteId: note.id, title: note.title, tags: note.tags, folder: descriptor(context, folderId), rev: revOf(note.body), bytes: byteLength(note.body), via: 'app' };
}

async function liveVisibleNotes(context: Context, ids: readonly string[]): Promise<NoteRecord[]> {
  const found = await db.notes.bulkGet([...ids]);
  const missing = ids.filter((_, index) => !isLiveVisible(found[index], context.visibility));
  if (missing.length > 0) notFoundIds(missing);
  return found as NoteRecord[];
}

async function notesMove(context: Context) {
  const { host, params } = context;
  host.checkWindow('write');
  const ids = readIds(params.ids);
  if (params.to === undefined) badRequest();
  const target = resolveFolder(context, params.to);
  await liveVisibleNotes(context, ids);
  host.assertAlive(context.request);
  await writeLogged(context, ids, false, async () => {
    const notes = await liveVisibleNotes(context, ids);
    const moved = notes.filter((note) => (note.folderId ?? null) !== target).map((note) => flagged(note, { folderId: target }, context.now));
    if (moved.length > 0) await db.notes.bulkPut(moved);
  });
  host.stamp('write');
  host.afterWrite();
  return { ids, folder: descriptor(context, target) };
}

async function notesTag(context: Context) {
  const { host, params } = context;
  host.checkWindow('write');
  const ids = readIds(params.ids);
  const add = readTagList(params.add);
  const remove = readTagList(params.remove).map((tag) => tag.toLowerCase());
  if (add.length === 0 && remove.length === 0) badRequest();
  const plan = (notes: readonly NoteRecord[]) => {
    const changes: NoteRecord[] = [];
    const inline = new Set<string>();
    for (const note of notes) {
      const current: string[] = [];
      for (const raw of note.tags ?? []) {
        const tag = cleanTag(raw);
        if (tag !== '' && !current.some((known) => known.toLowerCase() === tag.toLowerCase())) current.push(tag);
      }
      const next = current.filter((tag) => !remove.includes(tag.toLowerCase()));
      for (const tag of add) if (!next.some((known) => known.toLowerCase() === tag.toLowerCase())) next.push(tag);
      if (next.length > LIMITS.tags) badRequest('A note holds 20 tags at most.', { ids: [note.id] });
      for (const tag of inlineTagsOf(note.body ?? '')) if (remove.includes(tag.toLowerCase())) inline.add(tag);
      if (JSON.stringify(next) !== JSON.stringify(note.tags ?? [])) changes.push(flagged(note, { tags: next }, context.now));
    }
    return { changes, inline: [...inline] };
  };
  plan(await liveVisibleNotes(context, ids));
  host.assertAlive(context.request);
  const { inline } = await writeLogged(context, ids, false, async () => {
    const planned = plan(await liveVisibleNotes(context, ids));
    if (planned.changes.length > 0) await db.notes.bulkPut(planned.changes);
    return planned;
  });
  host.stamp('write');
  host.afterWrite();
  return inline.length > 0 ? { ids, inline } : { ids };
}

async function notesEdit(context: Context) {
  const { host, params } = context;
  host.checkWindow('write');
  const id = requireText(params.id);
  if (typeof params.markdown !== 'string') badRequest();
  const markdown = params.markdown as string;
  const mode = params.mode ?? 'replace';
  if (mode !== 'replace' && mode !== 'append') badRequest();
  if (mode === 'replace' && (typeof params.base !== 'string' || params.base.length !== 16)) badRequest();
  if (mode === 'append' && markdown.trim() === '') badRequest();
  if (byteLength(markdown) > LIMITS.bodyBytes) fail('too_large');
  await flushTyping(context, id);
  host.assertAlive(context.request);
  let before: NoteRecord | null = null;
  let written = '';
  const changed = await writeLogged(context, [id], true, async () => {
    const note = await db.notes.get(id);
    if (!isLiveVisible(note, context.visibility)) fail('not_found');
    const found = note as NoteRecord;
    if (inUse(context, id)) fail('in_use');
    if (found.locked === 1) fail('read_only');
    const old = found.body ?? '';
    let body: string;
    if (mode === 'replace') {
      const rev = revOf(old);
      if (rev !== params.base) fail('conflict', { rev });
      if (!editKeeps(old, markdown)) fail('bad_markdown');
      body = markdown;
    } else {
      const joined = appendKeeps(old, markdown);
      if (joined === null) fail('bad_markdown');
      body = joined as string;
    }
    if (byteLength(body) > LIMITS.bodyBytes) fail('too_large');
    before = found;
    written = body;
    if (body === old) return false;
    await writeBodyWithHistory(context, found, body);
    return true;
  });
  if (changed && before) host.cb.recordEdit(id, before, written);
  host.stamp('write');
  host.afterWrite();
  return { id, rev: revOf(written), bytes: byteLength(written) };
}

async function notesTrash(context: Context) {
  const { host, params } = context;
  host.checkWindow('write');
  const ids = readIds(params.ids);
  host.checkWindow('trash', ids.length);
  const classify = async () => {
    const found = await db.notes.bulkGet(ids);
    const missing: string[] = [];
    const busy: string[] = [];
    const locked: string[] = [];
    found.forEach((note, index) => {
      const id = ids[index]!;
      if (!isLiveVisible(note, context.visibility) || !isTrashedVisible({ ...note, trashed: 1 }, context.visibility)) missing.push(id);
      else if (inUse(context, id)) busy.push(id);
      else if (note.locked === 1) locked.push(id);
    });
    if (missing.length > 0) notFoundIds(missing);
    if (busy.length > 0) fail('in_use', { ids: busy });
    if (locked.length > 0) fail('read_only', { ids: locked });
    return found as NoteRecord[];
  };
  await classify();
  host.assertAlive(context.request);
  await writeLogged(context, ids, false, async () => {
    const notes = await classify();
    await db.notes.bulkPut(notes.map((note) => flagged(note, { trashed: 1 }, context.now)));
  });
  host.stamp('write');
  host.stamp('trash', ids.length);
  host.afterWrite();
  return { ids };
}

async function notesRestore(context: Context) {
  const { host, params } = context;
  host.checkWindow('write');
  const ids = readIds(params.ids);
  const check = async () => {
    const found = await db.notes.bulkGet(ids);
    const missing = ids.filter((_, index) => !isTrashedVisible(found[index], context.visibility));
    if (missing.length > 0) notFoundIds(missing);
    return found as NoteRecord[];
  };
  await check();
  host.assertAlive(context.request);
  await writeLogged(context, ids, false, async () => {
    const notes = await check();
    await db.notes.bulkPut(notes.map((note) => flagged(note, { trashed: 0 }, context.now)));
  });
  host.stamp('write');
  host.afterWrite();
  return { ids };
}

async function foldersCreate(context: Context) {
  const { host, params, settings } = context;
  host.checkWindow('write');
  host.checkWindow('folderCreate');
  if (sectionLocked(context)) fail('not_found');
  const name = cleanName(params.name);
  let parent: string | null;
  if (params.parent === undefined) {
    if (settings.scope.all) parent = null;
    else if (settings.home !== null && context.scope.has(settings.home)) parent = settings.home;
    else return fail('not_found');
  } else if (typeof params.parent === 'string' && (params.parent.trim() === '' || params.parent.trim() === '/')) {
    if (!settings.scope.all) fail('not_found');
    parent = null;
  } else parent = resolveFolder(context, params.parent);
  createChecks(context.app.folders, parent, name);
  let created: Folder | null = null;
  await mutate(context, (current) => {
    createChecks(current.folders, parent, name);
    const made = createFolder(current.folders, name, parent, context.now);
    if (!made.folder) badRequest('Folder nesting limit reached.');
    created = made.folder;
    return { ...current, folders: made.folders };
  });
  const folder = created as unknown as Folder;
  const folders = [...context.app.folders, folder];
  await logAction(context, [folder.id]);
  host.stamp('write');
  host.stamp('folderCreate');
  host.cb.scheduleSync();
  return { id: folder.id, name: folder.name, parentId: folder.parentId, path: folderPath(folders, folder.id) };
}

function folderArgument(context: Context, value: unknown): string {
  if (typeof value !== 'string' || value.trim() === '' || value.trim() === '/') return badRequest();
  return resolveFolder(context, value) as string;
}

async function foldersRename(context: Context) {
  const { host, params } = context;
  host.checkWindow('write');
  if (sectionLocked(context)) fail('not_found');
  const id = folderArgument(context, params.folder);
  if (isSharedRoot(context, id)) badRequest('The Agent folder and shared root folders cannot be renamed.');
  const name = cleanName(params.name);
  const parentOf = (folders: readonly Folder[]) => folders.find((folder) => folder.id === id)?.parentId ?? null;
  if (siblingNamed(context.app.folders, parentOf(context.app.folders), name, id)) fail('already_exists');
  let folders: Folder[] = context.app.folders;
  await mutate(context, (current) => {
    if (!current.folders.some((folder) => folder.id === id)) fail('not_found');
    if (siblingNamed(current.folders, parentOf(current.folders), name, id)) fail('already_exists');
    folders = renameFolder(current.folders, id, name, context.now);
    return { ...current, folders };
  });
  await logAction(context, [id]);
  host.stamp('write');
  host.cb.scheduleSync();
  const folder = folders.find((entry) => entry.id === id)!;
  return { id, name: folder.name, parentId: folder.parentId, path: folderPath(folders, id) };
}

async function foldersDelete(context: Context) {
  const { host, params } = context;
  host.checkWindow('write');
  if (sectionLocked(context)) fail('not_found');
  const id = folderArgument(context, params.folder);
  if (isSharedRoot(context, id)) badRequest('The Agent folder and shared root folders cannot be deleted.');
  const path = folderPath(context.app.folders, id);
  const holdsNotes = async () => (await db.notes.where('folderId').equals(id).filter((note) => note.deleted !== 1).count()) > 0;
  if (context.app.folders.some((folder) => folder.parentId === id) || (await holdsNotes())) fail('not_empty');
  const stillHolds = await holdsNotes();
  await mutate(context, (current) => {
    if (current.folders.some((folder) => folder.parentId === id) || stillHolds) fail('not_empty');
    const { tree } = deleteFolder({ folders: current.folders, deleted: current.foldersDeleted }, id, false, context.now);
    const itemStyles = { ...current.itemStyles };
    delete itemStyles[`f:${id}`];
    return { ...current, folders: tree.folders, foldersDeleted: tree.deleted, itemStyles };
  });
  host.cb.onFolderDeleted?.(id);
  await logAction(context, [id]);
  host.stamp('write');
  host.cb.scheduleSync();
  return { id, path };
}

async function readImage(context: Context) {
  const noteId = requireText(context.params.noteId);
  const imageId = requireText(context.params.imageId);
  if (!UUID_ANY_CASE.test(imageId)) badRequest();
  const note = await db.notes.get(noteId);
  if (!isLiveVisible(note, context.visibility)) fail('not_found');
  const id = imageId.toLowerCase();
  const read = context.host.cb.readImage;
  if (!extractLiveImages((note as NoteRecord).body ?? '').some((image) => image.id === id) || !read) fail('not_found');
  let bytes: Uint8Array | null;
  try {
    bytes = await read!(id);
  } catch {
    return fail('internal');
  }
  if (!bytes) fail('not_found');
  const data = bytes as Uint8Array;
  if (data.length > LIMITS.pictureBytes) fail('too_large');
  const kind = pictureKind(data);
  if (!kind) fail('not_found');
  await logAction(context, [noteId], 1);
  return { noteId, imageId: id, mimeType: PICTURE_MIME[kind!], bytes: data.length, data: bytesToBase64(data) };
}

async function attachImage(context: Context) {
  const { host, params } = context;
  host.checkWindow('write');
  host.checkWindow('image');
  const noteId = requireText(params.noteId);
  if (typeof params.data !== 'string') badRequest();
  const data = params.data as string;
  if (data.length > LIMITS.pictureBase64) fail('too_large');
  const alt = cleanAlt(params.alt);
  let fileName: string | undefined;
  if (params.filename !== undefined) {
    if (typeof params.filename !== 'string') badRequest();
    const cleaned = (params.filename as string).replace(INVISIBLE, '').replace(/[/\\]/g, '').trim();
    fileName = cleaned === '' ? undefined : cleaned;
  }
  const store = host.cb.attachImage;
  if (!store) fail('internal');
  await flushTyping(context, noteId);
  const checkNote = async (): Promise<NoteRecord> => {
    const note = await db.notes.get(noteId);
    if (!isLiveVisible(note, context.visibility)) fail('not_found');
    if (inUse(context, noteId)) fail('in_use');
    if ((note as NoteRecord).locked === 1) fail('read_only');
    return note as NoteRecord;
  };
  const trial = await checkNote();
  const withPicture = (body: string, ref: string) => joinBlock(body, `![${alt}](${ref})`);
  const dry = withPicture(trial.body ?? '', PLACEHOLDER_REF);
  if (byteLength(dry) > LIMITS.bodyBytes) fail('too_large');
  if (!attachKeeps(trial.body ?? '', dry, PLACEHOLDER_REF)) fail('bad_markdown');
  const bytes = decodeBase64(data);
  if (bytes.length > LIMITS.pictureBytes) fail('too_large');
  const kind = pictureKind(bytes);
  if (kind === null || kind === 'bmp') badRequest('Only PNG, JPEG, GIF and WebP pictures are supported.');
  const size = pictureSize(bytes, kind!);
  if (!size || size.width < 1 || size.height < 1 || size.width > LIMITS.pictureSide || size.height > LIMITS.pictureSide || size.width * size.height > LIMITS.pictureArea) {
    badRequest('Picture dimensions are invalid or too large.');
  }
  host.stamp('image');
  host.assertAlive(context.request);
  const stored = await store!(bytes, PICTURE_MIME[kind!], fileName);
  if (!stored) fail('internal');
  if ('failure' in stored!) {
    if (stored.failure === 'storage') fail('quota_exceeded');
    badRequest(stored.message ?? 'Picture could not be processed.');
  }
  const picture = stored as { uuid: string; bytes: number; mimeType: string };
  if (!UUID_ANY_CASE.test(picture.uuid)) fail('internal');
  const ref = `zq:img/${picture.uuid.toLowerCase()}`;
  host.assertAlive(context.request);
  let before: NoteRecord | null = null;
  let written = '';
  await writeLogged(context, [noteId], true, async () => {
    const note = await checkNote();
    const body = withPicture(note.body ?? '', ref);
    if (byteLength(body) > LIMITS.bodyBytes) fail('too_large');
    if (!attachKeeps(note.body ?? '', body, ref)) fail('bad_markdown');
    before = note;
    written = body;
    await writeBodyWithHistory(context, note, body);
  });
  if (before) host.cb.recordEdit(noteId, before, written);
  host.stamp('write');
  host.afterWrite();
  return { noteId, imageId: picture.uuid.toLowerCase(), ref, rev: revOf(written), mimeType: picture.mimeType, bytes: picture.bytes };
}

const ROUTE_LIST: Route[] = [
  { method: 'status', needs: 'none', run: status },
  { method: 'folders.list', needs: 'read', run: foldersList },
  { method: 'tags.list', needs: 'read', run: tagsList },
  { method: 'notes.read', needs: 'read', run: notesRead },
  { method: 'notes.list', needs: 'read', run: notesList },
  { method: 'notes.search', needs: 'read', run: notesSearch },
  { method: 'notes.create', needs: 'add', run: notesCreate },
  { method: 'notes.move', needs: 'organize', run: notesMove },
  { method: 'notes.tag', needs: 'organize', run: notesTag },
  { method: 'notes.edit', needs: 'edit', run: notesEdit },
  { method: 'notes.trash', needs: 'trash', run: notesTrash },
  { method: 'notes.restore', needs: 'trash', run: notesRestore },
  { method: 'folders.create', needs: 'organize', run: foldersCreate },
  { method: 'folders.rename', needs: 'organize', run: foldersRename },
  { method: 'folders.delete', needs: 'organize', run: foldersDelete },
  { method: 'notes.readImage', needs: 'pictures', run: readImage },
  { method: 'notes.attachImage', needs: 'pictures', run: attachImage },
];
checkRoutes(ROUTE_LIST);
const ROUTES = new Map(ROUTE_LIST.map((route) => [route.method, route]));
