// The bench page in WebKitGTK, the engine the desktop program draws with: MiniBrowser under its own
// Xvfb display, driven through WebKitWebDriver. Null when either is missing on this machine.
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { freePort, startDisplay } from '../../tests/e2e/harness.mjs';
import { WebDriver } from '../../tests/e2e/webdriver.mjs';

export const MINI_BROWSER = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
const CALL_TIMEOUT_MS = 600_000;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** Runs `work(call)` with the page at `url` open in WebKitGTK; `call(name, ...args)` awaits window[name](...args). */
export async function inWebKit(url, work) {
  if (!existsSync(MINI_BROWSER) || !existsSync('/usr/bin/WebKitWebDriver')) return null;
  const display = await startDisplay();
  const port = await freePort();
  const driverProcess = spawn('WebKitWebDriver', [`--port=${port}`], { env: { ...process.env, DISPLAY: display.display }, stdio: 'ignore' });
  const driver = new WebDriver(`http://127.0.0.1:${port}`);
  try {
    for (let attempt = 0; ; attempt += 1) {
      try {
        await driver.status();
        break;
      } catch (error) {
        if (attempt > 100) throw error;
        await sleep(100);
      }
    }
    await driver.createSession({ 'webkitgtk:browserOptions': { binary: MINI_BROWSER, args: ['--automation'] } });
    await driver.navigate(url);
    await driver.waitFor(() => driver.execute('return typeof window.benchOpenDrawn === "function"'), { timeoutMs: 60000, message: 'the bench page' });
    // A whole note drawn under a loaded machine takes longer than WebDriver's default 30 s.
    await driver.request('POST', driver.session('/timeouts'), { script: CALL_TIMEOUT_MS });
    const call = async (name, ...args) => {
      const outcome = await driver.request(
        'POST',
        driver.session('/execute/async'),
        {
          script: `const done = arguments[arguments.length - 1];
                   Promise.resolve(window[${JSON.stringify(name)}](...Array.prototype.slice.call(arguments, 0, -1))).then(
                     (value) => done({ ok: true, value: value === undefined ? null : value }), (error) => done({ ok: false, error: String(error) }));`,
          args,
        },
        CALL_TIMEOUT_MS + 5000,
      );
      if (!outcome.ok) throw new Error(outcome.error);
      return outcome.value;
    };
    return await work(call);
  } finally {
    await driver.deleteSession().catch(() => {});
    driverProcess.kill();
    await display.stop();
  }
}
