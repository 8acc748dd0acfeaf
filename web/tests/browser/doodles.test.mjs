import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { openDemo, openPage, servedProductionBuild, waitForValue } from './harness.mjs';
import { servedTestBuild } from './testBuild.mjs';
import { enterWorkspace } from './notesPage.mjs';

// Doodles in Chromium, drawn with the mouse. On the production build, in the demo workspace: a block
// put into a note from the slash menu and still there after a reload, and a doodle item whose eraser
// pass is one undo step and whose picture export is an 800 × 400 PNG; what is kept is read from the
// strokes the app draws again. A damaged body cannot be written through the app, so that one check
// stays on the test build.

// A horizontal stroke across the surface at a fraction of its height.
async function stroke(page, surface, at, from = 0.2, to = 0.8) {
  const box = await page.locator(surface).boundingBox();
  const y = box.y + box.height * at;
  await page.mouse.move(box.x + box.width * from, y);
  await page.mouse.down();
  for (let step = 1; step <= 8; step += 1) await page.mouse.move(box.x + box.width * (from + ((to - from) * step) / 8), y);
  await page.mouse.up();
}

// How many strokes the stored note of that title holds. The demo's database is not sealed, so the
// check can tell when leaving the note has written it: a reload before then drops the last write.
function storedStrokes(page, title) {
  return page.evaluate(
    (title) =>
      new Promise((resolve, reject) => {
        const opening = indexedDB.open('tessellarium-demo');
        opening.onerror = () => reject(opening.error);
        opening.onsuccess = () => {
          const all = opening.result.transaction('notes').objectStore('notes').getAll();
          all.onerror = () => reject(all.error);
          all.onsuccess = () => {
            opening.result.close();
            const body = all.result.find((note) => note.title === title)?.body ?? '';
            const fence = /~~~doodle[^\n]*\n(.*)\n~~~|```doodle[^\n]*\n(.*)\n```/s.exec(body);
            resolve(fence ? JSON.parse(fence[1] ?? fence[2]).strokes.length : 0);
          };
        };
      }),
    title,
  );
}

describe('doodles', () => {
  const served = servedProductionBuild();

  it('a doodle block drawn in a note is kept and drawn again after a reload', async () => {
    const { page, errors } = await openDemo(served, { downloads: true, viewport: { width: 1300, height: 900 } });
    const outside = [];
    page.on('request', (request) => !request.url().startsWith(served.origin) && !request.url().startsWith('data:') && !request.url().startsWith('blob:') && outside.push(request.url()));
    await page.click('[data-new-item]');
    await page.fill('.zq-note-edit .zq-note-title', 'Sketchbook');
    const editor = '.zq-note-editor .ProseMirror';
    await page.click(editor);
    await page.keyboard.type('Before the drawing');
    await page.keyboard.press('Enter');
    await page.keyboard.type('/drawing');
    await page.locator('.zq-slash-menu [role="option"]', { hasText: 'Drawing' }).first().click();
    const surface = `${editor} .zq-doodle-block .zq-doodle-surface svg`;
    await page.waitForSelector(surface);
    await stroke(page, surface, 0.3);
    await stroke(page, surface, 0.6);
    await waitForValue(() => page.locator(`${surface} path`).count(), (count) => count === 2, 'two strokes drawn');
    // Leaving the note writes it at once.
    await page.click('[data-section-button="all"]');
    await page.waitForSelector('.zq-row:has-text("Sketchbook")');
    await waitForValue(() => storedStrokes(page, 'Sketchbook'), (count) => count === 2, 'both strokes written');

    await page.reload();
    await page.waitForSelector('[data-screen="notes"]', { timeout: 60_000 });
    await page.click('.zq-row:has-text("Sketchbook")');
    await page.waitForSelector(surface);
    assert.equal(await page.locator(`${surface} path`).count(), 2);
    assert.deepEqual(await page.$eval(editor, (root) => [...root.children].slice(0, 2).map((child) => child.querySelector('.zq-doodle-block') !== null || child.textContent)), ['Before the drawing', true]);
    assert.deepEqual(outside, []);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('a doodle item: drawn, erased in one step and exported', async () => {
    const { page, errors } = await openDemo(served, { downloads: true, viewport: { width: 1300, height: 900 } });
    await page.click('[data-section-button="drawings"]');
    await page.click('[data-new-item]');
    await page.click('.zq-canvas-kind-menu [data-kind="doodle"]');
    const surface = '.zq-doodle-item .zq-doodle-surface svg';
    await page.waitForSelector(surface);
    await page.fill('.zq-doodle-item .zq-note-title', 'Garden plan');
    await page.locator('.zq-doodle-item .zq-note-title').blur();
    for (const at of [0.3, 0.5, 0.7]) await stroke(page, surface, at);
    const strokes = () => page.locator(`${surface} path`).count();
    await waitForValue(strokes, (count) => count === 3, 'three strokes drawn');

    // One eraser pass down through all three strokes, then one undo brings all three back.
    const tool = (label) => page.locator(`.zq-doodle-item [role="toolbar"] button[aria-label="${label}"]`);
    await tool('Eraser').click();
    const box = await page.locator(surface).boundingBox();
    await page.mouse.move(box.x + box.width * 0.5, box.y + box.height * 0.15);
    await page.mouse.down();
    for (let step = 1; step <= 20; step += 1) await page.mouse.move(box.x + box.width * 0.5, box.y + box.height * (0.15 + (0.7 * step) / 20));
    await page.mouse.up();
    await waitForValue(strokes, (count) => count === 0, 'every stroke erased');
    await tool('Undo').click();
    await waitForValue(strokes, (count) => count === 3, 'all three back after one undo');
    await tool('Undo').click();
    await waitForValue(strokes, (count) => count === 2, 'the last stroke undone');

    // The undone state is what was kept: the item reopened shows two strokes.
    await page.click('[data-section-button="all"]');
    await page.click('[data-section-button="drawings"]');
    await page.click('.zq-row:has-text("Garden plan")');
    await page.waitForSelector(surface);
    assert.equal(await strokes(), 2);

    await page.click('.zq-doodle-item-actions button');
    await page.check('.zq-doodle-export input[value="png"]');
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('.zq-doodle-export .zq-primary')]);
    assert.equal(download.suggestedFilename(), 'garden-plan.png');
    const png = Buffer.concat(await (await download.createReadStream()).toArray());
    assert.equal(png.subarray(1, 4).toString(), 'PNG');
    assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [800, 400]);
    assert.deepEqual(errors, []);
    await page.close();
  });
});

describe('a damaged doodle', () => {
  const served = servedTestBuild();

  it('is left alone', async () => {
    const { page, errors } = await openPage(served.context);
    await enterWorkspace(page, served.origin, { fresh: true });
    const damaged = await page.evaluate(async () => {
      const broken = await window.__zqTest.notesRepo.createNote('From the future', '{"v":2,"strokes":[]}', [], false, 'doodle');
      window.dispatchEvent(new Event('tessellarium:sync-complete'));
      return broken.id;
    });
    await page.click('[data-section-button="drawings"]');
    await page.click(`.zq-row[data-item-id="${damaged}"]`);
    await page.waitForSelector('.zq-doodle-unreadable >> text=Cannot read this canvas');
    await page.waitForTimeout(700);
    assert.equal(await page.evaluate(async (noteId) => (await window.__zqTest.notesRepo.getNote(noteId))?.body, damaged), '{"v":2,"strokes":[]}');
    assert.deepEqual(errors, []);
  });
});
