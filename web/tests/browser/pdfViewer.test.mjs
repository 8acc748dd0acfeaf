import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, describe, it } from 'node:test';
import { PDFDocument, PDFName, StandardFonts } from 'pdf-lib';
import { openDemo, openPage, servedProductionBuild, waitForValue } from './harness.mjs';
import { servedTestBuild } from './testBuild.mjs';
import { enterWorkspace } from './notesPage.mjs';

// The PDF viewer in Chromium. The page reader and page pictures of the PDF module have no screen of
// their own, so they are called on the test build. The attachment chip with its cover and page count
// opening the media viewer, with band rendering, the Ctrl+wheel anchor and double taps, runs on the
// production build in the demo workspace, with files attached through the editor's "Attach a file".
// Fixtures are made here with pdf-lib and qpdf.

const folder = await mkdtemp(join(tmpdir(), 'zq-pdf-'));
after(() => rm(folder, { recursive: true, force: true }));

/** A PDF of `pages` pages, each [width, height] points, with `text(index)` written on it when given. */
async function makePdf(pages, text = () => null) {
  const pdf = await PDFDocument.create();
  const font = await pdf.embedFont(StandardFonts.Helvetica);
  pages.forEach(([width, height], index) => {
    const page = pdf.addPage([width, height]);
    page.drawRectangle({ x: 10, y: 10, width: width - 20, height: height - 20, borderWidth: 4 });
    const line = text(index);
    if (line) page.drawText(line, { x: 20, y: height - 40, size: 8, font });
  });
  return Buffer.from(await pdf.save());
}

const letters = (count) => 'abcdefghij'.repeat(10).slice(0, count);
const A4 = [595, 842];

/** Encrypted with qpdf: an empty user password opens it for reading; a user password must be given. */
async function encrypted(name, user) {
  const plain = join(folder, `${name}-plain.pdf`);
  const locked = join(folder, `${name}.pdf`);
  await writeFile(plain, await makePdf([A4, A4], (index) => `Secret page ${index + 1}`));
  execFileSync('qpdf', ['--encrypt', user, 'owner', '256', '--', plain, locked]);
  return readFile(locked);
}

/** A new note titled `title` with the bytes attached as `name` of type `mime`; answers its chip. */
async function openFileNote(page, title, bytes, name, mime) {
  await page.click('[data-new-item]');
  await page.fill('.zq-note-edit .zq-note-title', title);
  await page.click('.zq-note-editor .ProseMirror');
  await page.keyboard.type('/attach');
  const chooser = page.waitForEvent('filechooser');
  await page.locator('.zq-slash-menu [role="option"]', { hasText: 'Attach a file' }).first().click();
  await (await chooser).setFiles({ name, mimeType: mime, buffer: bytes });
  const chip = page.locator('.zq-note-editor .zq-attachment', { has: page.locator('.zq-attachment-name', { hasText: name }) });
  await chip.waitFor();
  return chip;
}

/** The viewer's page boxes and the scroller's rectangle, in client pixels. */
const layout = (page) =>
  page.evaluate(() => {
    const scroller = document.querySelector('.zq-media-viewer .zq-pdf-pages');
    if (!scroller) return { frame: null, boxes: [] };
    const frame = scroller.getBoundingClientRect();
    const boxes = [...scroller.querySelectorAll('.zq-pdf-page')].map((box) => {
      const rect = box.getBoundingClientRect();
      const canvas = box.querySelector('canvas');
      return { top: rect.top, left: rect.left, width: rect.width, height: rect.height, drawn: canvas.width > 0 };
    });
    return { frame: { top: frame.top, left: frame.left, height: frame.height, width: frame.width }, boxes, scrollTop: scroller.scrollTop };
  });

/**
 * Two one-finger taps at the point, `gap` ms apart, on the viewer's page column. Gives back the gap
 * the page actually saw between the two touch starts: a busy main thread can hold the timer longer.
 */
