// The connection test against a small in-memory storage whose switches give each answer a real
// storage can give: the whole run, what it names for the failures, and that it cleans up.
import { describe, expect, it } from 'vitest';
import { ACCOUNT, fakeStorage, reply } from './testing';
import { listStart, testObjectName, testS3Storage, testWebdavStorage, type TestStep } from './storageTests';

const NAME = '00000000-0000-4000-8000-00000000beef';
const s3Options = (extra: Partial<Parameters<typeof testS3Storage>[1]> = {}) => ({
  endpoint: 'https://s3.example.net',
  region: 'us-east-1',
  bucket: 'notes',
  style: 'path' as const,
  web: false,
  name: NAME,
  ...extra,
});
const states = (steps: TestStep[]) => steps.map((step) => `${step.id}:${step.state}`);
const messageOf = (key: string) => `ownStorage:test.messages.${key}`;

describe('testS3Storage', () => {
  it('passes a storage that does all it must, reporting each step as it runs, and leaves nothing behind', async () => {
    const storage = fakeStorage('s3');
    const reports: TestStep[][] = [];
    const result = await testS3Storage(storage.transport, s3Options({ onStep: (steps) => reports.push(steps) }));
    expect(result.passed).toBe(true);
    expect(result.summary.key).toBe('ownStorage:test.works');
    expect(result.style).toBe('path');
    expect(states(result.steps)).toEqual(['upload:pass', 'read:pass', 'list:pass', 'again:pass', 'replace:pass', 'delete:pass']);
    expect(result.steps.find((step) => step.id === 'again')?.message?.key).toBe('ownStorage:test.refusedOk');
    expect(result.steps.find((step) => step.id === 'replace')?.message?.key).toBe('ownStorage:test.versionsNotKept');
    // Each step is reported running, then with its outcome.
    expect(reports[0]?.[0]?.state).toBe('running');
    expect(reports).toHaveLength(12);
    expect(storage.objects.size).toBe(0);
  });

  it.each([
    // A look-up refused with 403 passes on to the steps, so a refused signature shows at the upload.
    ['a wrong secret', { refuseAll: { status: 403, code: 'SignatureDoesNotMatch' } }, 'upload', 'wrongSecret'],
    ['an unknown key', { refuseAll: { status: 403, code: 'InvalidAccessKeyId' } }, 'upload', 'unknownKey'],
    ['no such bucket', { bucketHead: reply(404) }, null, 'noBucket'],
    ['a bucket in another region', { bucketHead: reply(301, { headers: { 'x-amz-bucket-region': 'eu-west-3' } }) }, null, 'region'],
    ['an unreachable storage', { unreachable: true }, null, 'unreachable'],
  ] as const)('fails %s without leaving a test object', async (_name, switches, step, key) => {
    const storage = fakeStorage('s3', switches);
    const result = await testS3Storage(storage.transport, s3Options());
    expect(result.passed).toBe(false);
    expect(result.summary.key).toBe(messageOf(key));
    if (step === null) {
      // Found before anything is written: every step still waits.
      expect(result.steps.every((entry) => entry.state === 'pending')).toBe(true);
      expect(storage.ops.some((op) => op.kind === 'put')).toBe(false);
    } else {
      expect(states(result.steps)).toEqual(['upload:fail', 'read:skipped', 'list:skipped', 'again:skipped', 'replace:skipped', 'delete:skipped']);
      expect(result.steps[0]?.code).toBe(switches.refuseAll?.code);
    }
    expect(storage.objects.size).toBe(0);
  });

  it('names the region the bucket is in', async () => {
    const storage = fakeStorage('s3', { bucketHead: reply(301, { headers: { 'x-amz-bucket-region': 'eu-west-3' } }) });
    expect((await testS3Storage(storage.transport, s3Options())).summary).toEqual({ key: messageOf('region'), values: { region: 'eu-west-3' } });
  });

  it('accepts any region header in a 2xx answer when the region is "auto", but not otherwise', async () => {
    const head = reply(200, { headers: { 'x-amz-bucket-region': 'weur' } });
    expect((await testS3Storage(fakeStorage('s3', { bucketHead: head }).transport, s3Options({ region: 'auto' }))).passed).toBe(true);
    expect((await testS3Storage(fakeStorage('s3', { bucketHead: head }).transport, s3Options())).summary.key).toBe(messageOf('region'));
  });

  it('runs the steps when the bucket look-up is refused with 403', async () => {
    const result = await testS3Storage(fakeStorage('s3', { bucketHead: reply(403, { s3Code: 'AccessDenied' }) }).transport, s3Options());
    expect(result.passed).toBe(true);
  });

  it('fails "again" when the first conditional put is not refused, and deletes the test object', async () => {
    const storage = fakeStorage('s3', { ignoreIfNoneMatch: true });
    const result = await testS3Storage(storage.transport, s3Options());
    expect(result.passed).toBe(false);
    expect(states(result.steps)).toEqual(['upload:pass', 'read:pass', 'list:pass', 'again:fail', 'replace:skipped', 'delete:skipped']);
    const again = result.steps.find((step) => step.id === 'again');
    expect(again?.message?.key).toBe(messageOf('replaceable'));
    expect(again?.code).toBe('200');
    expect(result.summary.key).toBe(messageOf('replaceable'));
    expect(storage.objects.size).toBe(0);
  });

  it('warns when the old version stays readable, and the test still passes', async () => {
    const result = await testS3Storage(fakeStorage('s3', { keepVersions: true }).transport, s3Options());
    expect(result.passed).toBe(true);
    expect(result.summary.key).toBe('ownStorage:test.worksWarn');
    expect(result.steps.find((step) => step.id === 'replace')).toMatchObject({ state: 'warn', message: { key: messageOf('versionsKept') } });
  });

  it('fails "delete" with the missing permission when deletes are refused', async () => {
    const result = await testS3Storage(fakeStorage('s3', { deleteRefused: true }).transport, s3Options());
    expect(result.steps.find((step) => step.id === 'delete')).toMatchObject({ state: 'fail', code: 'AccessDenied', message: { key: messageOf('noDelete') } });
  });

  it('retries in host style after a path-style 404 and goes on there when the bucket answers', async () => {
    const path = fakeStorage('s3', { bucketHead: reply(404) }, 'path');
    const host = fakeStorage('s3', {}, 'host');
    let asked = 0;
    const result = await testS3Storage(path.transport, s3Options({ hostStyle: async () => (asked++, host.transport) }));
    expect(asked).toBe(1);
    expect(result.passed).toBe(true);
    expect(result.style).toBe('host');
    expect(path.ops.map((op) => op.kind)).toEqual(['bucketHead']);
    // Without a host-style way (an IP address), the same answer is the missing bucket.
    expect((await testS3Storage(fakeStorage('s3', { bucketHead: reply(404) }).transport, s3Options())).summary.key).toBe(messageOf('noBucket'));
  });
});

