import { describe, expect, it } from 'vitest';
import { BlobError } from '../blobs/types';
import { MULTIPART_PART_SIZE, parseCommonPrefixes, parseListing, s3Backend } from './s3Backend';
import { S3TransportError } from './records';
import { ACCOUNT, listingXml, recordingEnvironment, reply, scriptedTransport, type Answer } from './testing';

const UUID = '0f8fad5b-d9cb-469f-a165-70867728950e';
const uuid = (n: number) => `${n.toString(16).padStart(8, '0')}-0000-4000-8000-000000000000`;
const bytes = (text: string) => new TextEncoder().encode(text);

function backend(...answers: Answer[]) {
  const script = scriptedTransport(...answers);
  const recorded = recordingEnvironment();
  return { ...script, ...recorded, s3: s3Backend(ACCOUNT, script.transport, recorded.env) };
}

const failure = (promise: Promise<unknown>) => promise.then(() => null, (error: unknown) => error as BlobError);

describe('parseListing', () => {
  it('reads keys, sizes, times, the first IsTruncated and the token, decoding entities', () => {
    const page = parseListing(
      `  <?xml version="1.0"?><ListBucketResult><IsTruncated>true</IsTruncated><Contents><Key>a&amp;b&#x41;&#65;</Key><Size>0</Size><LastModified>2026-01-02T03:04:05.000Z</LastModified></Contents>` +
        `<Contents><Size>5</Size></Contents><Contents><Key>c</Key><Size>12</Size></Contents><NextContinuationToken>t&lt;1</NextContinuationToken><IsTruncated>false</IsTruncated></ListBucketResult>\n`,
    );
    expect(page).toEqual({
      keys: [
        { key: 'a&bAA', size: 0, lastModified: '2026-01-02T03:04:05.000Z' },
        { key: 'c', size: 12, lastModified: null },
      ],
      truncated: true,
      token: 't<1',
    });
  });

  it.each([
    ['another root', '<Error><IsTruncated>false</IsTruncated></Error>'],
    ['no closing tag', '<ListBucketResult><IsTruncated>false</IsTruncated>'],
    ['IsTruncated neither true nor false', '<ListBucketResult><IsTruncated>yes</IsTruncated></ListBucketResult>'],
    ['no IsTruncated', '<ListBucketResult></ListBucketResult>'],
  ])('refuses %s', (_name, text) => {
    expect(parseListing(text)).toBeNull();
  });

  it('collects every Prefix of every CommonPrefixes', () => {
    expect(parseCommonPrefixes(listingXml([], { prefixes: [`${ACCOUNT}/n/0a/`, `${ACCOUNT}/n/ff/`] }))).toEqual([`${ACCOUNT}/n/0a/`, `${ACCOUNT}/n/ff/`]);
  });
});

