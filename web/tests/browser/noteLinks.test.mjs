import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import fnv1a from '@sindresorhus/fnv1a';
import { openPage } from './harness.mjs';
import { servedTestBuild } from './testBuild.mjs';
import { enterWorkspace, seedNotes } from './notesPage.mjs';

// The program's own links to a note's heading, clicked in another note in Chromium on the test
// build. The anchor is worked out here with a published FNV-1a, not with the program's code.

const anchorOf = (noteId, heading) => `h-${fnv1a(`${noteId.toLowerCase()}\n${heading}`, { size: 32 }).toString(16).padStart(8, '0')}`;

describe('note links in Chromium', () => {
  const served = servedTestBuild();

  it('opens the linked note at the second of two headings with the same text', async () => {
    const { page, errors } = await openPage(served.context);
    await enterWorkspace(page, served.origin, { fresh: true });
    const filler = Array.from({ length: 60 }, (_, index) => `Paragraph ${index + 1}`).join('\n\n');
    const [guide] = await seedNotes(page, [{ title: 'Guide', body: `## Setup\n\nFirst.\n\n${filler}\n\n## Setup\n\nSecond.\n\n${filler}` }]);
    const link = `tessellarium://note/${guide.toUpperCase()}/${anchorOf(guide, 'Setup')}-2`;
    await seedNotes(page, [{ title: 'Index', body: `See [the second setup](${link}) first.` }]);
    await page.waitForFunction(() => document.querySelectorAll('.zq-rows [data-item-id]').length === 2);
    await page.click('.zq-row:has-text("Index")');
    const anchor = page.locator('.zq-note-editor .ProseMirror a', { hasText: 'the second setup' });
    assert.equal(await anchor.getAttribute('href'), link);
    // While editing, the modifier opens a link; nothing leaves the page for it.
    let opened = 0;
    page.context().on('page', () => (opened += 1));
    await anchor.click({ modifiers: ['Control'] });
    await page.waitForFunction(() => document.querySelector('.zq-note-title')?.value === 'Guide');
    const shownHeading = () =>
      page.evaluate(() => {
        const headings = [...document.querySelectorAll('.zq-note-editor h2')];
        const top = headings.map((heading) => heading.getBoundingClientRect().top);
        // The heading brought to the upper half of the window; the first is far above it by then.
        const inView = top.findIndex((y) => y >= 0 && y <= window.innerHeight / 2);
        return { count: headings.length, inView };
      });
    let state = await shownHeading();
    for (let tries = 0; tries < 100 && !(state.count === 2 && state.inView === 1); tries += 1) {
      await page.waitForTimeout(20);
      state = await shownHeading();
    }
    assert.deepEqual(state, { count: 2, inView: 1 });
    assert.equal(opened, 0);
    assert.equal(new URL(page.url()).origin, served.origin);
    assert.deepEqual(errors, []);
    await page.close();
  });
});
