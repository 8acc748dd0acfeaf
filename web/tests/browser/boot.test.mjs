import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { openPage, servedProductionBuild } from './harness.mjs';

describe('boot and routes in Chromium', () => {
  const served = servedProductionBuild();

  it('boots to the application root without console errors', async () => {
    const { page, errors } = await openPage(served.context);
    await page.goto(`${served.origin}/`);
    await page.waitForSelector('[data-screen="onboarding"]');
    assert.equal(await page.getAttribute('html', 'lang'), 'en');
    assert.equal(await page.getAttribute('html', 'dir'), 'ltr');
    assert.equal(await page.textContent('main h1'), 'How do you want to start?');
    assert.equal(await page.title(), 'Tessellarium: private notes, encrypted on your device');
    // The pre-paint script left exactly one theme-color meta.
    assert.equal(await page.locator('meta[name="theme-color"]').count(), 1);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('a build without a sync service shows onboarding without ever fetching the service client library', async () => {
    const { page, errors } = await openPage(served.context);
    // The library names itself in the client header it sends, whichever chunk it lands in.
    const scripts = [];
    // A chunk fetched after the page went quiet is not read: its body would be asked for after the
    // page closed, and that refusal surfaced after the check as an unhandled rejection.
    const collect = (response) => {
      if (response.request().resourceType() === 'script') scripts.push(response.text().then((text) => ({ path: new URL(response.url()).pathname, text })));
    };
    page.on('response', collect);
    await page.goto(`${served.origin}/`);
    await page.waitForSelector('[data-screen="onboarding"]');
    await page.waitForLoadState('networkidle');
    page.off('response', collect);
    const loaded = await Promise.all(scripts);
    assert.ok(loaded.some(({ path }) => /\/assets\/Onboarding-[^/]+\.js$/.test(path)), loaded.map(({ path }) => path).join(', '));
    assert.deepEqual(loaded.filter(({ text }) => text.includes('supabase-js')).map(({ path }) => path), []);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('fetches the interface faces it preloads once each and shows the first screen in them', async () => {
    const { page, errors } = await openPage(served.context);
    const fetched = [];
    page.on('request', (request) => {
      if (request.url().endsWith('.woff2')) fetched.push(new URL(request.url()).pathname);
    });
    await page.goto(`${served.origin}/`);
    await page.waitForSelector('[data-screen="onboarding"]');
    const preloaded = await page.$$eval('link[rel="preload"][as="font"]', (links) => links.map((link) => new URL(link.href).pathname));
    assert.equal(preloaded.length, 2, `preloaded: ${preloaded.join(', ')}`);
    // A preload the stylesheet's request does not match (its mode or its address) is fetched a second time.
    for (const face of preloaded) assert.equal(fetched.filter((path) => path === face).length, 1, `${face} in ${fetched.join(', ')}`);
    assert.ok(await page.evaluate(() => document.fonts.check('400 15px Inter') && document.fonts.check('600 15px Inter')));
    const faces = await page.evaluate(() => [...document.fonts].filter((face) => face.status === 'loaded').map((face) => `${face.family} ${face.weight}`));
    assert.ok(faces.includes('Inter 400') && faces.includes('Inter 600'), faces.join(', '));
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('names the start-up chunk in the head and fetches it once, for the preload and the import alike', async () => {
    const { page, errors } = await openPage(served.context);
    const fetched = [];
    page.on('request', (request) => {
      if (request.url().endsWith('.js')) fetched.push(new URL(request.url()).pathname);
    });
    const html = await (await page.goto(`${served.origin}/`)).text();
    await page.waitForSelector('[data-screen="onboarding"]');
    // The served page names it; the links added later for the import's own chunks do not count.
    const named = [...html.matchAll(/<link rel="modulepreload" href="([^"]+)" crossorigin/g)].map((match) => match[1]);
    assert.equal(named.length, 1, html);
    assert.match(named[0], /^\/assets\/start-[\w-]+\.js$/);
    // A preload the import does not match (its mode or its address) is fetched and compiled twice.
    assert.equal(fetched.filter((path) => path === named[0]).length, 1, fetched.join(', '));
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('routes by address: quick-note query in a browser, burn links, the catalogue in demo mode', async () => {
    const { page, errors } = await openPage(served.context);
    await page.goto(`${served.origin}/index.html?vedud-window=1`);
    await page.waitForSelector('[data-screen="onboarding"]');
    // A burn link without its reference says so at once.
    await page.goto(`${served.origin}/burn/`);
    await page.waitForSelector('[data-screen="burn"] [data-burn-end]');
    assert.equal(await page.textContent('[data-burn-end] h2'), 'No message found.');
    await page.goto(`${served.origin}/demo/#ui-catalog`);
    await page.waitForSelector('[data-screen="catalogue"]');
    assert.equal(await page.locator('meta[name="robots"]').getAttribute('content'), 'noindex, nofollow');
    // "demo=1" starts the demo wherever the page runs; only the web-app host rewrites it to "/demo".
    await page.goto(`${served.origin}/?demo=1`);
    await page.waitForSelector('[data-screen="notes"]');
    assert.equal(new URL(page.url()).search, '?demo=1');
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('loads another language on demand, keeps it across a reload, and turns the page for Arabic', async () => {
    const { page, errors } = await openPage(served.context);
    await page.goto(`${served.origin}/`);
    await page.click('[data-open-language]');
    await page.click('[role="dialog"] [role="radio"][lang="de"]');
    await page.waitForFunction(() => document.documentElement.lang === 'de');
    await page.keyboard.press('Escape');
    await page.waitForSelector('[role="dialog"]', { state: 'detached' });
    const german = await page.textContent('[data-language-label]');
    assert.notEqual(german, 'Language');
    await page.reload();
    await page.waitForSelector('[data-screen="onboarding"]');
    assert.equal(await page.getAttribute('html', 'lang'), 'de');
    assert.equal(await page.textContent('[data-language-label]'), german);

    await page.click('[data-open-language]');
    await page.click('[role="dialog"] [role="radio"][lang="ar"]');
    await page.waitForFunction(() => document.documentElement.dir === 'rtl');
    await page.click('[role="dialog"] [role="radio"]:not([lang])');
    await page.waitForFunction(() => document.documentElement.lang === 'en' && document.documentElement.dir === 'ltr');
    assert.equal(await page.evaluate(() => localStorage.getItem('tessellarium.langExplicit')), null);
    assert.deepEqual(errors, []);
    await page.close();
  });
});
