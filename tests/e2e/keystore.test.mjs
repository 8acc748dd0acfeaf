// The key store end to end: the real test build under Xvfb creates a device key and opens it
// again from its page. Where no TPM is reachable the key is kept by the Secret Service: a
// gnome-keyring of the test's own, on a private session bus, unlocked with a test password.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { launchApp, startDisplay } from './harness.mjs';
import { startKeyring } from './keyring.mjs';

const internals = 'const ipc = window.__TESSELLARIUM_INTERNALS__;';

describe('key store', { timeout: 180000 }, () => {
  let display;
  let keyring;
  let run;
  let driver;

  before(async () => {
    display = await startDisplay();
    keyring = await startKeyring();
    run = await launchApp({ display: display.display, env: { DBUS_SESSION_BUS_ADDRESS: keyring.address } });
    driver = run.webdriver;
    await driver.waitFor(() => driver.execute('return document.readyState === "complete"'), { message: 'page load' });
  });

  after(async () => {
    if (run) await run.cleanup();
    if (keyring) keyring.stop();
    if (display) await display.stop();
  });

  test('a device key made from the page opens again to the same secret', async () => {
    const answers = await driver.evaluate(`${internals}
      const grant = await ipc.invoke('device_key_create');
      const opened = await ipc.invoke('device_key_open', { handle: grant.handle, interactive: false });
      const again = await ipc.invoke('device_key_open', { handle: grant.handle, interactive: true });
      let foreign;
      try { await ipc.invoke('device_key_open', { handle: 'do1.' + grant.handle.slice(4), interactive: false }); }
      catch (error) { foreign = error; }
      let unasked;
      try { await ipc.invoke('device_key_open', { handle: grant.handle }); unasked = 'opened'; }
      catch (error) { unasked = error; }
      const tpmMissing = await ipc.invoke('biometric_tpm_missing');
      return { keys: Object.keys(grant), grant, opened, again, foreign, unasked, tpmMissing };`);
    assert.deepEqual(answers.keys, ['handle', 'secret']);
    assert.match(answers.grant.handle, /^(tp1|dp1)\.[0-9a-f]+$/);
    // Without a usable TPM the key can only be the Secret Service's.
    if (answers.tpmMissing) assert.ok(answers.grant.handle.startsWith('dp1.'));
    assert.match(answers.grant.secret, /^[0-9a-f]{64}$/);
    assert.equal(answers.opened, answers.grant.secret);
    assert.equal(answers.again, answers.grant.secret);
    assert.equal(answers.foreign, 'failed');
    assert.match(answers.unasked, /missing required key interactive/);
  });
});
