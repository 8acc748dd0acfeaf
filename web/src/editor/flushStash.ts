import { demoMode } from '../core/demoMode';
import { readJson, readText, removeKey, writeText } from '../core/storage';
import { base64ToBytes, bytesToBase64, sha256HexSync, utf8Bytes, utf8Text, zeroBytes } from '../crypto/encoding';
import { KeyEpochUnknown, copyLocalDataKey, currentKeyEpoch, holdsEpoch, openWithRingAt } from '../crypto/keyRing';
import { decryptBytesAad, encryptBytesAad } from '../crypto/seal';
import { logEvent } from '../db/eventLog';
import { localSealAad } from '../db/localSeal';
import { isSealingEnabled } from '../db/sealSwitches';
import { createNote, getNote, updateNoteWith } from '../notes/notesRepo';
import type { NoteRecord } from '../notes/noteRecord';
import { cyrb53 } from '../core/hash';

// Saving a body to the database is asynchronous, so text typed just before the page goes away
// is written synchronously to local storage first, sealed like database rows, and applied, kept
// or dropped at the next start.

export const STASH_KEY = 'tessellarium.flushStash';
export const KEPT_STASH_KEY = 'tessellarium.flushStash.kept';
export const WAITING_STASH_KEY = 'tessellarium.flushStash.waiting';
export const STASH_BODY_LIMIT = 2_000_000;
export const WAITING_LIMIT = 8;

type Version = 2 | 3 | 4;
export type StashEntry = {
  noteId: string;
  at: string;
  tab: string;
  seq: number;
  body?: string;
  v?: Version;
  sealed?: string;
  e?: number;
};

const AAD_TAGS: Record<Version, string> = { 2: 'stash', 4: 'stash-based', 3: 'stash-kept' };

const thisTab = typeof crypto !== 'undefined' && 'randomUUID' in crypto ? crypto.randomUUID() : `${Date.now()}-${Math.random()}`;
let sequence = 0;
let baseLookup: ((noteId: string) => string | undefined) | null = null;
let wiping = false;
let pendingSaves = 0;


export const bodyFingerprint = (body: string): string => `${body.length}:${cyrb53(body, 0).toString(36)}`;
export const bodyHash16 = (body: string): string => sha256HexSync(body).slice(0, 32);

export function setBaseLookup(lookup: ((noteId: string) => string | undefined) | null): void {
  baseLookup = lookup;
}

/** While the device is being wiped nothing may be left behind in storage. */
export function setDeviceWiping(on: boolean): void {
  wiping = on;
}

function parseEntry(text: string | null): StashEntry | null {
  if (text === null) return null;
  try {
    const value: unknown = JSON.parse(text);
    return value && typeof value === 'object' && !Array.isArray(value) ? (value as StashEntry) : null;
  } catch {
    return null;
  }
}

function sealPayload(version: Version, noteId: string, payload: unknown): Pick<StashEntry, 'v' | 'sealed' | 'e'> | null {
  const key = copyLocalDataKey();
  if (!key) return null;
  try {
    const { nonce, ciphertext } = encryptBytesAad(utf8Bytes(JSON.stringify(payload)), key, localSealAad(AAD_TAGS[version], noteId));
    const epoch = currentKeyEpoch();
    return { v: version, sealed: `${bytesToBase64(nonce)}:${bytesToBase64(ciphertext)}`, ...(epoch === 1 ? {} : { e: epoch }) };
  } finally {
    zeroBytes(key);
  }
}

/** Writes the stash for a body about to be saved; answers its running number, or null when nothing was written. */
export function writeStash(noteId: string, body: string): number | null {
  if (demoMode || wiping || body.length > STASH_BODY_LIMIT) return null;
  sequence += 1;
  const entry: StashEntry = { noteId, at: new Date().toISOString(), tab: thisTab, seq: sequence };
  if (isSealingEnabled()) {
    const base = baseLookup?.(noteId);
    const sealed = base === undefined ? sealPayload(2, noteId, body) : sealPayload(4, noteId, [body, bodyFingerprint(base)]);
    if (!sealed) {
      logEvent('seal:stash-skipped-no-key');
      return null;
    }
    Object.assign(entry, sealed);
  } else {
    entry.body = body;
  }
  return writeText(STASH_KEY, JSON.stringify(entry)) ? sequence : null;
}

