import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { openPage } from './harness.mjs';
import { servedTestBuild } from './testBuild.mjs';

// The note editor in Chromium against real IndexedDB and local storage: typing is saved, text typed
// just before the page goes away survives through the stash, two tabs editing one note lose
// nothing, and ticking a repeating task makes its next occurrence.

describe('note editor in Chromium', () => {
  const served = servedTestBuild();

  /** A page with the test hooks; with `keyHex` the page keeps the database and takes that key again. */
  async function bootedPage(keyHex) {
    const opened = await openPage(served.context);
    await opened.page.goto(`${served.origin}/`);
    await opened.page.waitForFunction(() => window.__zqTest !== undefined);
    const key = await opened.page.evaluate(async (hex) => {
      const hooks = window.__zqTest;
      await hooks.db.open();
      if (hex === null) {
        await Promise.all(hooks.db.tables.map((table) => table.clear()));
        localStorage.removeItem('tessellarium.flushStash');
      }
      const installed = hooks.installTestKey(hex ?? undefined);
      await hooks.stashesSettled();
      return installed;
    }, keyHex ?? null);
    return { ...opened, key };
  }

  const createNote = (page, title, body) =>
    page.evaluate(async ([noteTitle, noteBody]) => (await window.__zqTest.notesRepo.createNote(noteTitle, noteBody)).id, [title, body]);
  const mount = (page, id, task = {}) => page.evaluate(async ([noteId, options]) => window.__zqTest.mountNoteEditor(noteId, options), [id, task]);
  const bodyOf = (page, id) => page.evaluate(async (noteId) => (await window.__zqTest.notesRepo.getNote(noteId))?.body, id);
  const liveNotes = (page) =>
    page.evaluate(async () =>
      (await window.__zqTest.notesRepo.listNotes()).filter((note) => note.deleted !== 1).map((note) => ({ title: note.title, body: note.body })),
    );

  async function typeAtEnd(page, text) {
    await page.click('#zq-test-editor .ProseMirror');
    await page.keyboard.press('Control+End');
    await page.keyboard.type(text);
  }

  async function waitForBody(page, id, expected) {
    const deadline = Date.now() + 10_000;
    let body;
    while (Date.now() < deadline) {
      body = await bodyOf(page, id);
      if (body === expected) return;
      await page.waitForTimeout(50);
    }
    assert.equal(body, expected);
  }

  it('saves typed text, which is there after a reload', async () => {
    const { page, key, errors } = await bootedPage();
    const id = await createNote(page, 'Diary', 'First line');
    await mount(page, id);
    await typeAtEnd(page, ' and more');
    await waitForBody(page, id, 'First line and more');
    await page.reload();
    await page.waitForFunction(() => window.__zqTest !== undefined);
    await page.evaluate((hex) => window.__zqTest.installTestKey(hex), key);
    await mount(page, id);
    assert.equal(await page.textContent('#zq-test-editor .ProseMirror'), 'First line and more');
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('restores text typed right before the page closed from the stash', async () => {
    const first = await bootedPage();
    const id = await createNote(first.page, 'Letter', 'Dear friend');
    await mount(first.page, id);
    // The page dies before its save lands: database writes from here on never finish.
    await first.page.evaluate(() => {
      IDBObjectStore.prototype.put = () => ({});
    });
    await typeAtEnd(first.page, ', see you soon');
    await first.page.close({ runBeforeUnload: true });

    const second = await openPage(served.context);
    await second.page.goto(`${served.origin}/`);
    await second.page.waitForFunction(() => window.__zqTest !== undefined);
    const stashed = await second.page.evaluate(() => JSON.parse(localStorage.getItem('tessellarium.flushStash') ?? 'null'));
    assert.equal(stashed?.noteId, id);
    assert.equal(stashed.v, 4);
    assert.ok(!JSON.stringify(stashed).includes('see you soon'), 'the stash is sealed');
    await second.page.evaluate(async (hex) => {
      await window.__zqTest.db.open();
      window.__zqTest.installTestKey(hex);
      await window.__zqTest.stashesSettled();
    }, first.key);
    assert.equal(await bodyOf(second.page, id), 'Dear friend, see you soon');
    assert.equal(await second.page.evaluate(() => localStorage.getItem('tessellarium.flushStash')), null);
    await second.page.close();
  });

  it('keeps the first writer\'s text in the note and the other tab\'s text as one copy', async () => {
    const one = await bootedPage();
    const id = await createNote(one.page, 'Shared', 'Base');
    const two = await bootedPage(one.key);
    await mount(one.page, id);
    await mount(two.page, id);
    await typeAtEnd(one.page, ' from one');
    await waitForBody(one.page, id, 'Base from one');
    await typeAtEnd(two.page, ' from two');
    await two.page.waitForTimeout(600);
    await two.page.evaluate((noteId) => window.__zqTest.editingSettled(noteId), id);
    await typeAtEnd(two.page, ' again');
    await two.page.waitForTimeout(600);
    await two.page.evaluate((noteId) => window.__zqTest.editingSettled(noteId), id);
    const notes = await liveNotes(one.page);
    assert.deepEqual(
      notes.map((note) => [note.title, note.body]).sort(),
      [
        ['Shared (copy)', 'Base from two again'],
        ['Shared', 'Base from one'],
      ].sort(),
    );
    await one.page.close();
    await two.page.close();
  });

  it('makes the next occurrence when a repeating task is ticked', async () => {
    const { page } = await bootedPage();
    const id = await createNote(page, 'Chores', '- [ ] water plants :remind[2024-05-06 weekly]');
    await mount(page, id);
    await page.click('#zq-test-editor ul[data-type="taskList"] input[type="checkbox"]');
    const deadline = Date.now() + 10_000;
    let body = '';
    while (Date.now() < deadline) {
      body = (await bodyOf(page, id)) ?? '';
      if (body.includes('[x]')) break;
      await page.waitForTimeout(50);
    }
    const lines = body.split('\n');
    assert.equal(lines.length, 2, body);
    const next = /^- \[ \] water plants :remind\[(\d{4}-\d{2}-\d{2}) weekly\]$/.exec(lines[0]);
    assert.ok(next, body);
    assert.ok(next[1] > '2024-05-06', body);
    assert.equal(lines[1], '- [x] water plants');
    await page.close();
  });

  it('draws a long note past its first screen as it comes into view, and goes to its real end at once', async () => {
    const { page } = await bootedPage();
    const section = (index) =>
      `## Section ${index}\n\nA paragraph long enough to wrap over a line in the editor, with **bold** words.\n\n- [ ] a task\n- [x] a done task\n\n| a | b |\n| --- | --- |\n| one | two |\n\n`;
    const sections = Array.from({ length: 600 }, (_, index) => section(index)).join('');
    const body = `${sections}The last line.`;
    assert.ok(body.length > 100_000);
    const id = await createNote(page, 'Long note', body);
    await mount(page, id);
    // A scroll to the end draws what the window then shows (and the end) before that frame is
    // painted, well ahead of the drawing that works down from the top.
    const shown = await page.evaluate(
      () =>
        new Promise((resolve) => {
          const waiting = () => document.querySelectorAll('#zq-test-editor .zq-deferred-block').length;
          const before = waiting();
          // Checked in the frame of the scroll, after the editor's own handling of it.
          document.addEventListener('scroll', () => requestAnimationFrame(() => {
            const inView = (element) => {
              const box = element.getBoundingClientRect();
              return box.bottom > 0 && box.top < window.innerHeight;
            };
            const last = document.querySelector('#zq-test-editor .ProseMirror').lastElementChild;
            const standInsShown = [...document.querySelectorAll('#zq-test-editor .zq-deferred-block')].filter(inView).length;
            resolve({ before, after: waiting(), last: last.textContent, standInsShown });
          }), { once: true });
          window.scrollTo(0, document.documentElement.scrollHeight);
        }),
    );
    assert.ok(shown.before > 100, JSON.stringify(shown));
    assert.ok(shown.after > 0, JSON.stringify(shown));
    assert.equal(shown.last, 'The last line.', JSON.stringify(shown));
    assert.equal(shown.standInsShown, 0, JSON.stringify(shown));
    await page.waitForFunction(() => document.querySelectorAll('#zq-test-editor .zq-deferred-block').length === 0);
    assert.equal(await page.locator('#zq-test-editor .ProseMirror h2').count(), 600);

    // Opened again, the caret jumps to the real end while most of the note still waits.
    await page.evaluate(() => window.scrollTo(0, 0));
    await mount(page, id);
    await typeAtEnd(page, ' Typed.');
    await waitForBody(page, id, `${body} Typed.`);
    await page.close();
  });

  it('keeps the caret in view while typing takes it below the window', async () => {
    const { page } = await bootedPage();
    const body = Array.from({ length: 40 }, (_, index) => `line ${index}`).join('\n\n');
    const id = await createNote(page, 'Long', body);
    await mount(page, id);
    await page.click('#zq-test-editor .ProseMirror p');
    await page.evaluate(() => window.scrollTo(0, 0));
    // New lines are the editor's own change, not the browser's, so only the editor scrolls for them.
    for (let key = 0; key < 60; key += 1) await page.keyboard.press('Enter');
    // The scroll comes with the next frame, before it is painted.
    await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0))));
    const caret = await page.evaluate(() => {
      const anchor = window.getSelection().anchorNode;
      const rect = (anchor instanceof Element ? anchor : anchor.parentElement).getBoundingClientRect();
      return { top: rect.top, bottom: rect.bottom, height: window.innerHeight, scrolled: window.scrollY };
    });
    assert.ok(caret.scrolled > 0, JSON.stringify(caret));
    assert.ok(caret.top >= 0 && caret.bottom <= caret.height, JSON.stringify(caret));
    await page.close();
  });
});
