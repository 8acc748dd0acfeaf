// The plugin worker in the desktop program: the test front end's worker script is served by the
// program under the plugin worker's policy (no network, WebAssembly allowed, no nested workers);
// WebKitGTK must run it, and the worker must import the ONNX runtime's glue from the program.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { promisify } from 'node:util';
import { after, before, describe, test } from 'node:test';

import { buildTestBundle } from '../../web/tests/browser/testBuild.mjs';
import { appWindow } from './app-window.mjs';
import { makeProfileHome, repositoryRoot, startDisplay } from './harness.mjs';
import { startKeyring } from './keyring.mjs';

const assetPack = path.join(repositoryRoot, 'build/test/tools/asset-pack/asset-pack');

describe('the plugin worker in the desktop program', { skip: !existsSync(assetPack) && 'no test build', timeout: 300_000 }, () => {
  let bundle;
  let packed;
  let display;
  let keyring;
  let profile;
  const win = appWindow(() => ({
    display: display.display,
    home: profile.home,
    env: { DBUS_SESSION_BUS_ADDRESS: keyring.address, TESSELLARIUM_TEST_FRONT_END: path.join(packed, 'front-end.assets') },
  }));

  before(async () => {
    bundle = await buildTestBundle();
    packed = mkdtempSync(path.join(os.tmpdir(), 'tessellarium-e2e-plugin-worker-'));
    await promisify(execFile)(assetPack, [bundle.outDir, path.join(packed, 'front-end.assets'), path.join(packed, 'front-end.c'), 'front_end']);
    display = await startDisplay();
    keyring = await startKeyring();
    profile = makeProfileHome();
  });

  after(async () => {
    await win.close();
    keyring?.stop();
    await display?.stop();
    await bundle?.remove();
    profile?.remove();
    if (packed) rmSync(packed, { recursive: true, force: true });
  });

  test('loads an engine with the runtime binary and runs it', async () => {
    await win.start();
    await win.driver().waitFor(() => win.driver().execute('return window.__zqTest !== undefined'), { message: 'the test hooks' });
    const text = 'engine in WebKit';
    const result = await win.driver().evaluate('return window.__zqTest.pluginWorkerRoundTrip(arguments[0]);', text);
    const digest = createHash('sha256').update(text).digest('hex');
    assert.equal(result.text, [...text].reverse().join(''));
    assert.deepEqual(result.files, { probe: digest });
    assert.deepEqual(result.runtime, { sha256: digest, threads: 1, proxy: false });
  });
});