const tapPair = (page, x, y, gap) =>
  page.evaluate(
    async ({ x, y, gap }) => {
      const target = document.querySelector('.zq-media-viewer .zq-pdf-page');
      const tap = () => {
        const touch = new Touch({ identifier: 1, target, clientX: x, clientY: y });
        const start = new TouchEvent('touchstart', { touches: [touch], changedTouches: [touch], bubbles: true, cancelable: true });
        target.dispatchEvent(start);
        target.dispatchEvent(new TouchEvent('touchend', { touches: [], changedTouches: [touch], bubbles: true, cancelable: true }));
        return start.timeStamp;
      };
      const first = tap();
      await new Promise((done) => setTimeout(done, gap));
      return tap() - first;
    },
    { x, y, gap },
  );

/** A double tap whose taps land within the double-tap window, tried again when the page was too busy to keep the gap. */
const doubleTap = async (page, x, y, gap) => {
  for (let attempt = 0; attempt < 5; attempt += 1) {
    if ((await tapPair(page, x, y, gap)) < gap + 120) return;
    // The two taps counted as single taps, which leave the zoom alone; let the page settle first.
    await page.waitForTimeout(1000);
  }
  throw new Error('the page never kept two taps within the double-tap window');
};

describe('the PDF module in Chromium', () => {
  const served = servedTestBuild();

  it('reads pages for recognition: text from 50 characters, a picture below, at most 50 pages, and huge pages within the limits', async () => {
    const { page, errors } = await openPage(served.context);
    await enterWorkspace(page, served.origin, { fresh: true });
    const fixtures = {
      threshold: (await makePdf([A4, A4], (index) => letters(index === 0 ? 49 : 50))).toString('base64'),
      long: (await makePdf(Array.from({ length: 60 }, () => [200, 200]))).toString('base64'),
      wide: (await makePdf([[20_000, 500]])).toString('base64'),
    };
    const read = await page.evaluate(async (fixtures) => {
      const pdf = await window.__zqTest.loadPdfModule();
      const bytes = (data) => Uint8Array.from(atob(data), (char) => char.charCodeAt(0));
      const size = async (png) => {
        const bitmap = await createImageBitmap(new Blob([png], { type: 'image/png' }));
        return [bitmap.width, bitmap.height];
      };
      const steps = async (data) => {
        const out = [];
        for await (const step of pdf.readPdfForOcr(bytes(data))) out.push({ ...step, png: step.png && (await size(step.png)) });
        return out;
      };
      const [picture] = await pdf.renderPdfPagesToBlobs(bytes(fixtures.wide), [1], { scale: 2, mime: 'image/png' });
      const bitmap = await createImageBitmap(picture.blob);
      return {
        threshold: await steps(fixtures.threshold),
        long: await steps(fixtures.long),
        wide: await steps(fixtures.wide),
        picture: { widthPt: picture.widthPt, heightPt: picture.heightPt, size: [bitmap.width, bitmap.height] },
      };
    }, fixtures);

    assert.deepEqual(
      read.threshold.map(({ page, text, png }) => ({ page, text, picture: png !== null })),
      [
        { page: 1, text: null, picture: true },
        { page: 2, text: letters(50), picture: false },
      ],
    );
    assert.equal(read.long.length, 50);
    assert.ok(read.long.every((step, index) => step.page === index + 1 && step.total === 50 && step.pages === 60));
    // Scale 2 is cut to the pixel budget and then to a longer side of 8,192: 0.4096 of the page.
    assert.deepEqual(read.wide.map((step) => step.png), [[8192, 204]]);
    assert.deepEqual(read.picture, { widthPt: 20_000, heightPt: 500, size: [8192, 204] });
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('decodes JPEG 2000 pictures with the plain-script decoder the build serves, fetching no WebAssembly', async () => {
    const { page, errors } = await openPage(served.context);
    const requested = [];
    page.on('request', (request) => requested.push(new URL(request.url()).pathname));
    await enterWorkspace(page, served.origin, { fresh: true });
    const data = (await jpeg2000Pdf('#d02020')).toString('base64');
    const pixel = await page.evaluate(async (data) => {
      const pdf = await window.__zqTest.loadPdfModule();
      const [picture] = await pdf.renderPdfPagesToBlobs(Uint8Array.from(atob(data), (char) => char.charCodeAt(0)), [1], { scale: 1, mime: 'image/png' });
      const bitmap = await createImageBitmap(picture.blob);
      const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
      const context = canvas.getContext('2d');
      context.drawImage(bitmap, 0, 0);
      return [...context.getImageData(32, 32, 1, 1).data];
    }, data);
    assert.ok(Math.abs(pixel[0] - 0xd0) < 8 && pixel[1] < 48 && pixel[2] < 48, `the middle is ${pixel}`);
    assert.ok(requested.includes('/pdfjs/6.5.438/openjpeg_nowasm_fallback.js'), requested.filter((path) => path.includes('pdf')).join(' '));
    assert.deepEqual(requested.filter((path) => path.endsWith('.wasm')), []);
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('opens an owner-password PDF and reports a user-password one as needing its password', async () => {
    const { page } = await openPage(served.context);
    await enterWorkspace(page, served.origin, { fresh: true });
    const owner = (await encrypted('owner', '')).toString('base64');
    const user = (await encrypted('user', 'user')).toString('base64');
    const opened = await page.evaluate(
      async ({ owner, user }) => {
        const pdf = await window.__zqTest.loadPdfModule();
        const bytes = (data) => Uint8Array.from(atob(data), (char) => char.charCodeAt(0));
        const cover = await pdf.drawCover(bytes(owner));
        const refused = await pdf.drawCover(bytes(user)).then(
          () => 'opened',
          (error) => error.kind,
        );
        const withPassword = await pdf.openPdf(bytes(user), 'user');
        const pages = withPassword.document.numPages;
        withPassword.close();
        const garbage = await pdf.openPdf(new TextEncoder().encode('not a pdf')).then(
          () => 'opened',
          (error) => error.kind,
        );
        return { ownerPages: cover.pages, refused, pages, garbage };
      },
      { owner, user },
    );
    assert.deepEqual(opened, { ownerPages: 2, refused: 'password', pages: 2, garbage: 'failed' });
    await page.close();
  });
});

/** A page filled by a 64 × 64 JPEG 2000 picture of one colour, made by ImageMagick. */
async function jpeg2000Pdf(colour) {
  const picture = join(folder, 'fill.jp2');
  execFileSync('convert', ['-size', '64x64', `xc:${colour}`, picture]);
  const pdf = await PDFDocument.create();
  const page = pdf.addPage([64, 64]);
  const image = pdf.context.register(
    pdf.context.stream(await readFile(picture), { Type: 'XObject', Subtype: 'Image', Width: 64, Height: 64, Filter: 'JPXDecode' }),
  );
  page.node.setXObject(PDFName.of('Fill'), image);
  const content = pdf.context.stream('q 64 0 0 64 0 0 cm /Fill Do Q');
  page.node.set(PDFName.of('Contents'), pdf.context.register(content));
  return Buffer.from(await pdf.save());
}

describe('PDF attachments in a note', () => {
  const served = servedProductionBuild();

  it('shows the page count and a strip on the chip, and opens the viewer with its page pill', async () => {
    const { page, errors } = await openDemo(served);
    const chip = await openFileNote(page, 'Five pages', await makePdf(Array.from({ length: 5 }, () => A4)), 'five.pdf', 'application/pdf');
    await waitForValue(() => chip.locator('.zq-attachment-pages').textContent(), (text) => text === '5 pages', 'the page count');
    await waitForValue(() => chip.locator('.zq-pdf-cover-page img').count(), (count) => count >= 2, 'the strip');
    const badges = await chip.locator('.zq-pdf-cover-badge').allTextContents();
    // The last picture shown counts the pages left out: 3 with two pictures, 2 with three.
    assert.ok(badges.length === 1 && ['+3', '+2'].includes(badges[0]), JSON.stringify(badges));

    await chip.locator('.zq-attachment-open').click();
    await page.locator('.zq-media-viewer .zq-pdf-page canvas').first().waitFor();
    assert.equal(await page.locator('.zq-media-viewer .zq-pdf-pill').textContent(), 'Page 1 of 5');
    assert.equal(await page.locator('.zq-media-viewer canvas').first().getAttribute('aria-label'), 'five.pdf, page 1 of 5');
    await page.keyboard.press('Escape');
    await page.locator('.zq-media-viewer').waitFor({ state: 'detached' });
    assert.deepEqual(errors, []);
    await page.close();
  });

  it('holds bitmaps only for the pages within one screen height of the visible ones', async () => {
    const { page } = await openDemo(served, { viewport: { width: 1000, height: 700 } });
    const chip = await openFileNote(page, 'Long read', await makePdf(Array.from({ length: 300 }, () => A4)), 'long.pdf', 'application/pdf');
    await chip.locator('.zq-attachment-open').click();
    await page.locator('.zq-media-viewer .zq-pdf-page').nth(299).waitFor({ state: 'attached' });
    await page.$eval('.zq-media-viewer .zq-pdf-pages', (scroller) => (scroller.scrollTop = scroller.scrollHeight / 2));
    await waitForValue(
      () => layout(page),
      ({ frame, boxes }) => boxes.some((box) => box.drawn && box.top < frame.top + frame.height && box.top + box.height > frame.top),
      'the visible pages drawn',
    );
    // Give leaving pages time to be emptied, then check every drawn page lies in the band.
    await page.waitForTimeout(500);
    const { frame, boxes } = await layout(page);
    const drawn = boxes.map((box, index) => ({ ...box, index })).filter((box) => box.drawn);
    assert.ok(drawn.length > 0 && drawn.length < 20, `${drawn.length} pages drawn`);
    for (const box of drawn) {
      assert.ok(box.top + box.height >= frame.top - frame.height && box.top <= frame.top + 2 * frame.height, `page ${box.index + 1} is drawn outside the band`);
    }
    // The pill names the last page whose top is above 40% of the view.
    const shown = boxes.filter((box) => box.top - frame.top <= 0.4 * frame.height).length;
    await waitForValue(() => page.locator('.zq-media-viewer .zq-pdf-pill').textContent(), (text) => text === `Page ${shown} of 300`, 'the page pill');
    await page.close();
  });

  it('keeps the spot of page 3 under the pointer through a Ctrl+wheel, and double taps toggle about 1.05', async () => {
    const { page } = await openDemo(served, { viewport: { width: 1000, height: 800 } });
    const chip = await openFileNote(page, 'Wheel', await makePdf(Array.from({ length: 6 }, () => A4)), 'wheel.pdf', 'application/pdf');
    await chip.locator('.zq-attachment-open').click();
    await page.locator('.zq-media-viewer .zq-pdf-page canvas').first().waitFor();
    await page.$eval('.zq-media-viewer .zq-pdf-page:nth-child(3)', (box) => box.scrollIntoView({ block: 'center' }));
    const before = await layout(page);
    const third = before.boxes[2];
    const spot = { x: third.left + third.width * 0.3, y: third.top + third.height * 0.6 };
    await page.mouse.move(spot.x, spot.y);
    await page.keyboard.down('Control');
    await page.mouse.wheel(0, -60);
    await page.keyboard.up('Control');
    const after = await waitForValue(() => layout(page), ({ boxes }) => boxes[2].width > third.width + 1, 'the zoomed layout');
    const moved = after.boxes[2];
    assert.ok(Math.abs(moved.width / third.width - Math.exp(60 / 180)) < 0.01, `ratio ${moved.width / third.width}`);
    assert.ok(Math.abs(moved.left + moved.width * 0.3 - spot.x) <= 2, 'the same spot across');
    assert.ok(Math.abs(moved.top + moved.height * 0.6 - spot.y) <= 2, 'the same spot down');

    // Back to zoom 1 with a double click, then to 1.04 and 1.06 with small wheel turns.
    const fitted = before.boxes[0].width;
    await page.mouse.dblclick(spot.x, spot.y);
    await waitForValue(() => layout(page), ({ boxes }) => boxes[0].width === fitted, 'zoom 1');
    for (const [zoom, expected] of [
      [1.04, 2],
      [1.06, 1],
    ]) {
      await page.mouse.move(spot.x, spot.y);
      await page.keyboard.down('Control');
      await page.mouse.wheel(0, -180 * Math.log(zoom));
      await page.keyboard.up('Control');
      await waitForValue(() => layout(page), ({ boxes }) => boxes[0].width === Math.floor(fitted * zoom), `zoom ${zoom}`);
      // Pages drawn at the new width hold the main thread in this software-drawn browser; the taps
      // wait for them, so that their times are the times they were made.
      await page.waitForTimeout(1000);
      await doubleTap(page, spot.x, spot.y, 100);
      await waitForValue(() => layout(page), ({ boxes }) => boxes[0].width === Math.floor(fitted * expected), `a double tap at ${zoom} goes to ${expected}`);
      if (expected === 2) {
        // Mouse clicks this soon after a touch are ignored; later, a double click goes back to 1.
        await page.mouse.dblclick(spot.x, spot.y);
        await page.waitForTimeout(300);
        assert.equal((await layout(page)).boxes[0].width, Math.floor(fitted * 2));
        await page.waitForTimeout(300);
        await page.mouse.dblclick(spot.x, spot.y);
        await waitForValue(() => layout(page), ({ boxes }) => boxes[0].width === fitted, 'zoom 1 again');
      }
    }
    // Taps 300 ms apart are two single taps: the zoom stays.
    await tapPair(page, spot.x, spot.y, 300);
    await page.waitForTimeout(300);
    assert.equal((await layout(page)).boxes[0].width, fitted);
    await page.close();
  });

  it('takes ".PDF" sent as octet-stream for a PDF and ".pdf" sent as text for text', async () => {
    const { page } = await openDemo(served);
    const scan = await openFileNote(page, 'Scan', await makePdf([A4, A4]), 'SCAN.PDF', 'application/octet-stream');
    assert.equal(await scan.locator('.zq-attachment-edit-pdf').isVisible(), true);
    await waitForValue(() => scan.locator('.zq-attachment-pages').textContent(), (text) => text === '2 pages', 'the page count');
    await scan.locator('.zq-attachment-open').click();
    await page.locator('.zq-media-viewer .zq-pdf-page canvas').first().waitFor();
    await page.keyboard.press('Escape');
    await page.locator('.zq-media-viewer').waitFor({ state: 'detached' });

    const notes = await openFileNote(page, 'Plain', Buffer.from('just words'), 'notes.pdf', 'text/plain');
    assert.equal(await notes.locator('.zq-attachment-edit-pdf').isVisible(), false);
    await notes.locator('.zq-attachment-open').click();
    assert.equal(await page.locator('.zq-media-viewer .zq-media-text').textContent(), 'just words');
    assert.equal(await page.locator('.zq-media-viewer .zq-pdf-pages').count(), 0);
    await page.close();
  });

  it('opens an owner-password PDF and shows the password state for a user-password one, in the chip and the viewer', async () => {
    const { page } = await openDemo(served);
    const owner = await openFileNote(page, 'Owner locked', await encrypted('owner', ''), 'owner.pdf', 'application/pdf');
    await waitForValue(() => owner.locator('.zq-attachment-pages').textContent(), (text) => text === '2 pages', 'the page count');
    await owner.locator('.zq-attachment-open').click();
    await waitForValue(() => layout(page), ({ boxes }) => boxes.length === 2 && boxes[0].drawn, 'the first page drawn');
    await page.keyboard.press('Escape');

    const user = await openFileNote(page, 'User locked', await encrypted('user', 'user'), 'user.pdf', 'application/pdf');
    const message = 'This PDF has a password. Download it to open it in another app.';
    await waitForValue(() => user.locator('.zq-pdf-cover-message').textContent(), (text) => text === message, 'the chip');
    await user.locator('.zq-attachment-open').click();
    await waitForValue(() => page.locator('.zq-media-viewer .zq-pdf-message').textContent(), (text) => text === message, 'the viewer');
    await page.close();
  });
});
