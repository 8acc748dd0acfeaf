// Burn-after-reading links in Chromium against the local sync service: made from a note's menu
// in a signed-in browser, opened in fresh browsers that hold nothing of the account.
import assert from 'node:assert/strict';
import { randomBytes, randomUUID } from 'node:crypto';
import { test } from 'node:test';
import { xchacha20poly1305 } from '@noble/ciphers/chacha.js';
import { launchBrowser, openPage } from '../browser/harness.mjs';
import { createAccount, forge, servedForService } from './workspace.mjs';

const withProfile = servedForService();
const serviceUrl = () => process.env.SYNC_SERVICE_URL ?? '';

/** Every request the page makes, as its address and body, to look for the key in. */
function recordRequests(page) {
  const seen = [];
  page.on('request', (request) => seen.push({ url: request.url(), body: request.postData() ?? '' }));
  return seen;
}

const keyOf = (link) => new URLSearchParams(new URL(link).hash.slice(1)).get('k');
const idOf = (link) => new URLSearchParams(new URL(link).hash.slice(1)).get('id');
const burnCreates = (requests) => requests.filter((request) => request.url.includes('/functions/v1/burn-create'));

function assertKeyNeverSent(requests, key) {
  assert.ok(requests.length > 0);
  const carrying = requests.filter((request) => request.url.toLowerCase().includes(key) || request.body.toLowerCase().includes(key));
  assert.deepEqual(carrying, []);
}

/** A note put straight into the database, and the list read again so its row shows. */
async function storedNote(page, title, body) {
  await page.evaluate(([noteTitle, noteBody]) => window.__zqTest.notesRepo.createNote(noteTitle, noteBody), [title, body]);
  await page.evaluate(() => window.dispatchEvent(new Event('tessellarium:sync-complete')));
  await page.locator('.zq-row', { hasText: title }).waitFor();
}

async function openBurnDialog(page, title) {
  await page.locator('.zq-row', { hasText: title }).click({ button: 'right' });
  await page.click('[role="menu"] [data-menu-id="burnShare"]');
  await page.waitForSelector('[role="dialog"] [data-burn-dialog], [role="dialog"] [data-local-only-notice]');
}

/** Makes a link of the note through its row menu and the dialog; answers the link shown. */
async function makeLink(page, title) {
  await openBurnDialog(page, title);
  await page.click('[data-action="burn-create"]');
  const link = await page.locator('[data-burn-url]').inputValue({ timeout: 20_000 });
  await page.keyboard.press('Escape');
  await page.waitForSelector('[data-burn-dialog]', { state: 'detached' });
  return link;
}

/** A fresh browser on the link; with `clock` the page's timers are the test's to run. */
async function openViewer(link, { clock = false } = {}) {
  const browser = await launchBrowser();
  const { page, errors } = await openPage(browser.context);
  const requests = recordRequests(page);
  if (clock) await page.clock.install();
  await page.goto(link);
  await page.waitForSelector('[data-screen="burn"]');
  return { page, errors, requests, close: () => browser.close() };
}

const stateOf = (page) => page.getAttribute('[data-screen="burn"]', 'data-burn-state');
const waitForState = (page, state) => page.waitForSelector(`[data-screen="burn"][data-burn-state="${state}"]`, { timeout: 20_000 });
const endTitle = (page) => page.locator('[data-burn-end] h2').textContent();

/** Seals a payload the way the app does (nonce, then ciphertext and tag, in Base64) and stores it. */
async function storeCrafted(origin, payload) {
  const key = randomBytes(32);
  const nonce = randomBytes(24);
  const sealed = xchacha20poly1305(key, nonce).encrypt(new TextEncoder().encode(JSON.stringify(payload)));
  const id = randomUUID();
  const answer = await fetch(`${serviceUrl()}/functions/v1/burn-create`, {
    method: 'POST',
    headers: { apikey: process.env.SYNC_SERVICE_ANON_KEY, authorization: `Bearer ${process.env.SYNC_SERVICE_ANON_KEY}`, 'content-type': 'application/json' },
    body: JSON.stringify({ id, ciphertext: Buffer.concat([nonce, sealed]).toString('base64'), lifetime_hours: 1 }),
  });
  assert.equal(answer.status, 200, await answer.text());
  return `${origin}/burn#id=${id}&k=${key.toString('hex')}`;
}

