// Pictures pasted into notes of a synced account, each device a fresh Chromium profile on the test
// build against the local sync service and its files host: what goes up is sealed, goes up once, and
// shows on another device; a full allowance and the day's upload limit keep the picture waiting on
// this device until it fits or the limit lifts; an expired token is refreshed once for every
// upload that meets it, and a rate limit pauses the account and then lets the picture go.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash, createHmac, randomBytes } from 'node:crypto';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';
import { createAccount, servedForService, signInWith } from './workspace.mjs';

const withProfile = servedForService();

/** 1×1 PNG pictures, one red and one blue. */
const RED_PNG = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==';
const BLUE_PNG = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPj/HwADBwIAMCbHYQAAAABJRU5ErkJggg==';

const sql = (text, ...values) =>
  execFileSync('psql', [process.env.SYNC_SERVICE_DATABASE_URL, '-v', 'ON_ERROR_STOP=1', '-qAt', ...values.flatMap((value, i) => ['-v', `v${i}=${value}`])], {
    // Read from standard input, as psql fills in the :'vN' values only there.
    input: text,
    encoding: 'utf8',
  }).trim();

const faults = (settings) =>
  fetch(`${process.env.SYNC_SERVICE_URL}/faults/v1`, { method: settings ? 'POST' : 'DELETE', ...(settings ? { body: JSON.stringify(settings) } : {}) });

const syncNow = (page) => page.evaluate(() => window.dispatchEvent(new Event('online')));

/** Counts the new objects the page puts on the files host. */
function countPuts(page) {
  const puts = [];
  page.on('request', (request) => {
    if (request.method() === 'PUT' && /\/files\/v1\/o\/[0-9a-f-]{36}$/.test(request.url())) puts.push(request.url());
  });
  return puts;
}

async function newNote(page, title) {
  await page.click('.zq-list-tools .zq-primary');
  await page.waitForSelector('.zq-tab[aria-selected="true"]');
  await page.fill('.zq-note-title', title);
  await page.click('.ProseMirror');
  await page.keyboard.type('Picture: ');
}

/** Pastes the picture into the open note as a copied image file arrives. */
async function pastePicture(page, base64) {
  await page.evaluate((data) => {
    const bytes = Uint8Array.from(atob(data), (char) => char.charCodeAt(0));
    const transfer = new DataTransfer();
    transfer.items.add(new File([bytes], 'image.png', { type: 'image/png' }));
    document.querySelector('.ProseMirror').dispatchEvent(new ClipboardEvent('paste', { clipboardData: transfer, bubbles: true, cancelable: true }));
  }, base64);
}

/** The picture rows of this device: id, upload state and waiting-for-room mark. */
const pictureRows = (page) =>
  page.evaluate(async () => (await window.__zqTest.db.imageDedup.toArray()).map((row) => ({ uuid: row.uuid, pendingUpload: row.pendingUpload, quotaBlocked: row.quotaBlocked ?? 0 })));

async function waitForRows(page, check, what, { passes = false } = {}) {
  const deadline = Date.now() + 20_000;
  for (;;) {
    const rows = await pictureRows(page);
    if (check(rows)) return rows;
    if (Date.now() > deadline) assert.fail(`${what}: ${JSON.stringify(rows)}`);
    if (passes) await syncNow(page);
    await page.waitForTimeout(300);
  }
}

const accountOf = (page) => page.evaluate(() => window.__zqTest.accountId());

/** The stored object's bytes on the files host, as hex. */
const storedObject = (account, uuid) =>
  sql(`select encode(string_agg(data, ''::bytea order by piece), 'hex') from storage.file_pieces where user_pubkey = :'v0' and uuid = :'v1'::uuid`, account, uuid);

