import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { openPage, servedProductionBuild } from './harness.mjs';
import { enterWorkspace, openSettingsAt } from './notesPage.mjs';
import { servedTestBuild } from './testBuild.mjs';

// Themes in Chromium: the pre-paint script on the production build, then the gallery, paste field
// and builder through the settings window, with the system's colour preference and the date set.

const TOKENS = ['surface-0', 'surface-1', 'surface-2', 'track', 'divider', 'text', 'text-soft', 'text-muted', 'accent', 'accent-hover', 'accent-fill', 'accent-fill-hover', 'danger', 'warning', 'success'];
// A stored snapshot of the shipped Frost theme, as an older version might have written it: the
// script paints what is stored, then the module refreshes it from the shipped code.
const FROST = JSON.stringify({
  id: 'frost0000000',
  code: 'zq1:Frost:3B4252,2E3440,434C5E,ECEFF4,B8C0CE,88C0D0',
  mode: 'dark',
  colors: Object.fromEntries(TOKENS.map((token) => [token, token === 'surface-0' ? '#0A1B2C' : '#D4DAE7'])),
});

/** Loads the page with every module script held back until `release` is called. */
async function loadHeld(page, url) {
  let release;
  const held = new Promise((resolve) => {
    release = resolve;
  });
  await page.route(/\/assets\/.*\.js$/, async (route) => {
    await held;
    await route.continue();
  });
  await page.goto(url, { waitUntil: 'commit' });
  await page.waitForFunction(() => document.head.querySelector('meta[name="theme-color"]:not([media])') !== null);
  const before = await page.evaluate(() => ({
    classes: [...document.documentElement.classList].sort(),
    background: document.documentElement.style.backgroundColor,
    rules: document.getElementById('zq-custom-themes')?.textContent ?? '',
    rendered: document.getElementById('root')?.childElementCount ?? -1,
  }));
  release();
  await page.waitForSelector('[data-screen="onboarding"]');
  return before;
}

const surface = (page) => page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue('--zq-surface-0').trim());

