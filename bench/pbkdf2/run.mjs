// One 600,000-iteration PBKDF2-HMAC-SHA256 derivation, the stretch the lock screen waits on for a
// PIN or passcode, timed in WebKitGTK (the engine of the desktop web view, through its stock
// MiniBrowser under WebKitWebDriver) and in Chromium, in the same run on the same page. The page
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

const benchDir = dirname(fileURLToPath(import.meta.url));
const repoRoot = join(benchDir, '..', '..');
const requireFromWeb = createRequire(join(repoRoot, 'web', 'package.json'));
const RUNS = Number(process.env.PBKDF2_RUNS ?? '5');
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

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function inChromium(url) {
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
    const times = await tab.evaluate((runs) => window.measure(runs), RUNS);
    const webauthn = await tab.evaluate(() => window.webauthn());
    return { engine: `Chromium ${browser.version()}`, times, webauthn };
  } finally {
    await browser.close();
  }
}

async function inWebKitGtk(url) {
  const display = await startDisplay();
  const port = await freePort();
  const driver = spawn('WebKitWebDriver', [`--port=${port}`], {
    env: { ...process.env, DISPLAY: display.display, NO_AT_BRIDGE: '1', MESA_SHADER_CACHE_DISABLE: 'true' },
    stdio: ['ignore', 'ignore', 'ignore'],
  });
  const webdriver = new WebDriver(`http://127.0.0.1:${port}`);
  try {
    await webdriver.waitFor(() => webdriver.status().then(() => true), { timeoutMs: 15000, message: 'WebKitWebDriver' });
    await webdriver.createSession({ 'webkitgtk:browserOptions': { binary: MINIBROWSER, args: ['--automation'] } }, 60000);
    await webdriver.navigate(url);
    const times = await webdriver.evaluate('return window.measure(arguments[0]);', RUNS);
    const webauthn = await webdriver.evaluate('return window.webauthn();');
    const agent = await webdriver.evaluate('return navigator.userAgent;');
    const version = /AppleWebKit\/([\d.]+)/.exec(agent)?.[1] ?? 'unknown';
    return { engine: `WebKitGTK (AppleWebKit ${version})`, times, webauthn };
  } finally {
    await webdriver.deleteSession().catch(() => {});
    driver.kill('SIGTERM');
    await display.stop();
  }
}

async function main() {
  for (const [path, name] of [[CHROMIUM, 'chromium'], [MINIBROWSER, 'the WebKitGTK MiniBrowser']]) {
    if (!existsSync(path)) throw new Error(`${path} is missing (${name})`);
  }
  const server = await serve();
  const url = `http://127.0.0.1:${server.address().port}/`;
  try {
    const results = [await inWebKitGtk(url), await inChromium(url)];
    console.log(`PBKDF2-HMAC-SHA256, 600,000 iterations, one 256-bit derivation (median of ${RUNS}):`);
    for (const { engine, times } of results) {
      console.log(`  ${engine.padEnd(38)} ${median(times).toFixed(0).padStart(6)} ms   (runs: ${times.map((time) => time.toFixed(0)).join(', ')})`);
    }
    const [webkit, chromium] = results;
    console.log(`  WebKitGTK / Chromium: ${(median(webkit.times) / median(chromium.times)).toFixed(2)}x`);
    console.log('WebAuthn on the page:');
    for (const { engine, webauthn } of results) console.log(`  ${engine.padEnd(38)} ${webauthn}`);
  } finally {
    server.close();
  }
}

main().catch((error) => {
  console.error(`pbkdf2 bench: ${error.message}`);
  process.exit(1);
});