test('a pasted picture goes up sealed and once, and shows on a second device', async () => {
  await withProfile(async (first) => {
    const puts = countPuts(first);
    const phrase = await createAccount(first);
    await newNote(first, 'Red dot');
    await pastePicture(first, RED_PNG);
    await first.waitForSelector('.ProseMirror img[src^="blob:"]');
    // A new paragraph, so the second paste adds a picture instead of replacing the selected one.
    await first.keyboard.press('End');
    await first.keyboard.press('Enter');
    await first.keyboard.type('Again: ');
    await pastePicture(first, RED_PNG);
    await first.waitForFunction(() => document.querySelectorAll('.ProseMirror img[src^="blob:"]').length === 2);
    const [row] = await waitForRows(first, (rows) => rows.length === 1 && rows[0].pendingUpload === 0, 'the picture is uploaded');
    assert.equal(puts.length, 1, 'the same picture twice goes up once');

    const stored = storedObject(await accountOf(first), row.uuid);
    const plain = Buffer.from(RED_PNG, 'base64');
    // Sealed: a nonce and a tag around ciphertext that does not hold the picture's bytes.
    assert.equal(stored.length / 2, plain.length + 40);
    assert.ok(!stored.includes(plain.toString('hex').slice(0, 32)), 'the stored object holds the picture in the clear');

    await withProfile(async (second) => {
      await signInWith(second, phrase);
      await second.waitForSelector('[data-screen="notes"]', { timeout: 20_000 });
      for (const deadline = Date.now() + 20_000; (await second.locator('.zq-row', { hasText: 'Red dot' }).count()) === 0; ) {
        if (Date.now() > deadline) assert.fail('the note reaches the second device');
        await syncNow(second);
        await second.waitForTimeout(300);
      }
      await second.locator('.zq-row', { hasText: 'Red dot' }).first().click();
      await second.waitForSelector('.ProseMirror img[src^="blob:"]', { timeout: 20_000 });
      const shown = await second.evaluate(async (uuid) => Array.from((await window.__zqTest.db.imageCache.get(uuid)).data), row.uuid);
      assert.deepEqual(Buffer.from(shown), plain);
    });
  });
});

test('a picture refused for a full allowance shows the notice and waits until there is room', async () => {
  await withProfile(async (page) => {
    await createAccount(page);
    const account = await accountOf(page);
    await newNote(page, 'Blue dot');
    // The account's row exists once the service counted it; then it holds 10 bytes of pictures.
    sql(`select service.recount_quota(:'v0', null)`, account);
    sql(`update public.pubkey_quotas set max_image_bytes = 10 where user_pubkey = :'v0'`, account);
    await pastePicture(page, BLUE_PNG);
    await page.waitForSelector('.zq-toast:has-text("Image upload failed: Quota exceeded")');
    const [waiting] = await waitForRows(page, (rows) => rows.length === 1 && rows[0].quotaBlocked === 1, 'the picture waits for room');
    assert.equal(waiting.pendingUpload, 1);
    assert.equal(storedObject(account, waiting.uuid), '');

    sql(`update public.pubkey_quotas set max_image_bytes = 5368709120 where user_pubkey = :'v0'`, account);
    await waitForRows(page, (rows) => rows[0].pendingUpload === 0 && rows[0].quotaBlocked === 0, 'the picture goes up once there is room', { passes: true });
    assert.ok(storedObject(account, waiting.uuid).length > 0);
  });
});

test('a picture held by the day\'s upload limit at 23:00 UTC goes up after midnight UTC', async () => {
  // The page's clock stands at the last 23:00 UTC before now, so the service's tokens stay valid to it.
  const now = new Date();
  const lateEvening = Date.UTC(now.getUTCFullYear(), now.getUTCMonth(), now.getUTCDate() - 1, 23, 0, 0);
  await withProfile(
    async (page) => {
      const puts = countPuts(page);
      await createAccount(page);
      const account = await accountOf(page);
      await newNote(page, 'Late picture');
      await faults({ uploadLimit: true });
      try {
        await pastePicture(page, RED_PNG);
        await page.waitForSelector('.zq-toast:has-text("You reached today\'s upload limit")');
      } finally {
        await faults(null);
      }
      const [held] = await waitForRows(page, (rows) => rows.length === 1 && rows[0].pendingUpload === 1, 'the picture waits');
      const tried = puts.length;
      // Still before midnight: passes run, but the held upload is not tried again.
      await page.clock.fastForward(30 * 60_000);
      for (let pass = 0; pass < 3; pass += 1) {
        await syncNow(page);
        await page.waitForTimeout(300);
      }
      assert.equal(puts.length, tried, 'no upload is tried while the limit holds');
      assert.equal((await pictureRows(page))[0].pendingUpload, 1);

      await page.clock.setSystemTime(lateEvening + 60 * 60_000 + 1_000);
      await waitForRows(page, (rows) => rows[0].pendingUpload === 0, 'the picture goes up after midnight', { passes: true });
      assert.ok(storedObject(account, held.uuid).length > 0);
    },
    { beforeLoad: (page) => page.clock.install({ time: lateEvening }) },
  );
});

