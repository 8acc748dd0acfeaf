// Guarded fetch, the secret clipboard, the notification page script and the fixed platform
// answers, called from the page of the real test build.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { readFileSync } from 'node:fs';
import http from 'node:http';
import https from 'node:https';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { promisify } from 'node:util';

import { launchApp, repositoryRoot, startDisplay } from './harness.mjs';

const internals = 'const ipc = window.__TESSELLARIUM_INTERNALS__;';
const run = promisify(execFile);

describe('fetch, notifications and clipboard in the host', { timeout: 180000 }, () => {
  let display;
  let app;
  let driver;

  before(async () => {
    display = await startDisplay();
    app = await launchApp({ display: display.display });
    driver = app.webdriver;
    await driver.waitFor(() => driver.execute('return document.readyState === "complete"'), { message: 'page load' });
  });

  after(async () => {
    if (app) await app.cleanup();
    if (display) await display.stop();
  });

  async function clipboard() {
    try {
      const { stdout } = await run('xclip', ['-o', '-selection', 'clipboard'], {
        env: { ...process.env, DISPLAY: display.display },
        timeout: 5000,
      });
      return stdout;
    } catch {
      return '';
    }
  }

  async function errorOf(call) {
    return driver.evaluate(`${internals}
      try { await ${call}; return 'resolved'; } catch (error) { return error; }`);
  }

  test('clip_fetch never reaches a server on this machine', async () => {
    let connections = 0;
    const server = http.createServer((request, response) => response.end('<p>local</p>'));
    server.on('connection', () => { connections += 1; });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    const { port } = server.address();
    try {
      for (const url of [`http://127.0.0.1:${port}/`, `http://localhost:${port}/`]) {
        assert.equal(await errorOf(`ipc.invoke('clip_fetch', { url: ${JSON.stringify(url)}, kind: 'page' })`), 'blocked-address');
      }
      assert.equal(await errorOf(`ipc.invoke('clip_fetch', { url: 'https://example.com/', kind: 'Page' })`), 'bad-request');
      assert.equal(await errorOf(`ipc.invoke('clip_fetch', { url: 'http://example.com/feed.ics', kind: 'calendar' })`), 'bad-url');
      assert.match(await errorOf(`ipc.invoke('clip_fetch', { url: 'https://example.com/' })`), /missing required key kind/);
    } finally {
      server.close();
    }
    assert.equal(connections, 0);
  });

  test('with the test reach, clip_fetch downloads a calendar feed from a loopback https server', async () => {
    const certificates = path.join(repositoryRoot, 'build/test/src/clip_fetch/test-certificates');
    const calendar = 'BEGIN:VCALENDAR\r\nX-WR-CALNAME:Holidays\r\nBEGIN:VEVENT\r\nUID:1\r\nDTSTART;VALUE=DATE:20260501\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n';
    const requests = [];
    const server = https.createServer(
      { cert: readFileSync(path.join(certificates, 'server.pem')), key: readFileSync(path.join(certificates, 'server.key')) },
      (request, response) => {
        requests.push(request.url);
        response.writeHead(200, { 'content-type': 'text/calendar; charset=utf-8' });
        response.end(calendar);
      },
    );
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    const url = `https://fetch.test:${server.address().port}/team/Holidays.ics`;
    try {
      const fetchFeed = `${internals}
        const reply = await ipc.invoke('clip_fetch', { url: arguments[0], kind: 'calendar' });
        const bytes = reply instanceof ArrayBuffer ? new Uint8Array(reply) : new Uint8Array(reply.buffer, reply.byteOffset, reply.byteLength);
        const length = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength).getUint32(0, false);
        const decoder = new TextDecoder();
        return { header: JSON.parse(decoder.decode(bytes.subarray(4, 4 + length))), body: decoder.decode(bytes.subarray(4 + length)) };`;
      // Without the reach the name does not even resolve to this machine.
      assert.notEqual(await errorOf(`ipc.invoke('clip_fetch', { url: ${JSON.stringify(url)}, kind: 'calendar' })`), 'resolved');
      await driver.evaluate(`${internals} await ipc.invoke('test_own_storage_reach', { anchor: arguments[0], hosts: { 'fetch.test': '127.0.0.1' } });`,
        readFileSync(path.join(certificates, 'ca.pem'), 'utf8'));
      const fetched = await driver.evaluate(fetchFeed, url);
      assert.deepEqual(fetched, { header: { contentType: 'text/calendar; charset=utf-8', url }, body: calendar });
      assert.deepEqual(requests, ['/team/Holidays.ics']);
    } finally {
      await driver.evaluate(`${internals} await ipc.invoke('test_own_storage_reach', { anchor: '', hosts: {} });`);
      server.close();
    }
  });

  test('a copied secret carries the password-manager hint and is cleared after its delay', async () => {
    const answer = await driver.evaluate(`${internals}
      return await ipc.invoke('pasteboard_copy_secret', { text: 'correct horse', clearAfterSecs: 2 });`);
    assert.equal(answer, null);
    assert.equal(await clipboard(), 'correct horse');
    const { stdout: targets } = await run('xclip', ['-o', '-selection', 'clipboard', '-t', 'TARGETS'], {
      env: { ...process.env, DISPLAY: display.display },
      timeout: 5000,
    });
    assert.match(targets, /x-kde-passwordManagerHint/);
    await new Promise((resolve) => setTimeout(resolve, 3000));
    assert.equal(await clipboard(), '');
    assert.equal(await errorOf(`ipc.invoke('pasteboard_copy_secret', { text: 'x'.repeat(262145), clearAfterSecs: 5 })`),
      'secret too large for clipboard');
    assert.deepEqual(await driver.evaluate(`${internals} return await ipc.invoke('pasteboard_pictures');`), []);
  });

  test('the page Notification is granted and read-only', async () => {
    const facts = await driver.evaluate(`${internals}
      let assigned;
      try { Notification.permission = 'denied'; assigned = 'allowed'; } catch (error) { assigned = error.message; }
      const requested = await Notification.requestPermission();
      const granted = await ipc.invoke('plugin:notification|is_permission_granted');
      const shown = await ipc.invoke('plugin:notification|notify', { options: { title: 'Reminder', body: 'Stretch' } });
      let refused;
      try { await ipc.invoke('plugin:notification|notify', { options: { id: 4294967295 } }); } catch (error) { refused = error; }
      return { permission: Notification.permission, assigned, requested, granted, shown, refused };`);
    assert.equal(facts.permission, 'granted');
    assert.equal(facts.assigned, 'Readonly property');
    assert.equal(facts.requested, 'granted');
    assert.equal(facts.granted, true);
    assert.equal(facts.shown, null);
    assert.match(facts.refused, /invalid args `options`/);
  });

  test('printing and AVIF decoding give their fixed answers', async () => {
    assert.equal(
      await errorOf(`ipc.invoke('print_html', { html: '<p>x</p>', jobName: 'Note', pageNumbers: ['bottom', 'n'], pageBg: null })`),
      'Native printing is only needed on macOS and iOS.');
    assert.match(await errorOf(`ipc.invoke('print_html', { html: '<p>x</p>' })`), /missing required key jobName/);
    assert.equal(await errorOf(`ipc.invoke('decode_avif', new Uint8Array([0, 0, 0, 12, 102, 116, 121, 112]))`),
      'AVIF is decoded by the webview on this platform');
    assert.equal(await errorOf(`ipc.invoke('decode_avif', { b64: 'AAAA' })`), 'expected the picture as raw bytes');
  });
});
