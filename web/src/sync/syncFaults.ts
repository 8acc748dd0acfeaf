import { useSyncExternalStore } from 'react';
import { registerSignOutCleaner } from '../account/authStorage';
import { authEnvironment } from '../authStorage/environment';
import { removeKey } from '../core/storage';
import { notifySyncState, onSyncStorageChange, readJson, subscribeSyncState, writeJson } from './syncPause';

// The short log of storage and sync faults that the status views read. Entries carry only a step,
// an HTTP status, a short code and the head of an id: never a message, which may quote note text
// or a server's echo of it.

export const SYNC_FAULTS_KEY = 'tessellarium.syncFaults';
const KEEP = 20;

export const FAULT_STEPS = ['pull', 'push', 'settings', 'file-up', 'file-down', 'file-delete', 'bucket', 'device'] as const;
export type FaultStep = (typeof FAULT_STEPS)[number];

export type SyncFault = { at: number; step: FaultStep; status: number; code: string; ref?: string; n?: number };
export type FaultInput = { step: string; status?: unknown; code?: unknown; ref?: unknown; at?: number };

const isStep = (step: unknown): step is FaultStep => typeof step === 'string' && (FAULT_STEPS as readonly string[]).includes(step);

function cleanStatus(status: unknown): number {
  return typeof status === 'number' && Number.isInteger(status) && status >= 0 && status <= 999 ? status : 0;
}

// A run of hexadecimal digits and dashes long enough to be part of an id (with a digit in it, so
// words such as "deadbeef-cafe" made of letters alone stay).
const ID_LIKE = /[0-9a-fA-F-]{9,}/g;

export function cleanFaultCode(code: unknown): string {
  if (typeof code !== 'string' || !/^[A-Za-z0-9_-]{1,40}$/.test(code)) return 'other';
  for (const run of code.match(ID_LIKE) ?? []) if (/\d/.test(run)) return 'other';
  return code;
}

function cleanRef(ref: unknown): string | undefined {
  return typeof ref === 'string' && /^[A-Za-z0-9-]+$/.test(ref) ? ref.slice(0, 8) : undefined;
}

function cleanEntry(input: unknown): SyncFault | null {
  if (input === null || typeof input !== 'object') return null;
  const record = input as Record<string, unknown>;
  if (!isStep(record.step)) return null;
  const at = typeof record.at === 'number' && Number.isFinite(record.at) ? record.at : Date.now();
  const fault: SyncFault = { at, step: record.step, status: cleanStatus(record.status), code: cleanFaultCode(record.code) };
  const ref = cleanRef(record.ref);
  if (ref !== undefined) fault.ref = ref;
  if (typeof record.n === 'number' && Number.isInteger(record.n) && record.n > 1) fault.n = record.n;
  return fault;
}

function load(): SyncFault[] {
  const stored = readJson(SYNC_FAULTS_KEY);
  if (!Array.isArray(stored)) return [];
  return stored.map(cleanEntry).filter((entry): entry is SyncFault => entry !== null).slice(-KEEP);
}

let log: readonly SyncFault[] = load();

onSyncStorageChange((key) => {
  if (key === SYNC_FAULTS_KEY || key === '') log = load();
});

function publish(next: SyncFault[]): void {
  log = next;
  writeJson(SYNC_FAULTS_KEY, next);
  notifySyncState();
}

/** Adds a fault; the same fault as the last one counts up that entry instead. Nothing in the demo. */
export function recordSyncFault(input: FaultInput): void {
  if (authEnvironment().demo()) return;
  const fault = cleanEntry({ ...input, n: undefined });
  if (fault === null) return;
  const last = log[log.length - 1];
  if (last && last.step === fault.step && last.status === fault.status && last.code === fault.code && last.ref === fault.ref) {
    publish([...log.slice(0, -1), { ...fault, n: (last.n ?? 1) + 1 }]);
    return;
  }
  publish([...log, fault].slice(-KEEP));
}

/** A fault of a storage step: the code is the error's own code, else its name. */
export function recordStorageFault(step: FaultStep, error: unknown, ref?: string): void {
  const record = error !== null && typeof error === 'object' ? (error as { code?: unknown; name?: unknown; status?: unknown }) : {};
  const code = typeof record.code === 'string' && record.code !== '' ? record.code : record.name;
  recordSyncFault({ step, status: record.status, code, ref });
}

export function syncFaultLog(): readonly SyncFault[] {
  return log;
}

export function clearSyncFaults(): void {
  log = [];
  removeKey(SYNC_FAULTS_KEY);
  notifySyncState();
}

export function useSyncFaults(): readonly SyncFault[] {
  return useSyncExternalStore(subscribeSyncState, syncFaultLog, syncFaultLog);
}

registerSignOutCleaner('syncFaults', clearSyncFaults);
