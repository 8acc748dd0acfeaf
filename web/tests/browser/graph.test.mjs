import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { openPage } from './harness.mjs';
import { servedTestBuild } from './testBuild.mjs';
import { enterWorkspace, seedNotes } from './notesPage.mjs';

// The graph window in Chromium on the test build, opened from the notes view and used with the
// mouse: a node dragged to a new place is pinned there, and keeps that place after a reload.

describe('graph window in Chromium', () => {
  const served = servedTestBuild();

  const openGraph = async (page) => {
    await page.click('[data-open-graph]');
    await page.waitForSelector('.zq-graph canvas[data-resting="true"]', { timeout: 20000 });
  };
  const nodeAt = (page, title) =>
    page.$eval(`.zq-graph [data-node-id]:text-is("${title}")`, (button) => ({
      id: button.dataset.nodeId,
      x: Number(button.dataset.x),
      y: Number(button.dataset.y),
      sx: Number(button.dataset.sx),
      sy: Number(button.dataset.sy),
      pinned: button.dataset.pinned === 'true',
    }));

  it('keeps a node dragged and pinned in its place after a reload, and ignores a layout it cannot read', async () => {
    const { page, errors } = await openPage(served.context);
    const key = await enterWorkspace(page, served.origin, { fresh: true });
    await seedNotes(page, [
      { title: 'Garden', body: 'Plans for [[Tomatoes]] and [[Compost]]' },
      { title: 'Tomatoes', body: 'Seeds from [[Garden]]' },
      { title: 'Compost', body: 'Turn weekly' },
      { title: 'Bank login', body: '' },
    ]);
    await page.waitForFunction(() => document.querySelectorAll('.zq-rows [data-item-id]').length === 4);

    await openGraph(page);
    const titles = await page.$$eval('.zq-graph [data-node-id]', (buttons) => buttons.map((button) => button.textContent).sort());
    assert.deepEqual(titles, ['Bank login', 'Compost', 'Garden', 'Tomatoes']);
    const before = await nodeAt(page, 'Compost');
    assert.equal(before.pinned, false);

    const canvas = await page.$('.zq-graph canvas');
    const box = await canvas.boundingBox();
    const target = { x: box.x + box.width / 2 + 220, y: box.y + box.height / 2 - 140 };
    await page.mouse.move(box.x + before.sx, box.y + before.sy);
    await page.mouse.down();
    for (let step = 1; step <= 10; step += 1) {
      await page.mouse.move(box.x + before.sx + ((target.x - box.x - before.sx) * step) / 10, box.y + before.sy + ((target.y - box.y - before.sy) * step) / 10);
    }
    await page.mouse.up();
    await page.waitForSelector('.zq-graph canvas[data-resting="true"]', { timeout: 20000 });
    const dropped = await nodeAt(page, 'Compost');
    assert.equal(dropped.pinned, true);
    assert.deepEqual([dropped.x, dropped.y], [220, -140]);

    // A new page load with the same key: local storage and the database are what the last run left.
    await enterWorkspace(page, served.origin, { keyHex: key });
    await page.waitForFunction(() => document.querySelectorAll('.zq-rows [data-item-id]').length === 4);
    await openGraph(page);
    const restored = await nodeAt(page, 'Compost');
    assert.deepEqual([restored.x, restored.y, restored.pinned], [220, -140, true]);
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('tessellarium.graph.layout')));
    assert.deepEqual(stored[restored.id], [220, -140, 1]);

    // A layout that cannot be read is ignored: the graph opens with its default placement and no item changes.
    await page.click('.zq-graph-close');
    const bodies = await page.evaluate(async () => (await window.__zqTest.notesRepo.listNotes()).map((note) => note.body).sort());
    await page.evaluate(() => localStorage.setItem('tessellarium.graph.layout', '{"broken'));
    await openGraph(page);
    const fresh = await nodeAt(page, 'Compost');
    assert.equal(fresh.pinned, false);
    assert.notDeepEqual([fresh.x, fresh.y], [220, -140]);
    assert.deepEqual(await page.evaluate(async () => (await window.__zqTest.notesRepo.listNotes()).map((note) => note.body).sort()), bodies);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('shows related items beside the open item, leaving out the ones it links with, and opens one', async () => {
    const { page, errors } = await openPage(served.context);
    await enterWorkspace(page, served.origin, { fresh: true });
    await seedNotes(page, [
      { title: 'Kayak trip', body: 'A tidal estuary outing; pack the [[Kayak gear]] and the spray deck' },
      { title: 'Kayak gear', body: 'spray deck, chart' },
      { title: 'River paddling', body: 'tidal estuary paddling' },
      { title: 'Violin', body: 'cello bow rosin' },
      { title: 'Cello', body: 'cello bow rosin' },
      { title: 'Groceries', body: 'bread milk eggs' },
      { title: 'Garden', body: 'tomatoes compost' },
    ]);
    await page.waitForFunction(() => document.querySelectorAll('.zq-rows [data-item-id]').length === 7);
    await page.locator('.zq-row', { hasText: 'Kayak trip' }).click();
    await page.waitForSelector('.zq-related [data-related-id]', { timeout: 20000 });
    const shown = await page.$$eval('.zq-related [data-related-id] .zq-related-title', (titles) => titles.map((title) => title.textContent));
    assert.deepEqual(shown, ['River paddling']);
    assert.match(await page.textContent('.zq-related .zq-related-why'), /Shared words: /);
    await page.click('.zq-related [data-related-id]');
    await page.waitForFunction(() => document.querySelector('.zq-note-title')?.value === 'River paddling');
    assert.deepEqual(errors, []);
    await page.close();
  });
  it('the inbox links a suggested pair and makes a missing item, once for all its referrers', async () => {
    const { page, errors } = await openPage(served.context);
    await enterWorkspace(page, served.origin, { fresh: true });
    await seedNotes(page, [
      { title: 'Kayak trip', body: 'A tidal estuary outing; pack the [[Kayak gear]] and the spray deck' },
      { title: 'Kayak gear', body: 'spray deck, chart' },
      { title: 'River paddling', body: 'tidal estuary paddling' },
      { title: 'Garden', body: 'Sow [[Seeds]] in spring' },
      { title: 'Shed', body: 'The [[seeds]] box' },
    ]);
    await page.waitForFunction(() => document.querySelectorAll('.zq-rows [data-item-id]').length === 5);
    const notes = () => page.evaluate(async () => (await window.__zqTest.notesRepo.listNotes()).filter((note) => note.deleted !== 1).map(({ title, body }) => ({ title, body })));
    await page.click('[data-open-graph]');
    await page.click('.zq-graph [role="tab"]:has-text("Inbox")');
    const suggested = page.locator('.zq-graph-lists section[aria-label="Suggested links"] li:has(button:text-is("Kayak trip")):has(button:text-is("River paddling"))');
    await suggested.waitFor({ timeout: 20000 });
    await suggested.locator('[data-action="link"]').click();
    await suggested.waitFor({ state: 'detached' });
    // The link goes into one of the two, after its own text.
    const linked = (await notes()).filter((note) => /\[\[(Kayak trip|River paddling)\]\]/.test(note.body));
    assert.equal(linked.length, 1);
    assert.match(linked[0].body, /^(A tidal estuary outing; pack the \[\[Kayak gear\]\] and the spray deck|tidal estuary paddling)/);

    const missing = page.locator('.zq-graph-lists section[aria-label="Missing items"] li');
    assert.equal(await missing.count(), 1);
    assert.match(await missing.innerText(), /seeds\s*2/i);
    await missing.locator('[data-action="create"]').click();
    await missing.first().waitFor({ state: 'detached' });
    assert.deepEqual((await notes()).filter((note) => note.title.toLowerCase() === 'seeds').map((note) => note.body), ['']);
    // Both referrers now link to it: it is no orphan, and the bodies kept their text.
    assert.equal(await page.locator('.zq-graph-lists section[aria-label="Unlinked items"] li', { hasText: /seeds/i }).count(), 0);
    assert.deepEqual((await notes()).filter((note) => note.title === 'Garden' || note.title === 'Shed').map((note) => note.body).sort(), ['Sow [[Seeds]] in spring', 'The [[seeds]] box']);
    assert.deepEqual(errors, []);
    await page.close();
  });
});
