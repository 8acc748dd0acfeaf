import { describe, expect, it } from 'vitest';
import { BIP39_WORDS, generatePhrase } from '../crypto/phrase';
import { StorageCommandError } from '../ownStorage/ownStorageNative';
import { beginFailure, failureLine, openNativeStore, restorePhrase, typedAccount } from './restoreFlow';
import { RestoreError } from './restoreStore';

describe('the restore screen input', () => {
  it('takes a phrase with capitals and doubled spaces, and refuses a wrong checksum word', () => {
    const phrase = generatePhrase();
    const words = phrase.split(' ');
    expect(restorePhrase(`  ${words.map((word, index) => (index % 2 ? word.toUpperCase() : word)).join('   ')} `)).toBe(phrase);
    // The last word's low four bits are the checksum: flipping one keeps the entropy and breaks the
    // checksum, where any other word would pass one time in sixteen.
    const last = BIP39_WORDS[BIP39_WORDS.indexOf(words.at(-1)!) ^ 1]!;
    expect(restorePhrase([...words.slice(0, -1), last].join(' '))).toBeNull();
  });

  it.each([
    ['', null],
    [`  ${'AB'.repeat(32)} `, 'ab'.repeat(32)],
    ['ab'.repeat(31), false],
    ['zz'.repeat(32), false],
  ])('reads the Account ID %j', (typed, expected) => {
    expect(typedAccount(typed)).toBe(expected);
  });
});

describe('what a failed restore shows', () => {
  const T = 'ownStorage:test.messages.';
  const R = 'ownStorage:restore.';
  it.each([
    [new RestoreError('not-empty'), 's3', true, `${R}errors.notEmpty`],
    [new RestoreError('no-list'), 's3', true, `${R}noAccount`],
    [new RestoreError('stopped'), 's3', true, `${R}errors.stopped`],
    [new RestoreError('refused', 'SignatureDoesNotMatch'), 's3', true, `${T}wrongSecret`],
    [new RestoreError('refused', 'HTTP 401'), 'webdav', true, `${R}errors.davRefused`],
    [new RestoreError('device', 'changed'), 's3', true, `${R}errors.device`],
    [new RestoreError('storage', 'no-session'), 's3', true, `${R}errors.noSession`],
    [new RestoreError('storage', 'time-up'), 'webdav', true, `${R}errors.timeUp`],
    [new RestoreError('storage', 'no-folder'), 'webdav', true, `${R}noFolder`],
    [new RestoreError('storage', 'refused-address'), 's3', true, `${T}refusedAddress`],
    [new RestoreError('storage', 'certificate'), 'webdav', true, `${T}certificate`],
    [new RestoreError('storage', 'NoSuchBucket'), 's3', true, `${T}noBucket`],
    [new RestoreError('storage', 'InvalidAccessKeyId'), 's3', true, `${T}unknownKey`],
    [new RestoreError('storage', 'dns'), 's3', true, `${T}unreachable`],
    [new RestoreError('storage', 'network'), 's3', false, `${T}unreachableWeb`],
    [new TypeError('bug'), 's3', true, `${R}errors.device`],
  ] as const)('%s (%s)', (error, kind, native, key) => {
    expect(failureLine(error, kind, native).key).toBe(key);
  });

  it('names any other storage code in its line', () => {
    expect(failureLine(new RestoreError('storage', 'HTTP 500'), 's3', true)).toEqual({ key: `${R}errors.storage`, values: { code: 'HTTP 500' } });
  });

  it.each([
    ['other-kind', { line: { key: `${R}otherKind` } }],
    ['unsupported', { line: { key: `${R}apps` } }],
    ['cancelled', { line: { key: `${R}cancelled` } }],
    ['busy', { line: { key: 'ownStorage:test.prompt.busy' } }],
    ['bad-bucket', { field: 'bucket', key: 'ownStorage:connect.badBucket' }],
  ])('places the native refusal %s', (word, expected) => {
    expect(beginFailure(new StorageCommandError(word), 's3')).toEqual(expected);
  });

  it('sends every read of the store through the session it began, and ends it', async () => {
    const calls: unknown[][] = [];
    const native = {
      restoreBegin: async (request: unknown) => (calls.push(['begin', request]), 'session-1'),
      restoreRequest: async (session: string, op: unknown) => {
        calls.push(['request', session, op]);
        return { status: 404, headers: {}, s3Code: 'NoSuchKey', body: new Uint8Array() };
      },
      restoreEnd: async () => void calls.push(['end']),
    };
    const settings = { kind: 's3' as const, endpoint: 'https://s3.example', bucket: 'b', region: 'r', keyId: 'k', style: 'path' as const };
    const opened = await openNativeStore(native, settings);
    if (!('store' in opened)) throw new Error('not opened');
    expect(await opened.store.getFile('ab'.repeat(32), '00000000-0000-4000-8000-000000000001')).toBeNull();
    await opened.end();
    expect(calls).toEqual([
      ['begin', settings],
      ['request', 'session-1', { kind: 'get', account: 'ab'.repeat(32), uuid: '00000000-0000-4000-8000-000000000001' }],
      ['end'],
    ]);
  });
});
