import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { describe, it } from 'node:test';
import { openDemo, servedProductionBuild } from './harness.mjs';
import { pickImportFile, runImportAndClose } from './importWindow.mjs';

// The spreadsheet import in the shipped front end: a workbook LibreOffice saved (from the flat source in
// tests/fixtures/office) is picked, previewed, imported and opened, and its sheet shows as a table.

const workbook = readFileSync(new URL('../fixtures/office/Groceries.xlsx', import.meta.url));

describe('spreadsheet import in Chromium', () => {
  const served = servedProductionBuild();

  it('imports an .xlsx as a note named after the file holding its table', async () => {
    const { page, errors } = await openDemo(served);
    await pickImportFile(page, { card: 'spreadsheets', search: 'Spreadsheets', files: { name: 'Groceries.xlsx', mimeType: 'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet', buffer: workbook } });
    assert.deepEqual(await page.$$eval('[data-import-items] li > span', (items) => items.map((item) => item.textContent)), ['Groceries']);
    assert.match(await page.textContent('[data-import-transforms]'), /Kept 1 live table formula\./);
    await runImportAndClose(page);
    await page.click('[data-section-button="all"]');
    await page.click('.zq-row:has-text("Groceries")');
    await page.waitForSelector('table td:has-text("Apples")', { timeout: 30_000 });
    const rows = await page.$$eval('table:has(td:has-text("Apples")) tr', (trs) => trs.map((tr) => [...tr.children].map((cell) => cell.textContent.trim())));
    assert.deepEqual(rows.slice(0, 3), [['Item', 'Qty'], ['Apples', '4'], ['Pears', '2']]);
    assert.equal(rows[3][0], 'Total');
    assert.deepEqual(errors, []);
    await page.close();
  });
});
