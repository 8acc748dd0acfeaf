import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { openPage } from './harness.mjs';
import { servedTestBuild } from './testBuild.mjs';
import { enterWorkspace, seedNotes } from './notesPage.mjs';

// The notes view in Chromium on the test build: a test key in the key ring and a signed-in
// account stand in for onboarding. Notes are made through the view and the repository.

describe('notes view in Chromium', () => {
  const served = servedTestBuild();

  const enter = (page, options) => enterWorkspace(page, served.origin, options);

  const rowTitles = (page) => page.$$eval('.zq-rows [data-item-id] .zq-row-title', (rows) => rows.map((row) => row.textContent.replace(/^[★🔒\s]+/u, '').trim()));

  const seed = seedNotes;

  it('creates, files and tags notes, and finds them with highlighted matches', async () => {
    const { page, errors } = await openPage(served.context);
    await enter(page, { fresh: true });

    // A note made with the New button opens in a tab.
    await page.click('.zq-list-tools .zq-primary');
    await page.waitForSelector('.zq-rows [data-item-id]');
    await page.waitForSelector('.zq-tab[aria-selected="true"]');
    // Its title and body are written in the editor and saved sealed.
    await page.fill('.zq-note-title', 'Shopping list');
    await page.click('.ProseMirror');
    await page.keyboard.type('Buy oranges and bread');
    await page.waitForFunction(async () => (await window.__zqTest.notesRepo.listNotes()).some((note) => note.title === 'Shopping list' && note.body.includes('oranges')));
    await page.waitForFunction(() => document.querySelector('.zq-rows .zq-row-title')?.textContent.includes('Shopping list'));

    await seed(page, [
      { title: 'Team meeting', body: 'Agenda for the weekly sync' },
      { title: 'Butcher', body: 'Buy meat for Sunday' },
      { title: 'Résumé', body: 'Work history' },
    ]);
    await page.waitForFunction(() => document.querySelectorAll('.zq-rows [data-item-id]').length === 4);

    // A folder, and two notes filed into it and tagged in one go.
    await page.click('[aria-label="New folder"]');
    await page.fill('[aria-label="Folder name"]', 'Work');
    await page.press('[aria-label="Folder name"]', 'Enter');
    await page.waitForSelector('[data-folder-button="Work"]');
    const meeting = page.locator('.zq-row', { hasText: 'Team meeting' });
    const resume = page.locator('.zq-row', { hasText: 'Résumé' });
    await meeting.click({ modifiers: ['Control'] });
    await resume.click({ modifiers: ['Control'] });
    assert.equal(await page.textContent('.zq-bulk-count'), '2 items selected');
    await page.fill('[aria-label="Tag"]', 'office');
    await page.click('.zq-bulk-tag button[type="submit"]');
    await page.waitForSelector('[data-tag-button="office"]');
    await page.selectOption('[aria-label="Move to folder"]', { label: 'Work' });
    await page.waitForFunction(async () => {
      const notes = await window.__zqTest.notesRepo.listNotes();
      return notes.filter((note) => note.folderId !== null && note.tags.includes('office')).length === 2;
    });
    await page.click('[data-folder-button="Work"]');
    await page.waitForFunction(() => document.querySelectorAll('.zq-rows [data-item-id]').length === 2);
    assert.deepEqual((await rowTitles(page)).sort(), ['Résumé', 'Team meeting']);
    await page.click('[data-section-button="all"]');
    await page.click('[data-tag-button="office"]');
    await page.waitForFunction(() => document.querySelectorAll('.zq-rows [data-item-id]').length === 2);

    // Search: prefixes match, accents fold, and the match is marked.
    await page.click('[data-section-button="all"]');
    await page.fill('input[type="search"]', 'meet');
    await page.waitForFunction(() => document.querySelectorAll('.zq-rows [data-item-id]').length === 1);
    assert.deepEqual(await rowTitles(page), ['Team meeting']);
    assert.equal(await page.textContent('.zq-rows mark'), 'meet');
    await page.fill('input[type="search"]', 'resume');
    await page.waitForFunction(() => document.querySelector('.zq-rows .zq-row-title mark')?.textContent === 'Résumé');
    await page.fill('input[type="search"]', 'weekly sync');
    await page.waitForFunction(() => document.querySelectorAll('.zq-rows [data-item-id]').length === 1);
    assert.equal(await page.textContent('.zq-row-subtitle mark'), 'weekly sync');
    // The note opened from the search shows the search's words marked in its editor.
    await page.click('.zq-row:has-text("Team meeting")');
    const editorMarks = () => page.$$eval('.zq-note-editor .zq-search-term', (marks) => marks.map((mark) => mark.textContent));
    await page.waitForFunction(() => document.querySelectorAll('.zq-note-editor .zq-search-term').length > 0);
    assert.deepEqual(await editorMarks(), ['weekly', 'sync']);
    await page.fill('input[type="search"]', 'orang');
    await page.waitForFunction(() => document.querySelector('.zq-rows .zq-row-title')?.textContent.trim() === 'Shopping list');
    assert.deepEqual(await rowTitles(page), ['Shopping list']);
    // The matched word is marked whole.
    assert.equal(await page.textContent('.zq-row-subtitle mark'), 'oranges');
    await page.fill('input[type="search"]', 'meet butcher');
    await page.waitForSelector('.zq-list-empty');

    // Titles sort with numbers in reading order and the direction flips.
    await page.fill('input[type="search"]', '');
    // A cleared search takes its marks out of the open note.
    await page.waitForFunction(() => document.querySelector('.zq-note-title')?.value === 'Team meeting' && document.querySelectorAll('.zq-search-term').length === 0);
    await seed(page, [{ title: 'Note 10' }, { title: 'Note 9' }]);
    await page.waitForFunction(() => document.querySelectorAll('.zq-rows [data-item-id]').length === 6);
    await page.selectOption('[aria-label="Sort by"]', 'title');
    const numbered = () => page.evaluate(() => {
      const titles = [...document.querySelectorAll('.zq-rows .zq-row-title')].map((row) => row.textContent.trim());
      return titles.filter((title) => title.startsWith('Note ')).join(',');
    });
    assert.equal(await page.getAttribute('[aria-label="Reverse the order"]', 'data-dir'), 'desc');
    await page.waitForFunction(() => document.querySelector('.zq-rows .zq-row-title')?.textContent.trim() === 'Team meeting');
    assert.equal(await numbered(), 'Note 10,Note 9');
    await page.click('[aria-label="Reverse the order"]');
    await page.waitForFunction(() => document.querySelector('[aria-label="Reverse the order"]')?.getAttribute('data-dir') === 'asc');
    assert.equal(await numbered(), 'Note 9,Note 10');

    // Everything stays sealed at rest.
    const readable = await page.evaluate(
      () =>
        new Promise((resolve, reject) => {
          const request = indexedDB.open('tessellarium');
          request.onerror = () => reject(request.error);
          request.onsuccess = () => {
            const read = request.result.transaction('notes').objectStore('notes').getAll();
            read.onsuccess = () => {
              request.result.close();
              resolve(JSON.stringify(read.result).includes('Team meeting'));
            };
          };
        }),
    );
    assert.equal(readable, false);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('keeps the versions taken while editing sealed in IndexedDB, and seals the ones an earlier build left plain', async () => {
    const { page, errors } = await openPage(served.context);
    await enter(page, { fresh: true });
    const [id] = await seed(page, [{ title: 'Bank letters', body: 'Account 4411 moves to Lisbon', tags: ['finance'] }]);
    await page.click('.zq-row:has-text("Bank letters")');
    await page.click('.ProseMirror');
    await page.keyboard.press('End');
    await page.keyboard.type(' in May');
    const rawQueue = () => page.evaluate(() => new Promise((resolve, reject) => {
      const request = indexedDB.open('tessellarium');
      request.onerror = () => reject(request.error);
      request.onsuccess = () => {
        const read = request.result.transaction('versionQueue').objectStore('versionQueue').getAll();
        read.onsuccess = () => {
          request.result.close();
          resolve(JSON.parse(JSON.stringify(read.result)));
        };
        read.onerror = () => reject(read.error);
      };
    }));
    // The version is written beside the save; the raw store is read until it arrives.
    let rows = [];
    for (let tries = 0; tries < 200 && rows.length === 0; tries += 1) {
      rows = await rawQueue();
      if (rows.length === 0) await page.waitForTimeout(25);
    }
    assert.equal(rows.length, 1);
    for (const secret of ['Bank', 'letters', '4411', 'Lisbon', 'finance']) assert.ok(!JSON.stringify(rows).includes(secret), `a queued version shows "${secret}"`);
    const opened = await page.evaluate(() => window.__zqTest.openQueuedVersions());
    assert.deepEqual(opened.map(({ noteId, title, body, bind }) => ({ noteId, title, body, bind })), [
      { noteId: id, title: 'Bank letters', body: 'Account 4411 moves to Lisbon', bind: { id, kind: 'version' } },
    ]);

    // A row as earlier builds queued it is sealed by the at-rest sweep, in its place.
    await page.evaluate(async (noteId) => {
      const hooks = window.__zqTest;
      await hooks.db.versionQueue.add({ noteId, title: 'Old plan', body: 'Draft of the Porto trip', tags: [], hash: 'f'.repeat(64), at: '2025-01-02T03:04:05.000Z' });
      await hooks.runAtRestSweep();
    }, id);
    const swept = await rawQueue();
    assert.equal(swept.length, 2);
    for (const secret of ['Old plan', 'Porto', 'f'.repeat(64)]) assert.ok(!JSON.stringify(swept).includes(secret), `a swept row shows "${secret}"`);
    assert.deepEqual((await page.evaluate(() => window.__zqTest.openQueuedVersions())).map((version) => version.body), ['Account 4411 moves to Lisbon', 'Draft of the Porto trip']);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('keeps a note typed and pasted with tricky Markdown the same in text and looks after closing and reopening it', async () => {
    const { page, errors } = await openPage(served.context);
    await enter(page, { fresh: true });
    await page.click('.zq-list-tools .zq-primary');
    await page.waitForSelector('.zq-tab[aria-selected="true"]');
    await page.fill('.zq-note-title', 'Meaning');
    await page.click('.ProseMirror');
    // Typed: a line break followed by what would start a heading on a line of its own.
    await page.keyboard.type('Version 2');
    await page.keyboard.press('Shift+Enter');
    await page.keyboard.type('# not a heading');
    await page.keyboard.press('Enter');
    // Pasted: Markdown the editor reads as such.
    const pasted = [
      '[`Exporter.run()`](https://example.com/docs) and [a `b` c](https://example.com/x_(y))',
      'foo***bar***baz and ``a`b`` and <https://example.com/a_b*c>',
      '1. ```\n   code\n   ```\n2. # heading item',
      '~~~sh `deploy`\n./deploy.sh\n~~~',
      'Note^[written in line]',
    ].join('\n\n');
    await page.evaluate((text) => {
      const data = new DataTransfer();
      data.setData('text/plain', text);
      document.querySelector('.ProseMirror').dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
    }, pasted);
    const stored = () => page.evaluate(async () => (await window.__zqTest.notesRepo.listNotes()).find((note) => note.title === 'Meaning')?.body ?? '');
    for (let tries = 0; !(await stored()).includes('[^1]: written in line'); tries += 1) {
      assert.ok(tries < 100, `saved: ${JSON.stringify(await stored())}`);
      await page.waitForTimeout(100);
    }
    // What the editor shows: its elements and their text, without the editor's own classes and attributes.
    const shown = () => page.$eval('.ProseMirror', (root) => {
      const outline = (node) => (node.nodeType === Node.TEXT_NODE ? node.nodeValue : node.nodeType === Node.ELEMENT_NODE ? `<${node.tagName}>${[...node.childNodes].map(outline).join('')}</${node.tagName}>` : '');
      return [...root.childNodes].map(outline).join('\n');
    });
    const body = await stored();
    for (const written of ['Version 2\\\n\\# not a heading', '[`Exporter.run()`](https://example.com/docs)', '[a `b` c](https://example.com/x_(y))', 'foo***bar***baz', '`` a`b ``', '<https://example.com/a_b*c>', '1. ```\n   code\n   ```\n2. # heading item', '~~~sh `deploy`', 'Note[^1]']) {
      assert.ok(body.includes(written), `${JSON.stringify(written)} in ${JSON.stringify(body)}`);
    }
    const looks = await shown();

    // Closed once the list shows the saved text (the list takes a body in a little after it is stored).
    await page.waitForFunction(() => [...document.querySelectorAll('.zq-rows [data-item-id]')].some((row) => row.textContent.includes('Version 2')));
    await page.click('.zq-tab[aria-selected="true"] [aria-label="Close tab"]');
    await page.waitForFunction(() => !document.querySelector('.ProseMirror'));
    await page.click('.zq-rows [data-item-id] .zq-row-title >> text=Meaning');
    await page.waitForFunction(() => document.querySelector('.ProseMirror')?.textContent.includes('Exporter.run()'));
    // Opening saves nothing new, and the editor shows the note as before.
    await page.waitForTimeout(1500);
    assert.equal(await stored(), body);
    assert.equal(await shown(), looks);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('keeps tight lists holding a quote and a paragraph after a sub-list tight after closing and reopening the note', async () => {
    const { page, errors } = await openPage(served.context);
    await enter(page, { fresh: true });
    await page.click('.zq-list-tools .zq-primary');
    await page.waitForSelector('.zq-tab[aria-selected="true"]');
    await page.fill('.zq-note-title', 'Lists');
    await page.click('.ProseMirror');
    await page.keyboard.type('Baking');
    await page.keyboard.press('Enter');
    const shapes = ['1. Mix.\n2. Rest:\n   > covered, at room temperature\n3. Bake', '- one\n  - one a\n\n  back in one\n- two'];
    await page.evaluate((text) => {
      const data = new DataTransfer();
      data.setData('text/plain', text);
      document.querySelector('.ProseMirror').dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
    }, shapes.join('\n\n'));
    const stored = () => page.evaluate(async () => (await window.__zqTest.notesRepo.listNotes()).find((note) => note.title === 'Lists')?.body ?? '');
    for (let tries = 0; !(await stored()).includes('- two'); tries += 1) {
      assert.ok(tries < 100, `saved: ${JSON.stringify(await stored())}`);
      await page.waitForTimeout(100);
    }
    const body = await stored();
    // Written as pasted: no blank lines come between the items.
    for (const shape of shapes) assert.ok(body.includes(shape), `${JSON.stringify(shape)} in ${JSON.stringify(body)}`);
    // The editor shows every list tight, the sub-list and the one holding the quote included.
    const lists = () => page.$$eval('.ProseMirror ol, .ProseMirror ul', (found) => found.map((list) => `${list.tagName}:${list.getAttribute('data-tight')}`));
    assert.deepEqual(await lists(), ['OL:true', 'UL:true', 'UL:true']);
    const looks = await page.$eval('.ProseMirror', (root) => root.innerHTML);

    await page.waitForFunction(() => [...document.querySelectorAll('.zq-rows [data-item-id]')].some((row) => row.textContent.includes('Baking')));
    await page.click('.zq-tab[aria-selected="true"] [aria-label="Close tab"]');
    await page.waitForFunction(() => !document.querySelector('.ProseMirror'));
    await page.click('.zq-rows [data-item-id] .zq-row-title >> text=Lists');
    await page.waitForFunction(() => document.querySelector('.ProseMirror')?.textContent.includes('back in one'));
    await page.waitForTimeout(1500);
    assert.equal(await stored(), body);
    assert.deepEqual(await lists(), ['OL:true', 'UL:true', 'UL:true']);
    assert.equal(await page.$eval('.ProseMirror', (root) => root.innerHTML), looks);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('keeps the spaces of code typed and pasted, a task list beside a bullet list and an empty link target when switching notes', async () => {
    const { page, errors } = await openPage(served.context);
    await enter(page, { fresh: true });
    for (const title of ['Other', 'Spans']) {
      await page.click('.zq-list-tools .zq-primary');
      await page.waitForFunction(() => document.querySelector('.zq-note-title')?.value === '');
      await page.fill('.zq-note-title', title);
    }
    await page.click('.ProseMirror');
    // Typed: the code rule turns the backticks into code, its trailing space kept, and the text after it.
    await page.keyboard.type('x `a ` b');
    await page.keyboard.press('Enter');
    const paste = (type, text) =>
      page.evaluate(
        ([kind, value]) => {
          const data = new DataTransfer();
          data.setData(kind, value);
          document.querySelector('.ProseMirror').dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
        },
        [type, text],
      );
    // Pasted from a web page, where ProseMirror's own reading drops the spaces at the ends of code.
    await paste('text/html', '<p>y <code> c</code> and <code>e  </code></p>');
    await page.keyboard.press('Enter');
    await paste('text/plain', '[link]() end');
    await page.keyboard.press('Enter');
    // A task line, then a bullet list right after it.
    await page.keyboard.type('[ ] task `t `');
    await page.keyboard.press('Enter');
    await page.keyboard.press('Enter');
    await page.keyboard.type('- plain');
    const stored = () => page.evaluate(async () => (await window.__zqTest.notesRepo.listNotes()).find((note) => note.title === 'Spans')?.body ?? '');
    for (let tries = 0; !(await stored()).includes('plain'); tries += 1) {
      assert.ok(tries < 100, `saved: ${JSON.stringify(await stored())}`);
      await page.waitForTimeout(100);
    }
    const body = await stored();
    for (const written of ['x `a ` b', 'y ` c` and `e  `', '- [ ] task `t `\n* plain', '\\[link\\]() end']) {
      assert.ok(body.includes(written), `${JSON.stringify(written)} in ${JSON.stringify(body)}`);
    }
    const shown = () =>
      page.$eval('.ProseMirror', (root) => ({
        code: [...root.querySelectorAll('code')].map((code) => code.textContent),
        lists: [...root.querySelectorAll('ul')].map((list) => `${list.getAttribute('data-type') ?? 'bullets'}:${list.getAttribute('data-tight')}`),
        lines: [...root.querySelectorAll('p')].map((line) => line.textContent),
      }));
    const looks = await shown();
    assert.deepEqual(looks.code, ['a ', ' c', 'e  ', 't ']);
    assert.deepEqual(looks.lists, ['taskList:true', 'bullets:true']);
    assert.deepEqual(looks.lines, ['x a  b', 'y  c and e  ', '[link]() end', 'task t ', 'plain']);

    await page.waitForFunction(() => [...document.querySelectorAll('.zq-rows [data-item-id]')].some((row) => row.textContent.includes('x a')));
    await page.click('.zq-rows [data-item-id] .zq-row-title >> text=Other');
    await page.waitForFunction(() => !document.querySelector('.ProseMirror')?.textContent.includes('task'));
    await page.click('.zq-rows [data-item-id] .zq-row-title >> text=Spans');
    await page.waitForFunction(() => document.querySelector('.ProseMirror')?.textContent.includes('task'));
    // Opening saves nothing new, and the editor shows the note as before.
    await page.waitForTimeout(1500);
    assert.equal(await stored(), body);
    assert.deepEqual(await shown(), looks);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('follows a note link to a heading of another note and brings the heading into view', async () => {
    const { page, errors } = await openPage(served.context);
    await enter(page, { fresh: true });
    const filler = Array.from({ length: 80 }, (_, index) => `Paragraph ${index + 1}`).join('\n\n');
    await seed(page, [
      { title: 'Guide', body: `# Start\n\n${filler}\n\n## Setup\n\nInstall it.\n\n${filler}` },
      { title: 'Index', body: 'See [[Guide#Setup]] first.' },
    ]);
    await page.waitForFunction(() => document.querySelectorAll('.zq-rows [data-item-id]').length === 2);
    await page.click('.zq-row:has-text("Index")');
    // While editing, the modifier opens a link.
    await page.click('.zq-note-editor .zq-note-link', { modifiers: ['Control'] });
    await page.waitForFunction(() => document.querySelector('.zq-note-title')?.value === 'Guide');
    const headingInView = () =>
      page.evaluate(() => {
        const heading = [...document.querySelectorAll('.zq-note-editor h2')].find((element) => element.textContent === 'Setup');
        if (!heading) return false;
        // Brought to the top of the window, not merely somewhere in it: a caret scroll after the
        // smooth one would leave the heading at the window's lower edge.
        const box = heading.getBoundingClientRect();
        return box.top >= 0 && box.bottom <= window.innerHeight / 2;
      });
    await page.waitForFunction(() => document.querySelectorAll('.zq-note-editor h2').length === 1);
    for (let tries = 0; tries < 100 && !(await headingInView()); tries += 1) await page.waitForTimeout(20);
    assert.equal(await headingInView(), true);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('trashes a selection with the confirmation, skipping the read-only note, and restores from the trash', async () => {
    const { page, errors } = await openPage(served.context);
    await enter(page, { fresh: true });
    await seed(page, [{ title: 'First' }, { title: 'Kept', locked: true }, { title: 'Third' }]);
    await page.waitForFunction(() => document.querySelectorAll('.zq-rows [data-item-id]').length === 3);

    // Ctrl-click starts the selection, Shift-click takes the range.
    const rows = page.locator('.zq-rows [data-item-id]');
    await rows.nth(0).click({ modifiers: ['Control'] });
    await rows.nth(2).click({ modifiers: ['Shift'] });
    assert.equal(await page.textContent('.zq-bulk-count'), '3 items selected');

    await page.click('.zq-bulk .zq-danger');
    await page.waitForSelector('.zq-confirm');
    assert.match(await page.textContent('.zq-confirm'), /Move 2 items to the trash\?.*1 read-only item stays where it is\./);
    await page.click('.zq-confirm .zq-danger');
    await page.waitForFunction(() => document.querySelectorAll('.zq-rows [data-item-id]').length === 1);
    assert.deepEqual(await rowTitles(page), ['Kept']);
    assert.match(await page.textContent('.zq-status'), /Skipped because they are read-only: 1/);

    await page.click('[data-section-button="trash"]');
    await page.waitForFunction(() => document.querySelectorAll('.zq-rows [data-item-id]').length === 2);
    await page.locator('.zq-rows [data-item-id]').nth(0).click({ modifiers: ['Control'] });
    await page.click('.zq-bulk button:has-text("Restore")');
    await page.waitForFunction(() => document.querySelectorAll('.zq-rows [data-item-id]').length === 1);
    await page.click('[data-section-button="all"]');
    await page.waitForFunction(() => document.querySelectorAll('.zq-rows [data-item-id]').length === 2);

    // The row menu duplicates an item.
    await page.locator('.zq-row', { hasText: 'Kept' }).click({ button: 'right' });
    await page.click('[role="menu"] >> text=Duplicate');
    await page.waitForFunction(() => document.querySelectorAll('.zq-rows [data-item-id]').length === 3);
    assert.ok((await rowTitles(page)).includes('Kept (copy)'));
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('keeps pane sizes, folds, tabs, pins and the side-by-side pair across a reload, and drops tabs of trashed items', async () => {
    const { page, errors } = await openPage(served.context);
    await page.setViewportSize({ width: 1400, height: 900 });
    const key = await enter(page, { fresh: true });
    const [alpha, beta, gamma] = await seed(page, [{ title: 'Alpha' }, { title: 'Beta' }, { title: 'Gamma' }]);
    await page.waitForFunction(() => document.querySelectorAll('.zq-rows [data-item-id]').length === 3);

    // Open Alpha, pin it, then open Beta and Gamma; Gamma replaces Beta's unpinned tab.
    await page.click(`.zq-row[data-item-id="${alpha}"]`);
    await page.click(`.zq-tab[data-tab-id="${alpha}"] [aria-label="Pin tab"]`);
    // The pin is kept with the account's settings, and the device copy of the tabs holds no pins.
    await page.waitForFunction((id) => JSON.parse(localStorage.getItem('tessellarium.openTabs') ?? '{}').ids?.includes(id), alpha);
    assert.deepEqual(
      await page.evaluate(() => {
        const settings = window.__zqTest.loadLocalSettings();
        return { kept: JSON.parse(settings.pinnedTabs.list?.v ?? '[]'), device: JSON.parse(localStorage.getItem('tessellarium.openTabs')).pinned };
      }),
      { kept: [alpha], device: [] },
    );
    await page.click(`.zq-row[data-item-id="${beta}"]`);
    await page.waitForSelector(`.zq-tab[data-tab-id="${beta}"]`);
    await page.click(`.zq-row[data-item-id="${gamma}"]`);
    await page.waitForSelector(`.zq-tab[data-tab-id="${gamma}"]`);
    assert.equal(await page.locator(`.zq-tab[data-tab-id="${beta}"]`).count(), 0);
    await page.click(`.zq-tab[data-tab-id="${alpha}"] [aria-label="Open side by side"]`);
    await page.waitForSelector('.zq-dock-pair');

    // Drag the list edge wider and fold the tags.
    const edge = page.locator('[aria-label="Resize the list"]');
    const box = await edge.boundingBox();
    await page.mouse.move(box.x + 2, box.y + 200);
    await page.mouse.down();
    await page.mouse.move(box.x + 82, box.y + 200, { steps: 4 });
    await page.mouse.up();
    const widened = await page.evaluate(() => Number(localStorage.getItem('tessellarium.ui.notesListWidth')));
    assert.ok(widened > 300 && widened <= 560, `list width ${widened}`);
    await page.click('.zq-fold:has-text("Tags")');

    await page.reload();
    await enter(page, { keyHex: key });
    await page.waitForSelector('.zq-dock-pair');
    const tabs = await page.$$eval('.zq-tab', (list) => list.map((tab) => ({ id: tab.dataset.tabId, pinned: tab.dataset.pinned === 'true' })));
    assert.deepEqual(tabs, [
      { id: alpha, pinned: true },
      { id: gamma, pinned: false },
    ]);
    assert.equal(await page.$eval('.zq-list-pane', (pane) => pane.getBoundingClientRect().width), widened);
    assert.equal(await page.getAttribute('.zq-fold:has-text("Tags")', 'aria-expanded'), 'false');

    // Trashing an open item takes its tab away, pinned or not.
    await page.evaluate(async (id) => {
      await window.__zqTest.notesRepo.trashNote(id);
      window.dispatchEvent(new Event('tessellarium:sync-complete'));
    }, alpha);
    await page.waitForFunction((id) => !document.querySelector(`.zq-tab[data-tab-id="${id}"]`), alpha);
    assert.equal(await page.locator('.zq-dock-pair').count(), 0);

    // Beside a grid the editor dock has its own width, moved by its edge.
    await page.click('[aria-label="Show as cards"]');
    const dockEdge = await page.locator('[aria-label="Resize the editor"]').boundingBox();
    const before = await page.$eval('.zq-dock', (dock) => dock.getBoundingClientRect().width);
    await page.mouse.move(dockEdge.x + 2, dockEdge.y + 200);
    await page.mouse.down();
    await page.mouse.move(dockEdge.x + 102, dockEdge.y + 200, { steps: 4 });
    await page.mouse.up();
    await page.waitForFunction((width) => document.querySelector('.zq-dock').getBoundingClientRect().width < width - 50, before);
    const stored = await page.evaluate(() => Number(localStorage.getItem('tessellarium.ui.editorDockWidth')));
    assert.equal(await page.$eval('.zq-dock', (dock) => dock.getBoundingClientRect().width), stored);
    assert.equal(await page.evaluate(() => localStorage.getItem('tessellarium.viewMode')), 'grid');
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('comes back to a list where it was left, and starts on the last list or the start view', async () => {
    const { page, errors } = await openPage(served.context);
    await page.setViewportSize({ width: 1400, height: 500 });
    const key = await enter(page, { fresh: true });
    await seed(page, Array.from({ length: 40 }, (_, index) => ({ title: `Note ${index}` })));
    await page.waitForFunction(() => document.querySelectorAll('.zq-rows [data-item-id]').length === 40);

    // Scrolled down, away to another list and back: the list is where it was.
    await page.$eval('.zq-rows', (list) => {
      list.scrollTop = 600;
    });
    await page.waitForFunction(() => document.querySelector('.zq-rows').scrollTop === 600);
    await page.click('[data-section-button="tasks"]');
    await page.waitForFunction(() => document.querySelector('[data-section-button="tasks"]')?.getAttribute('aria-current') === 'page');
    await page.click('[data-section-button="all"]');
    await page.waitForFunction(() => document.querySelectorAll('.zq-rows [data-item-id]').length === 40);
    await page.waitForFunction(() => document.querySelector('.zq-rows').scrollTop === 600);

    // The folder shown last is shown again after a reload.
    await page.click('[aria-label="New folder"]');
    await page.fill('[aria-label="Folder name"]', 'Work');
    await page.press('[aria-label="Folder name"]', 'Enter');
    await page.click('[data-folder-button="Work"]');
    await page.waitForFunction(() => JSON.parse(localStorage.getItem('tessellarium.lastList') ?? 'null')?.[1] !== null);
    await page.reload();
    await enter(page, { keyHex: key });
    assert.equal(await page.getAttribute('[data-folder-button="Work"]', 'aria-current'), 'page');

    // With reopening off the start view is used: home, the dashboard.
    await page.evaluate(() => localStorage.setItem('tessellarium.reopenLastOpen', '0'));
    await page.reload();
    await enter(page, { keyHex: key });
    assert.equal(await page.getAttribute('[data-section-button="dashboard"]', 'aria-current'), 'page');
    assert.equal(await page.getAttribute('[data-folder-button="Work"]', 'aria-current'), null);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('takes pins from the account, shows nested folders as a tree and steps the full-screen text scale', async () => {
    const { page, errors } = await openPage(served.context);
    await page.setViewportSize({ width: 1400, height: 900 });
    const key = await enter(page, { fresh: true });
    const [first, second] = await seed(page, [{ title: 'First' }, { title: 'Second' }]);

    // Another device pinned Second (and an item this device does not hold yet): after a sync pass
    // Second is pinned here too, and pinning First keeps the unknown pin in its place.
    await page.evaluate(
      ({ second }) => {
        const hooks = window.__zqTest;
        hooks.updateSettings((current) => ({ ...current, pinnedTabs: { list: { v: JSON.stringify(['elsewhere', second]), at: new Date().toISOString() } } }));
        window.dispatchEvent(new Event('tessellarium:sync-complete'));
      },
      { second },
    );
    await page.waitForSelector(`.zq-tab[data-tab-id="${second}"][data-pinned="true"]`);
    await page.click(`.zq-row[data-item-id="${first}"]`);
    await page.click(`.zq-tab[data-tab-id="${first}"] [aria-label="Pin tab"]`);
    await page.waitForFunction((id) => window.__zqTest.loadLocalSettings().pinnedTabs.list?.v.includes(id), first);
    assert.deepEqual(await page.evaluate(() => JSON.parse(window.__zqTest.loadLocalSettings().pinnedTabs.list.v)), ['elsewhere', second, first]);

    // Folders in folders: the tree opens level by level and stays open across a reload.
    await page.evaluate(
      ({ first }) => {
        const hooks = window.__zqTest;
        const folders = [
          { id: 'f-top', name: 'Projects', parentId: null, order: 0 },
          { id: 'f-mid', name: 'Garden', parentId: 'f-top', order: 0 },
          { id: 'f-low', name: 'Seeds', parentId: 'f-mid', order: 0 },
        ];
        hooks.updateSettings((current) => ({ ...current, folders }));
        return hooks.notesRepo.updateNote(first, { folderId: 'f-low' }).then(() => window.dispatchEvent(new Event('tessellarium:sync-complete')));
      },
      { first },
    );
    await page.reload();
    await enter(page, { keyHex: key });
    await page.waitForSelector('[data-folder-button="Projects"]');
    assert.equal(await page.locator('[data-folder-button="Garden"]').count(), 0);
    assert.match(await page.textContent('[data-folder-button="Projects"]'), /1$/);
    await page.click('[aria-label="Expand Projects"]');
    await page.click('[aria-label="Expand Garden"]');
    await page.click('[data-folder-button="Seeds"]');
    await page.waitForFunction(() => document.querySelectorAll('.zq-rows [data-item-id]').length === 1);
    assert.deepEqual(await rowTitles(page), ['First']);
    await page.reload();
    await enter(page, { keyHex: key });
    await page.waitForSelector('[data-folder-button="Seeds"]');

    // Full screen: the open item alone, its text scale stepped and kept; Escape leaves.
    await page.click(`.zq-tab[data-tab-id="${first}"] .zq-tab-title`);
    await page.click('[aria-label="Full screen"]');
    await page.waitForSelector('.zq-dock[data-full-screen="true"]');
    assert.equal(await page.textContent('.zq-full-bar output'), '150%');
    await page.click('[aria-label="Larger text"]');
    await page.click('[aria-label="Larger text"]');
    assert.equal(await page.textContent('.zq-full-bar output'), '200%');
    assert.equal(await page.evaluate(() => localStorage.getItem('tessellarium.fullScreenScale')), '2');
    const sizes = await page.$eval('.zq-dock', (dock) => [dock, dock.parentElement].map((element) => Number.parseFloat(getComputedStyle(element).fontSize)));
    assert.equal(sizes[0], 2 * sizes[1]);
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => !document.querySelector('[data-full-screen]'));
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('lists every note of a long sealed store on a cold start, opened in helper threads', async () => {
    const first = await openPage(served.context);
    const keyHex = await enter(first.page, { fresh: true });
    const ids = await first.page.evaluate(async () => {
      const hooks = window.__zqTest;
      await hooks.db.notes.clear();
      const at = Date.now();
      // More rows than one part of a long read, so that the list's first load arrives in parts.
      const rows = Array.from({ length: 900 }, (_, index) => {
        const time = new Date(at - index * 1000).toISOString();
        return {
          id: `cold-${String(index).padStart(4, '0')}`, title: `Cold note ${index}`, body: `Body ${index} ${'text '.repeat(index % 50)}`, tags: [],
          createdAt: time, updatedAt: time, editedAt: time, dirty: 0, deleted: index % 9 === 4 ? 1 : 0, trashed: 0, starred: 0, locked: 0,
          pinProtected: 0, type: 'note', folderId: null,
        };
      });
      await hooks.db.notes.bulkPut(rows);
      return rows.filter((row) => row.deleted === 0).map((row) => row.id);
    });
    await first.page.close();

    // A new page starts with nothing opened and no helper running.
    const { page, errors } = await openPage(served.context);
    const helpers = [];
    page.on('worker', (worker) => helpers.push(new URL(worker.url()).pathname));
    await enter(page, { keyHex });
    await page.waitForSelector('.zq-rows [data-item-id]');
    for (;;) {
      const more = page.locator('.zq-rows .zq-row-more button');
      if ((await more.count()) === 0) break;
      await more.click();
    }
    const listed = await page.$$eval('.zq-rows [data-item-id]', (rows) => rows.map((row) => row.getAttribute('data-item-id')));
    assert.deepEqual(listed, ids);
    assert.ok(helpers.some((path) => /openWorker/.test(path)), `no helper thread opened rows: ${helpers.join(', ')}`);
    assert.deepEqual(errors, []);
    await page.close();
  });
});
