import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { openPage } from './harness.mjs';
import { servedTestBuild } from './testBuild.mjs';
import { enterWorkspace, openSettingsAt, seedNotes } from './notesPage.mjs';

// The settings window in Chromium on the production build: how it opens, its search with the jump
// to a row, its Escape rules and its remembered size.

describe('settings window in Chromium', () => {
  const served = servedTestBuild();

  it('opens from the sidebar and the tray, finds a setting, opens its tab and flashes its row', async () => {
    const { page, errors } = await openPage(served.context);
    await enterWorkspace(page, served.origin, { fresh: true });
    await page.click('[data-open-settings]');
    await page.waitForSelector('[data-settings-window]');
    await page.fill('[data-settings-search]', 'duress');
    await page.waitForSelector('[data-result="security.duressPin"]');
    assert.equal(await page.getAttribute('[data-settings-category="security"] [data-hit-count]', 'data-hit-count'), '');
    // The duress PIN sits on the PIN tab, not on the tab the section opens with.
    await page.press('[data-settings-search]', 'Enter');
    await page.waitForSelector('[data-settings-pane="security"] [data-pin-tab]');
    assert.equal(await page.getAttribute('[data-tab="pin"]', 'aria-selected'), 'true');
    assert.equal(await page.inputValue('[data-settings-search]'), '');

    // The tray's "Settings" item reaches the page as this event and opens the window again.
    await page.click('[data-action="settings-close"]');
    await page.waitForSelector('[data-settings-window]', { state: 'detached' });
    await page.evaluate(() => window.dispatchEvent(new Event('zq:tray-settings')));
    await page.waitForSelector('[data-settings-window]');
    await page.fill('[data-settings-search]', 'set a pin');
    await page.waitForSelector('[data-result="security.setPin"]');
    await page.press('[data-settings-search]', 'Enter');
    await page.waitForSelector('[data-setting="security.setPin"] [data-setting-flash]');
    assert.deepEqual(errors, []);
  });

  it('jumps to a row on a pane\'s tab and to the key custody row, flashing each', async () => {
    const { page, errors } = await openPage(served.context);
    await enterWorkspace(page, served.origin, { fresh: true });
    await page.click('[data-open-settings]');
    await page.waitForSelector('[data-settings-window]');
    // Line spacing sits on the editor pane's Display tab, not on the tab the pane was left on.
    await page.click('[data-settings-category="editor"]');
    await page.click('[data-setting="editor.behavior"]');
    await page.waitForSelector('[data-setting="editor.behavior"][aria-selected="true"]');
    await page.fill('[data-settings-search]', 'line spacing');
    await page.waitForSelector('[data-result="appearance.lineSpacing"]');
    await page.press('[data-settings-search]', 'Enter');
    await page.waitForSelector('[data-settings-pane="editor"] [data-setting="appearance.lineSpacing"] [data-setting-flash]');
    assert.equal(await page.getAttribute('[data-setting="editor.display"]', 'aria-selected'), 'true');
    // Key custody is filed under Account, and that is where the jump lands.
    await page.fill('[data-settings-search]', 'key custody');
    await page.waitForSelector('[data-result="security.custody"]');
    await page.click('[data-result="security.custody"]');
    await page.waitForSelector('[data-settings-pane="plan"] [data-setting="security.custody"] [data-setting-flash]');
    assert.equal(await page.getAttribute('[data-settings-category="plan"]', 'aria-current'), 'page');
    assert.deepEqual(errors, []);
  });

  it('the editor width chosen in the editor pane sizes the open note\'s column', async () => {
    const { page, errors } = await openPage(served.context);
    await page.setViewportSize({ width: 2200, height: 900 });
    await enterWorkspace(page, served.origin, { fresh: true });
    const [id] = await seedNotes(page, [{ title: 'Wide reading', body: 'A line long enough to fill whatever column it is given. '.repeat(20) }]);
    await page.click(`.zq-row[data-item-id="${id}"]`);
    await page.waitForSelector(`.zq-note-edit[data-note-id="${id}"] .zq-note-editor .ProseMirror`);
    const widths = () =>
      page.$eval(`.zq-note-edit[data-note-id="${id}"]`, (element) => {
        const box = getComputedStyle(element.parentElement);
        return { column: element.getBoundingClientRect().width, pane: element.parentElement.clientWidth - parseFloat(box.paddingLeft) - parseFloat(box.paddingRight) };
      });
    const rem = await page.evaluate(() => parseFloat(getComputedStyle(document.documentElement).fontSize));
    const choose = async (width) => {
      await openSettingsAt(page, 'editor');
      await page.click('[data-setting="editor.display"]');
      await page.locator('[data-setting="appearance.contentWidth"] [role="radio"]').nth(['default', 'wide', 'full'].indexOf(width)).click();
      await page.waitForFunction((value) => document.documentElement.dataset.contentWidth === value, width);
      await page.click('[data-action="settings-close"]');
      await page.waitForSelector('[data-settings-window]', { state: 'detached' });
      return widths();
    };
    const full = await choose('full');
    assert.ok(full.column > 72 * rem, `the full width spans the pane: ${JSON.stringify(full)}`);
    assert.ok(Math.abs(full.column - full.pane) <= 1, JSON.stringify(full));
    const wide = await choose('wide');
    assert.ok(Math.abs(wide.column - 72 * rem) <= 1, JSON.stringify(wide));
    const reading = await choose('default');
    assert.ok(Math.abs(reading.column - 48 * rem) <= 1, JSON.stringify(reading));
    assert.deepEqual(errors, []);
  });

  it('clears a search on Escape before it closes, and offers the help centre for a query with no result', async () => {
    const { page, errors } = await openPage(served.context);
    await enterWorkspace(page, served.origin, { fresh: true });
    await page.keyboard.press('Control+Comma');
    await page.waitForSelector('[data-settings-window]');
    await page.fill('[data-settings-search]', 'zzz & q=1');
    await page.waitForSelector('[data-settings-no-results]');
    const address = new URL(await page.getAttribute('[data-help-search]', 'href'));
    assert.equal(address.pathname, '/help/search');
    assert.equal(address.searchParams.get('q'), 'zzz & q=1');
    await page.press('[data-settings-search]', 'Escape');
    assert.equal(await page.inputValue('[data-settings-search]'), '');
    assert.equal(await page.locator('[data-settings-window]').count(), 1);
    await page.press('[data-settings-search]', 'Escape');
    await page.waitForSelector('[data-settings-window]', { state: 'detached' });
    assert.deepEqual(errors, []);
  });

  it('moves a sidebar row by dragging its handle and through its menu, keeping the order across a reload', async () => {
    // The pages the earlier checks left open share this page's storage and put their own settings
    // back into it, undoing the moves before the reload.
    await Promise.all(served.context.pages().map((open) => open.close()));
    const { page, errors } = await openPage(served.context);
    const key = await enterWorkspace(page, served.origin, { fresh: true });
    const rows = '[data-setting="appearance.sidebar"] tbody tr';
    const openSidebarTab = async () => {
      await openSettingsAt(page, 'lists');
      await page.click('[data-setting="lists.sidebar"]');
      await page.waitForSelector(rows);
    };
    const order = () => page.$$eval(rows, (list) => list.map((row) => row.getAttribute('data-view')));
    await openSidebarTab();
    const before = await order();
    assert.deepEqual(before.slice(0, 3), ['dashboard', 'home', 'starred']);

    // Tasks dragged by its handle onto the upper half of the first row lands first.
    const handle = await page.locator(`${rows}[data-view="tasks"] [data-row-handle]`).boundingBox();
    const first = await page.locator(`${rows}[data-view="dashboard"]`).boundingBox();
    await page.mouse.move(handle.x + handle.width / 2, handle.y + handle.height / 2);
    await page.mouse.down();
    await page.mouse.move(first.x + 40, first.y + 3, { steps: 12 });
    await page.waitForSelector(`${rows}[data-view="dashboard"][data-drop="before"]`);
    await page.mouse.up();
    const dragged = ['tasks', ...before.filter((view) => view !== 'tasks')];
    await page.waitForFunction((expected) => [...document.querySelectorAll('[data-setting="appearance.sidebar"] tbody tr')].map((row) => row.getAttribute('data-view')).join() === expected, dragged.join());
    assert.equal(await page.locator('[role="menu"]').count(), 0);

    // A drop that leaves the order as it is is no target: no line, nothing changes.
    const next = await page.locator(`${rows}[data-view="dashboard"]`).boundingBox();
    const own = await page.locator(`${rows}[data-view="tasks"] [data-row-handle]`).boundingBox();
    await page.mouse.move(own.x + own.width / 2, own.y + own.height / 2);
    await page.mouse.down();
    await page.mouse.move(next.x + 40, next.y + 3, { steps: 12 });
    assert.equal(await page.locator(`${rows}[data-drop]`).count(), 0);
    await page.mouse.up();
    assert.deepEqual(await order(), dragged);

    // From the keyboard: the first row's menu offers only "Move down".
    await page.focus(`${rows}[data-view="tasks"] [data-row-handle]`);
    await page.keyboard.press('Enter');
    await page.waitForSelector('[role="menu"]');
    assert.deepEqual(await page.$$eval('[role="menu"] [role="menuitem"]', (items) => items.map((item) => item.textContent)), ['Move down']);
    await page.keyboard.press('Enter');
    const stepped = [dragged[1], 'tasks', ...dragged.slice(2)];
    await page.waitForFunction((expected) => [...document.querySelectorAll('[data-setting="appearance.sidebar"] tbody tr')].map((row) => row.getAttribute('data-view')).join() === expected, stepped.join());

    await enterWorkspace(page, served.origin, { keyHex: key });
    // The notes view's sidebar follows the order; the table's views that are not sections (All,
    // Archive) are passed over there.
    const sidebar = () => page.$$eval('[data-section-button]', (buttons) => buttons.map((button) => button.getAttribute('data-section-button')));
    assert.deepEqual((await sidebar()).slice(0, 3), ['dashboard', 'tasks', 'starred']);
    await openSidebarTab();
    assert.deepEqual(await order(), stepped);
    // A view taken out of the sidebar leaves it.
    await page.click(`${rows}[data-view="vault"] input[type="checkbox"] >> nth=0`);
    await page.click('[data-action="settings-close"]');
    await page.waitForFunction(() => document.querySelector('[data-section-button="vault"]') === null);
    assert.ok((await sidebar()).includes('contacts'));
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('remembers full size across a reload, reading the older flag once', async () => {
    const { page, errors } = await openPage(served.context);
    await enterWorkspace(page, served.origin, { fresh: true });
    await page.evaluate(() => localStorage.setItem('tessellarium.settings.wide', '1'));
    await page.click('[data-open-settings]');
    assert.equal(await page.getAttribute('[data-settings-window]', 'data-size'), 'full');
    await page.click('[data-action="settings-full"]');
    assert.equal(await page.getAttribute('[data-settings-window]', 'data-size'), 'normal');
    await page.click('[data-action="settings-dock"]');
    assert.deepEqual(await page.evaluate(() => [localStorage.getItem('tessellarium.settings.size'), localStorage.getItem('tessellarium.settings.wide')]), ['side', null]);
    await enterWorkspace(page, served.origin);
    await page.click('[data-open-settings]');
    assert.equal(await page.getAttribute('[data-settings-window]', 'data-size'), 'side');
    // Docked, the window answers Escape itself.
    await page.click('[data-settings-category="security"]');
    await page.keyboard.press('Escape');
    await page.waitForSelector('[data-settings-category="security"]');
    await page.keyboard.press('Escape');
    await page.waitForSelector('[data-settings-window]', { state: 'detached' });
    assert.deepEqual(errors, []);
  });
});
