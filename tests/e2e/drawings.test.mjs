// Drawing in the desktop program: a doodle block drawn inline in a note from the slash menu is
// still drawn after the program restarts, and a doodle item and a drawing made from the drawings
// view's New menu are drawn, saved and exported as PNGs through GTK's save dialog (answered with
// xdotool). Strokes
// are drawn with pointer events sent to the surface, as the page receives them from the mouse.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, describe, test } from 'node:test';

import { createNote, saveThroughDialog, windowInLocalVault } from './app-window.mjs';

const EDITOR = '[data-screen="notes"] .zq-note-editor .ProseMirror';
const BLOCK_SURFACE = `${EDITOR} .zq-doodle-block .zq-doodle-surface svg`;

// A horizontal stroke across the surface at a fraction of its height.
const drawStroke = (win, surface, at) =>
  win.driver().execute(
    `const [selector, at] = arguments;
     const svg = document.querySelector(selector);
     const box = svg.getBoundingClientRect();
     const y = box.top + box.height * at;
     const send = (type, x) => svg.dispatchEvent(new PointerEvent(type, { pointerId: 1, pointerType: 'mouse', isPrimary: true, button: 0, buttons: type === 'pointerup' ? 0 : 1, clientX: x, clientY: y, bubbles: true, cancelable: true }));
     send('pointerdown', box.left + box.width * 0.2);
     for (let step = 1; step <= 8; step += 1) send('pointermove', box.left + box.width * (0.2 + 0.6 * step / 8));
     send('pointerup', box.left + box.width * 0.8);`,
    surface,
    at,
  );

