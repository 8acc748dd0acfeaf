// The main window's shortcuts pressed on a real keyboard under X: the physical key decides on a
// Cyrillic layout, AltGr types its character and fires nothing, a held list key repeats and a
// held new-note key makes one note.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { after, before, describe, test } from 'node:test';

import { appWindow, createLocalVault, xdotool } from './app-window.mjs';
import { makeProfileHome, startDisplay } from './harness.mjs';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

describe('keyboard shortcuts in the desktop window', { timeout: 300000 }, () => {
  let display;
  let profile;
  const win = appWindow(() => ({ display: display.display, home: profile.home }));
  const rows = () => win.driver().execute('return [...document.querySelectorAll(".zq-list-pane .zq-row")].map((row) => row.getAttribute("data-item-id"))');

  before(async () => {
    profile = makeProfileHome();
    display = await startDisplay();
    await win.start();
    await createLocalVault(win);
    for (const title of ['Alpha', 'Beta', 'Gamma']) {
      const before = await rows();
      await win.click('.zq-list-tools .zq-primary');
      await win.driver().waitFor(async () => (await rows()).length === before.length + 1, { message: `the note for ${title}` });
      // The new note's editor mounts in steps; a field found during one is gone the next.
      for (let attempt = 0; ; attempt += 1) {
        try {
          await win.type('.zq-note-title', title);
          break;
        } catch (error) {
          if (attempt >= 4 || !/stale element/.test(String(error))) throw error;
          await sleep(300);
        }
      }
      await win.driver().waitFor(() => win.driver().execute('return [...document.querySelectorAll(".zq-row")].some((row) => row.textContent.includes(arguments[0]))', title), { message: title });
    }
  });

  after(async () => {
    await win.close();
    if (display) await display.stop();
    if (profile) profile.remove();
  });

  const press = (...args) => xdotool(display.display, ...args);
  const layout = (name) => execFileSync('setxkbmap', ['-display', display.display, name], { timeout: 10000 });
  const currentRow = () => win.driver().execute('return document.querySelector(".zq-list-pane .zq-row[aria-current=true]")?.getAttribute("data-item-id") ?? null');
  // Without a window manager the keyboard goes to the window under the pointer; nothing has the focus.
  async function outsideFields() {
    await press('mousemove', '800', '600');
    await win.driver().execute('document.activeElement?.blur()');
  }
  async function hold(keys, ms) {
    for (const key of keys) await press('keydown', key);
    await sleep(ms);
    for (const key of [...keys].reverse()) await press('keyup', key);
  }

  test('on a Russian layout Ctrl with the physical K opens the quick switcher', async () => {
    await layout('ru');
    await outsideFields();
    // The K key gives "л" on this layout.
    await press('key', 'ctrl+Cyrillic_el');
    await win.waitFor('.zq-quick-switcher-input', 10000);
    await press('key', 'Escape');
    await win.driver().waitFor(async () => !(await win.present('.zq-quick-switcher')), { message: 'the switcher closed' });
  });

  test('holding j walks to the end of the list, holding Ctrl+n makes one note', async () => {
    await layout('us');
    await outsideFields();
    const listed = await rows();
    // The three notes and the vault's welcome note.
    assert.equal(listed.length, 4);
    // Escape closes the open note, so the first j takes the first row and only repeats reach the last.
    await press('key', 'Escape');
    await win.driver().waitFor(async () => (await currentRow()) === null, { timeoutMs: 5000, message: 'the note closed' });
    await hold(['j'], 1500);
    await win.driver().waitFor(async () => (await currentRow()) === listed.at(-1), { timeoutMs: 5000, message: 'the last row reached by repeats' });

    await outsideFields();
    await hold(['ctrl', 'n'], 1500);
    await win.driver().waitFor(async () => (await rows()).length === 5, { timeoutMs: 10000, message: 'a new note' });
    await sleep(1500);
    assert.equal((await rows()).length, 5);
  });

  test('on a German layout AltGr+q types "@" into the note and fires nothing', async () => {
    await layout('de');
    await win.click('.zq-dock .ProseMirror');
    const before = await rows();
    await press('keydown', 'ISO_Level3_Shift');
    await press('key', 'q');
    await press('keyup', 'ISO_Level3_Shift');
    await win.driver().waitFor(async () => (await win.textOf('.zq-dock .ProseMirror'))?.includes('@'), { timeoutMs: 5000, message: 'the @ in the note' });
    await sleep(800);
    assert.equal(await win.present('.zq-quick-switcher'), false);
    assert.equal(await win.present('[role="dialog"]'), false);
    assert.deepEqual(await rows(), before);
  });
});