test('a link made from a note is revealed once in a fresh browser, read for its time, and gone for everyone after', async () => {
  await withProfile(async (page) => {
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write']);
    const origin = new URL(page.url()).origin;
    await createAccount(page);
    const sent = recordRequests(page);
    await storedNote(page, 'Door code', 'The code is **4711**.\n\n- [x] done');

    const link = await makeLink(page, 'Door code');
    assert.match(link, new RegExp(`^${origin}/burn#id=[0-9a-f-]{36}&k=[0-9a-f]{64}$`));
    // Copied inside the click, while the link was still being made.
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), link);
    assert.equal(burnCreates(sent).length, 1);
    assertKeyNeverSent(sent, keyOf(link));
    // The usage figures count the link, as an export made from this account.
    const counted = () => Number(forge("select count(*) from public.admin_events where type = 'export' and source = 'burn' and user_pubkey is not null;").trim());
    for (const deadline = Date.now() + 10_000; counted() !== 1; ) {
      if (Date.now() > deadline) assert.fail(`usage rows: ${counted()}`);
      await page.waitForTimeout(200);
    }

    const reader = await openViewer(link, { clock: true });
    try {
      await waitForState(reader.page, 'sealed');
      assert.equal(await reader.page.locator('[data-reveal-gate] h2').textContent(), 'You received an encrypted note.');
      await reader.page.click('[data-action="reveal"]');
      await waitForState(reader.page, 'revealed');
      // The key left the address before the service was asked.
      assert.equal(new URL(reader.page.url()).hash, '');
      assert.equal(new URL(reader.page.url()).pathname, '/burn');
      assert.equal(await reader.page.locator('[data-burn-body] strong').textContent(), '4711');
      assert.match(await reader.page.locator('[data-burn-countdown]').textContent(), /Plaintext clears in 5:00/);
      await reader.page.clock.runFor(1_000);
      await reader.page.waitForFunction(() => document.querySelector('[data-burn-countdown]')?.textContent?.includes('4:59'));
      await reader.page.clock.runFor(300_000);
      await waitForState(reader.page, 'destroyed');
      assert.equal(await reader.page.locator('[data-burn-card]').count(), 0);
      assert.equal(await endTitle(reader.page), 'Message destroyed.');
      assert.equal(await reader.page.evaluate(() => document.body.textContent.includes('4711')), false);
      assertKeyNeverSent(reader.requests, keyOf(link));

      await reader.page.reload();
      await waitForState(reader.page, 'sealed');
      assert.equal(await endTitle(reader.page), 'No message found.');
      assert.deepEqual(reader.errors, []);
    } finally {
      await reader.close();
    }

    const late = await openViewer(link);
    try {
      await waitForState(late.page, 'gone');
      assert.equal(await endTitle(late.page), 'This note is gone.');
      // The key is taken out of the address for a note that is gone, too.
      assert.equal(new URL(late.page.url()).hash, '');
    } finally {
      await late.close();
    }

    // A key one digit short is no link, until the note it names has been read.
    const second = await makeLink(page, 'Door code');
    const short = second.slice(0, -1);
    const truncated = await openViewer(short);
    try {
      await waitForState(truncated.page, 'sealed');
      assert.equal(await endTitle(truncated.page), 'No message found.');
      assert.equal(await truncated.page.locator('[data-reveal-gate]').count(), 0);
    } finally {
      await truncated.close();
    }

    // Two readers press at once: the service hands the text to exactly one.
    const readers = [await openViewer(second), await openViewer(second)];
    try {
      await Promise.all(readers.map((reader) => waitForState(reader.page, 'sealed')));
      await Promise.all(readers.map((reader) => reader.page.click('[data-action="reveal"]')));
      const states = await Promise.all(
        readers.map((reader) => reader.page.waitForSelector('[data-burn-state="revealed"], [data-burn-state="gone"]', { timeout: 20_000 }).then(() => stateOf(reader.page))),
      );
      assert.deepEqual([...states].sort(), ['gone', 'revealed']);
    } finally {
      await Promise.all(readers.map((reader) => reader.close()));
    }
    const shortAfter = await openViewer(short);
    try {
      await waitForState(shortAfter.page, 'gone');
      assert.equal(await endTitle(shortAfter.page), 'This note is gone.');
    } finally {
      await shortAfter.close();
    }
    assert.equal(idOf(short), idOf(second));
  });
});