describe('testWebdavStorage', () => {
  it('passes a server whose folder exists already (MKCOL 405)', async () => {
    const storage = fakeStorage('webdav', { mkcol: 405 });
    const result = await testWebdavStorage(storage.transport, { account: ACCOUNT, name: NAME });
    expect(result.passed).toBe(true);
    expect(states(result.steps)).toEqual(['folder:pass', 'upload:pass', 'read:pass', 'list:pass', 'again:pass', 'delete:pass']);
    expect(result.steps.find((step) => step.id === 'list')?.title).toBe('ownStorage:test.steps.davList');
    expect(storage.objects.size).toBe(0);
  });

  it.each([
    ['a missing parent folder', { mkcol: 409 }, 'folder', 'davNoParent'],
    ['a wrong password', { mkcol: 401 }, 'folder', 'davWrongPassword'],
    ['a folder gone before the upload', { davPutStatus: 409 }, 'upload', 'davFolderGone'],
  ] as const)('fails %s', async (_name, switches, step, key) => {
    const result = await testWebdavStorage(fakeStorage('webdav', switches).transport, { account: ACCOUNT, name: NAME });
    expect(result.passed).toBe(false);
    expect(result.steps.find((entry) => entry.id === step)).toMatchObject({ state: 'fail', message: { key: messageOf(key) } });
    expect(result.steps.filter((entry) => entry.state === 'skipped').length).toBeGreaterThan(0);
  });
});

describe('the test object', () => {
  it('is shaped like the program\'s names and sorts before them; a listing after an all-zero tail has no start', () => {
    const name = testObjectName('0f8fad5b-d9cb-469f-a165-70867728950e');
    expect(name).toBe('00000000-0000-4000-8000-70867728950e');
    expect(listStart(name)).toBe('00000000-0000-4000-8000-70867728950d');
    expect(listStart('00000000-0000-4000-8000-000000000000')).toBeNull();
    expect(listStart('00000000-0000-4000-8000-000000000100')).toBe('00000000-0000-4000-8000-0000000000ff');
  });
});
