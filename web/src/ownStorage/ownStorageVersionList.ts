// The version list: the storage's own index of which note versions, settings and sync keys are
// current, sealed and kept beside the note objects, so the storage can be read without the service.
// This device records every change it makes and publishes the list after a push.
import type { SupabaseClient } from '@supabase/supabase-js';
import { base64ToBytes, bytesToBase64 } from '../crypto/encoding';
import { VERSION_LIST_AAD_LABEL } from '../crypto/keyLabels';
import { openWithRingAt } from '../crypto/keyRing';
import { decryptJsonAad, encryptJsonAad } from '../crypto/seal';
import { db } from '../db/database';
import type { ObjectStore } from './objectStore';
import { listName, listObject, queueNames } from './ownStorageNotes';

export const VERSION_LIST_MIN_INTERVAL_MS = 60_000;
export const VERSION_LIST_STATE_KEY = 'storageVersionList';
export const VERSION_LIST_TOMBSTONE_CAP = 50_000;

export type ListEntry = { id: string; nonce: string; keyEpoch: number; changedAt: string } | { id: string; changedAt: string; deleted: true };
export type SettingsRef = { nonce: string; epoch: number } | null;
export type VersionListPayload = {
  kind: 'index';
  v: 1;
  deviceId: string;
  writtenAt: string;
  notes: ListEntry[];
  settings: SettingsRef;
  keyRing: { epoch: number; syncKeyB64: string }[];
};

type StateEntry = { n: string; e: number; c: string } | { c: string; d: 1; p?: 1 };
export type VersionListState = {
  rev: number;
  entries: Record<string, StateEntry>;
  settings: SettingsRef;
  lastNonce: string | null;
  lastWrittenAt: string | null;
  lastEpoch: number | null;
  pending: boolean;
  backfilled: boolean;
};

const NINE_DIGITS = /^(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2})(?:\.(\d{1,9}))?(Z|[+-]\d{2}:\d{2})$/;

/** Instants compared, then their fraction of a second to nine digits; unparsable times sort first. */
export function compareIso(a: string, b: string): number {
  const left = NINE_DIGITS.exec(a);
  const right = NINE_DIGITS.exec(b);
  if (!left || !right) return left ? 1 : right ? -1 : 0;
  const seconds = Date.parse(`${left[1]}${left[3]}`) - Date.parse(`${right[1]}${right[3]}`);
  if (seconds !== 0) return seconds < 0 ? -1 : 1;
  const fa = (left[2] ?? '').padEnd(9, '0');
  const fb = (right[2] ?? '').padEnd(9, '0');
  return fa === fb ? 0 : fa < fb ? -1 : 1;
}

/** The later of now and `time` plus one millisecond, as ISO. */
export function nextIsoAfter(time: string, now: number = Date.now()): string {
  const parsed = Date.parse(time);
  return new Date(Number.isFinite(parsed) ? Math.max(now, parsed + 1) : now).toISOString();
}

const listAad = (pubkey: string) => `${VERSION_LIST_AAD_LABEL}:${pubkey}`;

export function sealVersionList(payload: VersionListPayload, key: Uint8Array, pubkey: string): { bytes: Uint8Array; nonce: string } {
  const sealed = encryptJsonAad(payload, key, listAad(pubkey));
  return { bytes: sealed.ciphertext, nonce: bytesToBase64(sealed.nonce) };
}

const isText = (value: unknown, most: number): value is string => typeof value === 'string' && value.length >= 1 && value.length <= most;
const isEpoch = (value: unknown): value is number => typeof value === 'number' && Number.isInteger(value) && value >= 1;
const isIso = (value: unknown): value is string => typeof value === 'string' && NINE_DIGITS.test(value);
const isNonceB64 = (value: unknown, bytes: number): boolean => {
  if (typeof value !== 'string') return false;
  try {
    return base64ToBytes(value).length === bytes;
  } catch {
    return false;
  }
};