test('a payload of 32,768 bytes is shared and one byte more is refused; a note of only media, an offline browser and an unsynced vault make no link', async () => {
  await withProfile(async (page) => {
    await createAccount(page);
    const sent = recordRequests(page);
    // The payload of a plain note with the page's default looks: title, body, spacing, reading time.
    const overhead = JSON.stringify({ title: 'Full', body: '', spacing: 'compact', readSeconds: 300 }).length;
    await storedNote(page, 'Full', 'é'.repeat(1000) + 'a'.repeat(32_768 - overhead - 2000));
    await storedNote(page, 'Over', 'é'.repeat(1000) + 'a'.repeat(32_769 - overhead - 2000));

    const link = await makeLink(page, 'Full');
    const reader = await openViewer(link);
    try {
      await waitForState(reader.page, 'sealed');
      await reader.page.click('[data-action="reveal"]');
      await waitForState(reader.page, 'revealed');
      const text = await reader.page.locator('[data-burn-body]').textContent();
      assert.equal(text.trim().length, 1000 + 32_768 - overhead - 2000);
    } finally {
      await reader.close();
    }

    const before = burnCreates(sent).length;
    await openBurnDialog(page, 'Over');
    await page.click('[data-action="burn-create"]');
    assert.equal(await page.locator('[data-burn-error]').textContent(), 'Note is too large to share via burn link (33KB). Maximum is 33KB.');
    assert.equal(await page.locator('[data-burn-url]').count(), 0);
    assert.equal(burnCreates(sent).length, before);
    await page.keyboard.press('Escape');

    // Text beside a picture: the dialog says the picture stays behind, and the reader sees only the text.
    await storedNote(page, 'Trip', 'Hello from the trip\n\n![p](zq:img/0a0a0a0a-1111-2222-3333-444444444444)');
    await openBurnDialog(page, 'Trip');
    assert.match(await page.locator('[data-burn-dialog]').textContent(), /Only text is shown, files are hidden in this note\./);
    await page.keyboard.press('Escape');
    const trip = await makeLink(page, 'Trip');
    const tripReader = await openViewer(trip);
    try {
      await waitForState(tripReader.page, 'sealed');
      await tripReader.page.click('[data-action="reveal"]');
      await waitForState(tripReader.page, 'revealed');
      assert.equal((await tripReader.page.locator('[data-burn-body]').textContent()).trim(), 'Hello from the trip');
      assert.equal(await tripReader.page.locator('[data-burn-body] img').count(), 0);
    } finally {
      await tripReader.close();
    }

    const quiet = burnCreates(sent).length;
    // A note of nothing but a picture: a toast from the row menu, a disabled entry in its own menu.
    await storedNote(page, 'Only a picture', '![p](zq:img/0a0a0a0a-1111-2222-3333-444444444444)');
    await page.locator('.zq-row', { hasText: 'Only a picture' }).click({ button: 'right' });
    await page.click('[role="menu"] [data-menu-id="burnShare"]');
    const toast = page.locator('[data-toast][data-tone="danger"]');
    assert.equal(await toast.textContent(), "This note only contains media and can't be shared via burn link.");
    assert.equal(await page.locator('[data-burn-dialog]').count(), 0);
    await page.locator('.zq-row', { hasText: 'Only a picture' }).click();
    await page.click('.zq-note-menu-button');
    const entry = page.locator('[role="menu"] [data-menu-id="burn"]');
    assert.equal(await entry.getAttribute('aria-disabled'), 'true');
    assert.equal(await entry.getAttribute('title'), "This note only contains media and can't be shared via burn link.");
    await entry.click({ force: true });
    await page.waitForTimeout(500);
    assert.equal(await page.locator('[data-burn-dialog]').count(), 0);
    await page.keyboard.press('Escape');

    await page.context().setOffline(true);
    await openBurnDialog(page, 'Full');
    await page.click('[data-action="burn-create"]');
    assert.equal(await page.locator('[data-burn-error]').textContent(), "You're offline. Burn links require a server round-trip. Try again when you're back online.");
    await page.keyboard.press('Escape');
    await page.context().setOffline(false);

    await page.evaluate(() => window.__zqTest.markLocalOnlyVault());
    await openBurnDialog(page, 'Full');
    assert.match(await page.locator('[data-local-only-notice]').textContent(), /Burn-after-reading links: turn on sync/);
    assert.equal(await page.locator('[data-action="burn-create"]').count(), 0);
    assert.equal(burnCreates(sent).length, quiet);
  });
});

