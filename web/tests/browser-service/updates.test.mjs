// The update checks of the desktop program in Chromium: a test build that names the local sync
// service as the maker's own, a loopback release host started here (feed, manifests, the Linux
// channel's "update-policy.json" and its ".minisig" signed by Debian's `minisign`) and the host's
// commands answered by a stand-in shell the way the Linux program answers them.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';
import { launchBrowser, openPage, waitForValue } from '../browser/harness.mjs';
import { buildTestBundle, serveDirectory } from '../browser/testBuild.mjs';

const FLOOR_KEY = 'tessellarium.versionFloor.signed';
const ORDER = 2n ** 252n + 27742317777372353535851937790883648493n;
const keys = mkdtempSync(join(tmpdir(), 'zq-policy-keys-'));

function makeKey(name) {
  execFileSync('minisign', ['-G', '-W', '-p', join(keys, `${name}.pub`), '-s', join(keys, `${name}.key`)], { stdio: 'ignore' });
  return readFileSync(join(keys, `${name}.pub`), 'utf8').split('\n')[1].trim();
}

/** Signs `text` with a key made here; `legacy` signs the bare bytes (`minisign -l`). */
function signed(text, { key = 'policy', legacy = false } = {}) {
  const file = join(keys, 'message');
  writeFileSync(file, text);
  execFileSync('minisign', ['-S', ...(legacy ? ['-l'] : []), '-s', join(keys, `${key}.key`), '-m', file, '-x', `${file}.minisig`], { stdio: 'ignore' });
  return { body: Buffer.from(text), signature: readFileSync(`${file}.minisig`, 'utf8') };
}

// The same signature with S + L in place of S: the same scalar, an encoding only lenient checks take.
function withNonCanonicalS({ body, signature }) {
  const lines = signature.split('\n');
  const raw = Buffer.from(lines[1], 'base64');
  const s = BigInt(`0x${Buffer.from(raw.subarray(42, 74)).reverse().toString('hex')}`) + ORDER;
  raw.set(Buffer.from(s.toString(16).padStart(64, '0'), 'hex').reverse(), 42);
  lines[1] = raw.toString('base64');
  return { body, signature: lines.join('\n') };
}

const release = { policy: null, feedVersion: '9.0.0', asked: [] };
let releaseServer;
let app;
let browser;
let serviceUrl;

function startRelease() {
  const server = createServer((request, response) => {
    const path = new URL(request.url ?? '/', 'http://127.0.0.1').pathname;
    release.asked.push(path);
    const headers = { 'access-control-allow-origin': '*', 'cache-control': 'no-store' };
    const send = (status, body, type = 'application/json') => response.writeHead(status, { ...headers, 'content-type': type }).end(body);
    if (path === '/linux/update-policy.json' && release.policy) return send(200, release.policy.body);
    if (path === '/linux/update-policy.json.minisig' && release.policy) return send(200, release.policy.signature, 'text/plain');
    if (path === '/u2/linux-x86_64/latest.json' || path === '/u/linux-x86_64/latest.json') {
      return send(200, JSON.stringify({ version: release.feedVersion, notes: 'Test release', pub_date: '2026-12-16T00:00:00Z', platforms: {} }));
    }
    return send(404, '{}');
  });
  return new Promise((done) => server.listen(0, '127.0.0.1', () => done({ origin: `http://127.0.0.1:${server.address().port}`, close: () => new Promise((closed) => server.close(closed)) })));
}

// The Linux program's answers: it cannot update itself, is no Scoop install, and its updater
// plugin reads the release feed (here through the page, from the loopback host).
function installLinuxShell(releaseOrigin) {
  const answers = {
    updater_target_info: () => ({ target: 'linux-x86_64', installOnRestart: false, relaunchSuppressedArgs: false }),
    can_self_update: () => false,
    is_scoop_install: () => false,
    'plugin:updater|check': async () => {
      const manifest = await (await fetch(`${releaseOrigin}/u2/linux-x86_64/latest.json`, { cache: 'no-store' })).json();
      return { version: manifest.version, currentVersion: '0.974.1', date: manifest.pub_date, body: manifest.notes, rawJson: manifest, rid: 1 };
    },
  };
  window.__TESSELLARIUM_INTERNALS__ = {
    invoke: async (command) => {
      const answer = answers[command];
      if (!answer) throw new Error(`${command} is not answered in this test`);
      return answer();
    },
    listen: async () => () => undefined,
    emit: async () => undefined,
    emitTo: async () => undefined,
    metadata: { currentWindow: { label: 'main' } },
  };
}

