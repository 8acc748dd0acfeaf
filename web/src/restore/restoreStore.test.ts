import { describe, expect, it } from 'vitest';
import { reply } from '../ownStorage/testing';
import { S3TransportError, type RestoreOpCall } from '../ownStorage/records';
import { findAccount, orderLists, restoreStore, RestoreError, RestoreReadError, withTries } from './restoreStore';
import { memoryStorage } from './testing';

const A = 'a1'.repeat(32);
const B = 'b2'.repeat(32);
const C = 'c3'.repeat(32);
const KEY = new Uint8Array(32).fill(7);
const OLD_KEY = new Uint8Array(32).fill(9);
const NOTE = 'aaaaaaaa-2222-4333-8444-55555555cafe';
const NONCE = 'ab'.repeat(24);

const answering = (...answers: (ReturnType<typeof reply> | Error)[]) => {
  const sent: RestoreOpCall[] = [];
  return {
    sent,
    transport: {
      async send(op: RestoreOpCall) {
        sent.push(op);
        const next = answers.length > 1 ? answers.shift()! : answers[0]!;
        if (next instanceof Error) throw next;
        return next;
      },
    },
  };
};

describe('restore store reads', () => {
  it.each([
    ['200 gives the bytes', reply(200, { body: 'x' }), 'x'],
    ['404 NoSuchKey is absent', reply(404, { s3Code: 'NoSuchKey' }), null],
    ['404 without a code is absent', reply(404), null],
    ['404 NoSuchBucket is a failure', reply(404, { s3Code: 'NoSuchBucket' }), 'NoSuchBucket'],
    ['500 is a failure named by its status', reply(500), 'HTTP 500'],
    ['204 is not an object', reply(204), 'HTTP 204'],
  ])('%s', async (_, answer, expected) => {
    const store = restoreStore(answering(answer).transport, 's3');
    const read = store.getNote(A, NOTE, NONCE).then(
      (bytes) => (bytes === null ? null : new TextDecoder().decode(bytes)),
      (error: RestoreReadError) => error.code,
    );
    expect(await read).toBe(expected);
  });

  it.each([
    ['an account of the wrong shape', (store: ReturnType<typeof restoreStore>) => store.getList(A.toUpperCase(), NONCE), 'bad-account'],
    ['a nonce that is not 48 hex digits', (store: ReturnType<typeof restoreStore>) => store.getSettings(A, NONCE.slice(2)), 'bad-name'],
    ['a note id that is not a uuid', (store: ReturnType<typeof restoreStore>) => store.getNote(A, 'note-1', NONCE), 'bad-name'],
    ['a file uuid in capitals', (store: ReturnType<typeof restoreStore>) => store.getFile(A, NOTE.toUpperCase()), 'bad-name'],
    ['a listing of a bad account', (store: ReturnType<typeof restoreStore>) => store.listLists('../x'), 'bad-account'],
  ])('refuses %s before sending', async (_, read, code) => {
    const { transport, sent } = answering(reply(200));
    await expect(read(restoreStore(transport, 's3'))).rejects.toMatchObject({ name: 'RestoreReadError', code });
    expect(sent).toEqual([]);
  });

  it('keeps a transport error word, and "failed" for anything that is not one', async () => {
    const word = restoreStore(answering(new S3TransportError('certificate')).transport, 'webdav');
    await expect(word.getFile(A, NOTE)).rejects.toMatchObject({ code: 'certificate' });
    const long = restoreStore(answering(new S3TransportError('x'.repeat(41))).transport, 'webdav');
    await expect(long.getFile(A, NOTE)).rejects.toMatchObject({ code: 'failed' });
  });

  it('pages the accounts: sorted, without doubles, ending at next null', async () => {
    const page = (accounts: unknown[], next: string | null) => reply(200, { body: JSON.stringify({ accounts, next }) });
    const { transport, sent } = answering(page([C, A, 'not-an-account'], 'page-1'), page([A, B], null));
    expect(await restoreStore(transport, 's3').listAccounts()).toEqual([A, B, C]);
    expect(sent).toEqual([{ kind: 'top' }, { kind: 'top', continuation: 'page-1' }]);
  });

  it.each([
    ['a repeated handle', [{ accounts: [], next: 'page-1' }, { accounts: [], next: 'page-1' }]],
    ['an empty handle', [{ accounts: [], next: '' }]],
    ['no account array', [{ next: null }]],
    ['an array in place of the page', [[]]],
  ])('refuses an account listing with %s', async (_, pages) => {
    const { transport } = answering(...pages.map((page) => reply(200, { body: JSON.stringify(page) })));
    await expect(restoreStore(transport, 's3').listAccounts()).rejects.toMatchObject({ code: 'bad-answer' });
  });

  it('gives up on an account listing after 100 pages', async () => {
    let n = 0;
    const transport = { send: async () => reply(200, { body: JSON.stringify({ accounts: [], next: `page-${++n}` }) }) };
    await expect(restoreStore(transport, 's3').listAccounts()).rejects.toMatchObject({ code: 'bad-answer' });
    expect(n).toBe(100);
  });

  it('lists an account lists on both kinds, newest first', async () => {
    for (const kind of ['s3', 'webdav'] as const) {
      const storage = memoryStorage(kind);
      storage.putList(A, KEY, { notes: [] }, '2026-03-01T00:00:00.000Z');
      storage.putList(A, KEY, { notes: [] }, '2026-05-01T00:00:00.000Z');
      storage.put(`${A}/i/not-a-nonce`, new Uint8Array(1));
      storage.put(`${B}/i/${NONCE}`, new Uint8Array(1));
      const lists = await restoreStore(storage.transport, kind).listLists(A);
      expect(lists.map((list) => list.modified)).toEqual(['2026-05-01T00:00:00.000Z', '2026-03-01T00:00:00.000Z']);
    }
  });

  it('answers "no-folder" for a WebDAV account folder that is not there', async () => {
    const storage = memoryStorage('webdav');
    storage.putList(A, KEY, { notes: [] });
    await expect(restoreStore(storage.transport, 'webdav').listLists(B)).rejects.toMatchObject({ code: 'no-folder', status: 404 });
  });

  it('refuses an S3 lists listing whose continuation repeats', async () => {
    const xml = `<ListBucketResult><IsTruncated>true</IsTruncated><NextContinuationToken>t</NextContinuationToken></ListBucketResult>`;
    const { transport, sent } = answering(reply(200, { body: xml }));
    await expect(restoreStore(transport, 's3').listLists(A)).rejects.toMatchObject({ code: 'bad-answer' });
    expect(sent).toHaveLength(2);
  });

  it('orders lists by time, those without one last, ties by nonce', () => {
    const lists = [
      { nonce: 'c', modified: null },
      { nonce: 'b', modified: '2026-01-01T00:00:00.000Z' },
      { nonce: 'a', modified: '2026-01-01T00:00:00.000Z' },
      { nonce: 'd', modified: '2026-02-01T00:00:00.000Z' },
    ];
    expect(orderLists(lists).map((list) => list.nonce)).toEqual(['d', 'a', 'b', 'c']);
  });
});

