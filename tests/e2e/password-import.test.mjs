// A Bitwarden export imported in the desktop program: the file is handed to the Import tab's file
// input, previewed by titles only, written, and its items are in the vault after a restart.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, describe, test } from 'node:test';

import { windowInLocalVault } from './app-window.mjs';

const EXPORT = {
  encrypted: false,
  folders: [{ id: 'f1', name: 'Banking' }],
  items: [
    { id: 'a', type: 1, name: 'Harbour Bank', folderId: 'f1', login: { uris: [{ uri: 'https://bank.example' }], username: 'ann', password: 'Tide-Pool-93!' } },
    { id: 'b', type: 3, name: 'Travel card', card: { cardholderName: 'Ann Lee', number: '4111 1111 1111 1111', expMonth: '07', expYear: '29', code: '321' } },
    { id: 'c', type: 2, name: 'Locker', notes: 'Combination 4-8-15' },
  ],
};

describe('password import in the desktop program', { timeout: 300000 }, () => {
  const { win } = windowInLocalVault();
  const folder = mkdtempSync(path.join(tmpdir(), 'zq-password-import-'));
  after(() => rmSync(folder, { recursive: true, force: true }));
  const rowTitles = () => win.driver().execute('return [...document.querySelectorAll(".zq-rows .zq-row-title")].map((node) => node.textContent.trim())');

  test('a Bitwarden JSON export is previewed by titles, imported and kept across a restart', async () => {
    const file = path.join(folder, 'bitwarden_export.json');
    writeFileSync(file, JSON.stringify(EXPORT));
    const { shown } = await win.importThrough({ search: 'Bitwarden', card: 'bitwarden', file });
    for (const title of ['Harbour Bank', 'Travel card', 'Locker']) assert.ok(shown.includes(title), title);
    for (const secret of ['Tide-Pool-93!', '4111', 'Combination']) assert.ok(!shown.includes(secret), `${secret} shows in the preview`);

    await win.quit();
    await win.start();
    await win.waitFor('[data-screen="notes"]', 60000);
    await win.press('[data-section-button="vault"]');
    const listed = async () => {
      const titles = await rowTitles();
      return ['Harbour Bank', 'Travel card'].every((title) => titles.includes(title));
    };
    await win.driver().waitFor(listed, { timeoutMs: 15000, message: 'the imported items listed' });
    await win.quit();
  });
});
