// Deep links handed to the desktop program: a later launch with a link to a note's heading opens
// that note there; a sign-in link while no sign-in started here waits changes nothing; and after
// an update restart whose marker matched, the start's own link is not replayed. The anchor is
// worked out here with a published FNV-1a, not with the program's code.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import { before, describe, test } from 'node:test';

import { createNote, windowInLocalVault } from './app-window.mjs';
import { environmentOf, launchAgain, launchApp, repositoryRoot } from './harness.mjs';

const { default: fnv1a } = await import(createRequire(path.join(repositoryRoot, 'web/package.json')).resolve('@sindresorhus/fnv1a'));
const anchorOf = (noteId, heading) => `h-${fnv1a(`${noteId.toLowerCase()}\n${heading}`, { size: 32 }).toString(16).padStart(8, '0')}`;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const internals = 'const ipc = window.__TESSELLARIUM_INTERNALS__;';
const EDITOR = '[data-screen="notes"] .zq-note-editor .ProseMirror';

describe('deep links in the desktop program', { timeout: 400000 }, () => {
  let guide;
  let other;
  let link;
  const { win, display, home, env } = windowInLocalVault();
  const driver = () => win.driver();
  const openNoteId = () => driver().execute('return document.querySelector(".zq-note-editor")?.dataset.noteId ?? null');
  // Which same-named heading sits in the upper half of the window: 0, 1 or -1 for none.
  const headingShown = () =>
    driver().execute(`
      const headings = [...document.querySelectorAll('.zq-note-editor h2')];
      return headings.findIndex((heading) => { const top = heading.getBoundingClientRect().top; return top >= 0 && top <= window.innerHeight / 2; });`);
  const openRow = (id) => driver().execute('document.querySelector(`.zq-row[data-item-id="${arguments[0]}"]`).click()', id);
  // Counts the links the host hands to the page, so a check that nothing changed knows one came.
  const countLinks = () => driver().evaluate(`${internals} window.__links = 0; await ipc.listen('deep-link://new-url', () => { window.__links += 1; });`);
  const linksHeard = (count) => driver().waitFor(() => driver().execute('return window.__links === arguments[0]', count), { message: `${count} link(s) handed over` });

  before(async () => {
    await createNote(win, 'Guide');
    const filler = Array.from({ length: 60 }, (_, index) => `<p>Paragraph ${index + 1}</p>`).join('');
    await win.paste(EDITOR, { strings: { 'text/html': `<h2>Setup</h2><p>First.</p>${filler}<h2>Setup</h2><p>Second.</p>${filler}` } });
    await driver().waitFor(() => driver().execute('return document.querySelectorAll(".zq-note-editor h2").length === 2'), { message: 'the pasted headings' });
    guide = await openNoteId();
    link = `tessellarium://note/${guide}/${anchorOf(guide, 'Setup')}-2`;
    // The second note: made from the list, its title typed once its editor replaced the first.
    await win.click('.zq-list-tools .zq-primary');
    await driver().waitFor(async () => ![null, guide].includes(await openNoteId()), { message: 'the second note open' });
    other = await openNoteId();
    const title = `.zq-note-edit[data-note-id="${other}"] .zq-note-title`;
    await win.waitFor(title);
    await driver().execute(
      `const node = document.querySelector(arguments[0]);
       node.focus();
       Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(node, 'Other');
       node.dispatchEvent(new Event('input', { bubbles: true }));
       node.blur();`,
      title,
    );
    // Both notes saved and listed before anything is handed over.
    await win.waitFor(`.zq-row[data-item-id="${guide}"]`);
    await win.waitFor(`.zq-row[data-item-id="${other}"]`);
    await sleep(1500);
  });

  test('a later launch with a link to a heading opens that note at that heading', async () => {
    assert.equal(await openNoteId(), other);
    const second = await launchAgain({ ...environmentOf(display(), home()), ...env() }, [link], home());
    assert.equal(second.code, 0, second.output);
    await driver().waitFor(async () => (await openNoteId()) === guide, { message: 'the linked note open' });
    await driver().waitFor(async () => (await headingShown()) === 1, { message: 'the second "Setup" heading shown' });
  });

  test('in a note, a web link opens once through the host and a link to a heading opens that note there', async () => {
    await openRow(other);
    await driver().waitFor(async () => (await openNoteId()) === other, { message: 'the other note open' });
    await win.paste(EDITOR, { strings: { 'text/html': `<p><a href="https://example.invalid/page">web</a> and <a href="${link}">guide</a></p>` } });
    await driver().waitFor(() => driver().execute('return document.querySelectorAll(arguments[0] + " a").length === 2', EDITOR), { message: 'the pasted links' });
    const opens = async () => (await driver().evaluate("return await window.__TESSELLARIUM_INTERNALS__.invoke('test_command_calls');")).open_url ?? 0;
    // The platform's modifier held, as a person opens a link while editing.
    const ctrlClick = (text) =>
      driver().execute(
        `const anchor = [...document.querySelectorAll(arguments[0] + ' a')].find((node) => node.textContent === arguments[1]);
         anchor.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, ctrlKey: true }));`,
        EDITOR,
        text,
      );
    const before = await opens();
    await ctrlClick('web');
    await driver().waitFor(async () => (await opens()) === before + 1, { message: 'the web link handed to the host' });
    await sleep(500);
    assert.equal(await opens(), before + 1);
    assert.equal(await openNoteId(), other);
    await ctrlClick('guide');
    await driver().waitFor(async () => (await openNoteId()) === guide, { message: 'the linked note open' });
    await driver().waitFor(async () => (await headingShown()) === 1, { message: 'the second "Setup" heading shown' });
    assert.equal(await opens(), before + 1);
  });

  test('a sign-in link while no sign-in waits changes nothing', async () => {
    await openRow(other);
    await driver().waitFor(async () => (await openNoteId()) === other, { message: 'the other note open' });
    await countLinks();
    const storage = () => driver().execute('return Object.fromEntries(Object.keys(localStorage).sort().map((key) => [key, localStorage.getItem(key)]))');
    const before = await storage();
    const second = await launchAgain({ ...environmentOf(display(), home()), ...env() }, ['tessellarium://auth/callback?code=stolen&state=anything'], home());
    assert.equal(second.code, 0, second.output);
    await linksHeard(1);
    await sleep(1000);
    assert.equal(await openNoteId(), other);
    assert.deepEqual(await storage(), before);
    assert.equal(await win.present('[data-screen="notes"]'), true);
  });

  // The start's own link opens the note the first time; after a matched update restart, the
  // relaunch with the very same command line leaves it alone.
  for (const relaunch of [false, true]) {
    test(relaunch ? 'after a matched restart marker the launch link does not replay' : 'a start with a link to a heading opens the note there', async () => {
      await openRow(other);
      await driver().waitFor(async () => (await openNoteId()) === other, { message: 'the other note open' });
      await sleep(1000);
      await win.quit();
      if (relaunch) {
        const folder = path.join(home(), 'data', 'app.tessellarium');
        mkdirSync(folder, { recursive: true });
        writeFileSync(path.join(folder, 'update-relaunch'), JSON.stringify({ ts: Math.floor(Date.now() / 1000), args: ['--automation', link] }));
      }
      win.run = await launchApp({ display: display(), home: home(), env: env(), args: [link] });
      await driver().waitFor(() => driver().execute('return document.readyState === "complete"'), { message: 'page load' });
      await win.waitFor('[data-screen="notes"]', 60000);
      const facts = await driver().evaluate(`${internals}
        return { current: await ipc.invoke('plugin:deep-link|get_current'), info: await ipc.invoke('updater_target_info') };`);
      assert.deepEqual(facts.current, [link]);
      assert.equal(facts.info.relaunchSuppressedArgs, relaunch);
      if (!relaunch) {
        await driver().waitFor(async () => (await openNoteId()) === guide, { message: 'the linked note open' });
        await driver().waitFor(async () => (await headingShown()) === 1, { message: 'the second "Setup" heading shown' });
        return;
      }
      // Focus reads the current links again; after a relaunch those are the old ones too.
      await driver().execute('window.dispatchEvent(new Event("focus"))');
      await sleep(2000);
      assert.notEqual(await openNoteId(), guide);
    });
  }
});
