import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { describe, it } from 'node:test';
import { openPage, waitForValue } from './harness.mjs';
import { servedTestBuild } from './testBuild.mjs';
import { enterWorkspace, openSettingsAt } from './notesPage.mjs';

// Drawings in Chromium on the (minified) test build: a drawing item opens in the drawing canvas,
// a rectangle and a numbered step drawn with the program's toolbar are saved, survive a reload, and
// export to PNG; an unreadable body shows its text and is never written over; and nothing of it
// asks any host but the app's own.

const bytesOf = async (download) => Buffer.concat(await (await download.createReadStream()).toArray());

async function seedDrawing(page, title, body) {
  const id = await page.evaluate(async ({ title, body }) => {
    const made = await window.__zqTest.notesRepo.createNote(title, body, [], false, 'drawing');
    // The browser's save picker would ask the user; without it an export is downloaded.
    delete window.showSaveFilePicker;
    window.dispatchEvent(new Event('tessellarium:sync-complete'));
    return made.id;
  }, { title, body });
  await page.click('[data-section-button="drawings"]');
  return id;
}

const storedBody = (page, id) => page.evaluate(async (id) => (await window.__zqTest.notesRepo.getNote(id))?.body ?? null, id);
const storedScene = async (page, id) => {
  const body = await storedBody(page, id);
  try {
    return JSON.parse(body);
  } catch {
    return null;
  }
};

async function openDrawing(page, title, { unfold = true } = {}) {
  await page.locator('.zq-row', { hasText: title }).click();
  await page.locator('[data-drawing-canvas] canvas.interactive').waitFor({ timeout: 60_000 });
  // The toolbar folds what does not fit on its first row; most checks want every tool at hand.
  const more = page.locator('[data-drawing-tool="more"][aria-expanded="false"]');
  if (unfold && (await more.count()) > 0) await more.click();
}

/** A drag on the canvas from (x, y) by (dx, dy), in page pixels relative to the canvas box. */
async function drag(page, x, y, dx, dy) {
  const box = await page.locator('[data-drawing-canvas] canvas.interactive').boundingBox();
  await page.mouse.move(box.x + x, box.y + y);
  await page.mouse.down();
  await page.mouse.move(box.x + x + dx / 2, box.y + y + dy / 2, { steps: 4 });
  await page.mouse.move(box.x + x + dx, box.y + y + dy, { steps: 4 });
  await page.mouse.up();
}