/** The access token signed anew with its expiry an hour ago, so the service refuses it as expired. */
function expiredCopy(token) {
  const [head, payload] = token.split('.');
  const claims = JSON.parse(Buffer.from(payload, 'base64url').toString('utf8'));
  const body = `${head}.${Buffer.from(JSON.stringify({ ...claims, exp: Math.floor(Date.now() / 1000) - 3600 })).toString('base64url')}`;
  return `${body}.${createHmac('sha256', process.env.SYNC_SERVICE_JWT_SECRET).update(body).digest('base64url')}`;
}

const bearerOf = (request) => /^Bearer\s+(\S+)$/i.exec(request.headers().authorization ?? '')?.[1] ?? null;

/** The sync faults this device logged for its status views. */
const loggedFaults = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('tessellarium.syncFaults') ?? '[]'));

test('two uploads that meet an expired access token together refresh the session once, and both go up', async () => {
  await withProfile(async (page) => {
    await createAccount(page);
    const account = await accountOf(page);
    await newNote(page, 'Two dots');
    const refreshes = [];
    let refreshed;
    const refreshDone = new Promise((resolve) => {
      refreshed = resolve;
    });
    const isRefresh = (request) => /\/auth\/v1\/token\?(?:.*&)?grant_type=refresh_token\b/.test(request.url());
    page.on('request', (request) => {
      if (isRefresh(request)) refreshes.push(request.url());
    });
    page.on('requestfinished', (request) => {
      if (isRefresh(request)) refreshed();
    });
    // From here the token the page holds has expired in the service's eyes. Both uploads are held
    // until the second is sent, so both carry it; the second is refused only once the first one's
    // refresh is done, as a late answer would be.
    let expired = null;
    const held = [];
    await page.route(/\/files\/v1\/o\/[0-9a-f-]{36}$/, async (route) => {
      const token = bearerOf(route.request());
      expired ??= token;
      if (token !== expired) return route.continue();
      const headers = { ...route.request().headers(), authorization: `Bearer ${expiredCopy(token)}` };
      const turn = await new Promise((resolve) => {
        held.push(resolve);
        if (held.length === 2) held.forEach((release, index) => release(index));
      });
      if (turn === 1) await Promise.race([refreshDone, new Promise((resolve) => setTimeout(resolve, 10_000))]);
      return route.continue({ headers });
    });
    await pastePicture(page, RED_PNG);
    await page.waitForSelector('.ProseMirror img[src^="blob:"]');
    await page.keyboard.press('End');
    await page.keyboard.press('Enter');
    await pastePicture(page, BLUE_PNG);
    const rows = await waitForRows(page, (found) => found.length === 2 && found.every((row) => row.pendingUpload === 0), 'both pictures go up');
    assert.equal(held.length, 2, 'both uploads were sent with the expired token');
    assert.equal(refreshes.length, 1, `one refresh for both uploads: ${JSON.stringify(refreshes)}`);
    for (const row of rows) assert.ok(storedObject(account, row.uuid).length > 0, `picture ${row.uuid} is stored`);
    assert.equal(await page.locator('.zq-toast').count(), 0, 'no failure is shown');
  });
});

