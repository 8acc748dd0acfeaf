// Restoring a workspace from the user's own storage in the real program, entered from the
// onboarding screen of a fresh profile: the storage is filled with an account's objects sealed by
// the program's own modules (put into loopback S3 through the SigV4-checking front), the secret is
// typed into the native prompt, and the restored vault opens with its notes. Before that, the
// failures a person meets: a wrong secret on S3 and on WebDAV, a bucket that does not exist, a
// prompt closed without answering, a refused address, an untrusted certificate, and a second restore
// begun while the first one asks for its secret.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import https from 'node:https';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { after, before, describe, test } from 'node:test';

import { appWindow } from './app-window.mjs';
import { fixtureBundle, repositoryRoot, startDisplay } from './harness.mjs';
import { startKeyring } from './keyring.mjs';
import { startStoragePeers } from './own-storage-peers.mjs';

const aws4 = createRequire(path.join(repositoryRoot, 'tools/own-storage-peers/package.json'))('aws4');

/** Writes one object into the S3 front as a signed PUT. */
function putObject(peers, key, body) {
  const signed = aws4.sign(
    { host: `fetch.test:${peers.s3.port}`, path: `/${peers.s3.bucket}/${key}`, method: 'PUT', service: 's3', region: 'us-east-1', body, headers: { 'content-type': 'application/octet-stream' } },
    { accessKeyId: peers.s3.keyId, secretAccessKey: peers.s3.secret },
  );
  return new Promise((resolve, reject) => {
    const request = https.request({ ...signed, host: '127.0.0.1', port: peers.s3.port, servername: 'fetch.test', ca: peers.caPem }, (answer) => {
      answer.resume();
      answer.on('end', () => (answer.statusCode === 200 ? resolve() : reject(new Error(`PUT ${key}: ${answer.statusCode}`))));
    });
    request.on('error', reject);
    request.end(body);
  });
}

