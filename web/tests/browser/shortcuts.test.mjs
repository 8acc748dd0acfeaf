import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { openPage, waitForValue } from './harness.mjs';
import { enterWorkspace, seedNotes } from './notesPage.mjs';
import { servedTestBuild } from './testBuild.mjs';

// The main window's shortcuts on the notes view in Chromium: single keys over the list, the
// hotkeys view, the Escape chain and the trash key, each waiting for the state it needs.

describe('keyboard shortcuts in the notes view', () => {
  const served = servedTestBuild();
  const current = (page) => page.evaluate(() => document.querySelector('.zq-list-pane .zq-row[aria-current="true"]')?.getAttribute('data-item-id') ?? null);
  const rowIds = (page) => page.$$eval('.zq-list-pane .zq-row', (rows) => rows.map((row) => row.getAttribute('data-item-id')));
  const outsideFields = (page) => page.evaluate(() => document.activeElement instanceof HTMLElement && document.activeElement.blur());

  it('j and k step the list, / focuses the search, ? shows the hotkeys and the switcher key takes over from it', async () => {
    const { page, errors } = await openPage(served.context);
    await enterWorkspace(page, served.origin, { fresh: true });
    await seedNotes(page, [{ title: 'One' }, { title: 'Two' }, { title: 'Three' }]);
    await page.waitForFunction(() => document.querySelectorAll('.zq-list-pane .zq-row').length === 3);
    const ids = await rowIds(page);
    await outsideFields(page);
    await page.keyboard.press('k');
    await waitForValue(() => current(page), (id) => id === ids[2], 'up with nothing open takes the last row');
    await outsideFields(page);
    await page.keyboard.press('j');
    await page.keyboard.press('j');
    // The end holds.
    assert.equal(await current(page), ids[2]);
    await page.keyboard.press('k');
    await waitForValue(() => current(page), (id) => id === ids[1], 'one row up');

    await outsideFields(page);
    await page.keyboard.press('/');
    await page.waitForSelector('.zq-list-pane input[data-search-field]:focus');
    assert.equal(await page.inputValue('.zq-list-pane input[data-search-field]'), '');
    // Escape leaves the empty field; typed keys then reach the page's shortcuts again.
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => !document.activeElement?.closest('[data-search-field]'));

    await page.keyboard.press('?');
    const dialog = page.locator('[role="dialog"]:has(.zq-hotkeys)');
    await dialog.waitFor();
    assert.match(await dialog.locator('[data-row="quickSwitcher"] dd').getAttribute('aria-label'), /^Ctrl\+K$/);
    // Single keys do nothing under the dialog.
    await page.keyboard.press('j');
    assert.equal(await current(page), ids[1]);
    await page.keyboard.press('Control+k');
    await dialog.waitFor({ state: 'detached' });
    await page.waitForSelector('.zq-quick-switcher-input:focus');
    await page.keyboard.press('Escape');
    await page.waitForSelector('.zq-quick-switcher', { state: 'detached' });
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('with single keys off, / is left to the page', async () => {
    const { page, errors } = await openPage(served.context);
    await enterWorkspace(page, served.origin, { fresh: true });
    await seedNotes(page, [{ title: 'One' }]);
    await page.waitForSelector('.zq-list-pane .zq-row');
    await page.evaluate(() => localStorage.setItem('tessellarium.singleKeys', '0'));
    await outsideFields(page);
    await page.keyboard.press('/');
    await page.keyboard.press('j');
    assert.equal(await page.evaluate(() => document.activeElement?.closest('[data-search-field]') ?? null), null);
    assert.equal(await current(page), null);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('Ctrl+Backspace trashes the open note, and does nothing in the trash view', async () => {
    const { page, errors } = await openPage(served.context);
    await enterWorkspace(page, served.origin, { fresh: true });
    const [kept, gone] = await seedNotes(page, [{ title: 'Kept' }, { title: 'Gone' }]);
    await page.click(`.zq-row[data-item-id="${gone}"]`);
    await outsideFields(page);
    await page.keyboard.press('Control+Backspace');
    // Trashing asks first by default.
    await page.click('.zq-confirm .zq-danger');
    const trashed = (id) => page.evaluate(async (noteId) => (await window.__zqTest.notesRepo.getNote(noteId))?.trashed, id);
    await waitForValue(() => trashed(gone), (value) => value === 1, 'the note in the trash');
    assert.equal(await trashed(kept), 0);

    await page.click('[data-section-button="trash"]');
    await page.click(`.zq-row[data-item-id="${gone}"]`);
    await outsideFields(page);
    await page.keyboard.press('Control+Backspace');
    await page.keyboard.press('Control+Shift+Backspace');
    assert.equal(await page.locator('.zq-confirm').count(), 0);
    assert.equal(await trashed(gone), 1);
    assert.deepEqual(errors, []);
    await page.close();
  });
});
