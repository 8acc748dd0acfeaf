// A canvas in the real program: made from the drawings view's kind menu, a card added from the
// canvas's own menu, saved, opened again, and exported as a PNG through GTK's save dialog
// (answered with xdotool), read back from disk.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, describe, test } from 'node:test';

import { saveThroughDialog, windowInLocalVault } from './app-window.mjs';

const TITLE = 'Harbour board';

describe('a canvas in the desktop program', { timeout: 600000 }, () => {
  const { win, display } = windowInLocalVault();
  const driver = () => win.driver();
  const out = mkdtempSync(path.join(os.tmpdir(), 'tessellarium-e2e-canvas-'));
  after(() => rmSync(out, { recursive: true, force: true }));

  const cards = () => driver().execute('return document.querySelectorAll(".zq-canvas .react-flow__node").length');

  test('a board is drawn, saved, opened again and exported as PNG from the app\'s menus', async () => {
    await win.press('[data-section-button="drawings"]');
    await win.press('.zq-list-tools .zq-primary');
    await win.click('.zq-canvas-kind-menu [data-kind="board"]');
    await win.waitFor('.zq-canvas[data-canvas-kind="board"] .react-flow__node');
    assert.equal(await cards(), 2);

    // A sticky note from the canvas's right-click menu.
    await driver().execute(
      `const pane = document.querySelector('.react-flow__pane');
       const box = pane.getBoundingClientRect();
       pane.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: box.left + box.width - 60, clientY: box.top + box.height - 60 }));`,
    );
    await win.waitFor('.zq-canvas-menu');
    await driver().execute(`[...document.querySelectorAll('.zq-canvas-menu [role="menuitem"]')].find((node) => node.textContent === 'Sticky note').click()`);
    await driver().waitFor(async () => (await cards()) === 3, { message: 'the new sticky note' });

    await win.type('.zq-canvas-item .zq-note-title', TITLE);
    await driver().execute('document.querySelector(".zq-canvas-item .zq-note-title").blur()');
    await driver().waitFor(
      () => driver().execute('return [...document.querySelectorAll(".zq-rows .zq-row-title")].some((row) => row.textContent.includes(arguments[0]))', TITLE),
      { timeoutMs: 30000, message: `${TITLE} in the list` },
    );
    // Leaving the item writes the pending change; opening it again reads what was stored.
    await win.press('[data-section-button="all"]');
    await win.press('[data-section-button="drawings"]');
    await driver().execute(`[...document.querySelectorAll('.zq-rows .zq-row-title')].find((row) => row.textContent.includes(arguments[0])).click()`, TITLE);
    await win.waitFor('.zq-canvas[data-canvas-kind="board"] [data-card-type="sticky"]');
    await driver().waitFor(async () => (await cards()) === 3, { message: 'three cards after opening again' });

    const file = path.join(out, 'board.png');
    await win.click('[data-canvas-export]');
    await win.waitFor('[data-canvas-export-save]');
    const png = await saveThroughDialog(win, display(), '[data-canvas-export-save]', file);
    assert.deepEqual([...png.subarray(0, 8)], [137, 80, 78, 71, 13, 10, 26, 10]);
    assert.ok(png.readUInt32BE(16) >= 640 && png.readUInt32BE(20) >= 400);
  });
});