export function stashIsFromThisTab(entry: Pick<StashEntry, 'tab'> | null): boolean {
  return entry?.tab === thisTab;
}

export function currentStash(): StashEntry | null {
  return parseEntry(readText(STASH_KEY));
}

export function clearStashFor(noteId: string): void {
  if (currentStash()?.noteId === noteId) removeKey(STASH_KEY);
}

export function clearStashUpTo(noteId: string, seq: number): void {
  const entry = currentStash();
  if (entry && entry.noteId === noteId && stashIsFromThisTab(entry) && typeof entry.seq === 'number' && entry.seq <= seq) removeKey(STASH_KEY);
}

export function trackPendingSave<T>(save: Promise<T>): Promise<T> {
  pendingSaves += 1;
  const settle = () => {
    pendingSaves -= 1;
  };
  save.then(settle, settle);
  return save;
}

export const hasPendingSaves = (): boolean => pendingSaves > 0;

let simulating = false;
export const isSimulatedUnload = (): boolean => simulating;

/** Makes every open editor flush as if the page went away (before updates and sign-out). */
export function simulateUnload(): void {
  simulating = true;
  try {
    window.dispatchEvent(new Event('beforeunload'));
    window.dispatchEvent(new Event('pagehide'));
  } finally {
    simulating = false;
  }
}

function readWaiting(): string[] {
  const list = readJson(WAITING_STASH_KEY);
  return Array.isArray(list) ? list.filter((item): item is string => typeof item === 'string') : [];
}

function allStashTexts(): string[] {
  return [readText(STASH_KEY), readText(KEPT_STASH_KEY), ...readWaiting()].filter((text): text is string => text !== null);
}

export function stashedNoteIds(): string[] {
  const ids = new Set<string>();
  for (const text of allStashTexts()) {
    const entry = parseEntry(text);
    if (entry && typeof entry.noteId === 'string') ids.add(entry.noteId);
  }
  return [...ids];
}

type Opened = { kind: 'open'; body: string; base: string | null } | { kind: 'waits' } | { kind: 'failed' };

function openEntry(entry: StashEntry): Opened {
  if (typeof entry.body === 'string' && entry.v === undefined) return { kind: 'open', body: entry.body, base: null };
  const version = entry.v;
  if ((version !== 2 && version !== 3 && version !== 4) || typeof entry.sealed !== 'string' || typeof entry.noteId !== 'string') {
    logEvent('seal:stash-open-failed');
    return { kind: 'failed' };
  }
  if (!holdsEpoch(entry.e ?? 1)) {
    logEvent('seal:stash-waits-epoch');
    return { kind: 'waits' };
  }
  const key = copyLocalDataKey();
  // Without the local key nothing can be opened yet; the entry waits like one of an unknown epoch.
  if (!key) return { kind: 'waits' };
  try {
    const [nonceText = '', cipherText = ''] = entry.sealed.split(':');
    const nonce = base64ToBytes(nonceText);
    const ciphertext = base64ToBytes(cipherText);
    const aad = localSealAad(AAD_TAGS[version], entry.noteId);
    const { value } = openWithRingAt('local', key, (candidate) => utf8Text(decryptBytesAad(ciphertext, nonce, candidate, aad)), entry.e ?? 1);
    const payload: unknown = JSON.parse(value);
    if (version === 2 && typeof payload === 'string') return { kind: 'open', body: payload, base: null };
    if (Array.isArray(payload) && typeof payload[0] === 'string' && typeof payload[1] === 'string') {
      return { kind: 'open', body: payload[0], base: payload[1] };
    }
    logEvent('seal:stash-open-failed');
    return { kind: 'failed' };
  } catch (error) {
    if (error instanceof KeyEpochUnknown) {
      logEvent('seal:stash-waits-epoch');
      return { kind: 'waits' };
    }
    logEvent('seal:stash-open-failed');
    return { kind: 'failed' };
  } finally {
    zeroBytes(key);
  }
}