describe('tries of a read', () => {
  it.each([
    ['a passing failure three times', new RestoreReadError('network'), 3, 'storage', 'network'],
    ['a wrong S3 secret at once', new RestoreReadError('SignatureDoesNotMatch', 403), 1, 'refused', 'SignatureDoesNotMatch'],
    ['a refused WebDAV password at once', new RestoreReadError('HTTP 401', 401), 1, 'refused', 'HTTP 401'],
    ['an unknown key id at once', new RestoreReadError('InvalidAccessKeyId', 403), 1, 'storage', 'InvalidAccessKeyId'],
    ['an ended session at once', new RestoreReadError('no-session'), 1, 'storage', 'no-session'],
    ['a session out of time at once', new RestoreReadError('time-up'), 1, 'storage', 'time-up'],
    ['a refused address at once', new RestoreReadError('refused-address'), 1, 'storage', 'refused-address'],
    ['a 500 three times', new RestoreReadError('HTTP 500', 500), 3, 'storage', 'HTTP 500'],
  ])('ends %s', async (_, failure, tries, reason, code) => {
    let calls = 0;
    const error = await withTries(async () => {
      calls += 1;
      throw failure;
    }).catch((caught: unknown) => caught);
    expect(error).toBeInstanceOf(RestoreError);
    expect(error).toMatchObject({ reason, code });
    expect(calls).toBe(tries);
  });

  it('answers a read that succeeds on its second try, and lets other errors through unchanged', async () => {
    let calls = 0;
    expect(
      await withTries(async () => {
        calls += 1;
        if (calls === 1) throw new RestoreReadError('network');
        return 'read';
      }),
    ).toBe('read');
    const other = new TypeError('bug');
    await expect(withTries(async () => Promise.reject(other))).rejects.toBe(other);
  });
});

