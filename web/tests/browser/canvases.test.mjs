import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { openDemo, openPage, servedProductionBuild, waitForValue } from './harness.mjs';
import { enterWorkspace } from './notesPage.mjs';
import { servedTestBuild } from './testBuild.mjs';

// Canvases on the production build, in the demo workspace: a board made from the drawings view's
// kind menu, edited, saved, opened again and exported as a PNG, with every request staying on the
// app's own origin.

const bytesOf = async (download) => Buffer.concat(await (await download.createReadStream()).toArray());

describe('canvases in Chromium', () => {
  const served = servedProductionBuild();

  it('makes a board from the kind menu, edits, saves, reopens and exports it as PNG without outside requests', async () => {
    const { page, errors } = await openPage(served.context);
    const outside = [];
    page.on('request', (request) => {
      const url = request.url();
      if (!url.startsWith(served.origin) && !url.startsWith('data:') && !url.startsWith('blob:')) outside.push(url);
    });
    await page.goto(`${served.origin}/demo`);
    await page.waitForSelector('[data-screen="notes"]', { timeout: 60_000 });
    // The browser's save picker would ask the user; without it the file is downloaded.
    await page.evaluate(() => delete window.showSaveFilePicker);

    await page.click('[data-section-button="drawings"]');
    await page.click('[data-new-item]');
    await page.waitForSelector('.zq-canvas-kind-menu');
    const groups = await page.$$eval('.zq-canvas-kind-menu [role="group"]', (nodes) => nodes.map((node) => [node.getAttribute('aria-label'), [...node.querySelectorAll('[role="menuitem"]')].map((item) => item.textContent)]));
    assert.deepEqual(groups, [
      ['Think', ['Mind map', 'Freeform board', 'Brainstorm', 'Pros & Cons']],
      ['Diagrams & plans', ['Flowchart', 'Decision tree', 'Org chart', 'Family tree', 'Roadmap', 'Timeline', 'Storyboard']],
      ['Sketch & visual', ['Drawing', 'Doodle', 'Moodboard']],
    ]);
    await page.click('.zq-canvas-kind-menu [data-kind="board"]');
    await page.waitForSelector('.zq-canvas[data-canvas-kind="board"] .react-flow__node');
    assert.equal(await page.locator('.react-flow__node').count(), 2);

    await page.fill('.zq-canvas-item .zq-note-title', 'Trip board');
    await page.locator('.zq-canvas-item .zq-note-title').blur();
    await page.dblclick('[data-card-type="richNote"]');
    const title = page.locator('[data-card-type="richNote"] input.zq-canvas-field');
    await title.fill('Plan A');
    await title.press('Enter');
    await page.click('.react-flow__pane', { position: { x: 5, y: 5 } });
    await page.waitForSelector('[data-card-type="richNote"]:has-text("Plan A")');
    // The write leaves 500 ms after the last change; leaving the item flushes it at once.
    await page.click('[data-section-button="all"]');
    await page.click('[data-section-button="drawings"]');
    assert.equal(await page.textContent('.zq-row:has-text("Trip board") [data-canvas-summary]'), 'Freeform board · 2 cards');
    await page.click('.zq-row:has-text("Trip board")');
    await page.waitForSelector('.zq-canvas[data-canvas-kind="board"] [data-card-type="richNote"]');
    assert.equal(await page.textContent('[data-card-type="richNote"] strong'), 'Plan A');

    // Dragging the sticky note along the note card's top shows a guide there, gone once dropped.
    const sticky = await page.locator('.react-flow__node:has([data-card-type="sticky"])').boundingBox();
    await page.mouse.move(sticky.x + sticky.width / 2, sticky.y + sticky.height / 2);
    await page.mouse.down();
    await page.mouse.move(sticky.x + sticky.width / 2 + 40, sticky.y + sticky.height / 2, { steps: 8 });
    await page.waitForSelector('.zq-canvas-guide-y');
    await page.mouse.up();
    await page.waitForSelector('.zq-canvas-guide', { state: 'detached' });

    await page.click('[data-canvas-export]');
    await page.waitForSelector('[data-canvas-export-save]');
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('[data-canvas-export-save]')]);
    assert.equal(download.suggestedFilename(), 'trip-board.png');
    const png = await bytesOf(download);
    assert.deepEqual([...png.subarray(0, 8)], [137, 80, 78, 71, 13, 10, 26, 10]);
    // Twice the picture's size: the cards' bounds with 36 px around them.
    const width = png.readUInt32BE(16);
    const height = png.readUInt32BE(20);
    assert.ok(width >= 640 && height >= 400, `${width} × ${height}`);

    await waitForValue(() => outside.length, (count) => count === 0, 'outside requests');
    assert.deepEqual(outside, []);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('stores a picture on a moodboard\'s image card and puts it into the vector export', async () => {
    const { page, errors } = await openDemo(served);
    await page.evaluate(() => delete window.showSaveFilePicker);
    await page.click('[data-section-button="drawings"]');
    await page.click('[data-new-item]');
    await page.click('.zq-canvas-kind-menu [data-kind="moodboard"]');
    await page.waitForSelector('.zq-canvas[data-canvas-kind="moodboard"] [data-card-type="media"]');
    // A 1 × 1 PNG.
    const png = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64');
    await page.locator('[data-card-type="media"] input[type="file"]').first().setInputFiles({ name: 'harbour.png', mimeType: 'image/png', buffer: png });
    await page.waitForSelector('[data-card-type="media"] img[alt="harbour.png"]');
    // Full screen opens the same canvas, picture included, in a dialog titled after the item.
    await page.click('[data-canvas-fullscreen]');
    await page.waitForSelector('.zq-canvas-fullscreen [data-card-type="media"] img[alt="harbour.png"]');
    assert.equal(await page.textContent('.zq-canvas-fullscreen .zq-modal-titles h2, .zq-canvas-fullscreen .zq-modal-titles'), 'Untitled');
    await page.keyboard.press('Escape');
    await page.waitForSelector('.zq-canvas-fullscreen', { state: 'detached' });
    await page.waitForSelector('.zq-canvas-item [data-card-type="media"] img[alt="harbour.png"]');

    await page.click('[data-canvas-export]');
    await page.check('input[name="canvas-format"][value="svg"]');
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('[data-canvas-export-save]')]);
    assert.equal(download.suggestedFilename(), 'untitled.svg');
    const svg = (await bytesOf(download)).toString('utf8');
    assert.ok(svg.includes(`href="data:image/png;base64,${png.toString('base64')}"`), svg.slice(0, 400));
    assert.ok(svg.includes('Terracotta'));
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('grows a mind map from the side pills, and keeps the new branches', async () => {
    const { page, errors } = await openDemo(served);
    await page.click('[data-section-button="drawings"]');
    await page.click('[data-new-item]');
    await page.click('.zq-canvas-kind-menu [data-kind="mindmap"]');
    await page.waitForSelector('.zq-canvas[data-canvas-kind="mindmap"] .zq-canvas-mind-root');
    await page.fill('.zq-canvas-item .zq-note-title', 'Holiday map');
    await page.locator('.zq-canvas-item .zq-note-title').blur();
    assert.equal(await page.locator('.zq-canvas-mind').count(), 3);

    // The root offers a pill on each side; the left one adds a left child, edited at once.
    await page.click('.zq-canvas-mind-root');
    assert.deepEqual(await page.$$eval('[data-mind-add]', (pills) => pills.map((pill) => pill.getAttribute('data-mind-add'))), ['left', 'right']);
    const rootBox = await page.locator('.zq-canvas-mind-root').boundingBox();
    await page.click('[data-mind-add="left"]');
    const field = page.locator('.zq-canvas-mind textarea');
    await field.fill('Packing');
    await field.press('Enter');
    await page.waitForSelector('.zq-canvas-mind:has-text("Packing")');
    const packing = await page.locator('.zq-canvas-mind:has-text("Packing")').boundingBox();
    assert.ok(packing.x + packing.width < rootBox.x, 'the new child sits left of the root');
    assert.equal(await page.locator('.zq-canvas-mind').count(), 4);
    // A child's pill is on its outer side only.
    await page.click('.zq-canvas-mind:has-text("Packing")');
    assert.deepEqual(await page.$$eval('[data-mind-add]', (pills) => pills.map((pill) => pill.getAttribute('data-mind-add'))), ['left']);

    // Leaving writes the change; the map reads back with the branch where it was put.
    await page.click('[data-section-button="all"]');
    await page.click('[data-section-button="drawings"]');
    await page.click('.zq-row:has-text("Holiday map")');
    await page.waitForSelector('.zq-canvas-mind:has-text("Packing")');
    const reread = await page.locator('.zq-canvas-mind:has-text("Packing")').boundingBox();
    const rootAgain = await page.locator('.zq-canvas-mind-root').boundingBox();
    assert.ok(reread.x + reread.width < rootAgain.x, 'still on the left');
    await waitForValue(() => page.textContent('.zq-row:has-text("Holiday map") [data-canvas-summary]'), (text) => text === 'Mind map · 4 nodes', 'the row\'s count');
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('colours a wire, moves its end to another card, and shows an embedded note\'s excerpt', async () => {
    const { page, errors } = await openDemo(served);
    await page.evaluate(() => delete window.showSaveFilePicker);
    // A demo note with text, to embed by its title.
    await page.click('[data-section-button="all"]');
    const noteTitle = (await page.locator('.zq-row .zq-row-title').first().textContent()).trim();
    assert.ok(noteTitle !== '');

    await page.click('[data-section-button="drawings"]');
    await page.click('[data-new-item]');
    await page.click('.zq-canvas-kind-menu [data-kind="decision"]');
    await page.waitForSelector('.zq-canvas[data-canvas-kind="decision"] .react-flow__edge');
    const pillId = await page.locator('.react-flow__node:has([data-card-type="pill"])').getAttribute('data-id');
    // The wire into "Option B", which ends nowhere near the pill.
    const optionB = await page.locator('.react-flow__node:has-text("Option B")').getAttribute('data-id');
    const wire = page.locator(`.react-flow__edge[data-id]`).filter({ has: page.locator('path') });
    const wireIds = await wire.evaluateAll((edges) => edges.map((edge) => edge.getAttribute('data-id')));
    assert.ok(wireIds.length === 3, wireIds.join());

    const exportJson = async () => {
      await page.click('[data-canvas-export]');
      await page.check('input[name="canvas-format"][value="json"]');
      const [download] = await Promise.all([page.waitForEvent('download'), page.click('[data-canvas-export-save]')]);
      return JSON.parse((await bytesOf(download)).toString('utf8'));
    };
    const before = await exportJson();
    const moving = before.edges.find((edge) => edge.target === optionB);
    assert.ok(moving, JSON.stringify(before.edges));
    assert.notEqual(moving.target, pillId);

    await page.locator(`.react-flow__edge[data-id="${moving.id}"]`).click({ force: true });
    await page.selectOption('select[aria-label="Wire color"]', 'teal');
    await waitForValue(
      () => page.locator(`.react-flow__edge[data-id="${moving.id}"] path.react-flow__edge-path`).evaluate((path) => getComputedStyle(path).stroke),
      (stroke) => stroke === 'rgb(9, 104, 120)', 'the teal wire',
    );
    // The wire's target end, dragged onto the pill's top handle, moves there. The wire is let go
    // first: its bar leaving moves the canvas.
    await page.click('.react-flow__pane', { position: { x: 5, y: 5 } });
    await page.waitForSelector('select[aria-label="Wire color"]', { state: 'detached' });
    const end = await page.locator(`.react-flow__edge[data-id="${moving.id}"] .react-flow__edgeupdater-target`).boundingBox();
    const handle = await page.locator(`.react-flow__node[data-id="${pillId}"] .react-flow__handle-top`).first().boundingBox();
    await page.mouse.move(end.x + end.width / 2, end.y + end.height / 2);
    await page.mouse.down();
    await page.mouse.move(handle.x + handle.width / 2, handle.y + handle.height / 2, { steps: 12 });
    await page.mouse.up();
    const after = await exportJson();
    const moved = after.edges.find((edge) => edge.id === moving.id);
    assert.deepEqual(
      { source: moved.source, target: moved.target, targetHandle: moved.targetHandle, accent: moved.data?.accent, label: moved.data?.label },
      { source: moving.source, target: pillId, targetHandle: 'top', accent: 'teal', label: 'Path B' },
    );

    // A note embed names the demo note and shows its excerpt.
    const pane = await page.locator('.react-flow__pane').boundingBox();
    await page.mouse.click(pane.x + pane.width - 40, pane.y + 40, { button: 'right' });
    await page.click('.zq-canvas-menu [role="menuitem"]:has-text("Note embed")');
    await page.dblclick('[data-card-type="embed"]');
    await page.fill('[data-card-type="embed"] input.zq-canvas-field', `[[${noteTitle}]]`);
    await page.press('[data-card-type="embed"] input.zq-canvas-field', 'Enter');
    await page.waitForSelector(`[data-card-type="embed"] a:has-text("${noteTitle}")`);
    const excerpt = (await page.textContent('[data-card-type="embed"] p.zq-canvas-muted')).trim();
    assert.ok(excerpt !== '' && excerpt !== 'No note with this title', excerpt);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('follows a renamed note in a board\'s link, which then opens the note in the app', async () => {
    const { page, errors } = await openDemo(served);
    await page.click('[data-section-button="all"]');
    await page.click('[data-new-item]');
    const noteTitle = page.locator('.zq-note-edit .zq-note-title');
    await noteTitle.fill('Packing list');
    await noteTitle.blur();
    await page.waitForSelector('.zq-row:has-text("Packing list")');

    await page.click('[data-section-button="drawings"]');
    await page.click('[data-new-item]');
    await page.click('.zq-canvas-kind-menu [data-kind="board"]');
    await page.waitForSelector('.zq-canvas[data-canvas-kind="board"] [data-card-type="richNote"]');
    await page.fill('.zq-canvas-item .zq-note-title', 'Trip links');
    await page.locator('.zq-canvas-item .zq-note-title').blur();
    await page.dblclick('[data-card-type="richNote"]');
    const field = page.locator('[data-card-type="richNote"] input.zq-canvas-field');
    await field.fill('Pack by [[Packing list]]');
    await field.press('Enter');
    await page.click('.react-flow__pane', { position: { x: 5, y: 5 } });
    await page.waitForSelector('[data-card-type="richNote"] a.zq-canvas-notelink:has-text("Packing list")');
    // An embed names its note by title alone, without brackets.
    const pane = await page.locator('.react-flow__pane').boundingBox();
    await page.mouse.click(pane.x + pane.width - 40, pane.y + 40, { button: 'right' });
    await page.click('.zq-canvas-menu [role="menuitem"]:has-text("Note embed")');
    await page.dblclick('[data-card-type="embed"]');
    await page.fill('[data-card-type="embed"] input.zq-canvas-field', '[[Packing list]]');
    await page.press('[data-card-type="embed"] input.zq-canvas-field', 'Enter');
    await page.waitForSelector('[data-card-type="embed"] a:has-text("Packing list")');

    // Leaving the board writes it; the note is renamed from its own title field.
    await page.click('[data-section-button="all"]');
    await page.click('.zq-row:has-text("Packing list")');
    await noteTitle.click();
    await noteTitle.fill('Packing list for June');
    await noteTitle.blur();
    await page.waitForSelector('.zq-row:has-text("Packing list for June")');

    await page.click('[data-section-button="drawings"]');
    await page.click('.zq-row:has-text("Trip links")');
    const link = page.locator('[data-card-type="richNote"] a.zq-canvas-notelink');
    await waitForValue(() => link.textContent(), (text) => text === 'Packing list for June', 'the link after the rename');
    await waitForValue(() => page.textContent('[data-card-type="embed"] a'), (text) => text === 'Packing list for June', 'the embed after the rename');
    await link.click();
    await waitForValue(() => noteTitle.inputValue(), (value) => value === 'Packing list for June', 'the linked note open in the pane');
    assert.deepEqual(errors, []);
    await page.close();
  });
});

// The demo workspace keeps no versions, so the history panel is shown in a workspace of this
// browser's own, entered through the test build; the versions themselves come from edits in the UI.
describe('canvas history in Chromium', () => {
  const served = servedTestBuild();

  it('shows an earlier version of a board as its picture and restores it', async () => {
    const { page, errors } = await openPage(served.context);
    await enterWorkspace(page, served.origin, { fresh: true });
    await page.click('[data-section-button="drawings"]');
    await page.click('[data-new-item]');
    await page.click('.zq-canvas-kind-menu [data-kind="board"]');
    await page.waitForSelector('.zq-canvas[data-canvas-kind="board"] [data-card-type="richNote"]');
    await page.fill('.zq-canvas-item .zq-note-title', 'Weekend');
    await page.locator('.zq-canvas-item .zq-note-title').blur();
    const retitle = async (text) => {
      await page.click('.zq-row:has-text("Weekend")');
      await page.dblclick('[data-card-type="richNote"]');
      const field = page.locator('[data-card-type="richNote"] input.zq-canvas-field');
      await field.fill(text);
      await field.press('Enter');
      await page.click('.react-flow__pane', { position: { x: 5, y: 5 } });
      // Leaving the item writes the change at once.
      await page.click('[data-section-button="all"]');
      await page.click('[data-section-button="drawings"]');
    };
    // The first change leaves the preset, which is not worth a version; the second keeps "Hike".
    await retitle('Hike');
    await retitle('Museum');
    await page.click('.zq-row:has-text("Weekend")');
    await page.waitForSelector('[data-card-type="richNote"]:has-text("Museum")');

    // The version is kept just after the write; a panel opened before that lists nothing, and is
    // opened again, as someone would.
    await waitForValue(async () => {
      if ((await page.locator('.zq-canvas-history').count()) > 0) await page.click('[data-canvas-history]');
      await page.click('[data-canvas-history]');
      await page.waitForTimeout(300);
      return page.locator('.zq-canvas-history details').count();
    }, (count) => count > 0, 'a kept version in the panel');
    const version = page.locator('.zq-canvas-history details').first();
    await version.locator('summary').click();
    const picture = version.locator('img[data-canvas-version]');
    await picture.waitFor();
    const svg = await picture.evaluate(async (img) => (await fetch(img.src)).text());
    assert.ok(svg.includes('Hike') && !svg.includes('Museum'), svg.slice(0, 300));

    await version.locator('button', { hasText: 'Restore' }).click();
    await page.waitForSelector('.zq-canvas-item [data-card-type="richNote"]:has-text("Hike")');
    // The board before the restore is kept as a version of its own.
    await waitForValue(() => page.locator('.zq-canvas-history details').count(), (count) => count >= 2, 'the version kept by the restore');
    assert.deepEqual(errors, []);
    await page.close();
  });
});
