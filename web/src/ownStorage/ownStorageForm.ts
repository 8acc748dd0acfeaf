// The own-storage form's own checks (the native side's validation stays the authority; these only
// keep a request that would be refused from reaching it), the native words placed on fields or
// lines, whether this device's pinned account is the saved storage, and the public S3 provider's
// regional endpoints.
import { deployment } from '../boot/config';
import type { StorageFields, StorageKind } from './ownStorageKind';

export type FieldName = 'endpoint' | 'bucket' | 'region' | 'keyId' | 'address' | 'user' | 'secret';
/** A text key with its values. */
export interface TextLine {
  key: string;
  values?: Record<string, string>;
}

const CONNECT = 'ownStorage:connect.';
const LONGEST_FOLDER_BYTES = 1024;

/** Control characters and format characters (Unicode Cc and Cf). */
const CONTROL_OR_FORMAT = /[\p{Cc}\p{Cf}]/u;

function parseHttps(text: string): URL | null {
  try {
    const url = new URL(text);
    return url.protocol === 'https:' ? url : null;
  } catch {
    return null;
  }
}

/** The raw part after "https://" from its first "/" on, or "" when there is none. */
function rawPath(text: string): string {
  const rest = text.slice('https://'.length);
  const slash = rest.indexOf('/');
  return slash < 0 ? '' : rest.slice(slash);
}