test('the demo makes no link and sends nothing', async () => {
  await withProfile(async (page) => {
    const origin = new URL(page.url()).origin;
    const sent = recordRequests(page);
    await page.goto(`${origin}/demo`);
    await page.waitForSelector('[data-demo-banner]', { timeout: 60_000 });
    const row = page.locator('.zq-rows [data-item-id]', { hasText: 'Welcome to Tessellarium' });
    await row.click({ button: 'right' });
    await page.click('[role="menu"] [data-menu-id="burnShare"]');
    await page.click('[data-action="burn-create"]');
    assert.equal(
      await page.locator('[data-burn-error]').textContent(),
      'Burn links are stored on a server, and the demo never contacts one. Sign up to create real burn links.',
    );
    assert.deepEqual(sent.filter((request) => request.url.startsWith(serviceUrl())), []);
  });
});

test('a payload is shown only through what the viewer checks: unknown reading times count from 2:00, and no link in it gets an event handler', async () => {
  await withProfile(async (page) => {
    const origin = new URL(page.url()).origin;
    const link = await storeCrafted(origin, {
      title: '<img src=x onerror="window.hit=1">',
      body: '[x](https://a![y](onmouseover=x))\n\n<b onclick="window.hit=1">bold</b>',
      fields: [{ label: 'Pin', value: '1234', mono: true }, { label: 7, value: 'dropped' }],
      spacing: 'unheard-of',
      readSeconds: 45,
      color: 'teal',
      fontName: 'x"; background: url(https://evil.example/)',
    });
    const reader = await openViewer(link, { clock: true });
    try {
      await waitForState(reader.page, 'sealed');
      await reader.page.click('[data-action="reveal"]');
      await waitForState(reader.page, 'revealed');
      assert.match(await reader.page.locator('[data-burn-countdown]').textContent(), /2:00/);
      const page = reader.page;
      const found = await page.evaluate(() => {
        const card = document.querySelector('[data-burn-card]');
        const handlers = [...card.querySelectorAll('*')].flatMap((element) => [...element.attributes].filter((attribute) => /^on/i.test(attribute.name)).map((attribute) => `${element.tagName} ${attribute.name}`));
        return {
          handlers,
          title: card.querySelector('[data-burn-title]').textContent,
          fields: [...card.querySelectorAll('tr')].map((row) => row.textContent),
          lineHeight: card.style.lineHeight,
          font: card.style.fontFamily,
          backgroundImage: getComputedStyle(card).backgroundImage,
          hit: window.hit ?? null,
        };
      });
      assert.deepEqual(found.handlers, []);
      assert.equal(found.title, '<img src=x onerror="window.hit=1">');
      assert.deepEqual(found.fields, ['Pin1234']);
      // "compact" for a spacing the viewer does not know.
      assert.equal(found.lineHeight, '1.62');
      // The name stays one quoted family: nothing of it reaches another property.
      assert.match(found.font, /^"x; background: url\(https:\/\/evil\.example\/\)", var\(--zq-font-ui\)/);
      assert.equal(found.backgroundImage, 'none');
      await page.hover('[data-burn-body] img').catch(() => undefined);
      assert.equal(await page.evaluate(() => window.hit ?? null), null);
      // The installed clock still flows with real time between the steps, so the countdown is read
      // on both sides of the 45 seconds the check moves it by.
      const left = async () => {
        const [minutes, seconds] = /(\d+):(\d\d)/.exec(await page.locator('[data-burn-countdown]').textContent()).slice(1).map(Number);
        return minutes * 60 + seconds;
      };
      const before = await left();
      await page.clock.runFor(45_000);
      const moved = before - (await left());
      assert.ok(moved >= 45 && moved <= 47, `the countdown moved by ${moved} s`);
      await page.click('[data-action="clear-now"]');
      await waitForState(page, 'destroyed');
    } finally {
      await reader.close();
    }
  });
});