/** The payload's shape checked; throws with the word of the first rule it breaks. */
export function checkVersionList(payload: unknown): VersionListPayload {
  if (payload === null || typeof payload !== 'object' || Array.isArray(payload)) throw new Error('unsupported version list schema');
  const value = payload as Record<string, unknown>;
  if ('bind' in value || value.kind === 'settings' || 'settingsObject' in value) throw new Error('swapped payload rejected as version list');
  if (value.kind !== 'index' || value.v !== 1) throw new Error('unsupported version list schema');
  if (!isText(value.deviceId, 256)) throw new Error('invalid version list deviceId');
  if (!isIso(value.writtenAt)) throw new Error('invalid version list writtenAt');
  if (!Array.isArray(value.notes)) throw new Error('invalid version list notes');
  for (const entry of value.notes as unknown[]) {
    if (entry === null || typeof entry !== 'object') throw new Error('invalid version list note entry');
    const note = entry as Record<string, unknown>;
    if (!isText(note.id, 128) || !isIso(note.changedAt)) throw new Error('invalid version list note entry');
    if ('deleted' in note) {
      if (note.deleted !== true) throw new Error('invalid version list deleted flag');
    } else if (!isNonceB64(note.nonce, 24) || !isEpoch(note.keyEpoch)) {
      throw new Error('invalid version list live entry');
    }
  }
  if (value.settings !== null) {
    const settings = value.settings as Record<string, unknown> | undefined;
    if (settings === undefined || typeof settings !== 'object') throw new Error('invalid version list settings');
    if (!isNonceB64(settings.nonce, 24) || !isEpoch(settings.epoch)) throw new Error('invalid version list settings ref');
  }
  if (!Array.isArray(value.keyRing)) throw new Error('invalid version list keyRing');
  for (const entry of value.keyRing as unknown[]) {
    const ring = (entry ?? {}) as Record<string, unknown>;
    if (!isEpoch(ring.epoch) || !isNonceB64(ring.syncKeyB64, 32)) throw new Error('invalid version list keyRing entry');
  }
  return value as unknown as VersionListPayload;
}

/** Opens a list object with `syncKey` alone; throws when it does not open or breaks the list's rules. */
export function openVersionListWithKey(bytes: Uint8Array, nonce: string, pubkey: string, syncKey: Uint8Array): VersionListPayload {
  if (!isNonceB64(nonce, 24)) throw new Error('invalid version list nonce');
  return checkVersionList(decryptJsonAad(bytes, base64ToBytes(nonce), syncKey, listAad(pubkey)));
}

/** Opens a list object with the ring (the current epoch with `syncKey`): the payload and the epoch that opened it. */
export function openVersionList(bytes: Uint8Array, nonce: string, pubkey: string, syncKey: Uint8Array): { payload: VersionListPayload; epoch: number } {
  if (!isNonceB64(nonce, 24)) throw new Error('invalid version list nonce');
  const opened = openWithRingAt('sync', syncKey, (key) => decryptJsonAad(bytes, base64ToBytes(nonce), key, listAad(pubkey)));
  return { payload: checkVersionList(opened.value), epoch: opened.epoch };
}

/** Lists of several devices as one: per note the later change wins (a deletion wins a tie), the newest settings, key ring entries by epoch. */
export function mergeVersionLists(lists: readonly VersionListPayload[]): { notes: ListEntry[]; settings: SettingsRef; keyRing: VersionListPayload['keyRing'] } {
  const ordered = [...lists].sort((a, b) => compareIso(a.writtenAt, b.writtenAt));
  const notes = new Map<string, ListEntry>();
  let settings: SettingsRef = null;
  const ring = new Map<number, string>();
  for (const list of ordered) {
    for (const entry of list.notes) {
      const held = notes.get(entry.id);
      const order = held === undefined ? 1 : compareIso(entry.changedAt, held.changedAt);
      if (order > 0 || (order === 0 && 'deleted' in entry)) notes.set(entry.id, entry);
    }
    if (list.settings !== null) settings = list.settings;
    for (const entry of list.keyRing) ring.set(entry.epoch, entry.syncKeyB64);
  }
  return {
    notes: [...notes.values()].sort((a, b) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0)),
    settings,
    keyRing: [...ring].sort(([a], [b]) => a - b).map(([epoch, syncKeyB64]) => ({ epoch, syncKeyB64 })),
  };
}

const emptyState = (): VersionListState => ({ rev: 0, entries: {}, settings: null, lastNonce: null, lastWrittenAt: null, lastEpoch: null, pending: false, backfilled: false });

async function readState(): Promise<VersionListState> {
  const row = (await db.kv.get(VERSION_LIST_STATE_KEY)) as { value?: unknown } | undefined;
  const value = row?.value as Partial<VersionListState> | undefined;
  return value && typeof value === 'object' && typeof value.rev === 'number' ? { ...emptyState(), ...value } : emptyState();
}

const writeState = (state: VersionListState) => db.kv.put({ key: VERSION_LIST_STATE_KEY, value: state } as never);

/**
 * Records note changes: a live entry replaces a live one changed earlier (or at the same time with
 * another nonce or epoch), never a deletion; a deletion replaces any live entry, a provisional or an
 * older deletion; a provisional deletion moves past the entry it replaces.
 */