describe('restore from own storage', { timeout: 600000 }, () => {
  let display;
  let keyring;
  let peers;
  let home;
  let fixture;
  const win = appWindow(() => ({ display: display.display, home, env: { DBUS_SESSION_BUS_ADDRESS: keyring.address } }));

  const xdotool = (...args) => execFileSync('xdotool', args, { env: { ...process.env, DISPLAY: display.display }, timeout: 20000 });
  const focusPrompt = () => xdotool('search', '--sync', '--name', '^Restore from your storage$', 'windowfocus', '--sync');
  const trustOnly = (anchor) =>
    win.driver().evaluate(`await window.__TESSELLARIUM_INTERNALS__.invoke('test_own_storage_reach', { anchor: arguments[0], hosts: { 'fetch.test': '127.0.0.1' } });`, anchor);
  const answerPrompt = (secret) => {
    focusPrompt();
    xdotool('type', '--delay', '5', secret);
    xdotool('key', 'Return');
  };

  const setField = async (name, value) => {
    const selector = `[data-restore-field="${name}"]`;
    await win.waitFor(selector);
    const element = await win.driver().findElement(selector);
    await win.driver().clear(element);
    await win.driver().sendKeys(element, value);
  };

  /** From the storage step: fills the fields, starts, answers the prompt with `answer`, and waits for an outcome. */
  async function restoreFrom(kind, fields, answer) {
    await win.click(`[data-restore-kind="${kind}"]`);
    for (const [name, value] of Object.entries(fields)) await setField(name, value);
    await win.click('[data-restore-action="restore"]');
    answer();
    await win.driver().waitFor(() => win.driver().execute('return document.querySelector("[data-restore-error], [data-restore-done]") !== null'), {
      timeoutMs: 90000,
      message: 'the restore outcome',
    });
    return win.driver().execute(`return {
      step: document.querySelector('[data-restore-step]').dataset.restoreStep,
      error: document.querySelector('[data-restore-error]')?.textContent ?? null,
    }`);
  }

  const s3 = (patch = {}) => ({ endpoint: peers.s3.endpoint, bucket: peers.s3.bucket, region: 'us-east-1', keyId: peers.s3.keyId, ...patch });

  before(async () => {
    peers = await startStoragePeers();
    display = await startDisplay();
    keyring = await startKeyring();
    home = mkdtempSync(path.join(os.tmpdir(), 'tessellarium-e2e-restore-'));
    await win.start();
    await win.waitFor('[data-screen="onboarding"][data-step="choose"]');
    await win.driver().execute(await fixtureBundle('restore-storage-page.ts'));
    fixture = await win.driver().evaluate('return await window.__restoreFixture();');
    for (const [key, body] of Object.entries(fixture.objects)) await putObject(peers, key, Buffer.from(body, 'base64'));
    await trustOnly(peers.caPem);
    // A person's way in: the choice screen's entry, then the phrase typed with capitals and doubled spaces.
    await win.click('[data-local-vault] [data-action="restore"]');
    await win.waitFor('[data-restore-step="phrase"]');
    await win.type('[data-restore-step="phrase"] textarea', fixture.phrase.toUpperCase().replaceAll(' ', '  '));
    await win.click('[data-restore-action="next"]');
    await win.waitFor('[data-restore-step="storage"]');
  });

  after(async () => {
    await win.close();
    if (keyring) keyring.stop();
    if (display) await display.stop();
    if (peers) await peers.stop();
    if (home) rmSync(home, { recursive: true, force: true });
  });

  test('S3: a wrong secret is named, and nothing is kept', async () => {
    const seen = await restoreFrom('s3', s3(), () => answerPrompt(`${peers.s3.secret}x`));
    assert.equal(seen.step, 'storage');
    assert.equal(seen.error, 'The secret key is wrong. Enter it again.');
    assert.equal(await win.driver().evaluate('return (await window.__TESSELLARIUM_INTERNALS__.invoke("own_storage_status")).pending'), null);
  });

  test('S3: a bucket that does not exist is named', async () => {
    const seen = await restoreFrom('s3', s3({ bucket: 'no-such-bucket' }), () => answerPrompt(peers.s3.secret));
    assert.equal(seen.error, 'There is no bucket with this name at this address.');
  });

  test('WebDAV: a wrong password is named', async () => {
    const seen = await restoreFrom('webdav', { address: peers.dav.address('dav'), user: peers.dav.user }, () => answerPrompt(`${peers.dav.password}x`));
    assert.equal(seen.error, 'The password is wrong, or this user does not have WebDAV access.');
  });

  test('a prompt closed without an answer reads nothing', async () => {
    const seen = await restoreFrom('s3', s3(), () => {
      focusPrompt();
      xdotool('key', 'Escape');
    });
    assert.equal(seen.error, 'The window was closed, so nothing was read.');
    // A closed prompt holds the next one back for 20 seconds, so that a window closed in haste is
    // not opened again at once.
    const again = await restoreFrom('s3', s3(), () => {});
    assert.equal(again.error, 'Wait a moment, then try again.');
    await new Promise((resolve) => setTimeout(resolve, 21000));
  });

  test('a link-local address (where cloud machines keep their credentials) is refused at its field before any secret is asked', async () => {
    await win.click('[data-restore-kind="s3"]');
    for (const [name, value] of Object.entries(s3({ endpoint: 'https://169.254.169.254' }))) await setField(name, value);
    await win.click('[data-restore-action="restore"]');
    await win.waitFor('[data-restore-field="endpoint"][aria-invalid="true"]', 30000);
    const said = await win.driver().execute(`
      const field = document.querySelector('[data-restore-field="endpoint"]');
      return (field.getAttribute('aria-describedby') ?? '').split(' ').map((id) => document.getElementById(id)?.textContent ?? '').join(' ');`);
    assert.match(said, /This address is not allowed\. Use a public HTTPS address\./);
    assert.throws(() => xdotool('search', '--onlyvisible', '--name', '^Restore from your storage$'), 'no prompt was opened');
    assert.equal(await win.present('[data-restore-step="storage"]'), true);
  });

  test('a storage whose certificate this device does not trust is named after the secret', async () => {
    const untrusted = readFileSync(path.join(repositoryRoot, 'build/test/src/clip_fetch/test-certificates/self-signed.pem'), 'utf8');
    await trustOnly(untrusted);
    try {
      const seen = await restoreFrom('s3', s3(), () => answerPrompt(peers.s3.secret));
      assert.equal(seen.error, 'Your server uses a self-signed or untrusted TLS certificate. Use a public HTTPS certificate.');
    } finally {
      await trustOnly(peers.caPem);
    }
  });

  test('a second restore while the first one asks for its secret is turned away', async () => {
    await win.click('[data-restore-kind="s3"]');
    for (const [name, value] of Object.entries(s3())) await setField(name, value);
    await win.click('[data-restore-action="restore"]');
    focusPrompt();
    const second = await win.driver().evaluate(
      `try { await window.__TESSELLARIUM_INTERNALS__.invoke('own_storage_restore_begin', { request: arguments[0] }); return 'opened'; }
       catch (error) { return String(error?.message ?? error); }`,
      { kind: 's3', endpoint: peers.s3.endpoint, bucket: peers.s3.bucket, region: 'us-east-1', keyId: peers.s3.keyId, style: 'path' },
    );
    assert.match(second, /\bbusy\b/);
    // The first one goes on as if nothing happened: a wrong secret is still named as such.
    answerPrompt(`${peers.s3.secret}x`);
    await win.waitFor('[data-restore-error]', 90000);
    assert.equal(await win.textOf('[data-restore-error]'), 'The secret key is wrong. Enter it again.');
  });

  test('S3: the account comes back with its notes, picture, chunked file and settings, and opens as a vault of this device', async () => {
    const seen = await restoreFrom('s3', s3(), () => answerPrompt(peers.s3.secret));
    assert.equal(seen.step, 'done', seen.error ?? '');
    const done = await win.textOf('[data-restore-done]');
    assert.match(done, /3 notes restored\./);
    assert.match(done, /2 pictures and files restored\./);
    assert.match(done, /Your settings are restored\./);
    const stored = await win.driver().evaluate(`
      const open = indexedDB.open('tessellarium');
      const db = await new Promise((resolve, reject) => { open.onsuccess = () => resolve(open.result); open.onerror = () => reject(open.error); });
      const count = (name) => new Promise((resolve) => { const request = db.transaction(name).objectStore(name).count(); request.onsuccess = () => resolve(request.result); });
      const counts = { notes: await count('notes'), imageCache: await count('imageCache'), attachmentCache: await count('attachmentCache') };
      db.close();
      return { counts, marker: localStorage.getItem('tessellarium.restoreUnfinished'), paused: localStorage.getItem('tessellarium.syncPaused') };`);
    assert.deepEqual(stored.counts, { notes: 3, imageCache: 1, attachmentCache: 1 });
    assert.match(stored.marker ?? '', /^[0-9a-f]{64}$/);
    assert.equal(stored.paused, '1');

    await win.click('[data-restore-action="continue"]');
    await win.waitFor('[data-screen="notes"]', 60000);
    for (const title of ['Harbour photos', 'Tide tables', 'Ferry times']) {
      await win.driver().waitFor(() => win.driver().execute('return document.body.innerText.includes(arguments[0])', title), { message: title });
    }
    assert.equal(await win.storedValue('tessellarium.restoreUnfinished'), null);
    assert.equal(await win.storedValue('tessellarium.currentPubkey'), fixture.account);
  });
});
