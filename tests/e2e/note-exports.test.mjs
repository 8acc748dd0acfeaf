// An item's files from its menu in the real program: Markdown, web page, Word and picture, each
// saved where GTK's save dialog is told (answered with xdotool) and read back from disk.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { answerSaveDialog, appWindow, createLocalVault, createNote, xdotool } from './app-window.mjs';
import { makeProfileHome, startDisplay } from './harness.mjs';

const TITLE = 'Harbour walk';

describe('an item\'s exports in the desktop program', { timeout: 600000 }, () => {
  let display;
  let profile;
  let out;
  const win = appWindow(() => ({ display: display.display, home: profile.home }));
  const driver = () => win.driver();

  before(async () => {
    display = await startDisplay();
    profile = makeProfileHome();
    out = mkdtempSync(path.join(os.tmpdir(), 'tessellarium-e2e-exports-'));
  });

  after(async () => {
    await win.close();
    if (display) await display.stop();
    profile?.remove();
    if (out) rmSync(out, { recursive: true, force: true });
  });

  // The row's menu opened as a right click does, then the entry named `label` chosen.
  async function exportFromMenu(label, file) {
    await driver().execute(
      `const row = [...document.querySelectorAll('.zq-rows .zq-row-title')].find((node) => node.textContent.includes(arguments[0]));
       const box = row.getBoundingClientRect();
       row.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: box.left + 20, clientY: box.top + 10 }));`,
      TITLE,
    );
    await win.waitFor('[role="menu"]');
    // The dialog shares the program's window name: it is there once one more such window is.
    const named = () => xdotool(display.display, 'search', '--onlyvisible', '--name', '^tessellarium$').then((found) => found.split('\n').filter(Boolean).length, () => 0);
    const before = await named();
    await driver().execute(
      `const entry = [...document.querySelectorAll('[role="menu"] [role="menuitem"]')].find((node) => node.textContent.trim() === arguments[0]);
       entry.click();`,
      label,
    );
    await driver().waitFor(async () => (await named()) > before, { timeoutMs: 60000, message: `the save dialog for ${path.basename(file)}` });
    await answerSaveDialog(driver(), display.display, file);
    try {
      await driver().waitFor(() => existsSync(file) && statSync(file).size > 0, { timeoutMs: 30000, message: `${path.basename(file)} on disk` });
    } catch (error) {
      // Say what the window showed: the export's closing notice names a refusal.
      error.message += `\n--- the window showed:\n${await driver().execute('return document.body.innerText').catch(() => '(unreadable)')}`;
      throw error;
    }
    return readFileSync(file);
  }

  const python = (script, file) => execFileSync('/usr/bin/python3', ['-c', script, file], { encoding: 'utf8' });

  test('Markdown, web page, Word and picture files land where the dialog says', async () => {
    await win.start();
    await createLocalVault(win);
    await createNote(win, TITLE);
    await driver().waitFor(
      () => driver().execute('return [...document.querySelectorAll(".zq-rows .zq-row-title")].some((row) => row.textContent.includes(arguments[0]))', TITLE),
      { timeoutMs: 30000, message: 'the note in the list' },
    );

    const markdown = (await exportFromMenu('Export as Markdown (.md)', path.join(out, 'walk.md'))).toString('utf8');
    assert.match(markdown, /^---\ntitle: "?Harbour walk"?\n/);

    const page = (await exportFromMenu('Export as web page (.html)', path.join(out, 'walk.html'))).toString('utf8');
    assert.match(page, /<h1 class="note-title" dir="auto">Harbour walk<\/h1>/);
    assert.match(page, /<meta http-equiv="Content-Security-Policy" content="default-src 'none';/);

    await exportFromMenu('Export as Word (.docx)', path.join(out, 'walk.docx'));
    const words = python('import sys, zipfile, re; print("".join(re.findall(r"<w:t[^>]*>([^<]*)</w:t>", zipfile.ZipFile(sys.argv[1]).read("word/document.xml").decode())))', path.join(out, 'walk.docx'));
    assert.match(words, /Harbour walk/);

    const picture = await exportFromMenu('Export as picture (.png)', path.join(out, 'walk.png'));
    assert.deepEqual([...picture.subarray(0, 8)], [137, 80, 78, 71, 13, 10, 26, 10]);
    // One page wide at twice the size: a short page is drawn at the pixel ratio 2.
    assert.equal(picture.readUInt32BE(16), 1588);
    assert.ok(picture.readUInt32BE(20) > 100);

    await win.quit();
  });
});
