// The account's own-storage record on the service: which storage holds its data and how far a move
// has gone, sealed with the sync key. Fields that name a secret are dropped before sealing, so the
// storage's secret never reaches the service.
import type { SupabaseClient } from '@supabase/supabase-js';
import { base64ToBytes, bytesToBase64 } from '../crypto/encoding';
import { OWN_STORAGE_RECORD_AAD_LABEL } from '../crypto/keyLabels';
import { KeyEpochUnknown, openWithRingAt } from '../crypto/keyRing';
import { decryptJsonAad, encryptJsonAad } from '../crypto/seal';

export type RecordState = 'moving' | 'active' | 'leaving' | 'left';
export type S3Place = { kind: 's3'; endpoint: string; bucket: string; region: string; style: 'path' | 'host'; keyId: string };
export type WebdavPlace = { kind: 'webdav'; address: string; user: string };

/** The opened record: the place, the state of the move and whether note bodies live there too. */
export type OwnStorageRecord = (S3Place | WebdavPlace) & { state: RecordState; notes?: 'storage'; [other: string]: unknown };

export type LoadedRecord = { record: OwnStorageRecord; plain: Record<string, unknown>; nonce: string; keyEpoch: number; savedAt: string };

/** Reading the record failed: "no-table" when the service has no such table, else "no-answer". */
export class RecordReadError extends Error {
  readonly code: 'no-table' | 'no-answer';
  constructor(code: 'no-table' | 'no-answer', cause?: unknown) {
    super(code, cause === undefined ? undefined : { cause });
    this.name = 'RecordReadError';
    this.code = code;
  }
}

/** Writing the record failed: "moved" when another device changed it meanwhile, else "no-answer". */
export class RecordSaveError extends Error {
  readonly code: 'no-answer' | 'moved';
  constructor(code: 'no-answer' | 'moved', cause?: unknown) {
    super(code, cause === undefined ? undefined : { cause });
    this.name = 'RecordSaveError';
    this.code = code;
  }
}

export type RecordRow = { ciphertext: string; nonce: string; key_epoch: number | null; updated_at: string };

const SECRET_ENDINGS = ['secret', 'secretkey', 'secretaccesskey', 'password', 'token'];
const STATES: readonly string[] = ['moving', 'active', 'leaving', 'left'];
const NO_TABLE_CODES = new Set(['PGRST205', '42P01']);
const UNIQUE_VIOLATION = '23505';

const recordAad = (pubkey: string) => `${OWN_STORAGE_RECORD_AAD_LABEL}:${pubkey}`;

/** Whether a field name stands for a secret: lowercased and kept to letters and digits, it ends in a secret's name. */
export function namesSecret(field: string): boolean {
  const plain = field.toLowerCase().replace(/[^a-z0-9]/g, '');
  return SECRET_ENDINGS.some((ending) => plain.endsWith(ending));
}

/** A copy without any field that names a secret, at every depth. */
function withoutSecrets(value: unknown): unknown {
  if (Array.isArray(value)) return value.map(withoutSecrets);
  if (value === null || typeof value !== 'object') return value;
  const out: Record<string, unknown> = {};
  for (const [name, inner] of Object.entries(value)) if (!namesSecret(name)) out[name] = withoutSecrets(inner);
  return out;
}

const text = (value: unknown, most: number): value is string => typeof value === 'string' && value.length >= 1 && value.length <= most;

/** The record an opened plain object holds, or null when it breaks the record's rules. */
export function recordPlain(plain: unknown): OwnStorageRecord | null {
  if (plain === null || typeof plain !== 'object' || Array.isArray(plain)) return null;
  const value = plain as Record<string, unknown>;
  if (typeof value.state !== 'string' || !STATES.includes(value.state)) return null;
  if (value.notes !== undefined && value.notes !== 'storage') return null;
  if (value.kind === 's3') {
    const { endpoint, bucket, region, style, keyId } = value;
    if (!text(endpoint, 2048) || !text(bucket, 63) || !text(region, 64) || (style !== 'path' && style !== 'host') || !text(keyId, 128)) return null;
  } else if (value.kind === 'webdav') {
    if (!text(value.address, 2048) || !text(value.user, 256)) return null;
  } else {
    return null;
  }
  return value as OwnStorageRecord;
}

/** The record with some fields changed, the rest kept as they are. */
export function recordOver(record: OwnStorageRecord, change: Partial<OwnStorageRecord>): OwnStorageRecord {
  const next = { ...record, ...change } as OwnStorageRecord;
  if (change.notes === undefined && 'notes' in change) delete next.notes;
  return next;
}

/** Seals a record for the service with `key` (the sync key of the epoch it is written under); secrets are dropped first. */
export function sealRecordPlain(record: OwnStorageRecord, key: Uint8Array, pubkey: string): { ciphertext: string; nonce: string } {
  const sealed = encryptJsonAad(withoutSecrets(record), key, recordAad(pubkey));
  return { ciphertext: bytesToBase64(sealed.ciphertext), nonce: bytesToBase64(sealed.nonce) };
}

/** Opens a row with the ring (the current epoch with `syncKey`); throws when no key opens it. */
export function openRecordPlain(row: Pick<RecordRow, 'ciphertext' | 'nonce' | 'key_epoch'>, syncKey: Uint8Array, pubkey: string): unknown {
  const ciphertext = base64ToBytes(row.ciphertext);
  const nonce = base64ToBytes(row.nonce);
  return openWithRingAt('sync', syncKey, (key) => decryptJsonAad(ciphertext, nonce, key, recordAad(pubkey)), row.key_epoch ?? 1).value;
}