describe('writing', () => {
  it('puts with cond create; a taken name fails "exists" and is not logged', async () => {
    const { s3, ops, faults } = backend(reply(412, { s3Code: 'PreconditionFailed' }));
    const error = await failure(s3.put(UUID, bytes('x')));
    expect(error).toMatchObject({ kind: 'exists', status: 412, message: 'PreconditionFailed' });
    expect(ops()).toEqual([{ kind: 'put', uuid: UUID, cond: 'create' }]);
    expect(faults).toEqual([]);
  });

  it.each([
    ['413', reply(413), 'too_large', 'HTTP 413'],
    ['EntityTooLarge', reply(400, { s3Code: 'EntityTooLarge' }), 'too_large', 'EntityTooLarge'],
    ['500', reply(500, { s3Code: 'InternalError' }), 'transient', 'InternalError'],
  ])('a put answered %s fails and is logged', async (_name, answer, kind, message) => {
    const { s3, faults } = backend(answer);
    expect(await failure(s3.put(UUID, bytes('x')))).toMatchObject({ kind, message, status: answer.status });
    expect(faults).toEqual([{ status: answer.status, code: answer.s3Code ?? undefined, ref: UUID }]);
  });

  it('a transport failure is "transient" named by its code, without status, and logged with it', async () => {
    const { s3, faults } = backend(new S3TransportError('connect'));
    expect(await failure(s3.put(UUID, bytes('x')))).toMatchObject({ kind: 'transient', message: 'connect', status: undefined });
    expect(faults).toEqual([{ status: undefined, code: 'connect', ref: UUID }]);
  });

  it.each([
    ['a strong ETag', '"abc"', { match: '"abc"' }],
    ['a weak ETag', 'W/"abc"', 'none'],
    ['no ETag', undefined, 'none'],
  ])('overwrite under %s puts with the matching condition', async (_name, etag, cond) => {
    const headers: Record<string, string> = { 'content-length': '3' };
    if (etag) headers.etag = etag;
    const { s3, ops } = backend(reply(200, { headers }), reply(200));
    await s3.overwrite(UUID, bytes('abc'));
    expect(ops()).toEqual([{ kind: 'head', uuid: UUID }, { kind: 'put', uuid: UUID, cond }]);
  });

  it.each([
    ['a missing object', [reply(404)], { kind: 'not_found', message: 'NoSuchKey' }],
    ['another length', [reply(200, { headers: { 'content-length': '4' } })], { kind: 'transient', message: 'size changed' }],
    ['a lost race', [reply(200, { headers: { 'content-length': '3', etag: '"e"' } }), reply(412)], { kind: 'transient', message: 'PreconditionFailed' }],
    ['a removal meanwhile', [reply(200, { headers: { 'content-length': '3' } }), reply(404, { s3Code: 'NoSuchKey' })], { kind: 'not_found' }],
  ])('overwrite of %s fails without a log entry', async (_name, answers, expected) => {
    const { s3, faults } = backend(...answers);
    expect(await failure(s3.overwrite(UUID, bytes('abc')))).toMatchObject(expected);
    expect(faults).toEqual([]);
  });
});

describe('reading', () => {
  it('gets the body, or null for NoSuchKey', async () => {
    expect(await backend(reply(200, { body: 'sealed' })).s3.get(UUID)).toEqual(bytes('sealed'));
    expect(await backend(reply(404, { s3Code: 'NoSuchKey' })).s3.get(UUID)).toBeNull();
    expect(await failure(backend(reply(404, { s3Code: 'NoSuchBucket' })).s3.get(UUID))).toMatchObject({ kind: 'transient', message: 'NoSuchBucket' });
  });

  it.each([
    ['200: the whole object', reply(200, { body: '0123456789' }), { total: 10, whole: true, format: 1 }],
    ['206 with Content-Range', reply(206, { body: '89', headers: { 'content-range': 'bytes 8-9/4096' } }), { total: 4096, whole: false, format: 1 }],
  ])('getRange answered %s', async (_name, answer, expected) => {
    const { s3, ops } = backend(answer);
    const read = await s3.getRange?.(UUID, 'bytes=-80');
    expect(read).toMatchObject({ ...expected, bytes: answer.body });
    expect(ops()).toEqual([{ kind: 'get', uuid: UUID, range: 'bytes=-80' }]);
  });

  it.each([
    ['no Content-Range', {}],
    ['a Content-Range with a star', { 'content-range': 'bytes 8-9/*' }],
  ])('getRange answered 206 with %s fails "transient"', async (_name, headers) => {
    const { s3 } = backend(reply(206, { body: '89', headers }));
    expect(await failure(s3.getRange?.(UUID, 'bytes=-2') ?? Promise.resolve())).toMatchObject({ kind: 'transient', message: 'missing Content-Range on partial response' });
  });

  it.each([
    [reply(200), true],
    [reply(404), false],
    [reply(403, { s3Code: 'AccessDenied' }), null],
    [new S3TransportError('timeout'), null],
  ])('exists answered %o is %s', async (answer, expected) => {
    expect(await backend(answer).s3.exists(UUID)).toBe(expected);
  });
});

describe('removing', () => {
  it('removes one after another, counts NoSuchKey as removed and warns about the rest', async () => {
    const { s3, ops, warnings, faults } = backend(reply(204), reply(404, { s3Code: 'NoSuchKey' }), reply(500), new S3TransportError('network'));
    const result = await s3.remove([uuid(1), uuid(2), uuid(3), uuid(4)]);
    expect(result).toEqual({ removed: [uuid(1), uuid(2)], failed: [uuid(3), uuid(4)] });
    expect(ops().map((op) => op.kind)).toEqual(['delete', 'delete', 'delete', 'delete']);
    expect(warnings).toEqual([['[s3Backend] removal failed for', 2, 'of', 4]]);
    expect(faults.map((fault) => fault.ref)).toEqual([uuid(3), uuid(4)]);
  });
});

