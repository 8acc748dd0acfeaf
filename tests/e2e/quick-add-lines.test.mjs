// The quick-add parser reads one line per language in the desktop window's WebKitGTK, whose Intl
// is Debian's ICU: the day, time and repeat it finds are those of the shared table that Node's
// and Chromium's ICU are held to, so every engine reads a line the same way.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { LINE_NOW, LINE_TODAY, LOCALE_LINES, lineBundles, lineRunnerScript, pickExpected } from '../../web/tests/quickAddLines.mjs';
import { launchApp, startDisplay } from './harness.mjs';

describe('quick-add lines in the desktop window', { timeout: 180000 }, () => {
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

  test('each language\'s line gives the table\'s title, day, time and repeat', async () => {
    const driver = run.webdriver;
    await driver.waitFor(() => driver.execute('return document.readyState === "complete"'), { timeoutMs: 30000, message: 'page load' });
    await driver.execute(await lineRunnerScript());
    const answers = await driver.execute(
      'return globalThis.__zqQuickAddLines(arguments[0], arguments[1], arguments[2], arguments[3])',
      LOCALE_LINES,
      lineBundles(),
      LINE_TODAY,
      LINE_NOW,
    );
    // The engine really is WebKit's, not a stand-in.
    assert.match(await driver.execute('return navigator.userAgent'), /AppleWebKit/);
    assert.doesNotMatch(await driver.execute('return navigator.userAgent'), /Chrome\//);
    assert.deepEqual(
      pickExpected(answers).map((answer, index) => ({ line: LOCALE_LINES[index].line, ...answer })),
      LOCALE_LINES.map(({ line, expected }) => ({ line, ...expected })),
    );
  });
});
