import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { openDemo, servedProductionBuild } from './harness.mjs';
import { pickImportFile, runImportAndClose } from './importWindow.mjs';
import { storedZip } from './zipFixture.mjs';

// The shipped front end (the production build, no test hooks), in the demo workspace: a Bitwarden
// file, a Daylio backup and a vCard file are each picked in the import window, previewed by their
// titles only, imported, and listed in the vault, the journal and the contacts. Everything is read
// from the page as a person sees it.

const bitwarden = {
  encrypted: false,
  items: [
    { id: 'a', type: 1, name: 'Harbour Bank', login: { uris: [{ uri: 'https://bank.example' }], username: 'ann', password: 'Tide-Pool-93!', totp: 'JBSWY3DPEHPK3PXP' } },
    { id: 'b', type: 3, name: 'Travel card', card: { cardholderName: 'Ann Lee', number: '4111 1111 1111 1111', expMonth: '7', expYear: '29', code: '321' } },
  ],
};
const daylio = {
  customMoods: [{ id: 1, mood_group_id: 1, custom_name: '' }],
  tags: [{ id: 10, name: 'Reading' }],
  dayEntries: [{ year: 2025, month: 0, day: 14, hour: 20, minute: 15, mood: 1, tags: [10], note_title: 'Finished the novel', note: 'Last chapter in one go.' }],
};
const vcard = ['BEGIN:VCARD', 'VERSION:3.0', 'FN:Grace Hopper', 'N:Hopper;Grace;;;', 'TEL;TYPE=CELL:+1 555 0100', 'END:VCARD'].join('\r\n');

const FILES = [
  { card: 'bitwarden', search: 'Bitwarden', file: { name: 'bitwarden_export.json', mimeType: 'application/json', buffer: Buffer.from(JSON.stringify(bitwarden)) }, titles: ['Harbour Bank', 'Travel card'], secrets: ['Tide-Pool-93!', 'JBSWY3DPEHPK3PXP', '4111', '321'], section: 'vault' },
  {
    card: 'daylio', search: 'Daylio',
    file: { name: 'backup_2025_01_14.daylio', mimeType: 'application/octet-stream', buffer: storedZip([['backup.daylio', Buffer.from(JSON.stringify(daylio)).toString('base64')]]) },
    titles: ['Finished the novel'], secrets: ['Last chapter'], section: 'journal',
  },
  { card: 'vcard', search: 'vCard', file: { name: 'contacts.vcf', mimeType: 'text/vcard', buffer: Buffer.from(vcard) }, titles: ['Grace Hopper'], secrets: ['+1 555 0100'], section: 'contacts' },
];

describe('imports in the shipped front end', () => {
  const served = servedProductionBuild();

  it('picks, previews by titles only, imports and lists a Bitwarden file, a Daylio backup and a vCard file', async () => {
    const { page, errors } = await openDemo(served);
    for (const { card, search, file, titles, secrets, section } of FILES) {
      await pickImportFile(page, { card, search, files: file });
      const shown = await page.$$eval('[data-import-items] li > span', (items) => items.map((item) => item.textContent));
      assert.deepEqual(shown, titles, card);
      const text = await page.textContent('.zq-import-modal');
      for (const secret of secrets) assert.ok(!text.includes(secret), `${card}: ${secret} shows in the preview`);
      await runImportAndClose(page);
      await page.click(`[data-section-button="${section}"]`);
      await page.waitForFunction(
        (wanted) => wanted.every((title) => [...document.querySelectorAll('.zq-row-title')].some((row) => row.textContent.includes(title))),
        titles,
        { timeout: 30_000 },
      );
    }
    assert.deepEqual(errors, []);
  });
});
