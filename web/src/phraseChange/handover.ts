// The hand-over record of a phrase change: written before the change is sent, kept until the new
// phrase is in use on this device, so a change whose answer was lost, or a page killed on the way,
// finishes (or is dropped) on the next start instead of leaving the device between two phrases.
import { parseJsonRecord } from '../core/json';
import type { PinWrapRecord } from '../authStorage/pinWrap';
import type { BioRecord } from '../authStorage/biometricRecord';

export type HandoverPhase = 'sent' | 'committed';

/** A prepared biometric record kept for the commit, as `prepareBioRebind` built it. */
export type HandoverBiometric = { record: BioRecord; previousHandle: string | null; fingerprint: string } | 'remove' | null;

export type HandoverRecord = {
  v: 1;
  account: string;
  toEpoch: number;
  signingPubkey: string;
  phase: HandoverPhase;
  /** The new PIN record; its ciphertext is a device seal where this device seals PIN records. */
  pinWrap: PinWrapRecord | null;
  localPinWrap: boolean;
  biometric: HandoverBiometric;
  /** The new phrase sealed for this device, or null while the app lock is armed. */
  phrase: string | null;
  sentAt: number;
};

export type HandoverStore = { getItem(key: string): string | null; setItem(key: string, value: string): void; removeItem(key: string): void };

const isText = (value: unknown): value is string => typeof value === 'string' && value !== '';

function pinWrapOf(value: unknown): PinWrapRecord | null {
  if (typeof value !== 'object' || value === null) return null;
  const record = value as Record<string, unknown>;
  if (!isText(record.pinWrapSalt) || !isText(record.pinWrapIV) || !isText(record.pinWrapCiphertext)) return null;
  const iterations = record.pinWrapIterations;
  return {
    pinWrapSalt: record.pinWrapSalt,
    pinWrapIV: record.pinWrapIV,
    pinWrapCiphertext: record.pinWrapCiphertext,
    ...(typeof iterations === 'number' && Number.isSafeInteger(iterations) && iterations > 0 ? { pinWrapIterations: iterations } : {}),
  };
}

function biometricOf(value: unknown): HandoverBiometric {
  if (value === 'remove') return 'remove';
  if (typeof value !== 'object' || value === null) return null;
  const prepared = value as { record?: unknown; previousHandle?: unknown; fingerprint?: unknown };
  if (typeof prepared.record !== 'object' || prepared.record === null || typeof prepared.fingerprint !== 'string') return null;
  return {
    record: prepared.record as BioRecord,
    previousHandle: typeof prepared.previousHandle === 'string' ? prepared.previousHandle : null,
    fingerprint: prepared.fingerprint,
  };
}

/** The record in `text`, or null for anything else: a record is valid only whole. */
export function parseHandover(text: string | null): HandoverRecord | null {
  const record = parseJsonRecord(text);
  if (record === null) return null;
  if (record.v !== 1 || !isText(record.account) || !isText(record.signingPubkey)) return null;
  if (record.phase !== 'sent' && record.phase !== 'committed') return null;
  if (typeof record.toEpoch !== 'number' || !Number.isFinite(record.toEpoch)) return null;
  return {
    v: 1,
    account: record.account,
    toEpoch: record.toEpoch,
    signingPubkey: record.signingPubkey,
    phase: record.phase,
    pinWrap: pinWrapOf(record.pinWrap),
    localPinWrap: record.localPinWrap === true,
    biometric: biometricOf(record.biometric),
    phrase: isText(record.phrase) ? record.phrase : null,
    sentAt: typeof record.sentAt === 'number' && Number.isFinite(record.sentAt) ? record.sentAt : Number.NaN,
  };
}

export function readHandover(store: HandoverStore, key: string): HandoverRecord | null {
  try {
    return parseHandover(store.getItem(key));
  } catch {
    return null;
  }
}

/** Stores the record; false when the store refused it (the change must then not be sent). */
export function writeHandover(store: HandoverStore, key: string, record: HandoverRecord): boolean {
  try {
    const text = JSON.stringify(record);
    store.setItem(key, text);
    return store.getItem(key) === text;
  } catch {
    return false;
  }
}

export function removeHandover(store: HandoverStore, key: string): void {
  try {
    store.removeItem(key);
  } catch {
    // a record that cannot be removed is dropped at the next start, which checks it again
  }
}