describe('drawing in the desktop program', { timeout: 300000 }, () => {
  const { win, display } = windowInLocalVault();
  const out = mkdtempSync(path.join(os.tmpdir(), 'tessellarium-e2e-drawings-'));
  after(() => rmSync(out, { recursive: true, force: true }));
  const driver = () => win.driver();
  const pathsIn = (selector) => driver().execute('return document.querySelectorAll(arguments[0] + " path").length', selector);

  test('a doodle block drawn in a note survives a restart', async () => {
    await createNote(win, 'Sketchbook');
    await win.type(EDITOR, '/drawing');
    await win.click('.zq-slash-menu [role="option"]');
    await win.waitFor(BLOCK_SURFACE);
    await drawStroke(win, BLOCK_SURFACE, 0.3);
    await drawStroke(win, BLOCK_SURFACE, 0.6);
    await driver().waitFor(async () => (await pathsIn(BLOCK_SURFACE)) === 2, { message: 'two strokes drawn' });
    // The note's row shows once the body is saved; the write of the block follows each change at once.
    await driver().waitFor(() => driver().execute('return [...document.querySelectorAll(".zq-row")].some((row) => row.textContent.includes("Sketchbook"))'), { timeoutMs: 15000, message: 'note listed' });
    await new Promise((resolve) => setTimeout(resolve, 1500));

    await win.quit();
    await win.start();
    await win.waitFor('[data-screen="notes"]', 60000);
    // The list fills in after the notes view shows.
    await driver().waitFor(() => driver().execute('return [...document.querySelectorAll(".zq-row")].some((row) => row.textContent.includes("Sketchbook"))'), { timeoutMs: 30000, message: 'the note listed again' });
    await driver().execute('[...document.querySelectorAll(".zq-row")].find((row) => row.textContent.includes("Sketchbook")).click()');
    await win.waitFor(BLOCK_SURFACE);
    assert.equal(await pathsIn(BLOCK_SURFACE), 2);
  });

  test('a doodle item from the New menu is drawn, saved and exported as a PNG', async () => {
    const ITEM_SURFACE = '.zq-doodle-item .zq-doodle-surface svg';
    await win.press('[data-section-button="drawings"]');
    await win.press('.zq-list-tools .zq-primary');
    await win.click('.zq-canvas-kind-menu [data-kind="doodle"]');
    await win.waitFor(ITEM_SURFACE);
    await win.type('.zq-doodle-item .zq-note-title', 'Harbour sketch');
    await driver().execute('document.querySelector(".zq-doodle-item .zq-note-title").blur()');
    for (const at of [0.3, 0.5, 0.7]) await drawStroke(win, ITEM_SURFACE, at);
    await driver().waitFor(async () => (await pathsIn(ITEM_SURFACE)) === 3, { message: 'three strokes drawn' });
    await driver().waitFor(
      () => driver().execute('return [...document.querySelectorAll(".zq-rows .zq-row-title")].some((row) => row.textContent.includes("Harbour sketch"))'),
      { timeoutMs: 30000, message: 'the doodle listed' },
    );
    // Away and back: the strokes were written, not only drawn.
    await win.press('[data-section-button="all"]');
    await win.press('[data-section-button="drawings"]');
    await driver().execute('[...document.querySelectorAll(".zq-rows .zq-row-title")].find((row) => row.textContent.includes("Harbour sketch")).click()');
    await win.waitFor(ITEM_SURFACE);
    await driver().waitFor(async () => (await pathsIn(ITEM_SURFACE)) === 3, { message: 'three strokes after opening again' });

    await win.click('.zq-doodle-item-actions button');
    await win.click('.zq-doodle-export input[value="png"]');
    const png = await saveThroughDialog(win, display(), '.zq-doodle-export .zq-primary', path.join(out, 'sketch.png'));
    assert.deepEqual([...png.subarray(0, 8)], [137, 80, 78, 71, 13, 10, 26, 10]);
    assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [800, 400]);
  });

  test('a drawing from the New menu is drawn, saved and exported as a PNG', async () => {
    const CANVAS = '[data-drawing-canvas] canvas.interactive';
    await win.press('[data-section-button="drawings"]');
    await win.press('.zq-list-tools .zq-primary');
    await win.click('.zq-canvas-kind-menu [data-kind="drawing"]');
    await win.waitFor(CANVAS, 60000);
    await win.type('.zq-drawing-item .zq-note-title', 'Floor plan');
    await driver().execute('document.querySelector(".zq-drawing-item .zq-note-title").blur()');
    // Tools that do not fit on the toolbar's first row wait behind "More tools".
    await driver().execute('document.querySelector(\'[data-drawing-tool="more"][aria-expanded="false"]\')?.click()');
    await win.click('[data-drawing-tool="rectangle"]');
    // One event a frame, as a mouse sends them: the library sizes the new shape from state its
    // pointer-down sets, which the page commits only once the script that sent the event returns.
    // Sent all in one script, the moves find no shape yet and its size is left to timing.
    await driver().evaluate(
      `const canvas = document.querySelector(arguments[0]);
       const box = canvas.getBoundingClientRect();
       const send = async (type, x, y) => {
         canvas.dispatchEvent(new PointerEvent(type, { pointerId: 1, pointerType: 'mouse', isPrimary: true, button: 0, buttons: type === 'pointerup' ? 0 : 1, clientX: box.left + x, clientY: box.top + y, bubbles: true, cancelable: true }));
         await new Promise((resolve) => requestAnimationFrame(() => resolve()));
       };
       await send('pointerdown', 120, 100);
       for (let step = 1; step <= 8; step += 1) await send('pointermove', 120 + 20 * step, 100 + 11 * step);
       await send('pointerup', 280, 188);`,
      CANVAS,
    );
    await driver().waitFor(
      () => driver().execute('return [...document.querySelectorAll(".zq-rows .zq-row-title")].some((row) => row.textContent.includes("Floor plan"))'),
      { timeoutMs: 30000, message: 'the drawing listed' },
    );
    // Away and back: what shows is what was written.
    await win.press('[data-section-button="all"]');
    await win.press('[data-section-button="drawings"]');
    await driver().execute('[...document.querySelectorAll(".zq-rows .zq-row-title")].find((row) => row.textContent.includes("Floor plan")).click()');
    await win.waitFor(CANVAS, 60000);
    // Tools that do not fit on the toolbar's first row wait behind "More tools".
    await driver().execute('document.querySelector(\'[data-drawing-tool="more"][aria-expanded="false"]\')?.click()');
    await win.click('[data-drawing-tool="export"]');
    await win.waitFor('[data-drawing-export-save]');
    const png = await saveThroughDialog(win, display(), '[data-drawing-export-save]', path.join(out, 'floor-plan.png'));
    assert.deepEqual([...png.subarray(0, 8)], [137, 80, 78, 71, 13, 10, 26, 10]);
    // The picture holds the rectangle (and its margin), not an empty scene.
    assert.ok(png.readUInt32BE(16) >= 160 && png.readUInt32BE(20) >= 88, `${png.readUInt32BE(16)} × ${png.readUInt32BE(20)}`);
  });
});
