import { describe, expect, it } from 'vitest';
import type { BlobError } from '../blobs/types';
import { objectStore } from './objectStore';
import { decodeXmlText, isStrongEtag, normaliseTime } from './ownStorageAnswers';
import { folderPrefix, objectName, parseObjectName } from './ownStorageNames';
import { S3TransportError, type FolderCall, type ObjectCall, type OpCall } from './records';
import { ACCOUNT, listingXml, recordingEnvironment, reply, scriptedTransport, type Answer } from './testing';

const ID = '0f8fad5b-d9cb-469f-a165-70867728950e';
const NONCE = '0123456789abcdef'.repeat(3);
const note: ObjectCall = { kind: 'note', id: ID, nonce: NONCE };
const failure = (promise: Promise<unknown>) => promise.then(() => null, (error: unknown) => error as BlobError);

function store(kind: 's3' | 'webdav', ...answers: Answer[]) {
  const script = scriptedTransport(...answers);
  const recorded = recordingEnvironment();
  return { ...script, ...recorded, objects: objectStore(script.transport, ACCOUNT, kind, recorded.env) };
}

describe('small readers', () => {
  it.each([
    ['""', true],
    [`"${'a'.repeat(254)}"`, true],
    [`"${'a'.repeat(255)}"`, false],
    ['W/"a"', false],
    ['"a b"', false],
    ['"a"b"', false],
    ['abc', false],
  ])('%s is strong: %s', (tag, strong) => {
    expect(isStrongEtag(tag)).toBe(strong);
  });

  it.each([
    ['&lt;&gt;&quot;&apos;&amp;', `<>"'&`],
    ['&#65;&#x1F600;&#1114111;', `A😀${String.fromCodePoint(0x10ffff)}`],
    ['&#0;&#x110000;&#12345678;&nbsp;&amp', '&#0;&#x110000;&#12345678;&nbsp;&amp'],
  ])('decodes %s', (text, decoded) => {
    expect(decodeXmlText(text)).toBe(decoded);
  });

  it.each([
    ['', null],
    ['not a time', null],
    ['Tue, 15 Dec 2026 17:35:34 GMT', '2026-12-15T17:35:34.000Z'],
  ])('normalises %j', (text, time) => {
    expect(normaliseTime(text)).toBe(time);
  });
});

describe('object names', () => {
  it.each<[ObjectCall, string]>([
    [note, `${ACCOUNT}/n/0f/${ID}.${NONCE}`],
    [{ kind: 'history', id: ID, nonce: NONCE }, `${ACCOUNT}/h/0f/${ID}.${NONCE}`],
    [{ kind: 'settings', nonce: NONCE }, `${ACCOUNT}/s/${NONCE}`],
    [{ kind: 'list', nonce: NONCE }, `${ACCOUNT}/i/${NONCE}`],
  ])('names %o and reads the name back', (object, name) => {
    expect(objectName(ACCOUNT, object)).toBe(name);
    expect(parseObjectName(name.slice(65))).toEqual(object);
  });

  it.each([
    ['a short nonce', { kind: 'settings', nonce: NONCE.slice(1) }],
    ['an upper-case nonce', { kind: 'list', nonce: NONCE.toUpperCase() }],
    ['an upper-case id', { kind: 'note', id: ID.toUpperCase(), nonce: NONCE }],
    ['a folder kind', { kind: 'notes', id: ID, nonce: NONCE }],
  ])('refuses %s with "bad-name"', (_name, object) => {
    expect(() => objectName(ACCOUNT, object as ObjectCall)).toThrow('bad-name');
  });

  it.each([
    `n/0e/${ID}.${NONCE}`,
    `n/0f/${ID}.${NONCE}.x`,
    `x/0f/${ID}.${NONCE}`,
    `s/${NONCE}/x`,
    `h/${NONCE}`,
    `s/${NONCE.slice(2)}`,
    ID,
  ])('reads %s as no object', (name) => {
    expect(parseObjectName(name)).toBeNull();
  });

  it.each<[FolderCall, string | null]>([
    [{ kind: 'notes' }, `${ACCOUNT}/n/`],
    [{ kind: 'notes', shard: undefined }, `${ACCOUNT}/n/`],
    [{ kind: 'history', shard: 'ab' }, `${ACCOUNT}/h/ab/`],
    [{ kind: 'lists' }, `${ACCOUNT}/i/`],
    [{ kind: 'notes', shard: 'AB' }, null],
    [{ kind: 'settings', shard: 'ab' } as FolderCall, null],
    [{ kind: 'toString' } as unknown as FolderCall, null],
  ])('the prefix of %o is %s', (folder, prefix) => {
    if (prefix === null) expect(() => folderPrefix(ACCOUNT, folder)).toThrow('bad-name');
    else expect(folderPrefix(ACCOUNT, folder)).toBe(prefix);
  });
});