describe('listing', () => {
  it('asks 1,000 + 1,000 + 500 keys for a limit of 2,500 and keeps only lowercase uuids after `after`', async () => {
    const page = (from: number, count: number) => Array.from({ length: count }, (_, index) => ({ key: `${ACCOUNT}/${uuid(from + index)}`, size: 7 }));
    const { s3, ops } = backend(
      reply(200, { body: listingXml([...page(1, 1000), { key: `${ACCOUNT}/${UUID.toUpperCase()}` }, { key: `${ACCOUNT}/${uuid(5001)}.x` }, { key: `other/${uuid(5002)}` }], { next: 't1' }) }),
      reply(200, { body: listingXml(page(1001, 1000), { next: 't2' }) }),
      reply(200, { body: listingXml(page(2001, 600), { next: 't3' }) }),
    );
    const listed = await s3.list(uuid(0), 2500);
    expect(ops()).toEqual([
      { kind: 'list', startAfter: uuid(0), maxKeys: 1000 },
      { kind: 'list', continuation: 't1', maxKeys: 1000 },
      { kind: 'list', continuation: 't2', maxKeys: 500 },
    ]);
    expect(listed).toHaveLength(2500);
    expect(listed?.[0]).toEqual({ uuid: uuid(1), size: 7, createdAt: null, updatedAt: null });
    expect(listed?.every((entry) => /^[0-9a-f-]{36}$/.test(entry.uuid))).toBe(true);
  });

  it.each([
    ['a repeated token', [reply(200, { body: listingXml([], { next: 't' }) }), reply(200, { body: listingXml([], { next: 't' }) })]],
    ['a truncated page without token', [reply(200, { body: listingXml([], { truncated: true }) })]],
    ['a failed page', [reply(503)]],
    ['an unreadable page', [reply(200, { body: '<html/>' })]],
    ['a transport failure', [new S3TransportError('network')]],
  ])('is null after %s', async (_name, answers) => {
    expect(await backend(...answers).s3.list(null, 10)).toBeNull();
  });

  it('gives up after 100 pages', async () => {
    let n = 0;
    const { s3, sent } = backend(() => reply(200, { body: listingXml([], { next: `t${n++}` }) }));
    expect(await s3.list(null, 10)).toBeNull();
    expect(sent).toHaveLength(100);
  });
});

