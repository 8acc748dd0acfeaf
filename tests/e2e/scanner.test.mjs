// The document scanner in the desktop program: the editor's scan entry asks for a photo, the page
// drawn by ImageMagick on a dark table is found and straightened, and lands in the note once as a
// picture and once as a one-page PDF attachment. Under WebDriver the web view shows no file
// chooser, so the page's chooser is handed the photo instead.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { createNote, handChooserFile, windowInLocalVault } from './app-window.mjs';

const EDITOR = '[data-screen="notes"] .ProseMirror';

describe('scanning a page into a note in the desktop program', { timeout: 300000 }, () => {
  const { win } = windowInLocalVault();
  const driver = () => win.driver();
  let folder;
  let photo;

  before(async () => {
    folder = mkdtempSync(path.join(os.tmpdir(), 'tessellarium-e2e-scan-'));
    photo = path.join(folder, 'receipt.png');
    execFileSync('/usr/bin/convert-im6.q16', [
      '-size', '900x700', 'xc:rgb(48,46,44)', '-attenuate', '0.4', '+noise', 'Gaussian',
      '-fill', 'rgb(236,234,228)', '-draw', 'polygon 220,110 700,150 760,600 150,560', photo,
    ]);
    await createNote(win, 'Scans');
    await handChooserFile(win, { name: 'receipt.png', type: 'image/png', base64: readFileSync(photo).toString('base64') });
  });

  after(() => {
    if (folder) rmSync(folder, { recursive: true, force: true });
  });

  // The scan entry from the slash menu, handed the photo.
  async function scanFromSlashMenu() {
    await win.click(EDITOR);
    await driver().execute('const editor = document.querySelector(arguments[0]); editor.focus();', EDITOR);
    await driver().sendKeys(await driver().findElement(EDITOR), '/scan');
    await win.waitFor('.zq-slash-menu [role="option"]');
    assert.equal(await win.textOf('.zq-slash-menu [role="option"]'), 'Scan / OCR');
    await win.click('.zq-slash-menu [role="option"]');
    await win.waitFor('.zq-scan-body[data-step="corners"]', 60000);
    assert.equal(await driver().execute('return document.querySelector(".zq-scan-body").dataset.found'), 'true');
    await driver().execute(`[...document.querySelectorAll('.zq-scan-editor button')].find((node) => node.textContent === 'Use page').click();`);
    await win.waitFor('.zq-scan-body[data-step="result"]:not([data-working])', 60000);
  }

  const choose = (label) =>
    driver().execute(`[...document.querySelectorAll('.zq-scan-editor button')].find((node) => node.textContent.includes(arguments[0])).click();`, label);

  test('a straightened page goes in as a picture', async () => {
    await scanFromSlashMenu();
    await choose('Insert as picture');
    const image = `${EDITOR} img.zq-picture-image`;
    await driver().waitFor(
      () => driver().execute('const image = document.querySelector(arguments[0]); return !!image && image.complete && image.naturalWidth > 0;', image),
      { timeoutMs: 30000, message: 'the scanned picture shown' },
    );
    const size = await driver().execute('const image = document.querySelector(arguments[0]); return [image.naturalWidth, image.naturalHeight];', image);
    // The page's longest side measures about 610 photo pixels; the straightened page keeps it.
    assert.ok(Math.max(...size) > 550 && Math.max(...size) < 660, `picture of ${size.join(' × ')}`);
  });

  test('a straightened page goes in as a one-page PDF attachment', async () => {
    await scanFromSlashMenu();
    await choose('Insert as PDF');
    await win.waitFor(`${EDITOR} .zq-attachment`);
    assert.equal(await win.textOf(`${EDITOR} .zq-attachment-name`), 'receipt.pdf');
  });
});
