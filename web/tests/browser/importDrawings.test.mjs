import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { openDemo, servedProductionBuild } from './harness.mjs';
import { pickImportFile, runImportAndClose } from './importWindow.mjs';

// The drawing imports in Chromium on the production build: an Excalidraw file with a picture and an
// Obsidian canvas are picked through the real chooser, previewed, written, listed among the drawings
// and opened in the drawing canvas, and what was kept is read back through the drawing's own export.
// Every fixture is made here.

const PIXEL = 'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';

const excalidrawFile = {
  type: 'excalidraw', version: 2, source: 'https://excalidraw.com', appState: { viewBackgroundColor: '#ffffff' },
  elements: [
    { id: 'box', type: 'rectangle', x: 40, y: 40, width: 200, height: 120, angle: 0, strokeColor: '#1e1e1e', backgroundColor: 'transparent', fillStyle: 'solid', strokeWidth: 2, strokeStyle: 'solid', roughness: 1, opacity: 100, groupIds: [], frameId: null, roundness: null, seed: 1, version: 1, versionNonce: 1, isDeleted: false, boundElements: [], updated: 1, link: null, locked: false },
    { id: 'pic', type: 'image', x: 300, y: 40, width: 64, height: 64, angle: 0, strokeColor: 'transparent', backgroundColor: 'transparent', fillStyle: 'solid', strokeWidth: 1, strokeStyle: 'solid', roughness: 0, opacity: 100, groupIds: [], frameId: null, roundness: null, seed: 2, version: 1, versionNonce: 2, isDeleted: false, boundElements: [], updated: 1, link: null, locked: false, fileId: 'pixel', status: 'saved', scale: [1, 1] },
  ],
  files: { pixel: { id: 'pixel', mimeType: 'image/png', created: 1, dataURL: `data:image/png;base64,${PIXEL}` } },
};

const canvasFile = {
  nodes: [
    { id: 'a', type: 'text', text: 'Plan the trip', x: 0, y: 0, width: 250, height: 60, color: '4' },
    { id: 'b', type: 'link', url: 'https://example.org', x: 400, y: 0, width: 250, height: 60 },
  ],
  edges: [{ id: 'e', fromNode: 'a', toNode: 'b', label: 'read' }],
};

async function pick(page, card, name, buffer) {
  await pickImportFile(page, { card, files: { name, mimeType: 'application/octet-stream', buffer } });
}

async function importAndOpen(page, title) {
  await runImportAndClose(page);
  await page.click('[data-section-button="drawings"]');
  await page.locator('.zq-row', { hasText: title }).click();
  await page.locator('[data-drawing-canvas] canvas.interactive').waitFor({ timeout: 60_000 });
}

// The open drawing as its .excalidraw export gives it: the scene with its pictures inlined again.
async function exportedScene(page) {
  // The toolbar keeps to one row; Export may stand behind "More tools".
  if (!(await page.locator('[data-drawing-tool="export"]').isVisible())) await page.click('[data-drawing-tool="more"]');
  await page.click('[data-drawing-tool="export"]');
  await page.locator('[data-drawing-export]').waitFor();
  await page.check('input[name="zq-drawing-format"][value="excalidraw"]');
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('[data-drawing-export-save]')]);
  return JSON.parse(Buffer.concat(await (await download.createReadStream()).toArray()).toString('utf8'));
}

describe('drawing imports in Chromium', () => {
  const served = servedProductionBuild();

  it('imports an Excalidraw file with its picture and opens it among the drawings', async () => {
    const { page, errors } = await openDemo(served, { downloads: true });
    await pick(page, 'excalidraw', 'Garden plan.excalidraw', Buffer.from(JSON.stringify(excalidrawFile)));
    assert.ok((await page.textContent('[data-import-items]')).includes('Garden plan'));
    await importAndOpen(page, 'Garden plan');
    const scene = await exportedScene(page);
    assert.deepEqual(scene.elements.map((element) => element.id), ['box', 'pic']);
    // The picture went into the image store and comes back out with the bytes it came in with.
    const [, kind, data] = /^data:([^;]+);base64,(.*)$/.exec(scene.files.pixel.dataURL);
    assert.deepEqual([kind, Buffer.from(data, 'base64')], ['image/png', Buffer.from(PIXEL, 'base64')]);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('imports an Obsidian canvas as a drawing of cards and an arrow and opens it', async () => {
    const { page, errors } = await openDemo(served, { downloads: true });
    await pick(page, 'obsidian-canvas', 'Trip.canvas', Buffer.from(JSON.stringify(canvasFile)));
    assert.ok((await page.textContent('[data-import-items]')).includes('Trip'));
    assert.match(await page.textContent('[data-import-transforms]'), /Made 1 drawing from your canvases and Excalidraw drawings\./);
    await importAndOpen(page, 'Trip');
    const scene = await exportedScene(page);
    assert.deepEqual(scene.elements.map((element) => element.type).sort(), ['arrow', 'rectangle', 'rectangle', 'text', 'text', 'text']);
    assert.ok(scene.elements.some((element) => element.type === 'rectangle' && element.link === 'https://example.org'));
    assert.deepEqual(errors, []);
    await page.close();
  });
});
