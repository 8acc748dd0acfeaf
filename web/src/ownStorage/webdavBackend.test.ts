import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it, vi } from 'vitest';
import type { BlobError } from '../blobs/types';
import { parseMultistatus } from './multistatus';
import { S3TransportError } from './records';
import { ACCOUNT, recordingEnvironment, reply, scriptedTransport, type Answer } from './testing';
import { WEAK_TAG_WAIT_MS, webdavBackend, webdavBlobCount } from './webdavBackend';

const UUID = '0f8fad5b-d9cb-469f-a165-70867728950e';
const bytes = (text: string) => new TextEncoder().encode(text);
// A real answer of Apache httpd's mod_dav to PROPFIND depth 1 on an account's folder.
const apache = readFileSync(resolve(__dirname, 'testdata/apache-propfind.xml'), 'utf8');
const APACHE_ACCOUNT = 'a'.repeat(64);

function backend(...answers: Answer[]) {
  const script = scriptedTransport(...answers);
  const recorded = recordingEnvironment();
  const wait = vi.fn(async (_ms: number) => undefined);
  return { ...script, ...recorded, wait, dav: webdavBackend(ACCOUNT, script.transport, { env: recorded.env, wait }) };
}
const failure = (promise: Promise<unknown>) => promise.then(() => null, (error: unknown) => error as BlobError);

const multistatus = (responses: string, prefix = 'D') =>
  `<?xml version="1.0"?><${prefix}:multistatus xmlns:${prefix}="DAV:">${responses}</${prefix}:multistatus>`;
const response = (href: string, { folder = false, size = 0, prefix = 'D', closing = '' }: { folder?: boolean; size?: number; prefix?: string; closing?: string } = {}) =>
  `<${prefix}:response><${prefix}:href>${href}</${prefix}:href><${prefix}:propstat><${prefix}:prop>` +
  `<${prefix}:resourcetype>${folder ? `<${prefix}:collection/>` : ''}</${prefix}:resourcetype><${prefix}:getcontentlength>${size}</${prefix}:getcontentlength>` +
  `</${prefix}:prop><${prefix}:status>HTTP/1.1 200 OK</${prefix}:status></${prefix}:propstat></${closing || prefix}:response>`;

describe('reading a multistatus', () => {
  it("reads Apache mod_dav's real answer", () => {
    expect(parseMultistatus(apache)).toEqual([
      { path: `/dav/${APACHE_ACCOUNT}/`, folder: true, size: 0, modified: '2026-12-15T17:35:34.000Z' },
      { path: `/dav/${APACHE_ACCOUNT}/n/`, folder: true, size: 0, modified: '2026-12-15T17:35:34.000Z' },
      { path: `/dav/${APACHE_ACCOUNT}/${UUID}`, folder: false, size: 6, modified: '2026-12-15T17:35:34.000Z' },
      { path: `/dav/${APACHE_ACCOUNT}/notes file.txt`, folder: false, size: 3, modified: '2026-12-15T17:35:34.000Z' },
    ]);
  });

  it('reduces a full URL to its path, cuts the query and decodes each segment; a broken escape drops only its entry', () => {
    const entries = parseMultistatus(
      multistatus(response('HTTPS://dav.example:8443/r%41/x?y#z') + response('/bad/%zz') + response('/folder/', { folder: true }) + response('http://[bad/a')),
    );
    expect(entries?.map((entry) => [entry.path, entry.folder])).toEqual([
      ['/rA/x', false],
      ['/folder/', true],
    ]);
  });

  it('takes only propstats of status 200', () => {
    const denied = `<D:response><D:href>/x</D:href><D:propstat><D:prop><D:getcontentlength>9</D:getcontentlength></D:prop><D:status>HTTP/1.1 403 Forbidden</D:status></D:propstat></D:response>`;
    expect(parseMultistatus(multistatus(denied))).toEqual([{ path: '/x', folder: false, size: 0, modified: null }]);
  });

  it.each([
    ['responses opened with d: and closed with D:', multistatus(response('/a', { prefix: 'd', closing: 'D' }), 'd')],
    ['a root closed with another prefix', `<D:multistatus xmlns:D="DAV:">${response('/a')}</d:multistatus>`],
    ['no response', multistatus('')],
    ['a response with two hrefs', multistatus('<D:response><D:href>/a</D:href><D:href>/b</D:href></D:response>')],
    ['a response without close among good ones', multistatus(response('/a') + '<D:response><D:href>/b</D:href>')],
    ['another root', '<html><body/></html>'],
  ])('refuses %s', (_name, text) => {
    expect(parseMultistatus(text)).toBeNull();
  });
});

