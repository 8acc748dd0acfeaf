// The import window as a person drives it in the browser checks: the demo workspace opened, a
// source's card picked and its chooser handed a file, then the previewed import written and the
// window closed.
import { openSettingsAt } from './notesPage.mjs';

/** A fresh page on the served build's demo workspace, its notes view drawn. */
/**
 * Opens the import window, finds the card (through the search field when `search` is given), hands
 * its chooser `files` and waits for the preview unless `preview` is false.
 */
export async function pickImportFile(page, { card, search, files, preview = true }) {
  await openSettingsAt(page, 'import', '[data-open-transfer]');
  if (search) await page.fill('[data-import-picker] input[type="search"]', search);
  await page.click(`[data-import-card="${card}"]`);
  const [chooser] = await Promise.all([page.waitForEvent('filechooser'), page.click('[data-import-choose]')]);
  await chooser.setFiles(files);
  if (preview) await page.waitForSelector('[data-import-preview]');
}

/** Writes the previewed import, waits for its toast and closes the settings window. */
export async function runImportAndClose(page) {
  await page.click('[data-import-run]');
  await page.waitForSelector('[data-import-toast]');
  await page.keyboard.press('Escape');
  if (await page.locator('[data-settings-window]').count()) await page.click('[data-action="settings-close"]');
  await page.waitForSelector('[data-settings-window]', { state: 'detached' });
}
