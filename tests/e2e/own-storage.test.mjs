// Own storage from the page of the real program: the page's bridge, blob backends and object store
// drive the native own-storage commands against loopback S3 (the SigV4-checking front with its own
// upload table) and Apache mod_dav, the secret typed into the native prompt as a user would.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { launchApp, startDisplay } from './harness.mjs';
import { startKeyring } from './keyring.mjs';
import { answerPrompt, openOwnStoragePage, startStoragePeers } from './own-storage-peers.mjs';

const ACCOUNT = '3c'.repeat(32);
const DAV_ACCOUNT = '5d'.repeat(32);

describe('own storage from the page', { timeout: 300000 }, () => {
  let display;
  let keyring;
  let peers;
  let run;
  let driver;

  before(async () => {
    peers = await startStoragePeers();
    display = await startDisplay();
    keyring = await startKeyring();
    run = await launchApp({ display: display.display, env: { DBUS_SESSION_BUS_ADDRESS: keyring.address } });
    driver = run.webdriver;
    await openOwnStoragePage(driver, peers);
  });

  after(async () => {
    if (run) await run.cleanup();
    if (keyring) keyring.stop();
    if (display) await display.stop();
    if (peers) await peers.stop();
  });

  for (const [folder, etags] of [['dav', 'weak ETags at first'], ['digest', 'FileETag Digest']]) {
    test(`WebDAV (${etags}): every backend and object-store operation`, async () => {
      const begun = await answerPrompt(driver, display.display, 'beginStorage',
        { kind: 'webdav', account: DAV_ACCOUNT, address: peers.dav.address(folder), user: peers.dav.user }, peers.dav.password);
      assert.deepEqual(begun, { ok: null });
      const seen = await driver.evaluate(`
        const os = window.__ownStorage;
        const account = arguments[0];
        const native = os.ownStorageNative.nativeS3Transport(account, 'pending');
        const tags = [];
        // The ETags the overwrite reads, to tell whether the server gave a weak one first.
        const transport = { async send(op, body) {
          const reply = await native.send(op, body);
          if (op.kind === 'head') tags.push(reply.headers.etag ?? '');
          return reply;
        } };
        const dav = os.webdavBackend(account, transport);
        const kind = (promise) => promise.then(() => 'done', (error) => error.kind + ':' + error.message);
        const text = (bytes) => bytes === null ? null : new TextDecoder().decode(bytes);
        const enc = (value) => new TextEncoder().encode(value);
        const a = '0f8fad5b-d9cb-469f-a165-70867728950e';
        const b = '1f8fad5b-d9cb-469f-a165-70867728950e';
        const out = {};
        out.put = await kind(dav.put(a, enc('first body')));
        out.putAgain = await kind(dav.put(a, enc('other body')));
        await dav.put(b, enc('b'));
        out.get = text(await dav.get(a));
        out.missing = await dav.get('2f8fad5b-d9cb-469f-a165-70867728950e');
        out.exists = [await dav.exists(a), await dav.exists('2f8fad5b-d9cb-469f-a165-70867728950e')];
        const started = performance.now();
        tags.length = 0;
        out.overwrite = await kind(dav.overwrite(a, enc('new  body!')));
        out.overwriteMs = performance.now() - started;
        out.overwriteTags = [...tags];
        out.afterOverwrite = text(await dav.get(a));
        out.sizeChanged = await kind(dav.overwrite(a, enc('short')));
        out.list = (await dav.list(null, 10)).map((entry) => [entry.uuid, entry.size]);
        out.page = (await dav.list(a, 10)).map((entry) => entry.uuid);
        out.count = os.webdavBlobCount(account);
        out.remove = await dav.remove([a, b, '2f8fad5b-d9cb-469f-a165-70867728950e']);
        out.listAfter = await dav.list(null, 10);

        const store = os.objectStore(transport, account, 'webdav');
        const nonce = 'ab'.repeat(24);
        const note = { kind: 'note', id: '7e57ab1e-0000-4000-8000-000000000001', nonce };
        out.notePut = [await store.put(note, enc('sealed note')), await store.put(note, enc('sealed note'))];
        await store.put({ kind: 'settings', nonce }, enc('sealed settings'));
        out.noteGet = text(await store.get(note));
        out.noteHead = await store.head(note);
        out.noteMissing = await store.head({ ...note, nonce: 'cd'.repeat(24) });
        out.noteList = (await store.list({ kind: 'notes', shard: '7e' })).map((entry) => entry.name);
        out.emptyShard = await store.list({ kind: 'notes', shard: '00' });
        out.shards = await store.listShards('notes');
        out.settings = (await store.list({ kind: 'settings' })).map((entry) => entry.object.kind);
        await store.remove({ kind: 'settings', nonce });
        out.removeMissing = await kind(store.remove({ kind: 'settings', nonce }));
        out.removeAll = await store.removeAll(() => false);
        out.afterRemoveAll = await store.list({ kind: 'notes', shard: '7e' });
        return out;`, DAV_ACCOUNT);
      assert.equal(seen.put, 'done');
      assert.equal(seen.putAgain, 'exists:HTTP 412');
      assert.equal(seen.get, 'first body');
      assert.equal(seen.missing, null);
      assert.deepEqual(seen.exists, [true, false]);
      assert.equal(seen.overwrite, 'done');
      assert.equal(seen.afterOverwrite, 'new  body!');
      // Apache marks an ETag weak within a second of the change (unless the machine was slower
      // than that); the overwrite then waits once and writes on the strong one read after.
      if (seen.overwriteTags[0].startsWith('W/')) {
        assert.equal(seen.overwriteTags.length, 2);
        assert.ok(seen.overwriteMs >= 1100, `waited ${seen.overwriteMs} ms`);
        assert.match(seen.overwriteTags[1], /^"/);
      } else {
        assert.deepEqual(seen.overwriteTags.map((tag) => /^"[^"]*"$/.test(tag)), [true]);
      }
      if (folder === 'digest') assert.equal(seen.overwriteTags.length, 1, 'a digest ETag is strong at once');
      assert.equal(seen.sizeChanged, 'transient:size changed');
      assert.deepEqual(seen.list, [['0f8fad5b-d9cb-469f-a165-70867728950e', 10], ['1f8fad5b-d9cb-469f-a165-70867728950e', 1]]);
      assert.deepEqual(seen.page, ['1f8fad5b-d9cb-469f-a165-70867728950e']);
      assert.equal(seen.count, 2);
      assert.deepEqual(seen.remove.failed, []);
      assert.deepEqual(seen.listAfter, []);
      assert.deepEqual(seen.notePut, ['created', 'exists']);
      assert.equal(seen.noteGet, 'sealed note');
      assert.deepEqual(seen.noteHead, { size: 11 });
      assert.equal(seen.noteMissing, null);
      assert.deepEqual(seen.noteList, [`n/7e/7e57ab1e-0000-4000-8000-000000000001.${'ab'.repeat(24)}`]);
      assert.deepEqual(seen.emptyShard, []);
      assert.deepEqual(seen.shards, ['7e']);
      assert.deepEqual(seen.settings, ['settings']);
      assert.equal(seen.removeMissing, 'done');
      assert.deepEqual(seen.removeAll, { left: 0 });
      assert.deepEqual(seen.afterRemoveAll, []);
      await driver.evaluate('await window.__ownStorage.ownStorageNative.cancelStorage();');
    });
  }

  test('S3: every backend and object-store operation on the pinned account', async () => {
    const request = { kind: 's3', account: ACCOUNT, endpoint: peers.s3.endpoint, bucket: 'notes', region: 'us-east-1', style: 'path', keyId: peers.s3.keyId };
    assert.deepEqual(await answerPrompt(driver, display.display, 'beginStorage', request, peers.s3.secret), { ok: null });
    const before = await peers.counts();
    const seen = await driver.evaluate(`
      const os = window.__ownStorage;
      const account = arguments[0];
      const native = os.ownStorageNative;
      const out = {};
      // A first request through the pending slot proves the secret; then the account is pinned.
      out.probe = (await native.storageRequest('pending', account, { kind: 'bucketHead' })).status;
      out.commit = await native.commitStorage();
      const status = await native.storageStatus();
      out.pinned = status.pinned?.account ?? status.pinned ?? null;
      out.badName = await native.storageRequest('pinned', account, { kind: 'get', uuid: 'NOT-A-UUID' }).then(() => 'sent', (error) => error.name + ':' + error.code);

      const transport = native.nativeS3Transport(account, 'pinned');
      const s3 = os.s3Backend(account, transport);
      const kind = (promise) => promise.then(() => 'done', (error) => error.kind + ':' + error.message);
      const text = (bytes) => bytes === null ? null : new TextDecoder().decode(bytes);
      const enc = (value) => new TextEncoder().encode(value);
      const a = '0f8fad5b-d9cb-469f-a165-70867728950e';
      const b = '1f8fad5b-d9cb-469f-a165-70867728950e';
      const missing = '2f8fad5b-d9cb-469f-a165-70867728950e';
      out.put = await kind(s3.put(a, enc('hello world')));
      out.putAgain = await kind(s3.put(a, enc('hello world')));
      out.get = text(await s3.get(a));
      out.missing = await s3.get(missing);
      const tail = await s3.getRange(a, 'bytes=-5');
      out.range = [text(tail.bytes), tail.total, tail.whole];
      out.rangeMissing = await s3.getRange(missing, 'bytes=0-1');
      out.exists = [await s3.exists(a), await s3.exists(missing)];
      out.overwrite = await kind(s3.overwrite(a, enc('HELLO WORLD')));
      out.afterOverwrite = text(await s3.get(a));
      out.overwriteMissing = await kind(s3.overwrite(missing, enc('x')));
      out.sizeChanged = await kind(s3.overwrite(a, enc('short')));

      const mp = s3.multipart;
      out.createTaken = await kind(mp.create(a, 11, 1));
      const { uploadId, partSize } = await mp.create(b, 11, 2);
      out.partSize = partSize;
      const one = await mp.uploadPart(b, uploadId, 1, enc('part one, '), '');
      const two = await mp.uploadPart(b, uploadId, 2, enc('part two'), '');
      out.partUnknownUpload = await kind(mp.uploadPart(b, 'no-such-upload', 1, enc('x'), ''));
      out.completeBadPart = await kind(mp.complete(b, uploadId, [{ partNumber: 1, etag: one.etag }, { partNumber: 2, etag: '"0000"' }]));
      out.complete = await kind(mp.complete(b, uploadId, [{ partNumber: 1, etag: one.etag, receipt: undefined }, { partNumber: 2, etag: two.etag }]));
      out.completeAgain = await kind(mp.complete(b, uploadId, [{ partNumber: 1, etag: one.etag }]));
      out.whole = text(await s3.get(b));
      const head = await s3.getRange(b, 'bytes=0-3');
      out.partRange = [text(head.bytes), head.total, head.whole];
      const abandoned = await mp.create(missing, 1, 1);
      out.abort = await kind(mp.abort(missing, abandoned.uploadId));
      out.abortAgain = await kind(mp.abort(missing, abandoned.uploadId));
      out.list = (await s3.list(null, 10)).map((entry) => [entry.uuid, entry.size, typeof entry.createdAt]);
      out.listAfter = (await s3.list(a, 10)).map((entry) => entry.uuid);
      out.remove = await s3.remove([a, b, missing]);
      out.existsAfter = await s3.exists(a);

      const store = os.objectStore(transport, account, 's3');
      const nonce = 'ab'.repeat(24);
      const note = { kind: 'note', id: '7e57ab1e-0000-4000-8000-000000000001', nonce };
      const history = { kind: 'history', id: '9e57ab1e-0000-4000-8000-000000000001', nonce };
      out.notePut = [await store.put(note, enc('sealed note')), await store.put(note, enc('sealed note'))];
      await store.put(history, enc('sealed history'));
      await store.put({ kind: 'list', nonce }, enc('sealed list'));
      out.noteGet = text(await store.get(note));
      out.noteHead = await store.head(note);
      out.noteMissing = [await store.get({ ...note, nonce: 'cd'.repeat(24) }), await store.head({ ...note, nonce: 'cd'.repeat(24) })];
      out.noteList = (await store.list({ kind: 'notes', shard: '7e' })).map((entry) => entry.name);
      out.lists = (await store.list({ kind: 'lists' })).map((entry) => entry.name);
      out.shards = [await store.listShards('notes'), await store.listShards('history')];
      await store.remove(history);
      out.historyGone = await store.get(history);
      out.removeAll = await store.removeAll(() => false);
      out.afterRemoveAll = [await store.list({ kind: 'notes', shard: '7e' }), await store.list({ kind: 'lists' })];
      return out;`, ACCOUNT);
    const after = await peers.counts();
    assert.equal(seen.probe, 200);
    assert.equal(seen.commit, 'device');
    assert.match(JSON.stringify(seen.pinned), new RegExp(ACCOUNT));
    assert.equal(seen.badName, 'StorageCommandError:bad-name');
    assert.equal(seen.put, 'done');
    assert.equal(seen.putAgain, 'exists:PreconditionFailed');
    assert.equal(seen.get, 'hello world');
    assert.equal(seen.missing, null);
    assert.deepEqual(seen.range, ['world', 11, false]);
    assert.equal(seen.rangeMissing, null);
    assert.deepEqual(seen.exists, [true, false]);
    assert.equal(seen.overwrite, 'done');
    assert.equal(seen.afterOverwrite, 'HELLO WORLD');
    assert.equal(seen.overwriteMissing, 'not_found:NoSuchKey');
    assert.equal(seen.sizeChanged, 'transient:size changed');
    assert.equal(seen.createTaken, 'exists:PreconditionFailed');
    assert.equal(seen.partSize, 67108992);
    assert.equal(seen.partUnknownUpload, 'not_found:NoSuchUpload');
    assert.equal(seen.completeBadPart, 'transient:InvalidPart');
    assert.equal(seen.complete, 'done');
    assert.equal(seen.completeAgain, 'not_found:NoSuchUpload');
    assert.equal(seen.whole, 'part one, part two');
    assert.deepEqual(seen.partRange, ['part', 18, false]);
    assert.equal(seen.abort, 'done');
    assert.equal(seen.abortAgain, 'done');
    assert.deepEqual(seen.list, [['0f8fad5b-d9cb-469f-a165-70867728950e', 11, 'string'], ['1f8fad5b-d9cb-469f-a165-70867728950e', 18, 'string']]);
    assert.deepEqual(seen.listAfter, ['1f8fad5b-d9cb-469f-a165-70867728950e']);
    assert.deepEqual(seen.remove, { removed: ['0f8fad5b-d9cb-469f-a165-70867728950e', '1f8fad5b-d9cb-469f-a165-70867728950e', '2f8fad5b-d9cb-469f-a165-70867728950e'], failed: [] });
    assert.equal(seen.existsAfter, false);
    assert.deepEqual(seen.notePut, ['created', 'exists']);
    assert.equal(seen.noteGet, 'sealed note');
    assert.deepEqual(seen.noteHead, { size: 11 });
    assert.deepEqual(seen.noteMissing, [null, null]);
    assert.deepEqual(seen.noteList, [`n/7e/7e57ab1e-0000-4000-8000-000000000001.${'ab'.repeat(24)}`]);
    assert.deepEqual(seen.lists, [`i/${'ab'.repeat(24)}`]);
    assert.deepEqual(seen.shards, [['7e'], ['9e']]);
    assert.equal(seen.historyGone, null);
    assert.deepEqual(seen.removeAll, { left: 0 });
    assert.deepEqual(seen.afterRemoveAll, [[], []]);
    // Three parts reached the store's own upload table: two kept, one refused before it.
    assert.equal(after.uploadParts - before.uploadParts, 2);
  });
});