before(async () => {
  serviceUrl = process.env.SYNC_SERVICE_URL ?? '';
  const anonKey = process.env.SYNC_SERVICE_ANON_KEY ?? '';
  if (!serviceUrl || !anonKey) throw new Error('SYNC_SERVICE_URL and SYNC_SERVICE_ANON_KEY are not set: run through scripts/sync-service -- ...');
  const policyKey = makeKey('policy');
  makeKey('other');
  releaseServer = await startRelease();
  Object.assign(process.env, {
    VITE_SYNC_SERVICE_URL: serviceUrl,
    VITE_SYNC_SERVICE_ANON_KEY: anonKey,
    VITE_TEST_MAKER_SYNC_URL: serviceUrl,
    VITE_TEST_RELEASE_HOST: releaseServer.origin,
    VITE_TEST_POLICY_KEY: policyKey,
  });
  const bundle = await buildTestBundle();
  const server = await serveDirectory(bundle.outDir);
  app = { origin: server.origin, close: async () => (await server.close(), await bundle.remove()) };
  browser = await launchBrowser();
});

after(async () => {
  await browser?.close();
  await app?.close();
  await releaseServer?.close();
  rmSync(keys, { recursive: true, force: true });
});

/** Opens the app as the Linux program with `policy` served; answers the page once the toast shows. */
async function openWithPolicy(policy) {
  release.policy = policy;
  release.asked = [];
  const { page, errors } = await openPage(browser.context);
  await page.addInitScript(installLinuxShell, releaseServer.origin);
  await page.goto(app.origin);
  const toast = page.locator('[data-update-toast]');
  await toast.waitFor({ timeout: 20_000 });
  return { page, errors, toast };
}

async function closeClean(page) {
  await page.evaluate(() => localStorage.clear());
  await page.close();
}

test('a signed policy sets the floor; below it the toast reads "Update required" and cannot be dismissed', async () => {
  const { page, toast } = await openWithPolicy(signed('{"channel":"linux","issued":7,"minVersion":"0.990.0"}'));
  try {
    const floor = await waitForValue(() => page.evaluate((key) => localStorage.getItem(key), FLOOR_KEY), (value) => value !== null, 'the stored floor');
    assert.deepEqual(JSON.parse(floor), { minVersion: '0.990.0', issued: 7 });
    await waitForValue(() => toast.textContent(), (text) => text.includes('Update required'), 'the required toast');
    assert.match(await toast.textContent(), /Update required\s*v9\.0\.0/);
    assert.deepEqual(await toast.locator('button').allTextContents(), ['Download'], 'no Dismiss and no changelog below the floor');
    assert.ok(release.asked.includes('/linux/update-policy.json') && release.asked.includes('/linux/update-policy.json.minisig'));
  } finally {
    await closeClean(page);
  }
});

test('a flipped byte, another key, a wrong channel, a legacy signature or a non-canonical S is ignored', async () => {
  const floor7 = '{"channel":"linux","issued":7,"minVersion":"0.990.0"}';
  const good = signed(floor7);
  const flipped = { body: Buffer.from(floor7.replace('0.990.0', '0.990.1')), signature: good.signature };
  const cases = [
    ['a flipped byte', flipped],
    ['another key', signed(floor7, { key: 'other' })],
    ['a wrong channel', signed('{"channel":"windows","issued":7,"minVersion":"0.990.0"}')],
    ['a legacy signature', signed(floor7, { legacy: true })],
    ['a non-canonical S', withNonCanonicalS(good)],
  ];
  for (const [name, policy] of cases) {
    const { page, toast } = await openWithPolicy(policy);
    try {
      await waitForValue(() => toast.locator('button').allTextContents(), (texts) => texts.includes('Dismiss'), `${name}: the ordinary toast`);
      assert.match(await toast.textContent(), /Update available\s*v9\.0\.0/, name);
      assert.ok(release.asked.includes('/linux/update-policy.json.minisig'), `${name}: the policy was read`);
      assert.equal(await page.evaluate((key) => localStorage.getItem(key), FLOOR_KEY), null, `${name}: no floor stored`);
      await toast.locator('button', { hasText: 'Dismiss' }).click();
      await page.locator('[data-update-toast]').waitFor({ state: 'detached' });
      const snooze = JSON.parse(await page.evaluate(() => localStorage.getItem('tessellarium.updateSnooze')));
      assert.equal(snooze.version, '9.0.0', `${name}: dismissing snoozes the version`);
    } finally {
      await closeClean(page);
    }
  }
});
