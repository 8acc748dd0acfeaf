import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { openPage, waitForValue } from './harness.mjs';
import { servedTestBuild } from './testBuild.mjs';
import { enterWorkspace, seedNotes } from './notesPage.mjs';

// Editing through the notes view in Chromium: a note opened again, shown side by side or changed
// underneath its open editor keeps every key typed, a stale editor says where its text went, and
// a save still on its way when the page closes comes back at the next start.

describe('editing in the notes view', () => {
  const served = servedTestBuild();

  async function wideView() {
    const opened = await openPage(served.context);
    await opened.page.setViewportSize({ width: 1400, height: 900 });
    return opened;
  }

  const enter = (page) => enterWorkspace(page, served.origin, { fresh: true });
  const editorOf = (id) => `.zq-note-editor[data-note-id="${id}"] .ProseMirror`;
  const bodyOf = (page, id) => page.evaluate(async (noteId) => (await window.__zqTest.notesRepo.getNote(noteId))?.body, id);
  const liveNotes = (page) =>
    page.evaluate(async () =>
      (await window.__zqTest.notesRepo.listNotes()).filter((note) => note.deleted !== 1).map((note) => ({ title: note.title, body: note.body })),
    );

  async function typeAtEnd(page, id, text) {
    await page.click(editorOf(id));
    await page.keyboard.press('Control+End');
    await page.keyboard.type(text);
  }

  const openInNewTab = async (page, id) => {
    await page.click(`.zq-row[data-item-id="${id}"]`, { button: 'right' });
    await page.click('[role="menu"] >> text=Open in a new tab');
    await page.waitForSelector(`.zq-tab[data-tab-id="${id}"][aria-selected="true"]`);
  };
  const showTab = async (page, id) => {
    await page.click(`.zq-tab[data-tab-id="${id}"] .zq-tab-title`);
    await page.waitForSelector(editorOf(id));
  };

  it('keeps every key typed across a quick tab switch and the side-by-side toggle', async () => {
    const { page, errors } = await wideView();
    await enter(page);
    const [alpha, beta] = await seedNotes(page, [
      { title: 'Alpha', body: 'Start' },
      { title: 'Beta', body: 'Other' },
    ]);
    await page.click(`.zq-row[data-item-id="${alpha}"]`);
    await openInNewTab(page, beta);
    await showTab(page, alpha);

    // Away and back well inside the list's refresh after a save.
    await typeAtEnd(page, alpha, ' one');
    await showTab(page, beta);
    await showTab(page, alpha);
    await typeAtEnd(page, alpha, ' two');
    // Side by side and back again, each right after typing.
    await typeAtEnd(page, alpha, ' three');
    await page.click(`.zq-tab[data-tab-id="${beta}"] [aria-label="Open side by side"]`);
    await page.waitForSelector(`.zq-dock-pair ${editorOf(alpha)}`);
    await typeAtEnd(page, alpha, ' four');
    await page.click('[aria-label="End side by side"]');
    await page.waitForFunction(() => !document.querySelector('.zq-dock-pair'));
    await typeAtEnd(page, alpha, ' five');

    const expected = 'Start one two three four five';
    await waitForValue(() => bodyOf(page, alpha), (body) => body === expected, 'stored body');
    assert.equal(await page.textContent(editorOf(alpha)), expected);
    assert.deepEqual((await liveNotes(page)).map((note) => note.title).sort(), ['Alpha', 'Beta']);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('shows a renamed link and a removed inline tag in the open note, and keeps typing in it', async () => {
    const { page, errors } = await wideView();
    await enter(page);
    const [trip, plan] = await seedNotes(page, [
      { title: 'Trip', body: 'Day one' },
      { title: 'Plan', body: 'See [[Trip]] soon #draft' },
    ]);
    await page.click(`.zq-row[data-item-id="${plan}"]`);
    await openInNewTab(page, trip);
    await page.click(`.zq-tab[data-tab-id="${plan}"] [aria-label="Open side by side"]`);
    await page.waitForSelector(`.zq-dock-pair ${editorOf(plan)}`);

    // Renaming Trip rewrites the link in Plan, which is open beside it.
    const tripTitle = `.zq-note-edit[data-note-id="${trip}"] .zq-note-title`;
    await page.fill(tripTitle, 'Trip 2025');
    await page.click(editorOf(trip));
    await waitForValue(() => bodyOf(page, plan), (body) => body === 'See [[Trip 2025]] soon #draft', 'renamed link');
    await page.waitForFunction((selector) => document.querySelector(selector)?.textContent.includes('Trip 2025'), `${editorOf(plan)} .zq-note-link`);
    await typeAtEnd(page, plan, ' later');
    await waitForValue(() => bodyOf(page, plan), (body) => body === 'See [[Trip 2025]] soon #draft later', 'typed after the rename');

    // Taking the tag off Plan from the list takes it out of the open text too.
    await page.click(`.zq-row[data-item-id="${plan}"]`, { modifiers: ['Control'] });
    await page.fill('[aria-label="Tag"]', 'draft');
    await page.click('.zq-bulk-tag button:has-text("Remove tag")');
    await waitForValue(() => bodyOf(page, plan), (body) => !body.includes('#draft'), 'untagged body');
    const untagged = await bodyOf(page, plan);
    await page.waitForFunction(([selector, text]) => document.querySelector(selector)?.textContent === text, [editorOf(plan), untagged.replace('[[Trip 2025]]', 'Trip 2025')]);
    await typeAtEnd(page, plan, ' again');
    await waitForValue(() => bodyOf(page, plan), (body) => body === `${untagged} again`, 'typed after the tag went');

    assert.deepEqual((await liveNotes(page)).map((note) => note.title).sort(), ['Plan', 'Trip 2025']);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('tells a stale editor where its text goes, keeps it in one copy, and shows the saved note on request', async () => {
    const { page, errors } = await wideView();
    await enter(page);
    const [shared] = await seedNotes(page, [{ title: 'Shared', body: 'Base' }]);
    await page.click(`.zq-row[data-item-id="${shared}"]`);
    await page.waitForSelector(editorOf(shared));
    // Another writer changes the note without the list hearing of it.
    await page.evaluate((id) => window.__zqTest.notesRepo.updateNote(id, { body: 'Changed elsewhere' }), shared);

    await typeAtEnd(page, shared, ' mine');
    await page.waitForSelector('.zq-stale-notice');
    assert.match(await page.textContent('.zq-stale-notice'), /kept in a separate copy/);
    await typeAtEnd(page, shared, ' more');
    const copies = (notes) => notes.filter((note) => note.title === 'Shared (copy)');
    const notes = await waitForValue(() => liveNotes(page), (list) => copies(list)[0]?.body === 'Base mine more', 'the copy');
    assert.equal(copies(notes).length, 1);
    assert.equal(await bodyOf(page, shared), 'Changed elsewhere');

    await page.click('.zq-stale-notice button');
    await page.waitForFunction((selector) => document.querySelector(selector)?.textContent === 'Changed elsewhere', editorOf(shared));
    assert.equal(await page.locator('.zq-stale-notice').count(), 0);
    await typeAtEnd(page, shared, ' ok');
    await waitForValue(() => bodyOf(page, shared), (body) => body === 'Changed elsewhere ok', 'typed after showing the saved note');
    assert.equal(copies(await liveNotes(page)).length, 1);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('splits a note at the caret from its menu and undoes the split, with the size meter in the status bar', async () => {
    const { page, errors } = await wideView();
    await enter(page);
    const original = 'Intro line\n\n## Part two\n\nMore text';
    const [guide] = await seedNotes(page, [{ title: 'Guide', body: original }]);
    await page.click(`.zq-row[data-item-id="${guide}"]`);
    await page.waitForSelector(editorOf(guide));
    await page.waitForFunction(() => /^Words: 6 · Characters: 34 · Lines: 5/.test(document.querySelector('.zq-size-meter')?.textContent ?? ''));

    await page.click(`${editorOf(guide)} h2`);
    await page.click('[aria-label="Note actions"]');
    await page.click('[role="menu"] >> text=Split the note here');
    await page.waitForSelector('.zq-note-notice:has-text("Split off “Part two”.")');
    const byTitle = async () => Object.fromEntries((await liveNotes(page)).map((note) => [note.title, note.body]));
    assert.deepEqual(await byTitle(), { Guide: 'Intro line\n\nContinued in [[Part two]]', 'Part two': '## Part two\n\nMore text' });
    // The open note shows its shortened text and the meter follows.
    await page.waitForFunction((selector) => document.querySelector(selector)?.textContent === 'Intro lineContinued in Part two', editorOf(guide));
    await page.waitForFunction(() => /^Words: 6 · Characters: 37 · Lines: 3/.test(document.querySelector('.zq-size-meter')?.textContent ?? ''));

    await page.click('.zq-note-notice button:has-text("Undo")');
    await waitForValue(() => byTitle(), (notes) => JSON.stringify(notes) === JSON.stringify({ Guide: original }), 'notes after the undo');
    await page.waitForFunction((selector) => document.querySelector(selector)?.textContent === 'Intro linePart twoMore text', editorOf(guide));
    await typeAtEnd(page, guide, '!');
    await waitForValue(() => bodyOf(page, guide), (body) => body === `${original}!`, 'typed after the undo');
    assert.deepEqual(Object.keys(await byTitle()), ['Guide']);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('restores an earlier version from the history in the note menu, keeping the text it replaced', async () => {
    const { page, errors } = await wideView();
    await enter(page);
    const [draft] = await seedNotes(page, [{ title: 'Draft', body: 'First text' }]);
    await page.click(`.zq-row[data-item-id="${draft}"]`);
    // A title is kept to 200 characters where it is typed, as it is stored.
    await page.fill('.zq-note-title', `Draft ${'x'.repeat(250)}`);
    assert.equal((await page.inputValue('.zq-note-title')).length, 200);
    await page.fill('.zq-note-title', 'Draft');
    await typeAtEnd(page, draft, ' and more');
    await waitForValue(() => bodyOf(page, draft), (body) => body === 'First text and more', 'typed text');

    await page.click('[aria-label="Note actions"]');
    await page.click('[role="menu"] >> text=Version history');
    const excerpts = () => page.$$eval('.zq-version-history li .zq-version-excerpt', (items) => items.map((item) => item.textContent));
    await page.waitForSelector('.zq-version-history li');
    assert.deepEqual(await excerpts(), ['First text']);
    await page.click('.zq-version-history li button:has-text("Restore")');
    await waitForValue(() => bodyOf(page, draft), (body) => body === 'First text', 'restored body');
    await page.waitForFunction((selector) => document.querySelector(selector)?.textContent === 'First text', editorOf(draft));
    // The replaced text is a version of its own now, so the restore can be undone from here.
    await waitForValue(excerpts, (list) => list.length === 2 && list[0] === 'First text and more', 'versions after the restore');
    await typeAtEnd(page, draft, '!');
    await waitForValue(() => bodyOf(page, draft), (body) => body === 'First text!', 'typed after the restore');
    assert.deepEqual((await liveNotes(page)).map((note) => note.title), ['Draft']);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('records the open note for the app lock and opens it again after the lock, even without reopening at start', async () => {
    const { page, errors } = await wideView();
    const key = await enter(page);
    await page.evaluate(() => localStorage.setItem('tessellarium.reopenLastOpen', '0'));
    const [, second] = await seedNotes(page, [{ title: 'First' }, { title: 'Second' }]);
    await page.click(`.zq-row[data-item-id="${second}"]`);
    await page.waitForFunction((id) => sessionStorage.getItem('tessellarium.lockReopenNote') === id, second);
    // A locked window starts again behind the lock screen; the session keeps what was open.
    await page.reload();
    await enterWorkspace(page, served.origin, { keyHex: key });
    await page.waitForSelector(`.zq-note-edit[data-note-id="${second}"]`);
    assert.equal(await page.inputValue('.zq-note-title'), 'Second');
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('stashes a save still on its way when the page closes, and shows it at the next start', async () => {
    const first = await wideView();
    const key = await enter(first.page);
    const [letter] = await seedNotes(first.page, [{ title: 'Letter', body: 'Dear friend' }]);
    await first.page.click(`.zq-row[data-item-id="${letter}"]`);
    await first.page.waitForSelector(editorOf(letter));
    // Database writes from here on never land.
    await first.page.evaluate(() => {
      IDBObjectStore.prototype.put = () => ({});
    });
    await typeAtEnd(first.page, letter, ', see you soon');
    // Past the save delay: the save has been handed over and waits on the database.
    await first.page.waitForTimeout(600);
    await first.page.close({ runBeforeUnload: true });

    const second = await wideView();
    await enterWorkspace(second.page, served.origin, { keyHex: key });
    await second.page.waitForFunction((selector) => document.querySelector(selector)?.textContent === 'Dear friend, see you soon', editorOf(letter));
    assert.equal(await bodyOf(second.page, letter), 'Dear friend, see you soon');
    assert.deepEqual((await liveNotes(second.page)).map((note) => note.title), ['Letter']);
    assert.deepEqual(second.errors, []);
    await second.page.close();
  });
});
