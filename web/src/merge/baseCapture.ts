// The capture of the synced body into the merge base: on the first local edit after a sync, the
// base of a line-mergeable item gains `b`, the body both sides last shared, so a later conflict
// can be merged line by line. It runs in the database's merge-base slot, above sealing.

import type { DBCoreMutateRequest, DBCoreMutateResponse, DBCoreTable } from 'dexie';
import { onLocalDataKeyChanged, onLocalDataKeyCleared } from '../crypto/keyRing';
import { readSideField } from '../db/localSeal';
import { isLineMergeable } from '../notes/noteRecord';
import { canonicalJson, fingerprint, MERGE_BASE_BODY_LIMIT, validMergeBase } from './noteMerge';

export const REFUSAL_MEMORY_LIMIT = 2_048;

type Row = Record<string, unknown>;

// Bases that can never gain a body (one already has it, or it does not describe the stored
// body), by id and sealed-base nonce, so later keystrokes skip reading them again.
const refused = new Set<string>();
function rememberRefusal(pair: string): void {
  if (refused.size >= REFUSAL_MEMORY_LIMIT) refused.clear();
  refused.add(pair);
}
export function forgetBaseRefusals(): void {
  refused.clear();
}
onLocalDataKeyCleared(forgetBaseRefusals);
onLocalDataKeyChanged(forgetBaseRefusals);

function isUpdate(request: DBCoreMutateRequest): boolean {
  return request.type === 'put' && (request.updates !== undefined || request.changeSpec !== undefined || request.criteria !== undefined);
}

function passesThrough(request: DBCoreMutateRequest): boolean {
  if (request.type !== 'put' || request.values.length === 0) return true;
  if (!isUpdate(request)) return false;
  const specs = request.updates?.changeSpecs ?? (request.changeSpec ? [request.changeSpec] : []);
  return specs.some((spec) => 'syncBase' in spec) || !specs.some((spec) => 'body' in spec);
}

function isCandidate(value: unknown, update: boolean): value is Row & { id: string; syncedNonce: string; body: string } {
  if (typeof value !== 'object' || value === null) return false;
  const row = value as Row;
  return typeof row.id === 'string' && typeof row.syncedNonce === 'string' && row.syncedNonce !== '' && isLineMergeable(row.type as string | undefined)
    && typeof row.body === 'string' && (update || row.dirty === 1 || row.dirty === 2);
}

function sealedNonce(stored: Row): string {
  const sealed = stored.syncBaseSealed;
  return typeof sealed === 'object' && sealed !== null && typeof (sealed as Row).n === 'string' ? (sealed as Row).n as string : '';
}

/** The written value with the synced body as its base's `b`, or the value unchanged. */
function captured(value: Row & { id: string; syncedNonce: string; body: string }, stored: Row | undefined): Row {
  if (!stored || stored.syncedNonce !== value.syncedNonce || !isLineMergeable(stored.type as string | undefined)) return value;
  const body = stored.body;
  if (typeof body !== 'string' || body === value.body || body.length > MERGE_BASE_BODY_LIMIT) return value;
  const storedBase = readSideField('notes', stored);
  if (value.syncBase !== undefined && (storedBase === undefined || canonicalJson(storedBase) !== canonicalJson(value.syncBase))) return value;
  const pair = `${value.id}:${sealedNonce(stored)}`;
  if (refused.has(pair)) return value;
  const base = validMergeBase(storedBase, value.syncedNonce);
  if (!base) return value;
  if (base.b !== undefined || fingerprint(body) !== base.f.body) {
    rememberRefusal(pair);
    return value;
  }
  return { ...value, syncBase: { ...base, b: body } };
}

/** The merge-base capture of note writes; a failed read of the stored rows lets the write pass as it is. */
export async function captureMergeBase(table: DBCoreTable, request: DBCoreMutateRequest): Promise<DBCoreMutateResponse> {
  if (passesThrough(request) || request.type !== 'put') return table.mutate(request);
  const update = isUpdate(request);
  const candidates = request.values.map((value, index) => (isCandidate(value, update) ? index : -1)).filter((index) => index >= 0);
  if (candidates.length === 0) return table.mutate(request);
  let stored: unknown[];
  try {
    stored = await table.getMany({ trans: request.trans, keys: candidates.map((index) => (request.values[index] as Row).id) });
  } catch {
    return table.mutate(request);
  }
  const values = [...request.values];
  candidates.forEach((index, position) => {
    values[index] = captured(values[index] as Row & { id: string; syncedNonce: string; body: string }, stored[position] as Row | undefined);
  });
  // A change spec applied below would otherwise write the old base back.
  const updates = request.updates
    ? { ...request.updates, changeSpecs: request.updates.changeSpecs.map((spec, index) => (values[index] !== request.values[index] ? { ...spec, syncBase: (values[index] as Row).syncBase } : spec)) }
    : undefined;
  return table.mutate({ ...request, values, ...(updates ? { updates } : {}) });
}