describe('drawings in Chromium', () => {
  const served = servedTestBuild();

  it('draws, saves, reopens and exports a drawing to PNG without asking another host', async () => {
    const { page, errors } = await openPage(served.context);
    const outside = [];
    page.on('request', (request) => {
      const url = new URL(request.url());
      if ((url.protocol === 'http:' || url.protocol === 'https:') && url.origin !== served.origin) outside.push(request.url());
    });
    const keyHex = await enterWorkspace(page, served.origin, { fresh: true });
    const id = await seedDrawing(page, 'Floor plan', '');
    await openDrawing(page, 'Floor plan');
    // A blank body opens as an empty canvas and is not written until the first change.
    await page.waitForTimeout(900);
    assert.equal(await storedBody(page, id), '');

    await page.click('[data-drawing-tool="rectangle"]');
    await drag(page, 120, 100, 160, 90);
    await page.click('[data-drawing-tool="steps"]');
    const box = await page.locator('[data-drawing-canvas] canvas.interactive').boundingBox();
    await page.mouse.click(box.x + 400, box.y + 260);
    await page.mouse.click(box.x + 460, box.y + 260);

    const scene = await waitForValue(() => storedScene(page, id), (value) => value?.elements?.filter((element) => element.type === 'ellipse').length === 2, 'the saved drawing');
    assert.equal(scene.type, 'excalidraw');
    assert.equal(scene.version, 2);
    assert.deepEqual(scene.files, {});
    assert.deepEqual(scene.elements.filter((element) => element.type === 'rectangle').map((element) => [Math.round(element.width), Math.round(element.height)]), [[160, 90]]);
    const steps = scene.elements.filter((element) => element.customData?.zqStep);
    assert.deepEqual(steps.map((element) => element.customData.zqStep), [1, 2]);
    const labels = scene.elements.filter((element) => element.type === 'text').map((element) => element.text).sort();
    assert.deepEqual(labels, ['1', '2']);

    // Reopened after a reload, the drawing shows what was saved, and opening writes nothing.
    const saved = await storedBody(page, id);
    await enterWorkspace(page, served.origin, { keyHex });
    await page.click('[data-section-button="drawings"]');
    await openDrawing(page, 'Floor plan');
    await page.waitForTimeout(1200);
    assert.equal(await storedBody(page, id), saved);
    assert.equal(await page.locator('[data-drawing-tool="zoomReset"]').textContent(), '100%');

    await page.click('[data-drawing-tool="export"]');
    await page.locator('[data-drawing-export]').waitFor();
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('[data-drawing-export-save]')]);
    assert.equal(download.suggestedFilename(), 'floor-plan.png');
    const png = await bytesOf(download);
    assert.deepEqual([...png.subarray(0, 8)], [137, 80, 78, 71, 13, 10, 26, 10]);
    // The picture holds the drawing: wider than the rectangle and the two steps side by side.
    assert.ok(png.readUInt32BE(16) > 300, `PNG width ${png.readUInt32BE(16)}`);

    assert.deepEqual(outside, []);
    const fontRequests = await page.evaluate(() => performance.getEntriesByType('resource').map((entry) => entry.name).filter((name) => name.includes('.woff2') && name.includes('/excalidraw/')));
    // The step labels are text in the library's hand-drawn face, fetched from the app's own folder.
    assert.ok(fontRequests.length > 0, 'no drawing font was fetched');
    assert.ok(fontRequests.every((name) => name.startsWith(`${served.origin}/excalidraw/0.18.1/fonts/`) && !name.includes('Xiaolai')), fontRequests.join('\n'));
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('shows an unreadable drawing as such and never writes over it', async () => {
    const { page } = await openPage(served.context);
    await enterWorkspace(page, served.origin, { fresh: true });
    const body = '{"type":"excalidraw","elements":[{"id":"a"';
    const id = await seedDrawing(page, 'Broken sketch', body);
    await page.locator('.zq-row', { hasText: 'Broken sketch' }).click();
    await page.locator('[data-drawing-unreadable]').waitFor();
    assert.equal(await page.locator('[data-drawing-canvas]').count(), 0);
    await page.waitForTimeout(900);
    assert.equal(await storedBody(page, id), body);
    await page.close();
  });

  it('keeps a picture in the image store, referenced from the body, and puts its bytes into the Export tab\'s drawings zip', async () => {
    const { page, errors } = await openPage(served.context);
    await enterWorkspace(page, served.origin, { fresh: true });
    const picture = '0f0e0d0c-0b0a-4909-8807-060504030201';
    const png = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==';
    await page.evaluate(async ({ picture, png }) => {
      const bytes = Uint8Array.from(atob(png), (char) => char.charCodeAt(0));
      await window.__zqTest.db.imageCache.put({ id: picture, data: bytes, cachedAt: new Date().toISOString() });
    }, { picture, png });
    const body = JSON.stringify({
      type: 'excalidraw', version: 2, source: 'https://tessellarium.app', appState: {},
      elements: [{ id: 'photo', type: 'image', fileId: 'F1', x: 40, y: 40, width: 64, height: 64, status: 'saved', scale: [1, 1], version: 1 }],
      files: { F1: { id: 'F1', mimeType: 'image/png', created: 1, src: `zq:img/${picture}` } },
    });
    const id = await seedDrawing(page, 'Photo board', body);
    await openDrawing(page, 'Photo board');
    await page.click('[data-drawing-tool="rectangle"]');
    await drag(page, 200, 150, 80, 60);
    const scene = await waitForValue(() => storedScene(page, id), (value) => value?.elements?.length === 2, 'the saved drawing');
    assert.deepEqual(scene.files, { F1: { id: 'F1', mimeType: 'image/png', created: 1, src: `zq:img/${picture}` } });

    await openSettingsAt(page, 'import', '[data-open-transfer]');
    await page.click('[data-tab="export"]');
    await page.click('[data-export-card="drawings"]');
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('[data-export-run="drawings"]')]);
    await page.waitForSelector('[data-export-status="done"]');
    assert.match(download.suggestedFilename(), /^tessellarium-drawings-\d{4}-\d{2}-\d{2}\.zip$/);
    const path = await download.path();
    const entry = JSON.parse(execFileSync('/usr/bin/python3', ['-c', 'import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1])\nprint(z.namelist())\nprint(z.read("photo-board.excalidraw").decode())', path], { encoding: 'utf8' }).split('\n').slice(1).join('\n'));
    assert.deepEqual(entry.files, { F1: { id: 'F1', mimeType: 'image/png', created: 1, dataURL: `data:image/png;base64,${png}` } });
    assert.equal(entry.elements.length, 2);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('makes two selected rectangles extra thin in one step that undo takes back', async () => {
    const { page, errors } = await openPage(served.context);
    await enterWorkspace(page, served.origin, { fresh: true });
    const id = await seedDrawing(page, 'Thin lines', '');
    await openDrawing(page, 'Thin lines');
    await page.click('[data-drawing-tool="keepTool"]');
    await page.click('[data-drawing-tool="rectangle"]');
    await drag(page, 60, 60, 100, 60);
    await drag(page, 220, 60, 100, 60);
    await page.click('[data-drawing-tool="selection"]');
    // A box drawn round both rectangles selects them (the library's keys need its own focus).
    await drag(page, 30, 30, 330, 140);
    await page.locator('[data-drawing-tool="style"]').click();
    await page.locator('label[data-zq-extra-thin]').click();
    const widths = async () => ((await storedScene(page, id))?.elements ?? []).filter((element) => element.type === 'rectangle').map((element) => element.strokeWidth);
    await waitForValue(widths, (value) => value.length === 2 && value.every((width) => width === 0.5), 'the extra-thin rectangles');
    await page.click('[data-drawing-tool="undo"]');
    await waitForValue(widths, (value) => value.length === 2 && value.every((width) => width !== 0.5), 'both rectangles after one undo');
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('drops an embed pasted from another drawing and stores the rest', async () => {
    const { page } = await openPage(served.context);
    await enterWorkspace(page, served.origin, { fresh: true });
    const id = await seedDrawing(page, 'Pasted', '');
    await openDrawing(page, 'Pasted');
    const base = { x: 50, y: 50, width: 120, height: 80, angle: 0, strokeColor: '#1e1e1e', backgroundColor: 'transparent', fillStyle: 'solid', strokeWidth: 2, strokeStyle: 'solid', roughness: 1, opacity: 100, groupIds: [], frameId: null, roundness: null, seed: 1, version: 1, versionNonce: 1, isDeleted: false, boundElements: null, updated: 1, link: null, locked: false };
    const clipboard = JSON.stringify({
      type: 'excalidraw/clipboard',
      elements: [{ ...base, id: 'box', type: 'rectangle' }, { ...base, id: 'web', type: 'iframe', x: 300, customData: { generationData: { status: 'done', html: '<p>x</p>' } } }],
      files: {},
    });
    await page.locator('[data-drawing-canvas] canvas.interactive').click({ position: { x: 30, y: 30 } });
    await page.evaluate((text) => {
      const data = new DataTransfer();
      data.setData('text/plain', text);
      document.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
    }, clipboard);
    const types = async () => ((await storedScene(page, id))?.elements ?? []).map((element) => element.type);
    await waitForValue(types, (value) => value.includes('rectangle'), 'the pasted rectangle');
    await page.waitForTimeout(700);
    assert.deepEqual(await types(), ['rectangle']);
    await page.close();
  });

  it('shows an earlier version in a read-only canvas and restores it', async () => {
    const { page, errors } = await openPage(served.context);
    await enterWorkspace(page, served.origin, { fresh: true });
    const first = { id: 'first', type: 'rectangle', x: 40, y: 40, width: 100, height: 60, version: 1 };
    const body = JSON.stringify({ type: 'excalidraw', version: 2, source: 'https://tessellarium.app', elements: [first], appState: {}, files: {} });
    const id = await seedDrawing(page, 'Two ideas', body);
    await openDrawing(page, 'Two ideas');
    await page.click('[data-drawing-tool="rectangle"]');
    await drag(page, 220, 60, 90, 60);
    const ids = async () => ((await storedScene(page, id))?.elements ?? []).map((element) => element.id);
    await waitForValue(ids, (value) => value.length === 2, 'the second rectangle saved');

    await page.click('[data-drawing-tool="history"]');
    const version = page.locator('[data-drawing-history] li').first();
    await version.waitFor();
    await version.locator('button[aria-expanded]').click();
    await page.locator('[data-drawing-version] .excalidraw.excalidraw--view-mode').waitFor({ timeout: 60_000 });
    // Looking at a version writes nothing.
    await page.waitForTimeout(700);
    assert.equal((await ids()).length, 2);

    await version.locator('button', { hasText: 'Restore' }).click();
    await waitForValue(ids, (value) => value.length === 1 && value[0] === 'first', 'the restored drawing');
    // The drawing before the restore is kept as a version of its own.
    await waitForValue(() => page.locator('[data-drawing-history] li').count(), (count) => count >= 2, 'the version kept by the restore');
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('shows the library\'s right-click menu as the application\'s, and a choice runs the library\'s entry', async () => {
    const { page, errors } = await openPage(served.context);
    await enterWorkspace(page, served.origin, { fresh: true });
    const id = await seedDrawing(page, 'Menu board', '');
    await openDrawing(page, 'Menu board');
    await page.click('[data-drawing-tool="rectangle"]');
    await drag(page, 80, 80, 120, 80);
    const count = async () => ((await storedScene(page, id))?.elements ?? []).length;
    await waitForValue(count, (value) => value === 1, 'the rectangle saved');
    const box = await page.locator('[data-drawing-canvas] canvas.interactive').boundingBox();
    await page.mouse.click(box.x + 80, box.y + 80, { button: 'right' });
    const menu = page.locator('.zq-menu[role="menu"]');
    await menu.waitFor();
    // The library's own menu is there to be pressed, but not seen.
    assert.equal(await page.locator('[data-drawing-canvas] .context-menu').isVisible(), false);
    const labels = await menu.locator('.zq-menu-label').allTextContents();
    assert.ok(labels.includes('Delete'), labels.join(', '));
    assert.ok(!labels.some((label) => /library/i.test(label)), labels.join(', '));
    assert.equal(await menu.locator('.zq-menu-danger .zq-menu-label').textContent(), 'Delete');
    await menu.locator('.zq-menu-item', { hasText: 'Delete' }).click();
    await menu.waitFor({ state: 'detached' });
    await waitForValue(count, (value) => value === 0, 'the rectangle deleted through the menu');

    // Escape closes both menus, and nothing changes.
    await page.mouse.click(box.x + 300, box.y + 200, { button: 'right' });
    await menu.waitFor();
    await page.keyboard.press('Escape');
    await menu.waitFor({ state: 'detached' });
    await page.locator('[data-drawing-canvas] .context-menu').waitFor({ state: 'detached' });
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('shows the application\'s tooltip under a library control, its keys apart from its label', async () => {
    const { page, errors } = await openPage(served.context);
    await enterWorkspace(page, served.origin, { fresh: true });
    await seedDrawing(page, 'Tips', '');
    await openDrawing(page, 'Tips');
    await page.click('[data-drawing-tool="rectangle"]');
    await drag(page, 80, 80, 120, 80);
    await page.locator('[data-drawing-tool="style"]').click();
    const control = page.locator('[data-drawing-canvas] [title^="Send backward"]').first();
    await control.hover();
    const tip = page.locator('[data-drawing-tip]');
    await tip.waitFor();
    assert.equal(await tip.locator('span').textContent(), 'Send backward');
    assert.deepEqual(await tip.locator('kbd').allTextContents(), ['Ctrl+[']);
    // The browser's own tooltip would show the whole title as well.
    assert.equal(await page.locator('[data-drawing-canvas] [data-zq-title^="Send backward"]').first().getAttribute('title'), null);
    const [below, above] = [await tip.boundingBox(), await page.locator('[data-drawing-canvas] [data-zq-title^="Send backward"]').first().boundingBox()];
    assert.ok(Math.abs(below.y - (above.y + above.height + 6)) < 1.5, `${below.y} vs ${above.y + above.height}`);
    await page.mouse.move(5, 5);
    await tip.waitFor({ state: 'detached' });
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('keeps the link editor inside the canvas, below a shape at the top edge, and open while the pointer is on it', async () => {
    const { page, errors } = await openPage(served.context);
    await enterWorkspace(page, served.origin, { fresh: true });
    const shape = { id: 'linked', type: 'rectangle', x: 200, y: 20, width: 120, height: 60, version: 1, backgroundColor: '#a5d8ff', fillStyle: 'solid', link: 'https://example.org/' };
    await seedDrawing(page, 'Linked', JSON.stringify({ type: 'excalidraw', version: 2, source: 'https://tessellarium.app', elements: [shape], appState: {}, files: {} }));
    await openDrawing(page, 'Linked');
    await page.click('[data-drawing-tool="resetView"]');
    const box = await page.locator('[data-drawing-canvas] canvas.interactive').boundingBox();
    await page.mouse.click(box.x + 260, box.y + 50);
    await page.mouse.move(box.x + 262, box.y + 52, { steps: 3 });
    const editor = page.locator('[data-drawing-canvas] .excalidraw-hyperlinkContainer');
    await editor.waitFor();
    const frame = await page.locator('[data-drawing-canvas] .excalidraw').boundingBox();
    const placed = await editor.boundingBox();
    // The library would have put it 85 px above the shape, 65 px over the canvas's top edge.
    assert.ok(placed.y >= frame.y + 8, `top ${placed.y} against the canvas at ${frame.y}`);
    assert.ok(placed.y > box.y + 80, `top ${placed.y} is not below the shape`);
    await page.mouse.move(placed.x + placed.width / 2, placed.y + placed.height / 2, { steps: 8 });
    await page.waitForTimeout(900);
    assert.equal(await editor.count(), 1);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('opens a note an element link names in the app, and a web link through the safe opener', async () => {
    const { page, errors } = await openPage(served.context);
    await enterWorkspace(page, served.origin, { fresh: true });
    await page.evaluate(async () => {
      await window.__zqTest.notesRepo.createNote('Meeting notes', 'Agreed on the floor plan.', [], false, 'note');
      // The web build hands outside links to a new tab; the call is what shows where a link went.
      window.__opened = [];
      window.open = (...args) => { window.__opened.push(args); return null; };
    });
    const shape = (id, x, link) => ({ id, type: 'rectangle', x, y: 160, width: 120, height: 60, version: 1, backgroundColor: '#a5d8ff', fillStyle: 'solid', link });
    const elements = [shape('toNote', 120, '[[Meeting notes]]'), shape('toWeb', 360, 'https://example.org/plan')];
    await seedDrawing(page, 'Linked plan', JSON.stringify({ type: 'excalidraw', version: 2, source: 'https://tessellarium.app', elements, appState: {}, files: {} }));
    const followLink = async (x) => {
      await openDrawing(page, 'Linked plan');
      await page.click('[data-drawing-tool="resetView"]');
      const box = await page.locator('[data-drawing-canvas] canvas.interactive').boundingBox();
      await page.mouse.click(box.x + x, box.y + 190);
      await page.mouse.move(box.x + x + 2, box.y + 192, { steps: 3 });
      await page.locator('[data-drawing-canvas] .excalidraw-hyperlinkContainer-link').click();
    };

    await followLink(420);
    await waitForValue(() => page.evaluate(() => window.__opened.map((args) => args[0])), (value) => value.length === 1, 'the web link handed to the opener');
    assert.deepEqual(await page.evaluate(() => window.__opened[0]), ['https://example.org/plan', '_blank', 'noopener,noreferrer']);

    await followLink(180);
    await page.locator('[data-drawing-item]').waitFor({ state: 'detached' });
    await waitForValue(() => page.locator('.zq-note-title').inputValue(), (value) => value === 'Meeting notes', 'the linked note open in the pane');
    assert.equal(await page.evaluate(() => window.__opened.length), 1);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('lays out the toolbar as the stored arrangement says and opens its customiser at the drawing board', async () => {
    const { page, errors } = await openPage(served.context);
    await enterWorkspace(page, served.origin, { fresh: true });
    await seedDrawing(page, 'Arranged', '');
    await openDrawing(page, 'Arranged');
    const order = () => page.locator('.zq-drawing-toolbar [data-drawing-tool]').evaluateAll((buttons) => buttons.map((button) => button.getAttribute('data-drawing-tool')));
    assert.ok((await order()).includes('laser'));
    // The pen first, the laser hidden: as the toolbar settings would store it.
    await page.evaluate(() => window.__zqTest.updateSettings((current) => {
      const bar = 'freedraw keepTool separator1 hand selection rectangle diamond ellipse arrow line text steps image eraser frame separator2 undo redo separator3 zoomOut zoomReset zoomIn resetView'.split(' ');
      const layout = { bar, end: ['open', 'reset', 'hotkeys', 'customize'], menu: [], attachMenu: [], hidden: ['laser'] };
      return { ...current, formatBar: { ...current.formatBar, drawing: { v: JSON.stringify(layout), at: new Date().toISOString() } } };
    }));
    await waitForValue(order, (value) => value[0] === 'freedraw' && !value.includes('laser'), 'the stored arrangement');
    await page.click('[data-drawing-tool="customize"]');
    await page.locator('[data-setting="formatBar.drawingLayout"]').waitFor();
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('puts the tools that do not fit behind "More tools", and "Fewer tools" folds them again', async () => {
    const { page, errors } = await openPage(served.context);
    await enterWorkspace(page, served.origin, { fresh: true });
    await seedDrawing(page, 'Crowded', '');
    await openDrawing(page, 'Crowded', { unfold: false });
    await page.setViewportSize({ width: 1100, height: 800 });
    const more = page.locator('[data-drawing-tool="more"]');
    await more.waitFor();
    const tools = page.locator('.zq-drawing-tools [data-drawing-tool]');
    const seen = () => tools.evaluateAll((buttons) => buttons.map((button) => getComputedStyle(button).visibility === 'visible'));
    const folded = await seen();
    const cut = folded.indexOf(false);
    // A run of items that fit, then only hidden ones: the row is cut at one place.
    assert.ok(cut > 0, folded.join());
    assert.ok(folded.slice(cut).every((shown) => !shown), folded.join());
    assert.equal(await more.textContent(), 'More tools');
    const toolbarBox = await page.locator('.zq-drawing-toolbar').boundingBox();
    const firstBox = await tools.first().boundingBox();
    assert.ok(toolbarBox.height < firstBox.height * 1.6, `a folded toolbar ${toolbarBox.height} px high`);

    await more.click();
    assert.equal(await more.getAttribute('aria-expanded'), 'true');
    assert.equal(await more.textContent(), 'Fewer tools');
    assert.ok((await seen()).every(Boolean));
    // An item from behind the switch works like any other.
    await page.click('[data-drawing-tool="hotkeys"]');
    await page.keyboard.press('Escape');
    await more.click();
    assert.deepEqual(await seen(), folded);

    // An arrangement short enough for the row needs no switch.
    await page.setViewportSize({ width: 1600, height: 800 });
    await page.evaluate(() => window.__zqTest.updateSettings((current) => {
      const layout = { bar: ['selection', 'rectangle', 'freedraw', 'undo', 'redo'], end: ['hotkeys'], menu: [], attachMenu: [], hidden: 'keepTool hand diamond ellipse arrow line text steps image eraser frame laser zoomOut zoomReset zoomIn resetView open reset customize'.split(' ') };
      return { ...current, formatBar: { ...current.formatBar, drawing: { v: JSON.stringify(layout), at: new Date().toISOString() } } };
    }));
    await more.waitFor({ state: 'detached' });
    // The six arranged items, then full screen, export and history.
    assert.equal((await seen()).length, 9);
    assert.ok((await seen()).every(Boolean));
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('keeps only the drawing toolbar in the library\'s narrow layout, where Style opens the shape menu', async () => {
    const { page, errors } = await openPage(served.context);
    await enterWorkspace(page, served.origin, { fresh: true });
    const id = await seedDrawing(page, 'Pocket', '');
    await openDrawing(page, 'Pocket');
    await page.setViewportSize({ width: 600, height: 900 });
    await page.locator('[data-drawing-canvas] .excalidraw.excalidraw--mobile').waitFor();
    assert.equal(await page.locator('[data-drawing-canvas] .App-toolbar--mobile').isVisible(), false);
    await page.click('[data-drawing-tool="rectangle"]');
    await drag(page, 60, 60, 120, 80);
    await waitForValue(async () => ((await storedScene(page, id))?.elements ?? []).length, (count) => count === 1, 'the rectangle drawn in the narrow layout');
    await page.locator('[data-drawing-tool="style"]').click();
    await page.locator('[data-drawing-canvas] .App-mobile-menu').waitFor();
    assert.equal(await page.locator('[data-drawing-tool="style"]').getAttribute('aria-pressed'), 'true');
    await page.locator('[data-drawing-tool="style"]').click();
    await page.locator('[data-drawing-canvas] .App-mobile-menu').waitFor({ state: 'detached' });
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('opens full screen with what was saved and leaves it with Escape', async () => {
    const { page } = await openPage(served.context);
    await enterWorkspace(page, served.origin, { fresh: true });
    const id = await seedDrawing(page, 'Big view', '');
    await openDrawing(page, 'Big view');
    await page.click('[data-drawing-tool="rectangle"]');
    await drag(page, 80, 80, 90, 60);
    // Opening full screen saves at once, without waiting for the quiet half second.
    await page.click('[data-drawing-tool="fullScreen"]');
    assert.equal((await storedScene(page, id))?.elements?.length, 1);
    await page.locator('.zq-drawing-full [data-drawing-canvas] canvas.interactive').waitFor();
    await page.keyboard.press('Escape');
    await page.locator('.zq-drawing-full').waitFor({ state: 'detached' });
    await page.locator('[data-drawing-canvas] canvas.interactive').waitFor();
    await page.close();
  });
});

