// One restore from the screen's point of view: the keys from the phrase, the store opened over
// the native session, the account found, the run, and every failure as the line the screen shows.
import { bytesToHex, zeroBytes } from '../crypto/encoding';
import { deriveEncryptionKey, deriveLocalDataKey, deriveSigningKey } from '../crypto/keys';
import { collapsePhrase, isValidPhrase, phraseToSeed } from '../crypto/phrase';
import { HEX32_KEY } from '../crypto/shapes';
import { nativeFieldError, promptLine, type FieldName, type TextLine } from '../ownStorage/ownStorageForm';
import type { StorageKind, StorageSettings } from '../ownStorage/ownStorageKind';
import { commandError, type OwnStorageNative } from '../ownStorage/ownStorageNative';
import { findAccount, RestoreError, restoreStore, type RestoreStore } from './restoreStore';
import { runRestore, type RestoreDevice, type RestoreKeys, type RestoreProgress, type RestoreSummary } from './restoreRun';

const T = 'ownStorage:test.messages.';
const R = 'ownStorage:restore.';

/** The phrase as typed, in the form every key is derived from; null when it is not a valid phrase. */
export function restorePhrase(typed: string): string | null {
  const phrase = collapsePhrase(typed);
  return isValidPhrase(phrase) ? phrase : null;
}

/** A typed Account ID, trimmed and lower-cased; null for an empty field, false for a bad one. */
export function typedAccount(typed: string): string | null | false {
  const account = typed.trim().toLowerCase();
  if (account === '') return null;
  return HEX32_KEY.test(account) ? account : false;
}

const UNREACHABLE = new Set(['network', 'connect', 'dns', 'timeout', 'tls', 'failed']);

/** The line a failed restore shows. */
export function failureLine(error: unknown, kind: StorageKind, native: boolean): TextLine {
  if (!(error instanceof RestoreError)) return { key: `${R}errors.device` };
  switch (error.reason) {
    case 'not-empty':
      return { key: `${R}errors.notEmpty` };
    case 'no-list':
      return { key: `${R}noAccount` };
    case 'stopped':
      return { key: `${R}errors.stopped` };
    case 'refused':
      return { key: kind === 'webdav' ? `${R}errors.davRefused` : `${T}wrongSecret` };
    case 'device':
      return { key: `${R}errors.device` };
    case 'storage':
      break;
  }
  const code = error.code ?? 'failed';
  switch (code) {
    case 'no-session':
      return { key: `${R}errors.noSession` };
    case 'time-up':
      return { key: `${R}errors.timeUp` };
    case 'no-folder':
      return { key: `${R}noFolder` };
    case 'refused-address':
      return { key: `${T}refusedAddress` };
    case 'certificate':
      return { key: `${T}certificate` };
    case 'NoSuchBucket':
      return { key: `${T}noBucket` };
    case 'InvalidAccessKeyId':
      return { key: `${T}unknownKey` };
  }
  if (UNREACHABLE.has(code)) return { key: native ? `${T}unreachable` : `${T}unreachableWeb` };
  return { key: `${R}errors.storage`, values: { code } };
}

export type OpenedStore = { store: RestoreStore; end: () => Promise<void> };
export type OpenFailure = { field: FieldName; key: string } | { line: TextLine };

/** A refusal of the native restore begin as the field or line it shows. */
export function beginFailure(rejection: unknown, kind: StorageKind): OpenFailure {
  const word = commandError(rejection).code;
  if (word === 'other-kind') return { line: { key: `${R}otherKind` } };
  if (word === 'unsupported') return { line: { key: `${R}apps` } };
  if (word === 'cancelled') return { line: { key: `${R}cancelled` } };
  const field = nativeFieldError(word, kind);
  return field ?? { line: promptLine(word) };
}

/** Opens a restore session (the secret is typed into the native prompt) and a store over it. */
export async function openNativeStore(native: Pick<OwnStorageNative, 'restoreBegin' | 'restoreRequest' | 'restoreEnd'>, settings: StorageSettings): Promise<OpenedStore | OpenFailure> {
  let session: unknown;
  try {
    session = await native.restoreBegin(settings);
  } catch (rejection) {
    return beginFailure(rejection, settings.kind);
  }
  if (typeof session !== 'string' || session === '') {
    await native.restoreEnd().catch(() => undefined);
    return { line: { key: `${R}errors.device` } };
  }
  const store = restoreStore({ send: (op) => native.restoreRequest(session as string, op) }, settings.kind);
  return { store, end: () => native.restoreEnd() };
}

export type RestoreOutcome =
  | { at: 'done'; summary: RestoreSummary; account: string }
  | { at: 'none'; line: TextLine }
  | { at: 'failed'; line: TextLine };

export type FlowInput = {
  phrase: string;
  typed: string | null;
  opened: OpenedStore;
  kind: StorageKind;
  native: boolean;
  device: RestoreDevice;
  stopped: () => boolean;
  progress: (progress: RestoreProgress | { phase: 'finding' }) => void;
};

/** Finds the account and runs the restore; the store is ended whatever happens. */
export async function restoreWith(input: FlowInput): Promise<RestoreOutcome> {
  const seed = phraseToSeed(input.phrase);
  const signing = await deriveSigningKey(seed);
  const keys: RestoreKeys = { phraseAccount: bytesToHex(signing.publicKey), syncKey: deriveEncryptionKey(seed), localKey: deriveLocalDataKey(seed) };
  zeroBytes(seed);
  zeroBytes(signing.privateKey);
  try {
    input.progress({ phase: 'finding' });
    const found = await findAccount(input.opened.store, keys.phraseAccount, keys.syncKey, input.typed, input.stopped);
    if ('none' in found) return { at: 'none', line: { key: found.none === 'no-folder' ? `${R}noFolder` : `${R}noAccount` } };
    const summary = await runRestore({ store: input.opened.store, account: found.account, keys, device: input.device, stopped: input.stopped, progress: input.progress });
    return { at: 'done', summary, account: found.account };
  } catch (error) {
    return { at: 'failed', line: failureLine(error, input.kind, input.native) };
  } finally {
    zeroBytes(keys.syncKey);
    zeroBytes(keys.localKey);
    await input.opened.end().catch(() => undefined);
  }
}
