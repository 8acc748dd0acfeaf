// The shipped build keeps no test-only reach: started exactly like the test build, it accepts no
// WebDriver session.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { test } from 'node:test';

import { launchApp, releaseBinary, startDisplay } from './harness.mjs';

test('the shipped build refuses WebDriver automation', { skip: !existsSync(releaseBinary) && 'no release build', timeout: 60000 }, async () => {
  const display = await startDisplay();
  try {
    await assert.rejects(
      launchApp({ display: display.display, binary: releaseBinary, sessionWaitMs: 6000 }),
      /timed out waiting for a WebDriver session/,
    );
  } finally {
    await display.stop();
  }
});
