// Journal trackers in the desktop program: a dose marked taken in a journal entry's day view is
// there again after the program restarts, both in the day view and in the statistics' Trackers tab.
import assert from 'node:assert/strict';
import { describe, test } from 'node:test';

import { windowInLocalVault } from './app-window.mjs';

describe('journal trackers in the desktop program', { timeout: 300000 }, () => {
  const { win } = windowInLocalVault();
  const driver = () => win.driver();
  const pressText = async (selector, text) => {
    await driver().waitFor(() => driver().execute('return [...document.querySelectorAll(arguments[0])].some((node) => node.textContent.trim() === arguments[1])', selector, text), {
      message: `${selector} "${text}"`,
    });
    await driver().execute('[...document.querySelectorAll(arguments[0])].find((node) => node.textContent.trim() === arguments[1]).click()', selector, text);
  };

  test('a dose marked in the day view survives a restart and counts in the Trackers tab', async () => {
    // A daily medication, made in the tracker settings.
    await win.openSettingsAt('trackers');
    await win.fill('[data-setting="trackers.medications"] [aria-label="Name"]', 'Iron');
    await win.fill('[data-setting="trackers.medications"] [aria-label="Dosage"]', '50 mg');
    await pressText('[data-setting="trackers.medications"] button[type="submit"]', 'Add medication');
    await win.waitFor('[data-medication]');
    const medicationId = await driver().execute('return document.querySelector("[data-medication]").dataset.medication');
    await win.closeSettings();

    // Today's journal entry, its dose marked taken.
    await win.press('[data-section-button="journal"]');
    await win.press('.zq-list-tools .zq-primary');
    const doseRow = `.zq-tracker-day [data-dose="${medicationId}"]`;
    await win.waitFor(doseRow);
    await pressText(`${doseRow} button`, 'Taken');
    // The row's status is read back from the entry once its write has landed.
    await win.waitFor(`${doseRow}[data-status="taken"]`);

    await win.quit();
    await win.start();
    await win.waitFor('[data-screen="notes"]', 60000);

    // The entry opens with its dose still taken.
    await win.press('[data-section-button="journal"]');
    await win.press('.zq-row');
    await win.waitFor(`${doseRow}[data-status="taken"]`);

    // The Trackers tab counts the one day and its dose.
    await win.openSettingsAt('stats');
    await win.press('[data-setting="stats.medication"][role="tab"]');
    await win.waitFor('[data-adherence]');
    assert.equal(await driver().execute('return document.querySelector("[data-adherence]").dataset.adherence'), '100');
    assert.match(await win.textOf(`[data-med-summary="${medicationId}"]`), /Days taken: 1, skipped: 0, missed: 0/);
  });
});
