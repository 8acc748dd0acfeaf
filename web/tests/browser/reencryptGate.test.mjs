import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { openPage } from './harness.mjs';
import { servedTestBuild } from './testBuild.mjs';

// What the background re-encryption pass reads of the device in a real browser: Chromium offers
// the battery and the connection; a web view without them (WebKitGTK) counts as charging and not
// saving data.

describe('the re-encryption gate in Chromium', () => {
  const served = servedTestBuild();

  async function factsWith(initScript) {
    const opened = await openPage(served.context);
    try {
      if (initScript) await opened.page.addInitScript(initScript);
      await opened.page.goto(`${served.origin}/`);
      await opened.page.waitForFunction(() => window.__zqTest !== undefined);
      return await opened.page.evaluate(() => window.__zqTest.reencryptDeviceFacts());
    } finally {
      await opened.page.close();
    }
  }

  it("reads Chromium's own battery", async () => {
    const facts = await factsWith(null);
    assert.equal(typeof facts.battery?.charging, 'boolean');
    assert.equal(typeof facts.battery?.level, 'number');
    assert.equal(facts.saveData, false);
  });

  it('stops on a data-saving connection and on a battery below 20 % that is not charging', async () => {
    const facts = await factsWith(() => {
      Object.defineProperty(Navigator.prototype, 'getBattery', { configurable: true, value: async () => ({ charging: false, level: 0.1 }) });
      Object.defineProperty(Navigator.prototype, 'connection', { configurable: true, get: () => ({ saveData: true }) });
    });
    assert.deepEqual(facts, { saveData: true, battery: { charging: false, level: 0.1 }, tooLow: true });
  });

  it('without battery or connection facts the device counts as charging and not saving data', async () => {
    const facts = await factsWith(() => {
      delete Navigator.prototype.getBattery;
      delete Navigator.prototype.connection;
    });
    assert.deepEqual(facts, { saveData: false, battery: null, tooLow: false });
  });
});
