// The real front end, embedded in the test build, starts in the desktop window without a console
// error or a refused content policy.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { launchApp, startDisplay } from './harness.mjs';

describe('front end in the desktop window', { timeout: 180000 }, () => {
  let display;
  let run;

  before(async () => {
    display = await startDisplay();
    run = await launchApp({ display: display.display });
  });

  after(async () => {
    if (run) await run.cleanup();
    if (display) await display.stop();
  });

  test('the embedded build renders with no console error and no policy violation', async (t) => {
    const driver = run.webdriver;
    const embedsFrontEnd = await driver.waitFor(
      () => driver.execute('return document.readyState === "complete" ? !!document.getElementById("root") : null'),
      { timeoutMs: 30000, message: 'page load' },
    );
    if (!embedsFrontEnd) {
      t.skip('this build embeds the fixture site, not the front end');
      return;
    }
    await driver.waitFor(
      () => driver.execute('return document.getElementById("root").childElementCount > 0'),
      { timeoutMs: 30000, message: 'the front end to render' },
    );
    // Lazy chunks and the language load after the first render; give them time to arrive.
    await new Promise((resolve) => setTimeout(resolve, 3000));
    assert.equal(await driver.execute('return window.isSecureContext'), true);
    const problems = run.appOutput.filter(
      (line) => /^CONSOLE .*ERROR/.test(line) || /Content Security Policy|Refused to/.test(line),
    );
    assert.deepEqual(problems, []);
    // The check above reads the page console from the program's output: prove that channel works.
    await driver.execute('console.error("e2e console probe")');
    await driver.waitFor(() => run.appOutput.some((line) => line.includes('e2e console probe')), {
      timeoutMs: 10000,
      message: 'the page console to reach the program output',
    });
  });
});
