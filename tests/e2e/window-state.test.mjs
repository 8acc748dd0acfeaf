// Window placement through the real host: "main" resized and closed comes back at that size on the
// next start, from the state file in the configuration folder.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { launchApp, startDisplay } from './harness.mjs';

const internals = 'const ipc = window.__TESSELLARIUM_INTERNALS__;';

describe('window state through the host', { timeout: 180000 }, () => {
  let display;
  let scratch;

  before(async () => {
    scratch = mkdtempSync(path.join(os.tmpdir(), 'tessellarium-window-state-'));
    display = await startDisplay();
  });

  after(async () => {
    if (display) await display.stop();
    if (scratch) rmSync(scratch, { recursive: true, force: true });
  });

  const start = async () => {
    const run = await launchApp({ display: display.display, env: { XDG_CONFIG_HOME: scratch } });
    await run.webdriver.waitFor(() => run.webdriver.execute('return document.readyState === "complete"'), {
      message: 'page load',
    });
    return run;
  };
  const size = (run) =>
    run.webdriver.evaluate(`${internals} return await ipc.invoke('plugin:window|inner_size');`);

  test('a resized "main" is saved when it closes and comes back at that size', async () => {
    const first = await start();
    try {
      await first.webdriver.evaluate(`${internals}
        await ipc.invoke('plugin:window|set_size', { value: { Logical: { width: 733, height: 517 } } });`);
      await first.webdriver.waitFor(async () => (await size(first)).width === 733, { message: 'resized' });
      await first.webdriver.evaluate(`${internals} ipc.invoke('plugin:window|close').catch(() => {});`).catch(() => {});
      await first.appExit;
    } finally {
      await first.cleanup();
    }
    const saved = JSON.parse(readFileSync(path.join(scratch, 'app.tessellarium', '.window-state.json'), 'utf8'));
    assert.equal(saved.main.width, 733);
    assert.equal(saved.main.height, 517);
    assert.equal(saved.main.maximized, false);

    const second = await start();
    try {
      assert.deepEqual(await size(second), { width: 733, height: 517 });
    } finally {
      await second.cleanup();
    }
  });
});
