// The own-storage tab in the real program. The sidebar opens it; a vault kept on this device is
// told that own storage is not offered there. For a signed-in account (the tab mounted in the
// program's page with the account's record kept in the page) a person goes through the setup
// pages, types the storage secret into the native prompt and watches the connection test against
// loopback S3 (the SigV4-checking front) and Apache mod_dav, with the faults those servers really
// give: a wrong secret, a bucket that does not exist, a folder without its parent, a wrong
// password, and a folder that exists already; then saves, and the device keeps the account. When
// the page's loader then meets an inactivity wipe of the account, the program empties that storage
// and forgets the account.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readdirSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { appWindow, createLocalVault } from './app-window.mjs';
import { fixtureBundle, startDisplay } from './harness.mjs';
import { startKeyring } from './keyring.mjs';
import { startStoragePeers } from './own-storage-peers.mjs';

const ACCOUNT = '4e'.repeat(32);

describe('own storage tab', { timeout: 300000 }, () => {
  let display;
  let keyring;
  let peers;
  let home;
  let localOnlyOffered;
  const win = appWindow(() => ({ display: display.display, home, env: { DBUS_SESSION_BUS_ADDRESS: keyring.address } }));

  // Types the secret into the native prompt as a person does.
  const answerPrompt = (secret) => {
    const xdotool = (...args) => execFileSync('xdotool', args, { env: { ...process.env, DISPLAY: display.display }, timeout: 20000 });
    xdotool('search', '--sync', '--name', '^(Connect|Change) your storage$', 'windowfocus', '--sync');
    xdotool('type', '--delay', '5', secret);
    xdotool('key', 'Return');
  };

  const setField = async (name, value) => {
    const selector = `[data-own-storage-field="${name}"]`;
    await win.waitFor(selector);
    const element = await win.driver().findElement(selector);
    await win.driver().clear(element);
    await win.driver().sendKeys(element, value);
  };

  // From the connect page: fills the form, runs the test with `secret` and answers what it showed.
  async function runTest(kind, fields, secret) {
    await win.click(`[data-own-storage-kind="${kind}"]`);
    for (const [name, value] of Object.entries(fields)) await setField(name, value);
    await win.click('[data-own-storage-action="test"]');
    answerPrompt(secret);
    await win.waitFor('[data-own-storage-summary]', 60000);
    const seen = await win.driver().execute(`return {
      summary: document.querySelector('[data-own-storage-summary]').dataset.ownStorageSummary,
      text: document.querySelector('[data-own-storage-summary]').textContent,
      steps: [...document.querySelectorAll('[data-step]')].map((step) => step.dataset.step + ':' + step.dataset.state),
      save: document.querySelector('[data-own-storage-action="save"]')?.disabled ?? null,
      page: document.querySelector('[data-own-storage-page]').textContent,
    }`);
    // Back to the form: the pending account is given up, so the next run begins afresh.
    await win.click('[data-own-storage-page="test"] .zq-own-storage-actions .zq-button:not(.zq-button-primary)');
    await win.waitFor('[data-own-storage-page="connect"]');
    return seen;
  }

  before(async () => {
    peers = await startStoragePeers();
    display = await startDisplay();
    keyring = await startKeyring();
    home = mkdtempSync(path.join(os.tmpdir(), 'tessellarium-e2e-own-storage-tab-'));
    await win.start();
    await createLocalVault(win);
    // The test build's reach: the peers' host name and the test CA.
    await win.driver().evaluate(
      `await window.__TESSELLARIUM_INTERNALS__.invoke('test_own_storage_reach', { anchor: arguments[0], hosts: { 'fetch.test': '127.0.0.1' } });`,
      peers.caPem,
    );
    // The sidebar's entry, in the local vault the first screen made.
    await win.openSettingsAt('storage', '[data-open-own-storage]');
    await win.waitFor('[data-own-storage-page="local-only"] [data-local-only-notice]');
    localOnlyOffered = await win.present('[data-own-storage-action="start"]');
    await win.driver().execute(`document.querySelector('[data-own-storage-page]').closest('[role="dialog"]').querySelector('button.zq-icon-button').click()`);
    await win.closeSettings();
    await win.driver().execute(await fixtureBundle('own-storage-tab-page.ts'));
    await win.driver().execute('window.__openOwnStorageTab(arguments[0])', ACCOUNT);
    await win.click('[data-own-storage-action="start"]');
    await win.click('[data-own-storage-understand]');
    await win.click('[data-own-storage-action="next"]');
    await win.waitFor('[data-own-storage-page="connect"]');
  });

  after(async () => {
    await win.close();
    if (keyring) keyring.stop();
    if (display) await display.stop();
    if (peers) await peers.stop();
    if (home) rmSync(home, { recursive: true, force: true });
  });

  const s3 = (patch = {}) => ({ endpoint: peers.s3.endpoint, bucket: peers.s3.bucket, region: 'us-east-1', keyId: peers.s3.keyId, ...patch });
  const dav = (folder) => ({ address: peers.dav.address(folder), user: peers.dav.user });

  test('a vault kept on this device is not offered own storage', () => {
    assert.equal(localOnlyOffered, false);
  });

  test('S3: every step passes', async () => {
    const seen = await runTest('s3', s3(), peers.s3.secret);
    assert.equal(seen.summary, 'pass', seen.text);
    assert.deepEqual(seen.steps, ['upload:pass', 'read:pass', 'list:pass', 'again:pass', 'replace:pass', 'delete:pass']);
    assert.match(seen.text, /Your storage works\. The test file was cleaned up\./);
    assert.equal(seen.save, false);
  });

  test('S3: a wrong secret fails at the upload and names the secret', async () => {
    const seen = await runTest('s3', s3(), `${peers.s3.secret}x`);
    assert.equal(seen.summary, 'fail');
    assert.deepEqual(seen.steps, ['upload:fail', 'read:skipped', 'list:skipped', 'again:skipped', 'replace:skipped', 'delete:skipped']);
    assert.match(seen.text, /The secret key is wrong\. Enter it again\./);
  });

  test('S3: a bucket that does not exist fails before anything is written', async () => {
    const seen = await runTest('s3', s3({ bucket: 'no.such.bucket' }), peers.s3.secret);
    assert.equal(seen.summary, 'fail');
    assert.ok(seen.steps.every((step) => step.endsWith(':pending')), seen.steps.join());
    assert.match(seen.text, /There is no bucket with this name at this address\./);
  });

  test('WebDAV: the folder is made and every step passes; a second run finds it there (MKCOL 405) and passes too', async () => {
    for (let run = 0; run < 2; run++) {
      const seen = await runTest('webdav', dav('dav'), peers.dav.password);
      assert.equal(seen.summary, 'pass', seen.text);
      assert.deepEqual(seen.steps, ['folder:pass', 'upload:pass', 'read:pass', 'list:pass', 'again:pass', 'delete:pass']);
    }
  });

  test('WebDAV: a folder without its parent and a wrong password are named', async () => {
    const noParent = await runTest('webdav', dav('dav/missing'), peers.dav.password);
    assert.equal(noParent.summary, 'fail');
    assert.equal(noParent.steps[0], 'folder:fail');
    assert.match(noParent.text, /The folder in the address does not exist\./);

    const wrong = await runTest('webdav', dav('dav'), `${peers.dav.password}x`);
    assert.equal(wrong.summary, 'fail');
    assert.equal(wrong.steps[0], 'folder:fail');
    assert.match(wrong.text, /The password is wrong, or this user does not have WebDAV access\./);
  });

  test('leaving the test page gave up the pending account', async () => {
    const status = await win.driver().evaluate(`return await window.__TESSELLARIUM_INTERNALS__.invoke('own_storage_status');`);
    assert.equal(status.pending, null);
    assert.equal(status.pinned, null);
  });

  test('WebDAV: a passed test saves the record and the device keeps the account', async () => {
    await win.click('[data-own-storage-kind="webdav"]');
    for (const [name, value] of Object.entries(dav('digest'))) await setField(name, value);
    await win.click('[data-own-storage-action="test"]');
    answerPrompt(peers.dav.password);
    await win.waitFor('[data-own-storage-summary="pass"]', 60000);
    await win.click('[data-own-storage-action="save"]');
    await win.waitFor('[data-own-storage-page="connected"] [data-own-storage-card][data-secret="device"]');
    const seen = await win.driver().evaluate(`return {
      records: window.__ownStorageRecords.map((record) => ({ ...record.settings, state: record.state })),
      status: await window.__TESSELLARIUM_INTERNALS__.invoke('own_storage_status'),
    };`);
    assert.deepEqual(seen.records, [{ kind: 'webdav', address: peers.dav.address('digest'), user: peers.dav.user, state: 'moving' }]);
    assert.equal(seen.status.pinned.kind, 'webdav');
    assert.equal(seen.status.pinned.account, ACCOUNT);
    assert.equal(seen.status.pinned.user, peers.dav.user);
    assert.equal(seen.status.secret, 'device');
    assert.equal(seen.status.pending, null);
    // Nothing of the secret is in the saved record.
    assert.ok(!JSON.stringify(seen.records).includes(peers.dav.password));
  });

  test('an inactivity wipe met here empties the pinned storage, then the device forgets the account', async () => {
    const stored = () =>
      readdirSync(path.join(peers.dav.root, 'digest'), { recursive: true, withFileTypes: true })
        .filter((entry) => entry.isFile())
        .map((entry) => path.relative(path.join(peers.dav.root, 'digest'), path.join(entry.parentPath, entry.name)));
    await win.driver().evaluate('await window.__fillOwnStorage(arguments[0]);', ACCOUNT);
    assert.equal(stored().length, 3, stored().join());
    const seen = await win.driver().evaluate('return await window.__meetWipe(arguments[0], 60000);', ACCOUNT);
    assert.deepEqual(seen, { choice: { use: 'ours' }, state: { phase: 'done' } });
    assert.deepEqual(stored(), []);
    const status = await win.driver().evaluate(`return await window.__TESSELLARIUM_INTERNALS__.invoke('own_storage_status');`);
    assert.equal(status.pinned, null);
    assert.equal(status.secret, 'none');
  });
});