/** The stashed bodies by note (current stash first), for sign-out with unsynced notes. */
export function stashedBodies(): { noteId: string; body: string }[] {
  if (demoMode) return [];
  const bodies: { noteId: string; body: string }[] = [];
  for (const text of allStashTexts()) {
    const entry = parseEntry(text);
    if (!entry || typeof entry.noteId !== 'string') continue;
    const opened = openEntry(entry);
    if (opened.kind === 'open') bodies.push({ noteId: entry.noteId, body: opened.body });
  }
  return bodies;
}

export type ConflictCopy = (note: NoteRecord, body: string) => Promise<boolean>;

/** Keeps a text whose note changed elsewhere as a new note titled "... (conflict)". */
export const keepStaleEditorText: ConflictCopy = async (note, body) => {
  await createNote(`${note.title || 'Untitled'} (conflict)`, body, note.tags ?? [], false, note.type ?? 'note', note.folderId ?? null);
  return true;
};

type Outcome = { kind: 'applied' } | { kind: 'dropped' } | { kind: 'waits' } | { kind: 'keep'; text: string };

const timeOf = (iso: string | undefined): number => (iso ? Date.parse(iso) : Number.NaN);

function resealedAsKept(entry: StashEntry, body: string, currentBody: string): string {
  const sealed = sealPayload(3, entry.noteId, [body, bodyHash16(currentBody)]);
  if (!sealed) return JSON.stringify(entry);
  const kept: StashEntry = { noteId: entry.noteId, at: entry.at, tab: entry.tab, seq: entry.seq, ...sealed };
  return JSON.stringify(kept);
}

async function applyBased(entry: StashEntry, text: string, body: string, base: string, makeCopy: ConflictCopy): Promise<Outcome> {
  const read: { verdict: 'drop' | 'apply' | 'copy'; note: NoteRecord | null } = { verdict: 'drop', note: null };
  const written = await updateNoteWith(
    entry.noteId,
    (record) => {
      read.note = record;
      if (record.deleted === 1 || record.body === body) {
        read.verdict = 'drop';
        return null;
      }
      if (bodyFingerprint(record.body ?? '') === base) {
        read.verdict = 'apply';
        return { body };
      }
      // The note moved on from the body the text was typed over: whenever that happened, the
      // text is kept beside it, since it exists nowhere else.
      read.verdict = 'copy';
      return null;
    },
    { editedAt: entry.at },
  );
  if (written) return { kind: 'applied' };
  const { note, verdict } = read;
  if (verdict === 'apply' && note) return { kind: 'keep', text: resealedAsKept(entry, body, note.body ?? '') };
  if (verdict === 'copy' && note) {
    logEvent('seal:stash-kept-as-copy');
    try {
      if (await makeCopy(note, body)) return { kind: 'dropped' };
    } catch {
      // kept below
    }
    return { kind: 'keep', text };
  }
  return { kind: 'dropped' };
}

async function applyPlainOrKept(entry: StashEntry, text: string, body: string, base: string | null): Promise<Outcome> {
  const note = await getNote(entry.noteId);
  if (!note || note.deleted === 1 || note.body === body) return { kind: 'dropped' };
  if (entry.v === 3) {
    if (bodyHash16(note.body ?? '') !== base) {
      logEvent('seal:stash-superseded');
      return { kind: 'dropped' };
    }
  } else if (timeOf(note.updatedAt) >= timeOf(entry.at)) {
    return { kind: 'dropped' };
  }
  const meanwhile = { changed: false };
  const written = await updateNoteWith(
    entry.noteId,
    (record) => {
      if (record.body !== note.body || record.updatedAt !== note.updatedAt) {
        meanwhile.changed = true;
        return null;
      }
      return { body };
    },
    { editedAt: entry.at },
  );
  if (written) return { kind: 'applied' };
  if (meanwhile.changed || entry.v !== 2) return { kind: 'keep', text };
  return { kind: 'keep', text: resealedAsKept(entry, body, note.body ?? '') };
}