describe('multipart', () => {
  it('creates after checking the name is free and reads the UploadId', async () => {
    const { s3, ops } = backend(reply(404), reply(200, { body: '<InitiateMultipartUploadResult><UploadId>up&amp;1</UploadId></InitiateMultipartUploadResult>' }));
    expect(await s3.multipart?.create(UUID, 10, 1)).toEqual({ uploadId: 'up&1', partSize: MULTIPART_PART_SIZE });
    expect(ops()).toEqual([{ kind: 'head', uuid: UUID }, { kind: 'mpCreate', uuid: UUID }]);
  });

  it.each([
    ['an existing name', [reply(200)], {}, { kind: 'exists', message: 'PreconditionFailed', status: 412 }],
    ['a missing name when overwriting', [reply(404)], { overwrite: true }, { kind: 'not_found' }],
    ['another size when overwriting', [reply(200, { headers: { 'content-length': '9' } })], { overwrite: true }, { message: 'size changed' }],
    ['no UploadId', [reply(404), reply(200, { body: '<InitiateMultipartUploadResult><UploadId></UploadId></InitiateMultipartUploadResult>' })], {}, { message: 'missing UploadId in S3 multipart response' }],
  ])('create refuses %s', async (_name, answers, options, expected) => {
    expect(await failure(backend(...answers).s3.multipart?.create(UUID, 10, 1, options) ?? Promise.resolve())).toMatchObject(expected);
  });

  it('uploads a part with its bytes and answers the ETag', async () => {
    const { s3, sent } = backend(reply(200, { headers: { etag: '"p1"' } }));
    const part = bytes('part');
    expect(await s3.multipart?.uploadPart(UUID, 'up', 1, part, 'ff')).toEqual({ etag: '"p1"' });
    expect(sent).toEqual([{ op: { kind: 'mpPart', uuid: UUID, uploadId: 'up', partNumber: 1 }, body: part }]);
  });

  it.each([
    ['NoSuchUpload', reply(404, { s3Code: 'NoSuchUpload' }), { kind: 'not_found', message: 'NoSuchUpload' }, 0],
    ['no ETag', reply(200), { kind: 'transient', message: 'missing ETag in S3 part upload response' }, 0],
    ['InvalidPart', reply(400, { s3Code: 'InvalidPart' }), { kind: 'transient', message: 'InvalidPart' }, 1],
  ])('a part answered %s fails', async (_name, answer, expected, logged) => {
    const { s3, faults } = backend(answer);
    expect(await failure(s3.multipart?.uploadPart(UUID, 'up', 1, bytes('p'), 'ff') ?? Promise.resolve())).toMatchObject(expected);
    expect(faults).toHaveLength(logged);
  });

  it('completes with the parts reduced to number and ETag', async () => {
    const { s3, ops } = backend(reply(200, { body: '<CompleteMultipartUploadResult><ETag>"x-2"</ETag></CompleteMultipartUploadResult>' }));
    await s3.multipart?.complete(UUID, 'up', [
      { partNumber: 1, etag: '"a"', sha256: 'aa' },
      { partNumber: 2, etag: '"b"', receipt: 'r' },
    ]);
    expect(ops()).toEqual([{ kind: 'mpComplete', uuid: UUID, uploadId: 'up', parts: [{ partNumber: 1, etag: '"a"' }, { partNumber: 2, etag: '"b"' }] }]);
  });

  it.each([
    ['404 NoSuchUpload', reply(404, { s3Code: 'NoSuchUpload' }), { kind: 'not_found' }, 0],
    ['200 with NoSuchUpload inside', reply(200, { body: '<Error><Code>NoSuchUpload</Code></Error>' }), { kind: 'not_found', message: 'NoSuchUpload' }, 0],
    ['200 with InvalidPart inside', reply(200, { body: '<Error><Code>InvalidPart</Code></Error>' }), { kind: 'transient', message: 'InvalidPart' }, 1],
    ['200 with an Error without Code', reply(200, { body: '<Error><Message>no</Message></Error>' }), { kind: 'transient', message: 'CompleteMultipartUploadFailed' }, 1],
  ])('complete answered %s fails', async (_name, answer, expected, logged) => {
    const { s3, faults } = backend(answer);
    expect(await failure(s3.multipart?.complete(UUID, 'up', [{ partNumber: 1, etag: '"a"' }]) ?? Promise.resolve())).toMatchObject(expected);
    expect(faults).toHaveLength(logged);
  });

  it.each([
    [reply(204), null],
    [reply(404, { s3Code: 'NoSuchUpload' }), null],
    [reply(500), 'HTTP 500'],
  ])('abort answered %o', async (answer, message) => {
    const error = await failure(backend(answer).s3.multipart?.abort(UUID, 'up') ?? Promise.resolve());
    expect(error?.message ?? null).toBe(message);
  });
});

describe('demo and local-only', () => {
  it('sends nothing in the demo and answers the empty forms', async () => {
    const script = scriptedTransport(reply(500));
    const s3 = s3Backend(ACCOUNT, script.transport, recordingEnvironment({ demo: true }).env);
    await s3.put(UUID, bytes('x'));
    expect(await s3.get(UUID)).toBeNull();
    expect(await s3.list(null, 5)).toBeNull();
    expect(await s3.remove([UUID])).toEqual({ removed: [], failed: [] });
    expect(await s3.multipart?.create(UUID, 1, 1)).toEqual({ uploadId: 'demo', partSize: MULTIPART_PART_SIZE });
    expect(await s3.multipart?.uploadPart(UUID, 'demo', 1, bytes('x'), '')).toEqual({ etag: '"demo"' });
    expect(script.sent).toEqual([]);
  });

  it('throws the local-only error without sending', async () => {
    const script = scriptedTransport(reply(200));
    const s3 = s3Backend(ACCOUNT, script.transport, recordingEnvironment({ blocked: true }).env);
    await expect(s3.put(UUID, bytes('x'))).rejects.toMatchObject({ name: 'LocalOnlyNetworkBlockedError' });
    await expect(s3.list(null, 5)).rejects.toMatchObject({ name: 'LocalOnlyNetworkBlockedError' });
    expect(script.sent).toEqual([]);
  });
});
