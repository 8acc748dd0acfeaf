// What the program paints, read back from screenshots of the real window: the onboarding card
// centred with its tags as separate chips, every kind of block typed into the editor painted (and a
// long note's blocks around its middle), interface icons drawn as pictures rather than font glyphs
// (this machine has no emoji font), and screenshots of the first screens kept for a person to look
// at under test-results/screens/.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';

import { launchApp, makeProfileHome, startDisplay } from './harness.mjs';
import { startKeyring } from './keyring.mjs';
import { boxesOf, paintedShares, saveScreen } from './paint.mjs';

const PIN = '2580';
// A block with fewer foreground pixels than this was left unpainted: a short word of text paints
// hundreds, an unpainted block none.
const PAINTED = 40;
const KEY = { enter: '\uE007' };

describe('what the desktop program paints', { timeout: 600000 }, () => {
  let display;
  let keyring;
  let profile;
  let run;

  before(async () => {
    display = await startDisplay();
    keyring = await startKeyring();
    profile = makeProfileHome();
    run = await launchApp({ display: display.display, home: profile.home, env: { DBUS_SESSION_BUS_ADDRESS: keyring.address } });
  });

  after(async () => {
    if (run) await run.cleanup();
    if (keyring) keyring.stop();
    if (display) await display.stop();
    profile?.remove();
  });

  const driver = () => run.webdriver;
  const present = (selector) => driver().execute('return document.querySelector(arguments[0]) !== null', selector);
  const waitFor = async (selector, timeoutMs = 30000) => {
    try {
      await driver().waitFor(() => present(selector), { timeoutMs, message: selector });
    } catch (error) {
      error.message += `\n--- the window showed:\n${await driver().execute('return document.body.innerText').catch(() => '(unreadable)')}`;
      throw error;
    }
  };
  // An element drawn anew between finding it and using it (a new note opening) is found again.
  const withFresh = async (selector, use) => {
    await waitFor(selector);
    for (let attempt = 0; ; attempt++) {
      try {
        return await use(await driver().findElement(selector));
      } catch (error) {
        if (!/stale element/i.test(error.message) || attempt === 5) throw error;
        await new Promise((resolve) => setTimeout(resolve, 100));
      }
    }
  };
  const click = (selector) => withFresh(selector, (element) => driver().click(element));
  const type = (selector, text) => withFresh(selector, (element) => driver().sendKeys(element, text));
  const rowCount = () => driver().execute('return document.querySelectorAll(".zq-rows .zq-row").length');
  // A new note, titled once its empty title field shows.
  const newNote = async (title) => {
    const before = await rowCount();
    await click('.zq-list-tools .zq-primary');
    await driver().waitFor(
      async () => (await rowCount()) === before + 1 && (await driver().execute('return document.querySelector(".zq-note-title")?.value === ""')),
      { message: 'the new note open' },
    );
    await type('.zq-note-title', title);
    await driver().waitFor(() => driver().execute('return [...document.querySelectorAll(".zq-rows .zq-row-title")].some((row) => row.textContent === arguments[0])', title), { message: `${title} listed` });
  };
  const box = async (selector) => (await boxesOf(driver(), selector))[0];
  const viewport = () => driver().execute('return { width: window.innerWidth, height: window.innerHeight, scale: window.devicePixelRatio || 1 }');

  // Every control that shows no word must show a drawing: a glyph from a font the desktop may lack
  // is an empty box there. Answers the controls that break this, by their label.
  const glyphIcons = () =>
    driver().execute(`
      return [...document.querySelectorAll('button, [role="button"], [role="tab"] > button')]
        .filter((control) => !control.closest('.ProseMirror') && control.getClientRects().length > 0)
        .filter((control) => {
          const text = control.textContent.trim();
          if (/[\\p{L}\\p{N}]/u.test(text)) return /\\p{Extended_Pictographic}/u.test(text);
          return text !== '' || control.querySelector('svg, img') === null;
        })
        .map((control) => control.getAttribute('aria-label') || control.outerHTML.slice(0, 80));`);

  const unpainted = (shares) => shares.filter((entry) => entry.foreground < PAINTED).map((entry) => `${entry.label} (${entry.foreground} px)`);

  test('onboarding is a centred card with its tags as chips, its radios apart and each box on its own line', async () => {
    await waitFor('[data-screen="onboarding"][data-step="choose"] [data-chips]', 60000);
    await saveScreen(driver(), 'onboarding');
    const window = await viewport();
    const card = await box('[data-screen="onboarding"] > .zq-card');
    const centre = { x: card.x + card.width / 2, y: card.y + card.height / 2 };
    assert.ok(Math.abs(centre.x - (window.width * window.scale) / 2) <= 4, `card centred across: ${JSON.stringify({ card, window })}`);
    if (card.height < window.height * window.scale) assert.ok(Math.abs(centre.y - (window.height * window.scale) / 2) <= 4, `card centred down: ${JSON.stringify({ card, window })}`);

    const chips = await boxesOf(driver(), '[data-chips] > li');
    assert.equal(chips.length, 3);
    for (let index = 1; index < chips.length; index++) {
      const [left, right] = [chips[index - 1], chips[index]];
      const apart = right.x >= left.x + left.width + 2 || right.y >= left.y + left.height;
      assert.ok(apart, `chips ${left.label} and ${right.label} touch`);
    }
    const chipPaint = await paintedShares(driver(), '[data-chips] > li');
    assert.deepEqual(unpainted(chipPaint), []);
    assert.deepEqual(await glyphIcons(), []);

    await click('[data-local-vault] [data-action="create"]');
    await waitFor('[data-step-body="create"]');
    await saveScreen(driver(), 'onboarding-create');
    const [twelve, twentyFour] = await boxesOf(driver(), '[data-step-body="create"] [role="radiogroup"] label');
    assert.ok(twentyFour.x >= twelve.x + twelve.width + 4 || twentyFour.y >= twelve.y + twelve.height, 'the two lengths are apart');
    const stored = await box('label:has([data-stored])');
    const sync = await box('label:has([data-sync])');
    assert.ok(sync.y >= stored.y + stored.height - 1, `"stored" and "sync" on lines of their own: ${JSON.stringify({ stored, sync })}`);
  });

  test('every kind of block typed into the editor is painted, and a long note is painted around its middle', async () => {
    await click('[data-action="show-phrase"]');
    await click('[data-stored]');
    await click('[data-step-body="create"] [data-action="continue"]');
    await waitFor('[data-screen="notes"]', 60000);
    // The new vault's welcome note is listed first, so the new note's row is counted after it.
    await driver().waitFor(async () => (await rowCount()) >= 1, { message: 'the welcome note listed' });

    await newNote('Trip plan');
    const editor = '.zq-note-editor .ProseMirror';
    await click(editor);
    const blocks = [
      '# Getting there',
      `Trains leave every hour from the central station.${KEY.enter}`,
      `- Passport${KEY.enter}Tickets${KEY.enter}${KEY.enter}`,
      '> Pack light, buy there.',
      '``` const bags = 2;',
      `/table${KEY.enter}Day`,
      `[ ] Book the hotel${KEY.enter}`,
    ];
    for (const keys of blocks) {
      await type(editor, keys);
      // Each block starts on an empty line at the end of the note, as a click below the text gives.
      await driver().execute(
        `const editor = document.querySelector(arguments[0]).editor;
         const last = editor.state.doc.lastChild;
         if (!(last.type.name === 'paragraph' && last.content.size === 0)) editor.commands.insertContentAt(editor.state.doc.content.size, { type: 'paragraph' });
         editor.commands.focus('end');`,
        editor,
      );
    }
    const kinds = await driver().execute(
      `return [...document.querySelectorAll(arguments[0] + ' > *')].filter((block) => block.textContent.trim() !== '').map((block) =>
         block.matches('[data-type="taskList"]') ? 'tasks' : block.querySelector('table') ? 'table' : block.tagName.toLowerCase());`,
      editor,
    );
    await saveScreen(driver(), 'notes-formatted');
    assert.deepEqual(kinds, ['h1', 'p', 'ul', 'blockquote', 'pre', 'table', 'tasks']);
    const typed = (await paintedShares(driver(), `${editor} > *`)).filter((entry) => entry.text !== '');
    assert.equal(typed.length, 7, `blocks measured: ${typed.map((entry) => entry.label)}`);
    assert.deepEqual(unpainted(typed), []);
    assert.deepEqual(await glyphIcons(), []);

    // A long note, scrolled to its middle.
    await newNote('Long log');
    await click(editor);
    await driver().execute(
      `const editor = document.querySelector(arguments[0]).editor;
       const parts = [];
       const text = (value) => [{ type: 'text', text: value }];
       for (let day = 1; day <= 400; day++) {
         parts.push({ type: 'heading', attrs: { level: 2 }, content: text('Day ' + day) });
         parts.push({ type: 'paragraph', content: text('Walked along the river and wrote down what the day held, line after line.') });
       }
       editor.commands.insertContent(parts);`,
      editor,
    );
    await driver().waitFor(async () => (await driver().execute('return document.querySelector(arguments[0]).textContent.length', editor)) > 20000, { message: 'the long note written' });
    await driver().evaluate(`
      const body = document.querySelector('.zq-dock-body');
      await new Promise((resolve) => setTimeout(resolve, 500));
      body.scrollTop = (body.scrollHeight - body.clientHeight) / 2;
      await new Promise((resolve) => setTimeout(resolve, 500));`);
    await saveScreen(driver(), 'notes-long-middle');
    const middle = await paintedShares(driver(), `${editor} > h2, ${editor} > p`);
    const dock = await box('.zq-dock-body');
    const shown = middle.filter((entry) => entry.box.y >= dock.y && entry.box.y + entry.box.height <= dock.y + dock.height);
    assert.ok(shown.length >= 6, `blocks shown at the middle: ${shown.length}`);
    assert.ok(shown.some((entry) => /^Day (1[5-9]\d|2[0-4]\d)$/.test(entry.text)), `the middle of the note is shown: ${shown.map((entry) => entry.label)}`);
    assert.deepEqual(unpainted(shown), []);
  });

  test('the editor dock reaches the right edge of the window', async () => {
    const window = await viewport();
    const dock = await box('.zq-dock');
    assert.ok(Math.abs(dock.x + dock.width - window.width * window.scale) <= 1, `dock ends at ${dock.x + dock.width} of ${window.width * window.scale}`);
  });

  test('the security window and the lock screen are kept as screenshots', async () => {
    await click('[data-open-settings]');
    await click('[data-settings-category="security"]');
    await waitFor('[data-settings-pane="security"]');
    await click('[data-tab="pin"]');
    await saveScreen(driver(), 'security');
    assert.deepEqual(await glyphIcons(), []);
    await type('[data-new]', PIN);
    await type('[data-confirm]', PIN);
    await click('[data-action="save-pin"]');
    await driver().waitFor(() => driver().execute('return document.querySelector("[data-pin-notice]")?.textContent === "PIN saved."'), { timeoutMs: 30000, message: 'PIN saved' });
    await click('[data-tab="lock"]');
    await click('[data-app-lock]');
    await type('[data-app-lock-pin] [data-pin-input]', PIN);
    await click('[data-app-lock-pin] button[type="submit"]');
    await driver().waitFor(() => driver().execute('return document.querySelector("[data-app-lock]")?.checked === true'), { timeoutMs: 30000, message: 'the app lock on' });
    await click('[data-action="lock-now"]');
    await waitFor('[data-screen="lock"] [data-pin-input]', 60000);
    await saveScreen(driver(), 'lock');
    const window = await viewport();
    const card = await box('[data-screen="lock"] > .zq-card');
    assert.ok(Math.abs(card.x + card.width / 2 - (window.width * window.scale) / 2) <= 4, 'the lock card is centred');
    assert.deepEqual(await glyphIcons(), []);
  });
});
