import assert from 'node:assert/strict';
import { pbkdf2Sync, randomBytes } from 'node:crypto';
import { describe, it } from 'node:test';
import { openPage } from './harness.mjs';
import { servedTestBuild } from './testBuild.mjs';
import { enterWorkspace } from './notesPage.mjs';

// Protected notes and locked sections in the notes view, in Chromium on the test build. The PIN
// verifier arrives with the settings record only, as from another device: this device holds none
// until it adopts the record's.

const PIN = '2468';

function verifierFor(pin) {
  const salt = randomBytes(16);
  return { pinSalt: salt.toString('base64'), pinHash: pbkdf2Sync(pin.normalize('NFC'), salt, 600_000, 32, 'sha256').toString('base64'), pinIterations: 600_000 };
}

describe('protected items in Chromium', () => {
  const served = servedTestBuild();

  const enter = (page, options) => enterWorkspace(page, served.origin, options);

  const trashedTitles = (page) => page.evaluate(async () => (await window.__zqTest.notesRepo.listNotes()).filter((note) => note.trashed === 1).map((note) => note.title));

  it('keeps a protected note and a locked section\'s item shut through the last-open note, a tab, a search and a bulk trash until the PIN is given', async () => {
    const { page, errors } = await openPage(served.context);
    const key = await enter(page, { fresh: true });
    const ids = await page.evaluate(async (verifier) => {
      const { notesRepo, updateSettings } = window.__zqTest;
      // A trusted device keeps the PIN fields of the record across a reload.
      localStorage.setItem('tessellarium.trusted', '1');
      sessionStorage.setItem('tessellarium.tabTrusted', '1');
      const diary = await notesRepo.createNote('Diary', 'the secret harbour plan', []);
      await notesRepo.setPinProtected(diary.id, true);
      const groceries = await notesRepo.createNote('Groceries', 'harbour fish', []);
      const task = await notesRepo.createNote('Call the bank', 'account 4471', [], false, 'task');
      updateSettings((current) => ({ ...current, ...verifier, protectedViews: ['tasks'] }));
      localStorage.setItem('tessellarium.lastOpen', diary.id);
      localStorage.setItem('tessellarium.openTabs', JSON.stringify({ ids: [diary.id, task.id], pinned: [], pair: null }));
      return { diary: diary.id, groceries: groceries.id, task: task.id };
    }, verifierFor(PIN));
    await enter(page, { keyHex: key });

    // The note open at the last start, and the locked section's item behind its tab.
    await page.waitForSelector(`[data-pane-locked="${ids.diary}"]`);
    assert.equal(await page.locator('.zq-note-title').count(), 0);
    await page.click(`.zq-tab[data-tab-id="${ids.task}"] .zq-tab-title`);
    await page.waitForSelector(`[data-pane-locked="${ids.task}"]`);
    assert.doesNotMatch(await page.textContent('.zq-dock'), /4471/);

    // A search lists the protected note by its title alone, and opening it meets the lock.
    await page.fill('input[type="search"]', 'harbour');
    await page.waitForFunction(() => document.querySelectorAll('.zq-rows [data-item-id]').length === 2);
    const diaryRow = page.locator(`.zq-row[data-item-id="${ids.diary}"]`);
    assert.equal(await diaryRow.locator('.zq-row-snippets, .zq-row-subtitle').count(), 0);
    assert.doesNotMatch(await page.textContent('.zq-rows'), /secret/);
    await diaryRow.click();
    await page.waitForSelector(`[data-pane-locked="${ids.diary}"]`);

    // A confirmation asked over one list goes when the list changes under it.
    await diaryRow.click({ modifiers: ['Control'] });
    await page.locator(`.zq-row[data-item-id="${ids.groceries}"]`).click({ modifiers: ['Control'] });
    await page.click('.zq-bulk .zq-danger');
    await page.waitForSelector('.zq-confirm');
    await page.fill('input[type="search"]', 'fish');
    await page.waitForFunction(() => document.querySelectorAll('.zq-rows [data-item-id]').length === 1);
    await page.waitForSelector('.zq-confirm', { state: 'detached', timeout: 5_000 });

    // Trashing the protected note asks for the PIN; a cancelled prompt trashes nothing.
    await page.fill('input[type="search"]', 'harbour');
    await page.waitForFunction(() => document.querySelectorAll('.zq-rows [data-item-id]').length === 2);
    await diaryRow.click({ modifiers: ['Control'] });
    await page.locator(`.zq-row[data-item-id="${ids.groceries}"]`).click({ modifiers: ['Control'] });
    await page.click('.zq-bulk .zq-danger');
    await page.click('.zq-confirm .zq-danger');
    await page.waitForSelector('.pin-gate');
    await page.click('.pin-gate-actions button[type="button"]');
    await page.waitForSelector('.pin-gate', { state: 'detached' });
    assert.deepEqual(await trashedTitles(page), []);

    // The PIN opens the note in place.
    await page.click(`[data-pane-locked="${ids.diary}"] button`);
    await page.fill('.pin-gate input', PIN);
    await page.waitForFunction(() => document.querySelector('.zq-note-title')?.value === 'Diary', null, { timeout: 20_000 });
    // The row shows its matched words again at once.
    await page.waitForSelector(`.zq-row[data-item-id="${ids.diary}"] .zq-row-snippets`, { timeout: 3_000 });
    assert.deepEqual(errors, []);
    await page.close();
  });
});