/** The address rules S3 endpoints and WebDAV addresses share: null when usable, else "bad" or "https". */
function addressProblem(text: string): 'https' | 'bad' | null {
  if (!text.startsWith('https://')) return 'https';
  if (/[?#\\\s]/u.test(text) || [...text].some((char) => char < ' ' || char === '\u007f')) return 'bad';
  const url = parseHttps(text);
  if (url === null || url.username !== '' || url.password !== '') return 'bad';
  const host = url.hostname.endsWith('.') ? url.hostname.slice(0, -1) : url.hostname;
  if (host === '' || host.endsWith('.') || host === 'localhost' || host.endsWith('.localhost')) return 'bad';
  return null;
}

function isNoncharacter(point: number): boolean {
  return (point >= 0xfdd0 && point <= 0xfdef) || (point & 0xfffe) === 0xfffe;
}

/** Whether a WebDAV folder path (raw, from its first "/") is one the app writes under. */
export function folderPathUsable(raw: string): boolean {
  const path = raw === '' ? '/' : raw;
  if (new TextEncoder().encode(path).length > LONGEST_FOLDER_BYTES) return false;
  if (!path.startsWith('/') || path.startsWith('//')) return false;
  if (path.length > 1 && path.endsWith('//')) return false;
  const inner = path.slice(1, path.endsWith('/') ? -1 : undefined);
  if (inner === '') return true;
  return inner.split('/').every((segment) => {
    let decoded: string;
    try {
      decoded = decodeURIComponent(segment);
    } catch {
      return false;
    }
    if (decoded === '' || decoded === '.' || decoded === '..') return false;
    // NUL is a control character, so the Cc test refuses it too.
    if (/[/\\%]/.test(decoded) || CONTROL_OR_FORMAT.test(decoded)) return false;
    for (const char of decoded) if (isNoncharacter(char.codePointAt(0) ?? 0)) return false;
    return true;
  });
}

const DOTTED_IPV4 = /^(?:(?:25[0-5]|2[0-4][0-9]|1[0-9]{2}|[1-9]?[0-9])\.){3}(?:25[0-5]|2[0-4][0-9]|1[0-9]{2}|[1-9]?[0-9])$/;
const BUCKET_PREFIXES = ['xn--', 'sthree-', 'amzn-s3-demo-'];
const BUCKET_SUFFIXES = ['-s3alias', '--ol-s3', '.mrap', '--x-s3', '--table-s3'];

export function bucketUsable(bucket: string): boolean {
  if (!/^[a-z0-9][a-z0-9.-]{1,61}[a-z0-9]$/.test(bucket) || bucket.includes('..') || DOTTED_IPV4.test(bucket)) return false;
  return !BUCKET_PREFIXES.some((prefix) => bucket.startsWith(prefix)) && !BUCKET_SUFFIXES.some((suffix) => bucket.endsWith(suffix));
}

function userUsable(user: string): boolean {
  const length = [...user].length;
  return length >= 1 && length <= 256 && !user.includes(':') && !CONTROL_OR_FORMAT.test(user) && !/[^\S ]/u.test(user);
}

/** Each field's error as a text key; empty when the form can be tested. */
export function fieldErrors(fields: StorageFields, secretNeeded: boolean): Partial<Record<FieldName, string>> {
  const errors: Partial<Record<FieldName, string>> = {};
  if (fields.kind === 's3') {
    const endpoint = fields.endpoint.trim();
    const problem = addressProblem(endpoint);
    if (problem === 'https') errors.endpoint = `${CONNECT}httpsOnly`;
    else if (problem === 'bad' || !['', '/'].includes(rawPath(endpoint))) errors.endpoint = `${CONNECT}badEndpoint`;
    if (!bucketUsable(fields.bucket.trim())) errors.bucket = `${CONNECT}badBucket`;
    if (!/^[A-Za-z0-9_-]{1,64}$/.test(fields.region.trim())) errors.region = `${CONNECT}badRegion`;
    const keyId = fields.keyId.trim();
    if (!/^[!-~]{3,128}$/.test(keyId) || /[,=]/.test(keyId)) errors.keyId = `${CONNECT}badKeyId`;
  } else {
    const address = fields.address.trim();
    const problem = addressProblem(address);
    if (problem === 'https') errors.address = `${CONNECT}httpsOnly`;
    else if (problem === 'bad' || !folderPathUsable(rawPath(address))) errors.address = `${CONNECT}badAddress`;
    if (!userUsable(fields.user.trim())) errors.user = `${CONNECT}badUser`;
  }
  if (secretNeeded && fields.secret === '') errors.secret = `${CONNECT}noSecret`;
  return errors;
}

/** A validation word of the native begin placed on the field it concerns; null for other words. */
export function nativeFieldError(word: string, kind: StorageKind = 's3'): { field: FieldName; key: string } | null {
  const addressField: FieldName = kind === 's3' ? 'endpoint' : 'address';
  switch (word) {
    case 'bad-address':
    case 'bad-port':
      return { field: addressField, key: kind === 's3' ? `${CONNECT}badEndpoint` : `${CONNECT}badAddress` };
    case 'bad-folder':
      return { field: 'address', key: `${CONNECT}badAddress` };
    case 'bad-user':
      return { field: 'user', key: `${CONNECT}badUser` };
    case 'refused-address':
      return { field: addressField, key: 'ownStorage:test.messages.refusedAddress' };
    case 'bad-bucket':
      return { field: 'bucket', key: `${CONNECT}badBucket` };
    case 'bad-region':
      return { field: 'region', key: `${CONNECT}badRegion` };
    case 'bad-key-id':
      return { field: 'keyId', key: `${CONNECT}badKeyId` };
    default:
      return null;
  }
}

const PROMPT_LINES: Record<string, string> = { cancelled: 'cancelled', busy: 'busy', paused: 'paused', 'bad-secret': 'badSecret' };

/** The line a prompt outcome or other native word shows. */
export function promptLine(word: string): TextLine {
  const line = PROMPT_LINES[word];
  if (line !== undefined) return { key: `ownStorage:test.prompt.${line}` };
  if (word === 'refused') return { key: 'ownStorage:test.messages.wrongSecret' };
  return { key: 'ownStorage:test.prompt.failed', values: { code: word } };
}

/** The pinned account as `own_storage_status` describes it. */
export interface StorageSummary {
  kind: StorageKind;
  account: string;
  host: string;
  port: number | null;
  bucket?: string;
  region?: string;
  style?: string;
  keyId?: string;
  folder?: string;
  user?: string;
}

function segments(path: string): string[] | null {
  try {
    return path
      .split('/')
      .filter((segment) => segment !== '')
      .map((segment) => decodeURIComponent(segment));
  } catch {
    return null;
  }
}

/** Host, port and path of a saved address, as the pinned account keeps them; null when it does not parse. */
function placeOf(text: string): { host: string; port: number | null; path: string } | null {
  const url = parseHttps(text);
  if (url === null || url.search !== '' || url.hash !== '' || url.username !== '' || url.password !== '') return null;
  const host = (url.hostname.endsWith('.') ? url.hostname.slice(0, -1) : url.hostname).toLowerCase();
  return { host, port: url.port === '' ? null : Number(url.port), path: url.pathname };
}

/** Whether the account pinned on this device is the storage the saved record names. */
export function pinIsRecord(pinned: StorageSummary | null, record: Record<string, unknown> | null, account: string): boolean {
  if (pinned === null || record === null || pinned.account !== account || pinned.kind !== record.kind) return false;
  const text = (value: unknown) => (typeof value === 'string' ? value : null);
  if (record.kind === 'webdav') {
    const address = text(record.address);
    const place = address === null ? null : placeOf(address);
    if (place === null || pinned.user !== record.user) return false;
    if (place.host !== pinned.host || place.port !== pinned.port) return false;
    const ours = segments(place.path);
    const theirs = segments(pinned.folder ?? '/');
    return ours !== null && theirs !== null && ours.length === theirs.length && ours.every((segment, i) => segment === theirs[i]);
  }
  if (record.kind === 's3') {
    const endpoint = text(record.endpoint);
    const place = endpoint === null ? null : placeOf(endpoint);
    if (place === null || place.path !== '/' || place.host !== pinned.host || place.port !== pinned.port) return false;
    return record.bucket === pinned.bucket && record.region === pinned.region && record.style === pinned.style && record.keyId === pinned.keyId;
  }
  return false;
}

/** Whether a URL's host is an IPv6 literal or a dotted IPv4 address. */
export function isIpHost(url: string): boolean {
  const parsed = (() => {
    try {
      return new URL(url.trim());
    } catch {
      return null;
    }
  })();
  if (parsed === null) return false;
  return parsed.hostname.startsWith('[') || DOTTED_IPV4.test(parsed.hostname);
}

// ---- the public S3 provider's regional endpoints ----

export const DEFAULT_AWS_REGION = 'eu-central-1';
const VALID_REGION = /^[a-z]{2}(?:-[a-z]+)+-[0-9]+$/;
const escaped = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

function regionalForm(): RegExp {
  return new RegExp(`^https://s3\\.(dualstack\\.)?([a-z0-9-]+)\\.${escaped(deployment.storageProviders.awsS3Domain)}/?$`);
}

/** Regions whose endpoints follow other rules are never rewritten. */
function rewritable(region: string): boolean {
  return VALID_REGION.test(region) && !region.startsWith('cn-') && !/-iso[a-z]?-/.test(region);
}

function regional(region: string, dualstack = false): string {
  return `https://s3.${dualstack ? 'dualstack.' : ''}${region}.${deployment.storageProviders.awsS3Domain}`;
}

/** The endpoint moved to `region` when it is a regional endpoint of the provider; else unchanged. */
export function endpointForRegion(endpoint: string, region: string): string {
  const match = regionalForm().exec(endpoint.trim());
  if (match === null || !rewritable(region) || !rewritable(match[2] ?? '')) return endpoint;
  return regional(region, match[1] !== undefined) + (endpoint.trim().endsWith('/') ? '/' : '');
}

/** The provider's endpoint for `region` when `endpoint` is one of its other forms; null when it already is it or is not the provider's. */
export function awsEndpointFor(endpoint: string, region: string): string | null {
  const text = endpoint.trim().replace(/\/$/, '');
  const form = new RegExp(`^https://s3(?:\\.(dualstack)\\.|[.-])([a-z0-9-]+)\\.${escaped(deployment.storageProviders.awsS3Domain)}$`);
  const match = form.exec(text);
  if (match === null || !VALID_REGION.test(region)) return null;
  const wanted = regional(region, match[1] !== undefined);
  return wanted === text ? null : wanted;
}

/** The fields the provider's button sets: a regional endpoint keeps its region, else the default region. */
export function awsButtonFields(endpoint: string): { endpoint: string; region: string } {
  const match = regionalForm().exec(endpoint.trim());
  if (match !== null && VALID_REGION.test(match[2] ?? '')) return { endpoint: endpoint.trim(), region: match[2] ?? DEFAULT_AWS_REGION };
  return { endpoint: endpoint.trim() === '' ? regional(DEFAULT_AWS_REGION) : endpoint.trim(), region: DEFAULT_AWS_REGION };
}