async function applyEntry(text: string, makeCopy: ConflictCopy): Promise<Outcome> {
  const entry = parseEntry(text);
  if (!entry || typeof entry.noteId !== 'string' || typeof entry.at !== 'string') return { kind: 'dropped' };
  const opened = openEntry(entry);
  if (opened.kind === 'failed') return { kind: 'dropped' };
  if (opened.kind === 'waits') {
    const note = await getNote(entry.noteId);
    return !note || note.deleted === 1 ? { kind: 'dropped' } : { kind: 'waits' };
  }
  if (entry.v === 4 && opened.base !== null) return applyBased(entry, text, opened.body, opened.base, makeCopy);
  return applyPlainOrKept(entry, text, opened.body, opened.base);
}

/** At start: applies, keeps or drops the stashes of earlier runs; answers whether any was applied. */
export async function applyStashes(makeCopy: ConflictCopy = keepStaleEditorText): Promise<boolean> {
  if (demoMode) return false;
  const current = readText(STASH_KEY);
  removeKey(STASH_KEY);
  const kept = readText(KEPT_STASH_KEY);
  const waiting = readWaiting();
  let applied = false;
  const stillWaiting: { from: 'waiting' | 'kept' | 'current'; text: string }[] = [];
  const toKeep: string[] = [];
  const sources: { from: 'waiting' | 'kept' | 'current'; text: string }[] = [
    ...(current !== null ? [{ from: 'current' as const, text: current }] : []),
    ...(kept !== null ? [{ from: 'kept' as const, text: kept }] : []),
    ...waiting.map((text) => ({ from: 'waiting' as const, text })),
  ];
  for (const source of sources) {
    let outcome: Outcome;
    try {
      outcome = await applyEntry(source.text, makeCopy);
    } catch {
      outcome = { kind: 'keep', text: source.text };
    }
    if (outcome.kind === 'applied') applied = true;
    else if (outcome.kind === 'waits') stillWaiting.push(source);
    else if (outcome.kind === 'keep') toKeep.push(outcome.text);
  }
  const order = { waiting: 0, kept: 1, current: 2 };
  const nextWaiting = stillWaiting.sort((left, right) => order[left.from] - order[right.from]).map((source) => source.text);
  while (nextWaiting.length > WAITING_LIMIT) {
    nextWaiting.shift();
    logEvent('seal:stash-wait-dropped');
  }
  if (nextWaiting.length === 0) removeKey(WAITING_STASH_KEY);
  else if (!writeText(WAITING_STASH_KEY, JSON.stringify(nextWaiting))) logEvent('seal:stash-wait-lost');
  if (toKeep.length === 0) removeKey(KEPT_STASH_KEY);
  else {
    if (toKeep.length > 1) logEvent('seal:stash-kept-replaced');
    if (!writeText(KEPT_STASH_KEY, toKeep[toKeep.length - 1]!)) logEvent('seal:stash-kept-lost');
  }
  return applied;
}

function resealText(text: string): string {
  const entry = parseEntry(text);
  if (!entry || (entry.v !== 2 && entry.v !== 3 && entry.v !== 4)) return text;
  const epoch = entry.e ?? 1;
  if (epoch === currentKeyEpoch() || !holdsEpoch(epoch)) return text;
  const opened = openEntry(entry);
  if (opened.kind !== 'open') return text;
  const payload = entry.v === 2 ? opened.body : [opened.body, opened.base];
  const sealed = sealPayload(entry.v, entry.noteId, payload);
  if (!sealed) return text;
  const next: StashEntry = { noteId: entry.noteId, at: entry.at, tab: entry.tab, seq: entry.seq, ...sealed };
  return JSON.stringify(next);
}

/** Re-seals the kept and waiting stashes held under an older epoch with the current key. */
export async function resealStashes(): Promise<void> {
  const kept = readText(KEPT_STASH_KEY);
  if (kept !== null) {
    const next = resealText(kept);
    if (next !== kept) writeText(KEPT_STASH_KEY, next);
  }
  const waiting = readWaiting();
  if (waiting.length > 0) {
    const next = waiting.map(resealText);
    if (next.some((text, index) => text !== waiting[index])) writeText(WAITING_STASH_KEY, JSON.stringify(next));
  }
}