export async function recordVersionListNotes(entries: readonly ListEntry[], options: { provisional?: boolean; now?: number } = {}): Promise<void> {
  if (entries.length === 0) return;
  await db.transaction('rw', db.kv, async () => {
    const state = await readState();
    let changed = false;
    for (const entry of entries) {
      const held = state.entries[entry.id];
      if ('deleted' in entry) {
        let changedAt = entry.changedAt;
        if (held && options.provisional && compareIso(changedAt, held.c) <= 0) changedAt = nextIsoAfter(held.c, options.now);
        const replaces = !held || !('d' in held) || held.p === 1 || compareIso(held.c, changedAt) < 0;
        if (!replaces) continue;
        state.entries[entry.id] = options.provisional ? { c: changedAt, d: 1, p: 1 } : { c: changedAt, d: 1 };
      } else {
        if (held && 'd' in held) continue;
        const order = held ? compareIso(entry.changedAt, held.c) : 1;
        if (held && !(order > 0 || (order === 0 && (held.n !== entry.nonce || held.e !== entry.keyEpoch)))) continue;
        state.entries[entry.id] = { n: entry.nonce, e: entry.keyEpoch, c: entry.changedAt };
      }
      changed = true;
    }
    if (!changed) return;
    dropOldTombstones(state);
    state.rev += 1;
    state.pending = true;
    await writeState(state);
  });
}

function dropOldTombstones(state: VersionListState): void {
  const deleted = Object.entries(state.entries).filter(([, entry]) => 'd' in entry);
  if (deleted.length <= VERSION_LIST_TOMBSTONE_CAP) return;
  deleted.sort(([idA, a], [idB, b]) => compareIso(a.c, b.c) || (idA < idB ? -1 : idA > idB ? 1 : 0));
  for (const [id] of deleted.slice(0, deleted.length - VERSION_LIST_TOMBSTONE_CAP)) delete state.entries[id];
}

export async function recordVersionListSettings(ref: SettingsRef): Promise<void> {
  await db.transaction('rw', db.kv, async () => {
    const state = await readState();
    if (JSON.stringify(state.settings) === JSON.stringify(ref)) return;
    state.settings = ref;
    state.rev += 1;
    state.pending = true;
    await writeState(state);
  });
}

export type PublishInputs = {
  supabase: SupabaseClient;
  pubkey: string;
  deviceId: string;
  encryptionKey: Uint8Array;
  objects: ObjectStore;
  epoch: number;
  /** The sync key of every epoch this device holds. */
  ringCopies: () => { epoch: number; key: Uint8Array }[];
  force?: boolean;
  now?: number;
  /** The pass that publishes is still current. */
  stillCurrent: () => boolean;
};

/**
 * Publishes the list when due (a new epoch, never published, or changes waiting and a minute since
 * the last): sealed under the current key, written as a new list object while the pass is current;
 * the previous list goes to the removal queue. Answers whether it published and the new nonce.
 */
export async function publishVersionListIfDue(inputs: PublishInputs): Promise<{ published: boolean; nonce: string | null }> {
  const now = inputs.now ?? Date.now();
  const state = await readState();
  const epochMoved = state.lastEpoch !== inputs.epoch || state.lastNonce === null;
  const recent = state.lastWrittenAt !== null && now - Date.parse(state.lastWrittenAt) < VERSION_LIST_MIN_INTERVAL_MS;
  if (!epochMoved && (recent || !(state.pending || inputs.force))) return { published: false, nonce: null };
  const writtenAt = new Date(now).toISOString();
  const notes: ListEntry[] = Object.entries(state.entries)
    .sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0))
    .map(([id, entry]) => ('d' in entry ? { id, changedAt: entry.c, deleted: true as const } : { id, nonce: entry.n, keyEpoch: entry.e, changedAt: entry.c }));
  const ring = inputs.ringCopies();
  let sealed: { bytes: Uint8Array; nonce: string };
  try {
    const payload: VersionListPayload = {
      kind: 'index', v: 1, deviceId: inputs.deviceId, writtenAt, notes, settings: state.settings,
      keyRing: ring.map((entry) => ({ epoch: entry.epoch, syncKeyB64: bytesToBase64(entry.key) })),
    };
    sealed = sealVersionList(payload, inputs.encryptionKey, inputs.pubkey);
  } finally {
    for (const entry of ring) entry.key.fill(0);
  }
  const object = listObject(sealed.nonce)!;
  if (!inputs.stillCurrent()) return { published: false, nonce: null };
  if ((await inputs.objects.put(object, sealed.bytes)) !== 'created') return { published: false, nonce: null };
  const previous = state.lastNonce === null ? null : listName(state.lastNonce);
  if (previous !== null) {
    const queued = await queueNames(inputs.supabase, inputs.pubkey, [previous], 'push', inputs.objects);
    if (queued === 'gone') {
      await inputs.objects.remove(object).catch(() => undefined);
      return { published: false, nonce: null };
    }
  }
  await db.transaction('rw', db.kv, async () => {
    const latest = await readState();
    latest.lastNonce = sealed.nonce;
    latest.lastWrittenAt = writtenAt;
    latest.lastEpoch = inputs.epoch;
    latest.pending = latest.rev !== state.rev;
    await writeState(latest);
  });
  return { published: true, nonce: sealed.nonce };
}
