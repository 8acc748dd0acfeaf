// The native host end to end: the real test build under Xvfb, driven through WebKitWebDriver.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { launchApp, startDisplay } from './harness.mjs';

const internals = 'const ipc = window.__TESSELLARIUM_INTERNALS__;';

describe('native host', { timeout: 180000 }, () => {
  let display;
  let run;
  let driver;

  before(async () => {
    display = await startDisplay();
    run = await launchApp({ display: display.display });
    driver = run.webdriver;
    await driver.waitFor(() => driver.execute('return document.readyState === "complete"'), { message: 'page load' });
  });

  after(async () => {
    if (run) await run.cleanup();
    if (display) await display.stop();
  });

  test('the page loads from the application scheme and "main" is shown', async () => {
    // Whatever front end the build embeds, the page comes from the application scheme and reaches
    // the host through the injected interface.
    assert.match(await driver.url(), /^app:\/\/localhost\//);
    assert.match(await driver.title(), /^Tessellarium/);
    const version = await driver.waitFor(
      () => driver.evaluate(`${internals} return ipc ? await ipc.invoke('plugin:app|version') : null;`),
      { message: 'the page to reach the host' },
    );
    assert.equal(version, '0.974.1');
    assert.equal(await driver.evaluate(`${internals} return await ipc.invoke('plugin:window|is_visible');`), true);
    const flag = await driver.execute(`
      const d = Object.getOwnPropertyDescriptor(window, '__TESSELLARIUM_INTERNALS__');
      return { writable: d.writable, configurable: d.configurable, label: d.value.metadata.currentWindow.label };`);
    assert.deepEqual(flag, { writable: false, configurable: false, label: 'main' });
  });

  test('calls are answered as JSON, bytes and framed bytes', async () => {
    const answers = await driver.evaluate(`${internals}
      const json = await ipc.invoke('test_echo', { text: 'grüße', list: [1, null, true] });
      const later = await ipc.invoke('test_echo_async', { value: { deep: [1, 2, 3] } });
      const sent = new Uint8Array(70000).map((_, i) => (i * 7) & 255);
      const echoed = new Uint8Array(await ipc.invoke('test_echo', sent, { headers: { 'x-test': '1' } }));
      const framed = new DataView(await ipc.invoke('test_framed', { header: { status: 200 }, body: 'abc' }));
      const length = framed.getUint32(0);
      const header = new TextDecoder().decode(new Uint8Array(framed.buffer, 4, length));
      const body = new TextDecoder().decode(new Uint8Array(framed.buffer, 4 + length));
      return { json, later, bytesEqual: echoed.length === sent.length && echoed.every((b, i) => b === sent[i]), header, body };`);
    assert.deepEqual(answers.json, { text: 'grüße', list: [1, null, true] });
    assert.deepEqual(answers.later, { deep: [1, 2, 3] });
    assert.equal(answers.bytesEqual, true);
    assert.equal(answers.header, '{"status":200}');
    assert.equal(answers.body, 'abc');
  });

  test('a call without the invoke key is refused before any handler', async () => {
    const refused = await driver.evaluate(`
      const results = [];
      for (const key of [undefined, 'AAAAAAAAAAAAAAAAAAAA']) {
        const headers = { 'Content-Type': 'application/json' };
        if (key) headers['Tessellarium-Invoke-Key'] = key;
        const response = await fetch('ipc://localhost/test_echo', { method: 'POST', body: '{"a":1}', headers });
        results.push({ status: response.status, body: await response.text() });
      }
      return results;`);
    for (const answer of refused) {
      assert.equal(answer.status, 403);
      assert.equal(JSON.parse(answer.body), 'IPC call refused: missing or wrong invoke key');
    }
  });

  test('permissions and argument errors reject with their texts', async () => {
    const errors = await driver.evaluate(`${internals}
      const texts = [];
      for (const [cmd, args] of [['plugin:fs|read_file', {}], ['plugin:window|start_dragging', {}],
                                 ['plugin:window|set_fullscreen', { value: 'yes' }], ['plugin:event|listen', {}]]) {
        try { await ipc.invoke(cmd, args); texts.push('resolved'); } catch (error) { texts.push(error); }
      }
      return texts;`);
    assert.deepEqual(errors, [
      'Command plugin:fs|read_file not allowed by ACL',
      'Command plugin:window|start_dragging not allowed by ACL',
      'invalid args `value` for command `plugin:window|set_fullscreen`: invalid type: string "yes", expected a boolean',
      'invalid args `event` for command `plugin:event|listen`: command plugin:event|listen missing required key event',
    ]);
  });

  test('events reach listeners with the source label until they unlisten', async () => {
    const seen = await driver.evaluate(`${internals}
      const events = [];
      const unlisten = await ipc.listen('e2e-ping', (event) => events.push(event));
      await ipc.emit('e2e-ping', { n: 1 });
      await ipc.emitTo('main', 'e2e-ping', { n: 2 });
      await ipc.emitTo('vedud', 'e2e-ping', { n: 3 });
      await new Promise((resolve) => setTimeout(resolve, 300));
      unlisten();
      await new Promise((resolve) => setTimeout(resolve, 100));
      await ipc.emit('e2e-ping', { n: 4 });
      await new Promise((resolve) => setTimeout(resolve, 300));
      return events;`);
    assert.deepEqual(seen.map((event) => event.payload), [{ n: 1 }, { n: 2 }]);
    for (const event of seen) {
      assert.equal(event.event, 'e2e-ping');
      assert.equal(event.windowLabel, 'main');
      assert.equal(typeof event.id, 'number');
    }
  });

  test('the page is a secure context with IndexedDB, WebCrypto, Web Locks and BroadcastChannel', async () => {
    const facts = await driver.evaluate(`
      const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', new TextEncoder().encode('abc')));
      const stored = await new Promise((resolve, reject) => {
        const open = indexedDB.open('e2e-probe', 1);
        open.onupgradeneeded = () => open.result.createObjectStore('items');
        open.onerror = () => reject(open.error);
        open.onsuccess = () => {
          const db = open.result;
          const write = db.transaction('items', 'readwrite');
          write.objectStore('items').put('kept', 'key');
          write.oncomplete = () => {
            const read = db.transaction('items').objectStore('items').get('key');
            read.onsuccess = () => resolve(read.result);
            read.onerror = () => reject(read.error);
          };
        };
      });
      const locked = await navigator.locks.request('e2e-lock', async () => 'held');
      const channel = new BroadcastChannel('e2e');
      channel.close();
      return { origin: location.origin, secure: isSecureContext, digest: digest[0], stored, locked };`);
    assert.deepEqual(facts, { origin: 'app://localhost', secure: true, digest: 0xba, stored: 'kept', locked: 'held' });
  });

  test('the posted-message fallback answers when the scheme request cannot be made', async () => {
    const answers = await driver.evaluate(`${internals}
      window.fetch = () => Promise.reject(new TypeError('blocked for the test'));
      const json = await ipc.invoke('test_echo', { via: 'message' });
      const bytes = new Uint8Array(await ipc.invoke('test_echo', new Uint8Array([0, 1, 254, 255])));
      let error;
      try { await ipc.invoke('plugin:fs|read_file', {}); } catch (e) { error = e; }
      return { json, bytes: Array.from(bytes), error };`);
    assert.deepEqual(answers, {
      json: { via: 'message' },
      bytes: [0, 1, 254, 255],
      error: 'Command plugin:fs|read_file not allowed by ACL',
    });
    // A fresh page for whatever follows.
    await driver.navigate('app://localhost/index.html');
  });

  test('closing "main" ends the program with exit code 0', async () => {
    await driver.evaluate(`${internals} ipc.invoke('plugin:window|close').catch(() => {}); return null;`).catch(() => {});
    const result = await Promise.race([
      run.appExit,
      new Promise((resolve) => setTimeout(() => resolve({ code: 'still running' }), 15000)),
    ]);
    assert.deepEqual(result, { code: 0, signal: null }, run.appOutput.join('\n'));
  });
});