test('a rate-limited upload pauses the account, then goes up without being shown as a failure', async () => {
  await withProfile(
    async (page) => {
      const puts = countPuts(page);
      const answers = [];
      page.on('response', (response) => {
        if (response.request().method() === 'PUT' && /\/files\/v1\/o\/[0-9a-f-]{36}$/.test(response.url())) answers.push(response.status());
      });
      await createAccount(page);
      const account = await accountOf(page);
      await newNote(page, 'Patient dot');
      await faults({ rateLimited: 1 });
      try {
        await pastePicture(page, BLUE_PNG);
        await page.waitForSelector('.ProseMirror img[src^="blob:"]');
        for (const deadline = Date.now() + 10_000; puts.length === 0; await page.waitForTimeout(100)) {
          if (Date.now() > deadline) assert.fail('the upload is tried');
        }
        // Within the pause nothing is tried again, passes or not.
        await page.clock.fastForward(20_000);
        for (let pass = 0; pass < 3; pass += 1) {
          await syncNow(page);
          await page.waitForTimeout(300);
        }
        assert.equal(puts.length, 1, 'no upload is tried within the pause');
        assert.equal((await pictureRows(page))[0].pendingUpload, 1);
      } finally {
        await faults(null);
      }
      await page.clock.fastForward(11_000);
      const [row] = await waitForRows(page, (rows) => rows.length === 1 && rows[0].pendingUpload === 0, 'the picture goes up after the pause');
      // A pass that read the row as waiting just before it went up may send it again, and is told it exists.
      assert.deepEqual(answers.slice(0, 2), [429, 200], 'the refused upload is tried once more, and lands');
      assert.ok(storedObject(account, row.uuid).length > 0);
      assert.equal(await page.locator('.zq-toast').count(), 0, 'the pause is not shown as a failure');
      assert.deepEqual((await loggedFaults(page)).filter((fault) => fault.step === 'file-up'), [], 'the pause is not logged as a failed upload');
    },
    { clock: true },
  );
});

test('a 60 MB file attached from the editor goes up in parts with receipts and opens back whole', async () => {
  const folder = mkdtempSync(join(tmpdir(), 'zq-attach-'));
  const path = join(folder, 'big.bin');
  const content = randomBytes(60_000_000);
  writeFileSync(path, content);
  try {
    await withProfile(async (page, errors) => {
      const parts = [];
      // The part answers, read on their way to the page.
      await page.route(/\/files\/v1\/mp\/[^/]+\/[^/]+\/\d+$/, async (route) => {
        const response = await route.fetch();
        const body = await response.body();
        parts.push(JSON.parse(body.toString('utf8')));
        await route.fulfill({ response, body });
      });
      const puts = countPuts(page);
      await createAccount(page);
      const account = await accountOf(page);
      await newNote(page, 'Big file');
      await page.keyboard.type('/Attach');
      const chooser = page.waitForEvent('filechooser');
      await page.locator('.zq-slash-menu [role="option"]', { hasText: 'Attach a file' }).first().click();
      await (await chooser).setFiles(path);
      await page.waitForSelector('.zq-attachment-name:has-text("big.bin")', { timeout: 240_000 }).catch(async (error) => {
        const toasts = await page.locator('.zq-toast').allTextContents();
        assert.fail(`the file is not in the note (${error.message}); notices: ${JSON.stringify(toasts)}; errors: ${JSON.stringify(errors)}; parts: ${JSON.stringify(parts)}`);
      });

      // A file uploaded in parts is recorded as uploaded under its id, not its content.
      const uuid = await page.evaluate(async () => (await window.__zqTest.db.attachmentDedup.toArray()).find((row) => row.hash.startsWith('f2:') && row.pendingUpload === 0)?.uuid);
      assert.ok(uuid, 'the file has an id');
      assert.equal(puts.length, 0, 'the file is not sent whole');
      assert.ok(parts.length >= 1 && parts.every((part) => typeof part.receipt === 'string' && part.receipt.length > 0), JSON.stringify(parts));
      assert.equal(sql(`select format from storage.files where user_pubkey = :'v0' and uuid = :'v1'::uuid`, account, uuid), '2');
      assert.equal(await page.evaluate(async (id) => (await window.__zqTest.db.attachmentCache.get(id)) === undefined, uuid), true, 'nothing is kept locally');

      const download = page.waitForEvent('download', { timeout: 120_000 });
      await page.click('.zq-attachment-open');
      const saved = await (await download).path();
      assert.equal(createHash('sha256').update(readFileSync(saved)).digest('hex'), createHash('sha256').update(content).digest('hex'));
    });
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});
