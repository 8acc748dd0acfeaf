import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { describe, it } from 'node:test';
import { openPage } from './harness.mjs';
import { servedTestBuild } from './testBuild.mjs';
import { enterWorkspace, openSettingsAt } from './notesPage.mjs';

// The About pane and the in-app help in Chromium: the version details, the bug-report link, the data
// storage part's help question, and the quick switcher's help mode finding, opening and linking
// answers in place.

describe('about and help', () => {
  const served = servedTestBuild();

  it('shows the version details and a bug report that names where the program runs', async () => {
    const { page, errors } = await openPage(served.context);
    await enterWorkspace(page, served.origin, { fresh: true });
    await openSettingsAt(page, 'about');
    assert.match(await page.textContent('[data-about-pane] [data-version-details]'), /^v\d+\.\d+\.\d+ \(Web, Linux\)$/);
    const report = new URL(await page.getAttribute('[data-about-pane] a:has-text("Report a bug")', 'href'));
    assert.equal(report.searchParams.get('template'), 'bug_report.yml');
    assert.equal(report.searchParams.get('where'), 'In a browser');
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('links the data storage part to its help answer by question, opening it outside the program', async () => {
    const { page, errors } = await openPage(served.context);
    await enterWorkspace(page, served.origin, { fresh: true });
    await openSettingsAt(page, 'about');
    const link = page.locator('[data-about-pane] a[data-zq-vedud-help="data-location"]');
    await link.waitFor();
    const english = JSON.parse(await readFile(new URL('../../src/help/index/en.json', import.meta.url), 'utf8'));
    assert.equal(await link.textContent(), english.entries.find(([id]) => id === 'data-location')[2]);
    assert.equal(await link.getAttribute('href'), `${served.origin}/help/data-location`);
    const before = page.url();
    // The program opens the page itself rather than letting the browser follow the anchor.
    await page.evaluate(() => window.addEventListener('click', (event) => (window.helpClickHandled = event.defaultPrevented), { once: true }));
    const [popup] = await Promise.all([page.waitForEvent('popup'), link.click()]);
    await popup.waitForURL(`${served.origin}/help/data-location`);
    // Opened without a way back to the program's page, and the program's page stayed where it was.
    assert.equal(await popup.evaluate(() => window.opener), null);
    assert.equal(page.url(), before);
    assert.equal(await page.evaluate(() => window.helpClickHandled), true);
    await popup.close();
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('finds answers from "?" and "help", opens one, follows a link to another in place, and lists leads for an empty query', async () => {
    const { page, errors } = await openPage(served.context);
    await enterWorkspace(page, served.origin, { fresh: true });
    await page.click('.zq-quick-switcher-open');
    await page.fill('.zq-quick-switcher-input', '?');
    await page.waitForSelector('.zq-quick-switcher [data-row^="help:"]');
    assert.equal(await page.locator('.zq-quick-switcher [data-row^="help:"]').count(), 15);
    await page.fill('.zq-quick-switcher-input', 'help backup strategy');
    await page.waitForSelector('.zq-quick-switcher [data-row="help:backup-strategy"]');
    await page.click('.zq-quick-switcher [data-row="help:backup-strategy"]');
    await page.waitForSelector('.zq-help-article[data-help-id="backup-strategy"]');
    assert.equal(await page.locator('.zq-help-article ul li').count(), 2);
    await page.click('.zq-help-article a[data-help-article="restore-backup"]');
    await page.waitForSelector('.zq-help-article[data-help-id="restore-backup"]');
    await page.click('.zq-help-actions button:first-child');
    await page.waitForSelector('.zq-help-article', { state: 'detached' });
    await page.fill('.zq-quick-switcher-input', '?mcp');
    await page.click('.zq-quick-switcher [data-row="help:mcp"]');
    await page.waitForSelector('.zq-help-article .zq-help-code:has-text("tessellarium mcp")');
    assert.deepEqual(errors, []);
    await page.close();
  });
});
