// Files named on the command line, as a Linux user names them: "./a.md", "../a.md" and a file
// under a linked folder, opened as the first instance's argument and as a later launch's hand-off
// (one of them from a terminal without a display); and hand-offs that arrive while the running
// instance is still starting or already ending.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { environmentOf, launchAgain, launchApp, makeProfileHome, startDisplay } from './harness.mjs';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const internals = 'const ipc = window.__TESSELLARIUM_INTERNALS__;';

// What the notes view does with a launch: take the pending paths and read the last one.
const takeAndRead = `${internals}
  const pending = await ipc.invoke('take_pending_opens');
  let text = null;
  if (pending.length > 0) {
    try {
      const bytes = await ipc.invoke('read_opened_file', { path: pending[pending.length - 1], max: 1000 });
      text = typeof bytes === 'string' ? bytes : new TextDecoder().decode(bytes);
    } catch (error) {
      text = 'error: ' + error;
    }
  }
  return { pending, text };`;

async function pageReady(driver) {
  await driver.waitFor(() => driver.execute('return document.readyState === "complete" && !!window.__TESSELLARIUM_INTERNALS__'), {
    message: 'page load',
  });
}

describe('files named at launch', { timeout: 600000 }, () => {
  let display;
  let scratch;
  let note;
  let linkedNotes;

  before(async () => {
    scratch = mkdtempSync(path.join(os.tmpdir(), 'tessellarium-launch-'));
    mkdirSync(path.join(scratch, 'real', 'notes', 'sub'), { recursive: true });
    note = path.join(scratch, 'real', 'notes', 'a.md');
    writeFileSync(note, '# a\n');
    symlinkSync(path.join(scratch, 'real'), path.join(scratch, 'linked'));
    linkedNotes = path.join(scratch, 'linked', 'notes');
    display = await startDisplay();
  });

  after(async () => {
    if (display) await display.stop();
    if (scratch) rmSync(scratch, { recursive: true, force: true });
  });

  const cases = [
    { name: '"./a.md"', cwd: () => linkedNotes, arg: () => './a.md', handOffEnv: (env) => env },
    {
      name: '"../a.md", handed over from a terminal without a display',
      cwd: () => path.join(linkedNotes, 'sub'),
      arg: () => '../a.md',
      handOffEnv: ({ DISPLAY, ...env }) => env,
    },
    {
      name: 'a file under a linked folder, handed over without a display or runtime folder',
      cwd: () => scratch,
      arg: () => path.join(linkedNotes, 'a.md'),
      handOffEnv: ({ DISPLAY, XDG_RUNTIME_DIR, ...env }) => env,
    },
  ];

  for (const { name, cwd, arg, handOffEnv } of cases) {
    test(`${name} opens as the first argument and as a hand-off`, async () => {
      const run = await launchApp({ display: display.display, args: [arg()], cwd: cwd() });
      try {
        await pageReady(run.webdriver);
        assert.deepEqual(await run.webdriver.evaluate(takeAndRead), { pending: [note], text: '# a\n' });

        const second = await launchAgain(handOffEnv(environmentOf(display.display, run.home)), [arg()], cwd());
        assert.equal(second.code, 0, second.output);
        assert.deepEqual(await run.webdriver.evaluate(takeAndRead), { pending: [note], text: '# a\n' });
      } finally {
        await run.cleanup();
      }
    });
  }

  test('a hand-off during start-up opens once the loop runs', async () => {
    const profile = makeProfileHome();
    const lock = path.join(profile.home, 'data', 'app.tessellarium', 'instance.lock');
    const starting = launchApp({ display: display.display, home: profile.home, args: ['--test-hold-before-loop=4000'] });
    let run;
    try {
      // The lock names the socket once the instance listens, well before its loop runs.
      for (let i = 0; i < 200 && !(existsSync(lock) && readFileSync(lock, 'utf8').length > 0); i++) await sleep(50);
      const early = await launchAgain(environmentOf(display.display, profile.home), [note], scratch);
      assert.equal(early.code, 0, early.output);
      run = await starting;
      await pageReady(run.webdriver);
      assert.ok(run.appOutput.includes('test hold: the loop has not started'), run.appOutput.join('\n'));
      assert.deepEqual(await run.webdriver.evaluate(takeAndRead), { pending: [note], text: '# a\n' });
    } finally {
      run ??= await starting.catch(() => null);
      if (run) await run.cleanup();
      profile.remove();
    }
  });

  test('a hand-off after the loop has ended makes the later launch fail', async () => {
    const run = await launchApp({ display: display.display, args: ['--test-hold-after-loop=8000'] });
    try {
      await pageReady(run.webdriver);
      await run.webdriver.execute(`${internals} setTimeout(() => ipc.invoke('plugin:window|close'), 300); return true;`).catch(() => {}); // the page may go before it answers
      for (let i = 0; i < 200 && !run.appOutput.includes('test hold: the loop has ended'); i++) await sleep(50);
      assert.ok(run.appOutput.includes('test hold: the loop has ended'), run.appOutput.join('\n'));
      const late = await launchAgain(environmentOf(display.display, run.home), [note], scratch);
      assert.equal(late.code, 1, late.output);
      assert.match(late.output, /refused the hand-off/);
    } finally {
      await run.cleanup();
    }
  });
});
