// The form's own checks, the native words placed on fields or lines, the pinned-account match and
// the public S3 provider's regional endpoints, as tables.
import { describe, expect, it } from 'vitest';
import { awsButtonFields, awsEndpointFor, endpointForRegion, fieldErrors, isIpHost, nativeFieldError, pinIsRecord, promptLine, type StorageSummary } from './ownStorageForm';
import { EMPTY_FIELDS, settingsOfFields, type StorageFields } from './ownStorageKind';

const s3 = (patch: Partial<StorageFields>): StorageFields => ({ ...EMPTY_FIELDS, endpoint: 'https://s3.example.net', bucket: 'notes', keyId: 'GKTESTKEY', ...patch });
const dav = (patch: Partial<StorageFields>): StorageFields => ({ ...EMPTY_FIELDS, kind: 'webdav', address: 'https://dav.example.net/files/me/', user: 'me', ...patch });

describe('fieldErrors', () => {
  it('accepts a usable S3 form and a usable WebDAV form', () => {
    expect(fieldErrors(s3({ endpoint: ' https://s3.example.net/ ' }), false)).toEqual({});
    expect(fieldErrors(dav({}), false)).toEqual({});
    expect(fieldErrors(dav({ address: 'https://dav.example.net' }), false)).toEqual({});
  });

  it.each([
    ['endpoint', s3({ endpoint: 'http://s3.example.net' }), 'httpsOnly'],
    ['endpoint', s3({ endpoint: 'https://s3.example.net/bucket' }), 'badEndpoint'],
    ['endpoint', s3({ endpoint: 'https://user:pw@s3.example.net' }), 'badEndpoint'],
    ['endpoint', s3({ endpoint: 'https://s3.example.net?x=1' }), 'badEndpoint'],
    ['endpoint', s3({ endpoint: 'https://minio.localhost' }), 'badEndpoint'],
    ['endpoint', s3({ endpoint: 'https://localhost.' }), 'badEndpoint'],
    ['bucket', s3({ bucket: 'No' }), 'badBucket'],
    ['bucket', s3({ bucket: 'my..bucket' }), 'badBucket'],
    ['bucket', s3({ bucket: '192.168.1.10' }), 'badBucket'],
    ['bucket', s3({ bucket: 'xn--bucket' }), 'badBucket'],
    ['bucket', s3({ bucket: 'notes-s3alias' }), 'badBucket'],
    ['region', s3({ region: 'eu central' }), 'badRegion'],
    ['keyId', s3({ keyId: 'AK=1' }), 'badKeyId'],
    ['keyId', s3({ keyId: 'ab' }), 'badKeyId'],
    ['address', dav({ address: 'https://dav.example.net//x/' }), 'badAddress'],
    ['address', dav({ address: 'https://dav.example.net/a/../b/' }), 'badAddress'],
    ['address', dav({ address: 'https://dav.example.net/a%2Fb/' }), 'badAddress'],
    ['address', dav({ address: 'https://dav.example.net/a%ZZ/' }), 'badAddress'],
    ['address', dav({ address: 'https://dav.example.net/a%E2%80%8Eb/' }), 'badAddress'],
    ['address', dav({ address: `https://dav.example.net/${'a'.repeat(1030)}/` }), 'badAddress'],
    ['user', dav({ user: 'me:you' }), 'badUser'],
    ['user', dav({ user: 'me\tyou' }), 'badUser'],
  ] as const)('%s: %j gives its error', (field, fields, key) => {
    expect(fieldErrors(fields, false)).toEqual({ [field]: `ownStorage:connect.${key}` });
  });

  it('asks for the secret only where one is needed', () => {
    expect(fieldErrors(s3({}), true)).toEqual({ secret: 'ownStorage:connect.noSecret' });
  });

  it('builds the settings from trimmed fields, the endpoint without trailing slashes', () => {
    expect(settingsOfFields(s3({ endpoint: ' https://s3.example.net// ', bucket: ' notes ' }), 'host')).toEqual({
      kind: 's3', endpoint: 'https://s3.example.net', bucket: 'notes', region: 'us-east-1', keyId: 'GKTESTKEY', style: 'host',
    });
  });
});

