// The objects that hold note data in the user's own storage (note bodies, history versions, the
// settings and the version lists), named by their content's nonce, and the service's queue of
// object names no longer referenced.
import type { SupabaseClient } from '@supabase/supabase-js';
import { base64ToBytes, bytesToHex } from '../crypto/encoding';
import { recordSyncFault, type FaultStep } from '../sync/syncFaults';
import type { ObjectStore } from './objectStore';
import { LOWER_UUID } from './ownStorageAnswers';
import { objectName, parseObjectName } from './ownStorageNames';
import type { ObjectCall } from './records';
import { runBounded } from '../core/runBounded';

const NONCE_BYTES = 24;
const QUEUE_CHUNK = 500;

/** The 48 lowercase hex digits of a base64 nonce, or null when it is not 24 bytes. */
function nonceHex(nonceBase64: string): string | null {
  let bytes: Uint8Array;
  try {
    bytes = base64ToBytes(nonceBase64);
  } catch {
    return null;
  }
  return bytes.length === NONCE_BYTES ? bytesToHex(bytes) : null;
}

/** The object of a note body at a row's base64 nonce, or null for a bad id or nonce. */
export function versionObject(noteId: string, nonceBase64: string): ObjectCall | null {
  const nonce = nonceHex(nonceBase64);
  return nonce !== null && LOWER_UUID.test(noteId) ? { kind: 'note', id: noteId, nonce } : null;
}

/** The object of a history version (its id a lowercase UUID) at its base64 nonce, or null. */
export function historyObject(versionId: string, nonceBase64: string): ObjectCall | null {
  const nonce = nonceHex(nonceBase64);
  return nonce !== null && LOWER_UUID.test(versionId) ? { kind: 'history', id: versionId, nonce } : null;
}

export function settingsObject(nonceBase64: string): ObjectCall | null {
  const nonce = nonceHex(nonceBase64);
  return nonce === null ? null : { kind: 'settings', nonce };
}

export function listObject(nonceBase64: string): ObjectCall | null {
  const nonce = nonceHex(nonceBase64);
  return nonce === null ? null : { kind: 'list', nonce };
}

// The name below the account's folder: the full name without "<account>/".
const nameOf = (object: ObjectCall | null): string | null => (object === null ? null : objectName('a', object).slice(2));

export const versionName = (noteId: string, nonceBase64: string) => nameOf(versionObject(noteId, nonceBase64));
export const historyName = (versionId: string, nonceBase64: string) => nameOf(historyObject(versionId, nonceBase64));
export const settingsName = (nonceBase64: string) => nameOf(settingsObject(nonceBase64));
export const listName = (nonceBase64: string) => nameOf(listObject(nonceBase64));

type ServiceError = { code?: string; message?: string } | null | undefined;

/** The service refused for sure: its error carries a code, so the request arrived and was judged. */
export function refusedForSure(error: ServiceError): boolean {
  return typeof error?.code === 'string' && error.code.length > 0;
}

/** The service says the account is deleted. */
export function accountGone(error: ServiceError): boolean {
  return error?.code === 'PT403' && (error.message ?? '').includes('account_deleted');
}

/**
 * Queues object names for the account's cleaner: "queued"; when the account is gone, the objects
 * are removed at once through `store` ("gone"); any other failure records a fault of `step` ("failed").
 */
export async function queueNames(
  supabase: SupabaseClient,
  pubkey: string,
  names: readonly string[],
  step: FaultStep,
  store: ObjectStore | null,
): Promise<'queued' | 'gone' | 'failed'> {
  for (let start = 0; start < names.length; start += QUEUE_CHUNK) {
    const rows = names.slice(start, start + QUEUE_CHUNK).map((name) => ({ user_pubkey: pubkey, name }));
    let answer: { error: ServiceError; status?: number };
    try {
      answer = await supabase.from('pending_storage_gc').upsert(rows, { onConflict: 'user_pubkey,name', ignoreDuplicates: true });
    } catch {
      recordSyncFault({ step, status: 0, code: 'storage-queue' });
      return 'failed';
    }
    if (!answer.error) continue;
    if (accountGone(answer.error)) {
      if (store) await removeNamed(store, names);
      return 'gone';
    }
    recordSyncFault({ step, status: answer.status, code: answer.error.code || 'storage-queue' });
    return 'failed';
  }
  return 'queued';
}

async function removeNamed(store: ObjectStore, names: readonly string[]): Promise<void> {
  const objects = names.map(parseObjectName).filter((object): object is ObjectCall => object !== null);
  await runBounded(objects, 4, (object) => store.remove(object).catch(() => undefined));
}


export function sameBytes(a: Uint8Array, b: Uint8Array): boolean {
  if (a.length !== b.length) return false;
  for (let index = 0; index < a.length; index += 1) if (a[index] !== b[index]) return false;
  return true;
}