describe('writing', () => {
  it('creates the account collection once when the put meets 409, then puts again', async () => {
    const { dav, ops } = backend(reply(409), reply(201), reply(201));
    await dav.put(UUID, bytes('x'));
    expect(ops()).toEqual([{ kind: 'put', uuid: UUID, cond: 'create' }, { kind: 'mkcol' }, { kind: 'put', uuid: UUID, cond: 'create' }]);
  });

  it.each([
    ['a second 409', [reply(409), reply(405), reply(409)], { kind: 'transient', message: 'HTTP 409' }, 1],
    ['a refused collection', [reply(404), reply(403)], { kind: 'transient', message: 'HTTP 403' }, 1],
    ['a taken name', [reply(412)], { kind: 'exists' }, 0],
  ])('a put fails after %s', async (_name, answers, expected, logged) => {
    const { dav, faults, sent } = backend(...answers);
    expect(await failure(dav.put(UUID, bytes('x')))).toMatchObject(expected);
    expect(sent).toHaveLength(answers.length);
    expect(faults).toHaveLength(logged);
  });

  it('waits once for a weak ETag to turn strong, then puts on that ETag', async () => {
    const { dav, ops, wait } = backend(
      reply(200, { headers: { etag: 'W/"3-1"', 'content-length': '3' } }),
      reply(200, { headers: { etag: '"3-2"', 'content-length': '3' } }),
      reply(204),
    );
    await dav.overwrite(UUID, bytes('abc'));
    expect(wait).toHaveBeenCalledExactlyOnceWith(WEAK_TAG_WAIT_MS);
    expect(ops()[2]).toEqual({ kind: 'put', uuid: UUID, cond: { match: '"3-2"' } });
  });

  it.each([
    ['still weak after the wait', [reply(200, { headers: { etag: 'W/"a"', 'content-length': '3' } })], { kind: 'transient', message: 'weak ETag' }],
    ['missing', [reply(404)], { kind: 'not_found', message: 'HTTP 404' }],
    ['of another size', [reply(200, { headers: { etag: '"a"', 'content-length': '2' } })], { kind: 'transient', message: 'size changed' }],
    ['changed meanwhile', [reply(200, { headers: { etag: '"a"', 'content-length': '3' } }), reply(412)], { kind: 'transient', message: 'HTTP 412' }],
    ['removed meanwhile', [reply(200, { headers: { etag: '"a"', 'content-length': '3' } }), reply(404)], { kind: 'not_found', message: 'HTTP 404' }],
  ])('overwrite of an object %s fails', async (_name, answers, expected) => {
    const { dav, faults } = backend(...answers);
    expect(await failure(dav.overwrite(UUID, bytes('abc')))).toMatchObject(expected);
    expect(faults).toEqual([]);
  });

  it('overwrites without condition when the server gives no ETag', async () => {
    const { dav, ops } = backend(reply(200, { headers: { 'content-length': '3' } }), reply(201));
    await dav.overwrite(UUID, bytes('abc'));
    expect(ops()[1]).toEqual({ kind: 'put', uuid: UUID, cond: 'none' });
  });
});

describe('reading and removing', () => {
  it('gets the body, null for any 404, and throws other statuses', async () => {
    expect(await backend(reply(200, { body: 'b' })).dav.get(UUID)).toEqual(bytes('b'));
    expect(await backend(reply(404)).dav.get(UUID)).toBeNull();
    expect(await failure(backend(reply(500)).dav.get(UUID))).toMatchObject({ kind: 'transient', message: 'HTTP 500' });
  });

  it('counts any 404 as removed and warns about failures', async () => {
    const { dav, warnings } = backend(reply(404), reply(423), new S3TransportError('network'));
    expect(await dav.remove(['a', 'b', 'c'])).toEqual({ removed: ['a'], failed: ['b', 'c'] });
    expect(warnings).toEqual([['[webdavBackend] removal failed for', 2, 'of', 3]]);
  });
});

describe('listing', () => {
  const id = (n: number) => `0000000${n}-0000-4000-8000-000000000000`;
  const folder = `/remote.php/dav/files/me/${ACCOUNT}`;
  const listing = multistatus(
    response(`${folder}/`, { folder: true }) +
      [3, 1, 2].map((n) => response(`${folder}/${id(n)}`, { size: n })).join('') +
      response(`${folder}/${id(4).toUpperCase().replace('-4000', '-4ABC')}`) +
      response(`${folder}/n/`, { folder: true }),
  );

  it('reads the collection once per pass, sorted, pages from memory and counts the blobs', async () => {
    const { dav, ops } = backend(reply(207, { body: listing }));
    expect((await dav.list(null, 2))?.map((entry) => entry.uuid)).toEqual([id(1), id(2)]);
    expect(await dav.list(id(2), 2)).toEqual([{ uuid: id(3), size: 3, createdAt: null, updatedAt: null }]);
    expect(await dav.list(id(3), 2)).toEqual([]);
    expect(ops()).toEqual([{ kind: 'propfind', depth: 1 }]);
    expect(webdavBlobCount(ACCOUNT)).toBe(3);
  });

  it.each([
    ['another status', reply(404)],
    ['an unreadable answer', reply(207, { body: '<x/>' })],
    ['no account folder', reply(207, { body: multistatus(response('/dav/other/', { folder: true })) })],
    ['a transport failure', new S3TransportError('timeout')],
  ])('is null after %s and forgets the pass', async (_name, answer) => {
    const { dav, sent } = backend(reply(207, { body: listing }), answer);
    await dav.list(null, 10);
    expect(await dav.list(null, 10)).toBeNull();
    expect(await dav.list(id(1), 10)).toBeNull();
    expect(sent).toHaveLength(3);
  });
});
