// Pasted pictures in the desktop program. This platform's web view shows AVIF itself, so the host's
// decoder refuses and an AVIF picture is stored as its own bytes after one trip to the host; a paste
// that carries no picture file asks the host for the clipboard's pictures. The host's calls are read
// from the test build's count of the commands it ran.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { before, describe, test } from 'node:test';

import { createNote, windowInLocalVault } from './app-window.mjs';

// An 8 × 8 picture, left half light and right half dark, as AVIF.
const AVIF = readFileSync(new URL('./fixtures/square-8x8.avif', import.meta.url));
const EDITOR = '[data-screen="notes"] .ProseMirror';

describe('pasting into a note in the desktop program', { timeout: 300000 }, () => {
  const { win, display, home } = windowInLocalVault();
  const driver = () => win.driver();

  before(async () => {
    await createNote(win, 'Pasted pictures');
    await win.click(EDITOR);
  });


  const hostCalls = () => driver().evaluate("return await window.__TESSELLARIUM_INTERNALS__.invoke('test_command_calls');");
  // How many more times each of `commands` ran in `later` than in `earlier`.
  const callsSince = (earlier, later, commands) => Object.fromEntries(commands.map((name) => [name, (later[name] ?? 0) - (earlier[name] ?? 0)]));

  // A paste event as the web view hands it to the editor, its clipboard holding `files` ({name,
  // type, base64}) and `strings` ({type: text}).
  const paste = (clipboard) => win.paste(EDITOR, clipboard);

  for (const [clipboard, strings, shownText] of [
    ['only HTML', { 'text/html': '<p>Copied <b>from a page</b></p>' }, 'Copied from a page'],
    ['only plain text', { 'text/plain': 'Copied from a terminal' }, 'Copied from a terminal'],
  ]) {
    test(`a paste holding ${clipboard} asks the host for the clipboard's pictures once and decodes nothing`, async () => {
      const earlier = await hostCalls();
      await paste({ strings });
      await driver().waitFor(() => driver().execute('return document.querySelector(arguments[0]).textContent.includes(arguments[1])', EDITOR, shownText), {
        timeoutMs: 15000,
        message: 'the pasted text',
      });
      // The text goes in at once; the host's answer (empty here) comes after it and adds no picture.
      await driver().waitFor(async () => ((await hostCalls()).pasteboard_pictures ?? 0) > (earlier.pasteboard_pictures ?? 0), {
        timeoutMs: 15000,
        message: 'the host asked for pictures',
      });
      assert.deepEqual(callsSince(earlier, await hostCalls(), ['decode_avif', 'pasteboard_pictures']), { decode_avif: 0, pasteboard_pictures: 1 });
      assert.equal(await driver().execute('return document.querySelectorAll(arguments[0]).length', `${EDITOR} .zq-picture`), 0);
    });
  }

  test('an AVIF picture goes to the host decoder once and is stored and shown as its own bytes', async () => {
    const earlier = await hostCalls();
    await paste({ files: [{ name: 'square.avif', type: 'image/avif', base64: AVIF.toString('base64') }] });

    const image = `${EDITOR} img.zq-picture-image`;
    await driver().waitFor(
      () => driver().execute('const image = document.querySelector(arguments[0]); return !!image && image.complete && image.naturalWidth > 0;', image),
      { timeoutMs: 30000, message: 'the pasted picture shown' },
    );
    const shown = await driver().evaluate(
      `const image = document.querySelector(arguments[0]);
       const response = await fetch(image.src);
       const bytes = new Uint8Array(await response.arrayBuffer());
       return { width: image.naturalWidth, height: image.naturalHeight, type: response.headers.get('Content-Type'), base64: btoa(String.fromCharCode(...bytes)) };`,
      image,
    );
    // The stored picture is the pasted file itself, not a re-encoding of it.
    assert.equal(shown.base64, AVIF.toString('base64'));
    assert.equal(shown.type, 'image/avif');
    assert.deepEqual([shown.width, shown.height], [8, 8]);

    assert.deepEqual(callsSince(earlier, await hostCalls(), ['decode_avif', 'pasteboard_pictures']), { decode_avif: 1, pasteboard_pictures: 0 });
  });
});
