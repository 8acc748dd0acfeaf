// One 600,000-iteration PBKDF2-HMAC-SHA256 derivation, the stretch the lock screen waits on for a
// PIN or passcode, timed in WebKitGTK (the engine of the desktop web view, through its stock
// MiniBrowser under WebKitWebDriver) beside Chromium, one derivation of each in turns. The page
// also reports what each engine offers for WebAuthn platform authenticators, which decides whether
// biometric unlock could take the browser path there.
import { spawn } from 'node:child_process';
import console from 'node:console';
import { existsSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import process from 'node:process';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { freePort, startDisplay } from '../../tests/e2e/harness.mjs';
import { WebDriver } from '../../tests/e2e/webdriver.mjs';
import { alternate, reportFigure } from '../lib/figure.mjs';

const benchDir = dirname(fileURLToPath(import.meta.url));
const repoRoot = join(benchDir, '..', '..');
const requireFromWeb = createRequire(join(repoRoot, 'web', 'package.json'));
const RUNS = Number(process.env.PBKDF2_RUNS ?? '5');
const ROUNDS = Math.max(5, RUNS);
const CHROMIUM = '/usr/bin/chromium';
const MINIBROWSER = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';

const page = `<!doctype html><meta charset="utf-8"><title>pbkdf2</title><script>
window.measure = async (runs) => {
  const subtle = crypto.subtle;
  const material = await subtle.importKey('raw', new TextEncoder().encode('2580'), 'PBKDF2', false, ['deriveBits']);
  const salt = crypto.getRandomValues(new Uint8Array(16));
  const times = [];
  for (let run = 0; run < runs; run += 1) {
    const start = performance.now();
    await subtle.deriveBits({ name: 'PBKDF2', hash: 'SHA-256', salt, iterations: 600000 }, material, 256);
    times.push(performance.now() - start);
  }
  return times;
};
window.webauthn = async () => {
  const credential = window.PublicKeyCredential;
  if (typeof credential !== 'function') return 'PublicKeyCredential absent';
  if (typeof credential.isUserVerifyingPlatformAuthenticatorAvailable !== 'function') return 'no platform-authenticator probe';
  try {
    return 'platform authenticator: ' + (await credential.isUserVerifyingPlatformAuthenticatorAvailable());
  } catch (error) {
    return 'platform-authenticator probe failed: ' + (error && error.name);
  }
};
</script>`;

function serve() {
  const server = createServer((_, response) => {
    response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    response.end(page);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

// Each opener answers { engine, derive() (ms of one derivation), webauthn, close() }.
async function openChromium(url) {
  const playwright = await import(pathToFileURL(requireFromWeb.resolve('playwright-core')).href);
  const chromium = playwright.chromium ?? playwright.default.chromium;
  const browser = await chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking'],
  });
  try {
    const tab = await browser.newPage();
    await tab.goto(url);
    const webauthn = await tab.evaluate(() => window.webauthn());
    return {
      engine: `Chromium ${browser.version()}`,
      webauthn,
      derive: async () => (await tab.evaluate(() => window.measure(1)))[0],
      close: () => browser.close(),
    };
  } catch (error) {
    await browser.close();
    throw error;
  }
}

async function openWebKitGtk(url) {
  const display = await startDisplay();
  const port = await freePort();
  const driver = spawn('WebKitWebDriver', [`--port=${port}`], {
    env: { ...process.env, DISPLAY: display.display, NO_AT_BRIDGE: '1', MESA_SHADER_CACHE_DISABLE: 'true' },
    stdio: ['ignore', 'ignore', 'ignore'],
  });
  const webdriver = new WebDriver(`http://127.0.0.1:${port}`);
  const close = async () => {
    await webdriver.deleteSession().catch(() => {});
    driver.kill('SIGTERM');
    await display.stop();
  };
  try {
    await webdriver.waitFor(() => webdriver.status().then(() => true), { timeoutMs: 15000, message: 'WebKitWebDriver' });
    await webdriver.createSession({ 'webkitgtk:browserOptions': { binary: MINIBROWSER, args: ['--automation'] } }, 60000);
    await webdriver.navigate(url);
    const webauthn = await webdriver.evaluate('return window.webauthn();');
    const agent = await webdriver.evaluate('return navigator.userAgent;');
    const version = /AppleWebKit\/([\d.]+)/.exec(agent)?.[1] ?? 'unknown';
    return {
      engine: `WebKitGTK (AppleWebKit ${version})`,
      webauthn,
      derive: async () => (await webdriver.evaluate('return window.measure(1);'))[0],
      close,
    };
  } catch (error) {
    await close();
    throw error;
  }
}

async function main() {
  for (const [path, name] of [[CHROMIUM, 'chromium'], [MINIBROWSER, 'the WebKitGTK MiniBrowser']]) {
    if (!existsSync(path)) throw new Error(`${path} is missing (${name})`);
  }
  const server = await serve();
  const url = `http://127.0.0.1:${server.address().port}/`;
  const opened = [];
  try {
    const webkit = await openWebKitGtk(url);
    opened.push(webkit);
    const chromium = await openChromium(url);
    opened.push(chromium);
    console.log(`PBKDF2-HMAC-SHA256, 600,000 iterations, one 256-bit derivation: ${webkit.engine} beside ${chromium.engine}`);
    const samples = await alternate(ROUNDS, webkit.derive, chromium.derive);
    reportFigure({ figure: 'PBKDF2 600,000 iterations, WebKitGTK vs Chromium', unit: 'ms', ...samples });
    console.log('WebAuthn on the page:');
    for (const { engine, webauthn } of [webkit, chromium]) console.log(`  ${engine.padEnd(38)} ${webauthn}`);
  } finally {
    for (const engine of opened) await engine.close().catch(() => undefined);
    server.close();
  }
}

main().catch((error) => {
  console.error(`pbkdf2 bench: ${error.message}`);
  process.exit(1);
});