describe('native words', () => {
  it.each([
    ['bad-address', 's3', { field: 'endpoint', key: 'ownStorage:connect.badEndpoint' }],
    ['bad-port', 'webdav', { field: 'address', key: 'ownStorage:connect.badAddress' }],
    ['refused-address', 'webdav', { field: 'address', key: 'ownStorage:test.messages.refusedAddress' }],
    ['bad-bucket', 's3', { field: 'bucket', key: 'ownStorage:connect.badBucket' }],
    ['bad-user', 'webdav', { field: 'user', key: 'ownStorage:connect.badUser' }],
    ['busy', 's3', null],
  ] as const)('%s (%s) lands on %j', (word, kind, expected) => {
    expect(nativeFieldError(word, kind)).toEqual(expected);
  });

  it.each([
    ['cancelled', { key: 'ownStorage:test.prompt.cancelled' }],
    ['busy', { key: 'ownStorage:test.prompt.busy' }],
    ['paused', { key: 'ownStorage:test.prompt.paused' }],
    ['bad-secret', { key: 'ownStorage:test.prompt.badSecret' }],
    ['refused', { key: 'ownStorage:test.messages.wrongSecret' }],
    ['no-display', { key: 'ownStorage:test.prompt.failed', values: { code: 'no-display' } }],
  ])('%s shows %j', (word, line) => {
    expect(promptLine(word)).toEqual(line);
  });
});

describe('pinIsRecord', () => {
  const account = 'ab'.repeat(32);
  const pinnedS3: StorageSummary = { kind: 's3', account, host: 's3.example.net', port: 9000, bucket: 'notes', region: 'us-east-1', style: 'path', keyId: 'GK1' };
  const recordS3 = { kind: 's3', endpoint: 'https://S3.Example.net.:9000', bucket: 'notes', region: 'us-east-1', style: 'path', keyId: 'GK1' };
  const pinnedDav: StorageSummary = { kind: 'webdav', account, host: 'dav.example.net', port: null, folder: '/files/my notes/', user: 'me' };
  const recordDav = { kind: 'webdav', address: 'https://dav.example.net/files//my%20notes', user: 'me' };

  it.each([
    ['the same S3 storage', pinnedS3, recordS3, true],
    ['another key id', pinnedS3, { ...recordS3, keyId: 'GK2' }, false],
    ['another port', pinnedS3, { ...recordS3, endpoint: 'https://s3.example.net' }, false],
    ['an endpoint with a path', pinnedS3, { ...recordS3, endpoint: 'https://s3.example.net:9000/x' }, false],
    ['another account', { ...pinnedS3, account: 'cd'.repeat(32) }, recordS3, false],
    ['the same WebDAV folder', pinnedDav, recordDav, true],
    ['another folder', pinnedDav, { ...recordDav, address: 'https://dav.example.net/files/' }, false],
    ['another user', pinnedDav, { ...recordDav, user: 'you' }, false],
    ['an address that does not parse', pinnedDav, { ...recordDav, address: 'https://dav.example.net/%ZZ' }, false],
    ['another kind', pinnedDav, recordS3, false],
    ['nothing pinned', null, recordS3, false],
  ] as const)('%s: %s', (_name, pinned, record, expected) => {
    expect(pinIsRecord(pinned, record, account)).toBe(expected);
  });
});

describe('the public S3 provider', () => {
  it.each([
    ['https://s3.eu-central-1.amazonaws.com', 'us-west-2', 'https://s3.us-west-2.amazonaws.com'],
    ['https://s3.dualstack.eu-central-1.amazonaws.com/', 'us-west-2', 'https://s3.dualstack.us-west-2.amazonaws.com/'],
    ['https://s3.eu-central-1.amazonaws.com', 'cn-north-1', 'https://s3.eu-central-1.amazonaws.com'],
    ['https://s3.eu-central-1.amazonaws.com', 'us-iso-east-1', 'https://s3.eu-central-1.amazonaws.com'],
    ['https://storage.example.net', 'us-west-2', 'https://storage.example.net'],
  ])('endpointForRegion(%s, %s) is %s', (endpoint, region, expected) => {
    expect(endpointForRegion(endpoint, region)).toBe(expected);
  });

  it.each([
    ['https://s3-eu-west-1.amazonaws.com', 'eu-west-1', 'https://s3.eu-west-1.amazonaws.com'],
    ['https://s3.eu-west-1.amazonaws.com/', 'eu-west-1', null],
    ['https://s3.us-east-1.amazonaws.com', 'eu-west-1', 'https://s3.eu-west-1.amazonaws.com'],
    ['https://r2.example.net', 'eu-west-1', null],
  ])('awsEndpointFor(%s, %s) is %s', (endpoint, region, expected) => {
    expect(awsEndpointFor(endpoint, region)).toBe(expected);
  });

  it('the provider button keeps a regional endpoint and its region, else takes the default', () => {
    expect(awsButtonFields('https://s3.ap-south-1.amazonaws.com')).toEqual({ endpoint: 'https://s3.ap-south-1.amazonaws.com', region: 'ap-south-1' });
    expect(awsButtonFields('')).toEqual({ endpoint: 'https://s3.eu-central-1.amazonaws.com', region: 'eu-central-1' });
  });

  it.each([
    ['https://[::1]:9000', true],
    ['https://192.168.1.4', true],
    ['https://s3.example.net', false],
    ['https://300.1.1.1', false],
  ])('isIpHost(%s) is %s', (url, expected) => {
    expect(isIpHost(url)).toBe(expected);
  });
});