/** The account's record row or null; throws `RecordReadError`. */
export async function readRecordRow(supabase: SupabaseClient, pubkey: string): Promise<RecordRow | null> {
  let answer;
  try {
    answer = await supabase.from('own_storage_records').select('ciphertext, nonce, key_epoch, updated_at').eq('user_pubkey', pubkey).maybeSingle();
  } catch (error) {
    throw new RecordReadError('no-answer', error);
  }
  if (answer.error) throw new RecordReadError(NO_TABLE_CODES.has(answer.error.code ?? '') ? 'no-table' : 'no-answer', answer.error);
  const row = answer.data as Partial<RecordRow> | null;
  if (row === null) return null;
  if (typeof row.ciphertext !== 'string' || typeof row.nonce !== 'string' || typeof row.updated_at !== 'string') throw new RecordReadError('no-answer');
  return { ciphertext: row.ciphertext, nonce: row.nonce, key_epoch: typeof row.key_epoch === 'number' ? row.key_epoch : null, updated_at: row.updated_at };
}

/**
 * The account's record: null when there is none, "unreadable" when it does not open or breaks the
 * record's rules (an epoch this device does not hold included). Throws `RecordReadError`.
 */
export async function loadRecord(supabase: SupabaseClient, pubkey: string, syncKey: Uint8Array): Promise<LoadedRecord | 'unreadable' | null> {
  const row = await readRecordRow(supabase, pubkey);
  if (row === null) return null;
  return readRecord(row, syncKey, pubkey);
}

/** A read row opened and checked, or "unreadable". */
export function readRecord(row: RecordRow, syncKey: Uint8Array, pubkey: string): LoadedRecord | 'unreadable' {
  let plain: unknown;
  try {
    plain = openRecordPlain(row, syncKey, pubkey);
  } catch (error) {
    if (!(error instanceof KeyEpochUnknown)) console.warn('[ownStorage] the storage record does not open');
    return 'unreadable';
  }
  const record = recordPlain(plain);
  if (record === null) return 'unreadable';
  return { record, plain: plain as Record<string, unknown>, nonce: row.nonce, keyEpoch: row.key_epoch ?? 1, savedAt: row.updated_at };
}

/**
 * Writes the record sealed with `key` of `epoch`: a new row when `previous` is null, else only over
 * the row still at `previous.nonce`. Answers the new nonce and time; throws `RecordSaveError`
 * ("moved" when the row is not the one the caller read).
 */
export async function saveRecord(
  supabase: SupabaseClient,
  pubkey: string,
  record: OwnStorageRecord,
  seal: { key: Uint8Array; epoch: number },
  previous: { nonce: string } | null,
): Promise<{ nonce: string; savedAt: string }> {
  if (recordPlain(withoutSecrets(record)) === null) throw new Error('own-storage record breaks its rules');
  const sealed = sealRecordPlain(record, seal.key, pubkey);
  const columns = { ciphertext: sealed.ciphertext, nonce: sealed.nonce, key_epoch: seal.epoch };
  let answer;
  try {
    answer =
      previous === null
        ? await supabase.from('own_storage_records').insert({ user_pubkey: pubkey, ...columns }).select('nonce, updated_at')
        : await supabase.from('own_storage_records').update(columns).eq('user_pubkey', pubkey).eq('nonce', previous.nonce).select('nonce, updated_at');
  } catch (error) {
    throw new RecordSaveError('no-answer', error);
  }
  if (answer.error) throw new RecordSaveError(answer.error.code === UNIQUE_VIOLATION ? 'moved' : 'no-answer', answer.error);
  const rows = (answer.data ?? []) as { nonce?: unknown; updated_at?: unknown }[];
  const saved = rows[0];
  if (saved === undefined) throw new RecordSaveError('moved');
  return { nonce: sealed.nonce, savedAt: typeof saved.updated_at === 'string' ? saved.updated_at : new Date().toISOString() };
}

/** Removes the row still at `nonce`: "removed", or "moved" when another device changed it. Throws `RecordSaveError("no-answer")`. */
export async function removeRecord(supabase: SupabaseClient, pubkey: string, nonce: string): Promise<'removed' | 'moved'> {
  let answer;
  try {
    answer = await supabase.from('own_storage_records').delete().eq('user_pubkey', pubkey).eq('nonce', nonce).select('nonce');
  } catch (error) {
    throw new RecordSaveError('no-answer', error);
  }
  if (answer.error) throw new RecordSaveError('no-answer', answer.error);
  return ((answer.data ?? []) as unknown[]).length > 0 ? 'removed' : 'moved';
}

/**
 * Removes a record that does not open on this device (the user chose to start over): "opens" when
 * it opens after all, "removed" when it is gone, "moved" when it changed meanwhile. Throws like the
 * reads and removals it makes.
 */
export async function removeUnreadableRecord(supabase: SupabaseClient, pubkey: string, syncKey: Uint8Array): Promise<'removed' | 'moved' | 'opens'> {
  const row = await readRecordRow(supabase, pubkey);
  if (row === null) return 'removed';
  if (readRecord(row, syncKey, pubkey) !== 'unreadable') return 'opens';
  return removeRecord(supabase, pubkey, row.nonce);
}
