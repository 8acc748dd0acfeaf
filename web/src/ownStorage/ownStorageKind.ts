// What a storage is, as settings: the fields of the form or a saved record turned into the account
// description the native side pins, and the few readings of an answer that depend on the kind.
import { objectStore, type ObjectStore, type StorageKind } from './objectStore';
import type { StorageReply, StorageTransport } from './records';
import { s3Backend } from './s3Backend';
import { webdavBackend } from './webdavBackend';
import type { BlobBackend } from '../blobs/types';

export type { StorageKind };
export type AddressStyle = 'path' | 'host';

export interface StorageFields {
  kind: StorageKind;
  endpoint: string;
  bucket: string;
  region: string;
  keyId: string;
  address: string;
  user: string;
  /** Only for a browser path this build never offers; stays empty on the desktop. */
  secret: string;
}

export const EMPTY_FIELDS: StorageFields = { kind: 's3', region: 'us-east-1', endpoint: '', bucket: '', keyId: '', address: '', user: '', secret: '' };

export type S3Settings = { kind: 's3'; endpoint: string; bucket: string; region: string; keyId: string; style: AddressStyle };
export type WebdavSettings = { kind: 'webdav'; address: string; user: string };
export type StorageSettings = S3Settings | WebdavSettings;

/** The native side's account description: the settings and the account key. */
export type PinRequest = StorageSettings & { account: string };

export function settingsOfFields(fields: StorageFields, style: AddressStyle = 'path'): StorageSettings {
  if (fields.kind === 'webdav') return { kind: 'webdav', address: fields.address.trim(), user: fields.user.trim() };
  return {
    kind: 's3',
    endpoint: fields.endpoint.trim().replace(/\/+$/, ''),
    bucket: fields.bucket.trim(),
    region: fields.region.trim(),
    keyId: fields.keyId.trim(),
    style,
  };
}

/** The settings a saved record names; a record of an unknown kind names none. */
export function settingsOf(record: Partial<Record<keyof S3Settings | keyof WebdavSettings, unknown>>): StorageSettings | null {
  const text = (value: unknown) => (typeof value === 'string' ? value : '');
  if (record.kind === 'webdav') return { kind: 'webdav', address: text(record.address), user: text(record.user) };
  if (record.kind !== 's3') return null;
  return {
    kind: 's3',
    endpoint: text(record.endpoint),
    bucket: text(record.bucket),
    region: text(record.region),
    keyId: text(record.keyId),
    style: record.style === 'host' ? 'host' : 'path',
  };
}

export function requestOf(settings: StorageSettings, account: string): PinRequest {
  return { ...settings, account };
}

export function s3Target(settings: S3Settings) {
  return { endpoint: settings.endpoint, bucket: settings.bucket, region: settings.region, style: settings.style, keyId: settings.keyId };
}

/** Whether the page itself reaches the storage (S3 only; WebDAV goes through the native side alone). */
export function pageReaches(settings: StorageSettings): boolean {
  return settings.kind === 's3';
}

export function isGone(kind: StorageKind, answer: StorageReply): boolean {
  return answer.status === 404 && (kind === 'webdav' || answer.s3Code === 'NoSuchKey');
}

/** The storage refused the secret itself, not the operation. */
export function secretRefused(kind: StorageKind, answer: StorageReply): boolean {
  if (kind === 'webdav') return answer.status === 401;
  return answer.status === 403 && answer.s3Code === 'SignatureDoesNotMatch';
}

export function openStores(kind: StorageKind, transport: StorageTransport, account: string): { files: BlobBackend; objects: ObjectStore } {
  return {
    files: kind === 's3' ? s3Backend(account, transport) : webdavBackend(account, transport),
    objects: objectStore(transport, account, kind),
  };
}
