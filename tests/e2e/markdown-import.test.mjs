// A zip of Markdown files imported in the desktop program: handed to the Import tab's file input,
// previewed, written, and its notes are listed in their folder after a restart.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { after, describe, test } from 'node:test';

import { windowInLocalVault } from './app-window.mjs';

describe('Markdown import in the desktop program', { timeout: 300000 }, () => {
  const { win } = windowInLocalVault();
  const folder = mkdtempSync(path.join(tmpdir(), 'zq-markdown-import-'));
  after(() => rmSync(folder, { recursive: true, force: true }));
  const rowTitles = () => win.driver().execute('return [...document.querySelectorAll(".zq-rows .zq-row-title")].map((node) => node.textContent.trim())');

  test('a zipped folder of Markdown files is previewed, imported and kept across a restart', async () => {
    const source = path.join(folder, 'Notes');
    mkdirSync(path.join(source, 'Garden'), { recursive: true });
    writeFileSync(path.join(source, 'Garden', 'seed_list.md'), '---\ntags: [garden]\n---\nTomatoes and #herbs\n');
    writeFileSync(path.join(source, '2024-05-01-trip_notes.md'), 'Left at nine.\n');
    const zip = path.join(folder, 'notes.zip');
    execFileSync('/usr/bin/python3', ['-c', 'import sys, zipfile, os\nwith zipfile.ZipFile(sys.argv[1], "w") as z:\n  for base, _, names in os.walk(sys.argv[2]):\n    for name in names:\n      full = os.path.join(base, name)\n      z.write(full, os.path.relpath(full, os.path.dirname(sys.argv[2])))', zip, source]);
    const { shown } = await win.importThrough({ search: 'Markdown', card: 'markdown-folder', file: zip });
    for (const text of ['seed list', '2024 05 01 trip notes', 'Rebuilt 1 folder from your files (1 note filed).']) assert.ok(shown.includes(text), `${text} in ${shown}`);

    await win.quit();
    await win.start();
    await win.waitFor('[data-screen="notes"]', 60000);
    const listed = async () => {
      const titles = await rowTitles();
      return ['seed list', '2024 05 01 trip notes'].every((title) => titles.includes(title));
    };
    await win.driver().waitFor(listed, { timeoutMs: 15000, message: 'the imported notes listed' });
    await win.quit();
  });
});