describe('the pre-paint script on the production build', () => {
  const served = servedProductionBuild();

  it('paints a stored custom dark theme before any module has run, and the module refreshes it from its code', async () => {
    const { page, errors } = await openPage(served.context);
    await page.goto(`${served.origin}/`);
    await page.evaluate((snapshot) => {
      localStorage.clear();
      localStorage.setItem('tessellarium.theme', 'dark');
      localStorage.setItem('tessellarium.colorTheme.dark', 'custom:frost0000000');
      localStorage.setItem('tessellarium.customTheme.dark', snapshot);
    }, FROST);
    const early = await loadHeld(page, `${served.origin}/`);
    assert.equal(early.rendered, 0);
    assert.deepEqual(early.classes, ['dark', 'theme-custom-dark']);
    assert.equal(early.background, 'rgb(10, 27, 44)');
    assert.match(early.rules, /^:root\.dark\.theme-custom-dark\{--zq-surface-0:10 27 44;/);
    await page.waitForFunction(() => getComputedStyle(document.documentElement).getPropertyValue('--zq-surface-0').trim() === '46 52 64');
    assert.ok(await page.evaluate(() => document.documentElement.classList.contains('theme-custom-dark')));
    assert.equal(await page.evaluate(() => document.documentElement.style.backgroundColor), '');
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('a "custom:" choice without its snapshot shows default before and after the modules, not the older choice', async () => {
    const { page, errors } = await openPage(served.context);
    await page.goto(`${served.origin}/`);
    await page.evaluate(() => {
      localStorage.clear();
      localStorage.setItem('tessellarium.theme', 'light');
      localStorage.setItem('tessellarium.colorTheme.light', 'custom:missing00000');
      localStorage.setItem('tessellarium.colorTheme', 'sage');
    });
    const early = await loadHeld(page, `${served.origin}/`);
    assert.deepEqual(early.classes, []);
    assert.equal(early.background, 'rgb(245, 245, 245)');
    await page.waitForFunction(() => !document.documentElement.classList.contains('zq-theme-switching'));
    assert.deepEqual(await page.evaluate(() => [...document.documentElement.classList]), []);
    assert.equal(await surface(page), '245 245 245');
    assert.deepEqual(errors, []);
    await page.close();
  });
});

describe('theme gallery, paste field and builder in Chromium', () => {
  const served = servedTestBuild();

  const cards = (page, mode) => page.$$eval(`[data-gallery="${mode}"] [data-theme-card]`, (nodes) => nodes.map((node) => node.getAttribute('data-theme-card')));

  it('picking a dark theme in "auto" under a light system switches to dark', async () => {
    const { page, errors } = await openPage(served.context);
    const cdp = await served.context.newCDPSession(page);
    await cdp.send('Emulation.setEmulatedMedia', { features: [{ name: 'prefers-color-scheme', value: 'light' }] });
    await enterWorkspace(page, served.origin, { fresh: true });
    await openSettingsAt(page, 'design');
    assert.equal(await page.evaluate(() => document.documentElement.classList.contains('dark')), false);
    await page.click('[data-theme-card="dark:custom:midnightink0"] .zq-theme-pick');
    await page.waitForFunction(() => document.documentElement.classList.contains('dark'));
    assert.equal(await page.evaluate(() => localStorage.getItem('tessellarium.theme')), 'dark');
    assert.equal(await surface(page), '0 0 0');
    assert.equal(await page.getAttribute('[data-theme-card="dark:custom:midnightink0"] .zq-theme-pick', 'aria-pressed'), 'true');
    await cdp.detach();
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('pasting a built-in code picks the built-in; a bad code says so; a new theme is previewed and saved', async () => {
    const { page, errors } = await openPage(served.context);
    await enterWorkspace(page, served.origin, { fresh: true });
    await openSettingsAt(page, 'design');
    await page.click('[data-theme-action="paste"]');
    await page.fill('[data-theme-paste] input', 'zq1:Cream:F0EBDE,E1D8C4');
    await page.waitForSelector('[data-theme-paste] [role="alert"]');
    assert.equal(await page.textContent('[data-theme-paste] [role="alert"]'), 'This is not a theme code.');
    await page.fill('[data-theme-paste] input', 'zq1:Cream:F0EBDE,E1D8C4,CBC1A8,2D2416,645944,1840B1:list=E4DCCA,well=DCD3BF,soft=574B38,hover=1E3A8A,fillhover=1E3A8A,danger=B80007');
    // The preview forces light and shows the pasted colours before anything is stored.
    await page.waitForFunction(() => document.documentElement.classList.contains('theme-custom-light') && !document.documentElement.classList.contains('dark'));
    assert.equal(await page.evaluate(() => localStorage.getItem('tessellarium.colorTheme.light')), null);
    await page.click('[data-theme-paste] .zq-button-primary');
    await page.waitForSelector('[data-theme-paste]', { state: 'detached' });
    assert.equal(await page.evaluate(() => localStorage.getItem('tessellarium.colorTheme.light')), 'warm-cream');
    assert.ok(await page.evaluate(() => document.documentElement.classList.contains('theme-warm-cream')));

    await page.click('[data-theme-action="new"]');
    await page.waitForSelector('[data-theme-builder]');
    await page.click('[data-suggest="dark"]');
    await page.waitForFunction(() => document.documentElement.classList.contains('dark') && document.documentElement.classList.contains('theme-custom-dark'));
    await page.fill('[data-theme-builder] .zq-theme-field input >> nth=0', 'Night Owl');
    await page.waitForSelector('[data-theme-builder] [data-contrast="pass"]');
    await page.click('[data-theme-save]');
    await page.waitForFunction(() => (localStorage.getItem('tessellarium.colorTheme.dark') ?? '').startsWith('custom:'));
    await page.keyboard.press('Escape');
    await page.waitForSelector('[data-theme-builder]', { state: 'detached' });
    // Saved for dark, which now shows; the card of the new theme sits in the dark gallery, checked.
    const chosen = await page.evaluate(() => localStorage.getItem('tessellarium.colorTheme.dark'));
    await page.waitForSelector(`[data-theme-card="dark:${chosen}"] .zq-theme-pick[aria-pressed="true"]`);
    assert.equal(await page.textContent(`[data-theme-card="dark:${chosen}"] .zq-theme-name`), 'Night Owl');
    assert.equal(await page.evaluate(() => localStorage.getItem('tessellarium.theme')), 'dark');
    assert.deepEqual(errors, []);
    await page.close();
  });

  for (const [date, mode, expected] of [
    ['2026-12-29T10:00:00', 'dark', ['dark:default', 'dark:custom:christmasdk0', 'dark:custom:newyearseve0', 'dark:soft-dark']],
    ['2026-12-30T10:00:00', 'light', ['light:default', 'light:custom:christmaslt0', 'light:warm-cream']],
    ['2027-01-02T10:00:00', 'dark', ['dark:default', 'dark:soft-dark']],
  ]) {
    it(`on ${date.slice(0, 10)} the ${mode} gallery starts ${expected.join(', ')}`, async () => {
      const { page, errors } = await openPage(served.context);
      await page.clock.setFixedTime(new Date(date));
      await enterWorkspace(page, served.origin, { fresh: true });
      await openSettingsAt(page, 'design');
      const shown = await cards(page, mode);
      assert.deepEqual(shown.slice(0, expected.length), expected);
      if (mode === 'dark' && expected.length === 4) {
        // Two seasonal ids skipped leave six places before "Show all".
        assert.equal(shown.filter((card) => card.startsWith('dark:custom:') && !/christmas|newyear/.test(card)).length, 6);
      }
      assert.deepEqual(errors, []);
      await page.close();
    });
  }

  it('a Christmas theme shows snow until the seasonal effect is switched off', async () => {
    const { page, errors } = await openPage(served.context);
    await page.clock.setFixedTime(new Date('2026-12-24T10:00:00'));
    await enterWorkspace(page, served.origin, { fresh: true });
    await openSettingsAt(page, 'design');
    await page.click('[data-theme-card="dark:custom:christmasdk0"] .zq-theme-pick');
    await page.waitForSelector('[data-seasonal-effect="snow:dark"]');
    await page.click('.zq-theme-effect input');
    await page.waitForSelector('[data-seasonal-effect]', { state: 'detached' });
    assert.equal(await page.evaluate(() => localStorage.getItem('tessellarium.seasonalEffect')), '0');
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('starring a fourth light theme drops the first one and Undo brings all three back', async () => {
    const { page, errors } = await openPage(served.context);
    await enterWorkspace(page, served.origin, { fresh: true });
    await openSettingsAt(page, 'design');
    const stored = () => page.evaluate(() => JSON.parse(localStorage.getItem('tessellarium.ui.quickThemes') ?? 'null')?.light ?? null);
    await page.click('[data-theme-card="light:custom:rosewater000"] [aria-pressed="false"][aria-label^="Star"]');
    await page.waitForSelector('text=Default left the Design menu.');
    assert.deepEqual(await stored(), ['warm-cream', 'slate', 'custom:rosewater000']);
    await page.click('[data-setting="appearance.theme"] [role="status"] .zq-link-button');
    assert.deepEqual(await stored(), ['default', 'warm-cream', 'slate']);
    assert.deepEqual(errors, []);
    await page.close();
  });
});
