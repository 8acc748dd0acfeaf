// A PDF attachment in the desktop program: attached to a note through the editor's "Attach a file"
// entry, its chip counts the pages and opens the media viewer, where pdf.js draws the pages in its
// worker under the host's worker policy, with its decoders served by the program itself.
import assert from 'node:assert/strict';
import { before, describe, test } from 'node:test';
import { PDFDocument, StandardFonts } from '../../web/node_modules/pdf-lib/cjs/index.js';

import { createNote, handChooserFile, windowInLocalVault } from './app-window.mjs';

const EDITOR = '[data-screen="notes"] .zq-note-editor .ProseMirror';

async function threePages() {
  const pdf = await PDFDocument.create();
  const font = await pdf.embedFont(StandardFonts.Helvetica);
  for (let number = 1; number <= 3; number += 1) pdf.addPage([595, 842]).drawText(`Page ${number} of the report`, { x: 50, y: 780, size: 24, font });
  return Buffer.from(await pdf.save()).toString('base64');
}

describe('PDF attachments in the desktop program', { timeout: 300000 }, () => {
  const { win } = windowInLocalVault();
  const driver = () => win.driver();
  before(() => createNote(win, 'Report'));

  test('a PDF attached to a note opens from its chip, page by page', async () => {
    await handChooserFile(win, { name: 'report.pdf', type: 'application/pdf', base64: await threePages() });
    await win.click(EDITOR);
    await win.type(EDITOR, '/attach');
    await win.waitFor('.zq-slash-menu [role="option"]');
    await driver().execute(
      `const option = [...document.querySelectorAll('.zq-slash-menu [role="option"]')].find((node) => node.textContent.includes('Attach a file'));
       option.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true }));
       option.click();`,
    );
    await win.waitFor('.zq-attachment[data-src^="zq:file/"]');
    await driver().waitFor(async () => (await win.textOf('.zq-attachment-pages')) === '3 pages', { message: 'the page count' });

    await win.click('.zq-attachment-open');
    await win.waitFor('.zq-media-viewer .zq-pdf-page canvas');
    await driver().waitFor(() => driver().execute('return document.querySelector(".zq-media-viewer .zq-pdf-page canvas").width > 0'), { message: 'page 1 drawn' });
    assert.equal(await win.textOf('.zq-media-viewer .zq-pdf-pill'), 'Page 1 of 3');
    assert.equal(await driver().execute('return document.querySelector(".zq-media-viewer canvas").getAttribute("aria-label")'), 'report.pdf, page 1 of 3');
  });

  test('Edit PDF on the chip saves a turned copy after it, and the source stays as it was', async () => {
    await driver().execute('document.activeElement?.blur()');
    await driver().execute('document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }))');
    await driver().waitFor(async () => !(await win.present('.zq-media-viewer')), { message: 'the viewer closed' });
    await win.click('.zq-attachment-edit-pdf');
    await win.waitFor('[data-pdf-rotate]', 60000);
    await driver().waitFor(() => driver().execute('return document.querySelectorAll("[data-pdf-rotate]").length === 3'), { message: 'three page cards' });
    await driver().execute('document.querySelector("[data-pdf-rotate]").click()');
    await driver().execute('document.querySelector(".zq-primary[data-pdf-save-copy], [data-pdf-save-copy]").click()');
    await driver().waitFor(() => driver().execute('return document.querySelectorAll(".zq-attachment[data-src^=\'zq:file/\']").length === 2'), { timeoutMs: 30000, message: 'the copy after the chip' });

    // Page 1 of the copy lies on its side; the source's page 1 still stands.
    const firstPage = async (chip) => {
      await driver().execute('document.querySelectorAll(".zq-attachment-open")[arguments[0]].click()', chip);
      await win.waitFor('.zq-media-viewer .zq-pdf-page canvas');
      await driver().waitFor(() => driver().execute('return document.querySelector(".zq-media-viewer .zq-pdf-page canvas").width > 0'), { message: 'page 1 drawn' });
      const size = await driver().execute('const canvas = document.querySelector(".zq-media-viewer .zq-pdf-page canvas"); return [canvas.width, canvas.height];');
      await driver().execute('document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }))');
      await driver().waitFor(async () => !(await win.present('.zq-media-viewer')), { message: 'the viewer closed' });
      return size;
    };
    const [sourceWidth, sourceHeight] = await firstPage(0);
    const [copyWidth, copyHeight] = await firstPage(1);
    assert.ok(sourceHeight > sourceWidth, `source page 1 is ${sourceWidth} × ${sourceHeight}`);
    assert.ok(copyWidth > copyHeight, `copy page 1 is ${copyWidth} × ${copyHeight}`);
  });
});