describe('finding the account', () => {
  const twoAccounts = (kind: 's3' | 'webdav') => {
    const storage = memoryStorage(kind);
    storage.putList(A, KEY, { notes: [] });
    storage.putList(B, OLD_KEY, { notes: [] });
    return storage;
  };

  it('finds the phrase own account without listing the storage', async () => {
    const storage = twoAccounts('s3');
    expect(await findAccount(restoreStore(storage.transport, 's3'), A, KEY, null)).toEqual({ account: A });
    expect(storage.sent.some((op) => op.kind === 'top')).toBe(false);
  });

  it('finds another account by listing and trying its three newest lists', async () => {
    const storage = memoryStorage('webdav');
    storage.putList(C, OLD_KEY, { notes: [] });
    storage.putList(B, KEY, { notes: [] }, '2026-01-01T00:00:00.000Z');
    for (let n = 0; n < 3; n++) storage.putList(B, OLD_KEY, { notes: [] }, `2026-02-0${n + 1}T00:00:00.000Z`);
    storage.putList(C, KEY, { notes: [] }, '2026-01-01T00:00:00.000Z');
    storage.putList(C, OLD_KEY, { notes: [] }, '2026-02-01T00:00:00.000Z');
    // B's only list of this phrase is its fourth newest, so only C is found
    expect(await findAccount(restoreStore(storage.transport, 'webdav'), A, KEY, null)).toEqual({ account: C });
    expect(storage.sent.filter((op) => op.kind === 'get' && op.account === B)).toHaveLength(3);
  });

  it('answers no account when only lists of an earlier phrase are there', async () => {
    const storage = twoAccounts('s3');
    expect(await findAccount(restoreStore(storage.transport, 's3'), C, new Uint8Array(32).fill(1), null)).toEqual({ none: 'no-account' });
  });

  it.each(['s3', 'webdav'] as const)('answers a typed id without a folder as such, and one that does not open as no account (%s)', async (kind) => {
    const storage = twoAccounts(kind);
    const store = restoreStore(storage.transport, kind);
    expect(await findAccount(store, A, KEY, C)).toEqual({ none: 'no-folder' });
    expect(await findAccount(store, A, KEY, B)).toEqual({ none: 'no-account' });
    expect(await findAccount(store, C, OLD_KEY, B)).toEqual({ account: B });
    expect(storage.sent.some((op) => op.kind === 'top')).toBe(false);
  });

  it('ends the search with the refusal of a wrong secret', async () => {
    const storage = twoAccounts('s3');
    storage.overrides.push({ match: () => true, answer: () => reply(403, { s3Code: 'SignatureDoesNotMatch' }) });
    await expect(findAccount(restoreStore(storage.transport, 's3'), A, KEY, null)).rejects.toMatchObject({ reason: 'refused', code: 'SignatureDoesNotMatch' });
    expect(storage.sent).toHaveLength(1);
  });
});
