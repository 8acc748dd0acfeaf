// The application context and the web-view hardening in the real test build: the page comes
// from the table embedded in the executable with its policy header, scripts carry their own
// policy, and navigations off the application origin are refused with a scheme-only line.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { launchApp, startDisplay } from './harness.mjs';

const nonces = (policy, directive) => {
  const body = policy.split('; ').find((part) => part.startsWith(`${directive} `)) ?? '';
  return [...body.matchAll(/'nonce-([^']+)'/g)].map((match) => match[1]);
};

describe('application context', { timeout: 180000 }, () => {
  let display;
  let run;
  let driver;

  before(async () => {
    display = await startDisplay();
    run = await launchApp({ display: display.display });
    driver = run.webdriver;
    await driver.waitFor(() => driver.execute('return document.readyState === "complete"'), { timeoutMs: 30000, message: 'page load' });
  });

  after(async () => {
    if (run) await run.cleanup();
    if (display) await display.stop();
  });

  test('the page is served from the executable with its content security policy', async () => {
    const pages = await driver.evaluate(`
      const answers = [];
      for (const path of ['/index.html', '/', '/some/client/route']) {
        const response = await fetch(path);
        answers.push({ status: response.status, type: response.headers.get('content-type'),
                       policy: response.headers.get('content-security-policy'), body: await response.text() });
      }
      return answers;`);
    for (const page of pages) {
      assert.equal(page.status, 200);
      assert.match(page.type, /^text\/html/);
      assert.match(page.policy, /^default-src 'self'; script-src 'self'/);
      assert.match(page.policy, /; connect-src 'self' data: blob: ipc:\/\/localhost http:\/\/ipc\.localhost https:\/\//);
      assert.match(page.policy, /; object-src 'none'; base-uri 'none'; form-action 'none'$/);
      // Every script of the table is admitted by its hash.
      assert.match(page.policy, /'sha256-[A-Za-z0-9+/]{43}='/);
      for (const nonce of [...nonces(page.policy, 'script-src'), ...nonces(page.policy, 'style-src')]) {
        assert.ok(page.body.includes(`nonce="${nonce}"`), `nonce ${nonce} is in the page`);
      }
      assert.ok(!page.body.includes('__TESSELLARIUM_'), 'no placeholder is left in the page');
    }
    // Each response gets nonces of its own.
    const first = nonces(pages[0].policy, 'script-src');
    const second = nonces(pages[1].policy, 'script-src');
    if (first.length > 0) assert.notDeepEqual(first, second);
  });

  test('inline scripts run by nonce, inline handlers are blocked by the policy', async (context) => {
    const state = await driver.execute(`return {
      fixture: typeof window.__bootStarted === 'number',
      inlineScript: document.body.dataset.inline ?? null,
      moduleScript: document.documentElement.dataset.module ?? null,
      handler: document.body.dataset.handler ?? null,
    };`);
    if (!state.fixture) return context.skip('the embedded front end is not the fixture site');
    assert.deepEqual(state, { fixture: true, inlineScript: 'yes', moduleScript: 'ran', handler: null });
  });

  test('every JavaScript response carries a script policy', async () => {
    const policy = await driver.evaluate(`
      const script = document.querySelector('script[src]');
      if (!script) return null;
      const response = await fetch(script.src);
      return { type: response.headers.get('content-type'), policy: response.headers.get('content-security-policy') };`);
    assert.ok(policy, 'the page has an external script');
    assert.equal(policy.type, 'text/javascript');
    assert.match(policy.policy, /^default-src 'none'; script-src 'self'; connect-src 'self' data: blob: ipc:\/\/localhost http:\/\/ipc\.localhost https:\/\/\S+/);
    assert.match(policy.policy, /; worker-src 'none'$/);
  });

  test('a navigation to an outside https address is refused and logged with the scheme only', async () => {
    const before = await driver.url();
    const linesBefore = run.appOutput.length;
    await driver.execute(`location.href = 'https://example.org/private/path?token=s3cr3t#frag'; return null;`);
    await driver.waitFor(() => run.appOutput.slice(linesBefore).some((line) => line.startsWith('navigation refused:')), {
      timeoutMs: 30000,
      message: 'the refusal line',
    });
    const lines = run.appOutput.slice(linesBefore);
    assert.deepEqual(lines.filter((line) => line.startsWith('navigation refused:')), ['navigation refused: https']);
    assert.ok(!run.appOutput.some((line) => /example\.org|s3cr3t|private/.test(line)), 'nothing of the address is logged');
    assert.equal(await driver.url(), before);
    assert.equal(await driver.execute('return document.readyState'), 'complete');

    // Pages of the application itself still navigate, without a line.
    const linesNow = run.appOutput.length;
    await driver.execute(`location.href = '/about'; return null;`);
    await driver.waitFor(async () => (await driver.url()) === 'app://localhost/about', { timeoutMs: 30000, message: 'the own page' });
    assert.ok(!run.appOutput.slice(linesNow).some((line) => line.startsWith('navigation refused:')));
  });
});