describe('the object store', () => {
  it('puts write-once: 412 is "exists", a created object "created"', async () => {
    expect(await store('s3', reply(200)).objects.put(note, new Uint8Array([1]))).toBe('created');
    const taken = store('s3', reply(412));
    expect(await taken.objects.put(note, new Uint8Array([1]))).toBe('exists');
    expect(taken.ops()).toEqual([{ kind: 'put', object: note, cond: 'create' }]);
  });

  it('creates the account, family and shard folders on WebDAV, checking a refused one, then puts once more', async () => {
    const answers: Record<string, number[]> = { put: [409, 201], mkcol: [201, 405, 403], propfind: [207] };
    const { objects, ops } = store('webdav', (op: OpCall) => reply(answers[op.kind]?.shift() ?? 500));
    expect(await objects.put(note, new Uint8Array([1]))).toBe('created');
    expect(ops()).toEqual([
      { kind: 'put', object: note, cond: 'create' },
      { kind: 'mkcol' },
      { kind: 'mkcol', folder: { kind: 'notes' } },
      { kind: 'mkcol', folder: { kind: 'notes', shard: '0f' } },
      { kind: 'propfind', depth: 0, folder: { kind: 'notes', shard: '0f' } },
      { kind: 'put', object: note, cond: 'create' },
    ]);
  });

  it('fails the put with the mkcol answer when the folder cannot be found either, and logs it by note id', async () => {
    const { objects, faults } = store('webdav', reply(409), reply(403), reply(404));
    expect(await failure(objects.put(note, new Uint8Array([1])))).toMatchObject({ kind: 'transient', message: 'HTTP 403', status: 403 });
    expect(faults).toEqual([{ status: 403, code: undefined, ref: ID }]);
  });

  it.each([
    ['s3', reply(404, { s3Code: 'NoSuchKey' }), null],
    ['s3', reply(404, { s3Code: 'NoSuchBucket' }), 'NoSuchBucket'],
    ['webdav', reply(404), null],
    ['s3', reply(206, { body: 'x' }), 'HTTP 206'],
  ] as const)('get on %s answered %o', async (kind, answer, message) => {
    const result = await store(kind, answer).objects.get(note).then((bytes) => bytes, (error: BlobError) => error.message);
    expect(result).toBe(message);
  });

  it.each([
    [reply(200, { headers: { 'content-length': ' 42 ' } }), { size: 42 }],
    [reply(404, { s3Code: 'NoSuchBucket' }), null],
    [reply(200, { headers: { 'content-length': '4e2' } }), 'missing content-length'],
    [reply(200), 'missing content-length'],
  ])('head answered %o', async (answer, expected) => {
    const result = await store('s3', answer).objects.head(note).then((value) => value, (error: BlobError) => error.message);
    expect(result).toEqual(expected);
  });

  it('lists one S3 folder over pages, keeping the objects that belong to it, sorted', async () => {
    const other = '0e' + ID.slice(2);
    const { objects, ops } = store(
      's3',
      reply(200, { body: listingXml([{ key: `${ACCOUNT}/n/0f/${ID}.${'f'.repeat(48)}`, size: 3 }, { key: `${ACCOUNT}/n/0f/${other}.${NONCE}` }], { next: 'a' }) }),
      reply(200, { body: listingXml([{ key: `${ACCOUNT}/n/0f/${ID}.${NONCE}`, size: 5, modified: '2026-01-01T00:00:00.000Z' }, { key: `${ACCOUNT}/n/0f/junk` }]) }),
    );
    const listed = await objects.list({ kind: 'notes', shard: '0f' });
    expect(listed).toEqual([
      { name: `n/0f/${ID}.${NONCE}`, object: note, size: 5, modified: '2026-01-01T00:00:00.000Z' },
      { name: `n/0f/${ID}.${'f'.repeat(48)}`, object: { ...note, nonce: 'f'.repeat(48) }, size: 3, modified: null },
    ]);
    expect(ops()).toEqual([
      { kind: 'list', folder: { kind: 'notes', shard: '0f' }, maxKeys: 1000 },
      { kind: 'list', folder: { kind: 'notes', shard: '0f' }, maxKeys: 1000, continuation: 'a' },
    ]);
  });

  it.each<[string, FolderCall, Answer[]]>([
    ['a whole family', { kind: 'notes' }, [reply(200)]],
    ['a refused shard', { kind: 'history', shard: 'zz' }, [reply(200)]],
    ['a repeated token', { kind: 'lists' }, [reply(200, { body: listingXml([], { next: 't' }) })]],
    ['a failed page', { kind: 'lists' }, [reply(500)]],
    ['a transport failure', { kind: 'settings' }, [new S3TransportError('network')]],
  ])('an S3 listing of %s is null', async (_name, folder, answers) => {
    expect(await store('s3', ...answers).objects.list(folder)).toBeNull();
  });

  it('lists a WebDAV folder from its direct files; a missing folder in an existing account is empty', async () => {
    const base = `/dav/${ACCOUNT}/i`;
    const body = `<D:multistatus xmlns:D="DAV:">${[`${base}/`, `${base}/${NONCE}`, `${base}/junk`, `${base}/sub/${NONCE}`]
      .map((href) => `<D:response><D:href>${href}</D:href><D:propstat><D:prop><D:resourcetype>${href.endsWith('/') ? '<D:collection/>' : ''}</D:resourcetype></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>`)
      .join('')}</D:multistatus>`;
    expect(await store('webdav', reply(207, { body })).objects.list({ kind: 'lists' })).toEqual([
      { name: `i/${NONCE}`, object: { kind: 'list', nonce: NONCE }, size: 0, modified: null },
    ]);
    expect(await store('webdav', reply(404), reply(207)).objects.list({ kind: 'lists' })).toEqual([]);
    expect(await store('webdav', reply(404), reply(404)).objects.list({ kind: 'lists' })).toBeNull();
  });

  it('finds the shards of a family from the common prefixes', async () => {
    const { objects } = store('s3', reply(200, { body: listingXml([], { prefixes: [`${ACCOUNT}/n/ff/`, `${ACCOUNT}/n/0a/`, `${ACCOUNT}/n/0A/`, `${ACCOUNT}/n/abc/`, `${ACCOUNT}/h/01/`] }) }));
    expect(await objects.listShards('notes')).toEqual(['0a', 'ff']);
  });

  it('empties S3 with four removals at once, counting failures as left', async () => {
    const keys = Array.from({ length: 9 }, (_, n) => ({ key: `${ACCOUNT}/s/${String(n).repeat(48)}` }));
    let running = 0;
    let most = 0;
    const script = scriptedTransport(reply(200));
    const transport = {
      async send(op: OpCall) {
        await script.transport.send(op);
        if (op.kind === 'list') return reply(200, { body: listingXml([...keys, { key: `${ACCOUNT}/${ID}` }, { key: `other/s/${NONCE}` }]) });
        running += 1;
        most = Math.max(most, running);
        await new Promise((resolve) => setTimeout(resolve, 1));
        running -= 1;
        return op.kind === 'delete' && op.object?.kind === 'settings' && op.object.nonce.startsWith('3') ? reply(500) : reply(204);
      },
    };
    const emptied = objectStore(transport, ACCOUNT, 's3', recordingEnvironment().env);
    expect(await emptied.removeAll(() => false)).toEqual({ left: 1 });
    expect(most).toBe(4);
    expect(script.ops().filter((op) => op.kind === 'delete')).toHaveLength(9);
    expect(script.ops()[0]).toEqual({ kind: 'list', everything: true, maxKeys: 1000 });
  });

  it.each([
    ['every family removed', [204, 204, 404, 200], 207, { left: 0 }],
    ['a multi-status answer', [204, 207, 204, 204], 207, null],
    ['a missing family in a missing account', [404, 204, 204, 204], 404, null],
  ])('empties WebDAV family by family: %s', async (_name, statuses, accountStatus, expected) => {
    const queue = [...statuses];
    const { objects, ops } = store('webdav', (op: OpCall) => reply(op.kind === 'propfind' ? accountStatus : (queue.shift() ?? 500)));
    expect(await objects.removeAll(() => false)).toEqual(expected);
    expect(ops().filter((op) => op.kind === 'deleteFolder').map((op) => (op.kind === 'deleteFolder' ? op.folder.kind : ''))).toEqual(['notes', 'history', 'settings', 'lists']);
  });

  it('answers null when asked to stop', async () => {
    expect(await store('webdav', reply(204)).objects.removeAll(() => true)).toBeNull();
  });
});
