import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtemp, readFile, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { after, describe, it } from 'node:test';
import { openPage } from './harness.mjs';
import { servedTestBuild } from './testBuild.mjs';
import { enterWorkspace, openSettingsAt, seedNotes } from './notesPage.mjs';

// The exports in Chromium on the test build: a web page and a Markdown file from a row's menu, a
// selection's HTML archive, the Export tab's calendar, contacts and Notes-only files, each read back
// by another program: the page opened from disk (fetching nothing), the calendar by
// python3-icalendar, the contacts by python3-vobject and the zips by Python's zipfile; and the
// Trackers tab.

const folder = await mkdtemp(join(tmpdir(), 'zq-exports-'));
after(() => rm(folder, { recursive: true, force: true }));

const bytesOf = async (download) => Buffer.concat(await (await download.createReadStream()).toArray());

const PICTURE = '0f0e0d0c-0b0a-4909-8807-060504030201';

async function seedLibrary(page) {
  await page.evaluate(async (picture) => {
    const png = new Uint8Array([137, 80, 78, 71, 13, 10, 26, 10, ...Array.from({ length: 64 }, (_, i) => i)]);
    await window.__zqTest.db.imageCache.put({ id: picture, data: png, cachedAt: new Date().toISOString() });
    // The browser's save picker would ask the user; without it a zip is collected and downloaded.
    delete window.showSaveFilePicker;
  }, PICTURE);
  const [plan, packing, event, contact] = await seedNotes(page, [
    { title: 'Trip plan', body: `# Day one\n\nTrain at **nine**.\n\n![map](zq:img/${PICTURE})\n\n![remote](https://example.com/photo.png)`, tags: ['travel'] },
    { title: 'Packing list', body: '- [ ] boots' },
    { title: 'Dentist' },
    { title: 'Ada Lovelace' },
  ]);
  await page.evaluate(async ({ packing, event, contact }) => {
    const { notesRepo } = window.__zqTest;
    await notesRepo.updateNote(packing, { trackers: { journalDate: '2026-03-06' } });
    await notesRepo.updateNote(event, { type: 'event', trackers: { journalDate: '2026-03-05', time: '09:00', timeEnd: '09:30' } });
    await notesRepo.updateNote(contact, {
      type: 'contact',
      body: JSON.stringify({ first: 'Ada', last: 'Lovelace', org: 'Analytical', phones: [{ label: 'mobile', value: '+44 20 7946 0000' }, { label: 'boat', value: '+44 1' }], emails: [{ label: 'work', value: 'ada@example.com' }] }),
    });
    window.dispatchEvent(new Event('tessellarium:sync-complete'));
  }, { packing, event, contact });
  return { plan, packing, event, contact };
}

async function fromRowMenu(page, title, entry) {
  await page.locator('.zq-row', { hasText: title }).click({ button: 'right' });
  const [download] = await Promise.all([page.waitForEvent('download'), page.click(`[role="menu"] >> text=${entry}`)]);
  return download;
}

// The app's own page shows the note's remote picture, which this machine cannot reach.
const appErrors = (errors) => errors.filter((error) => !error.includes('ERR_NAME_NOT_RESOLVED'));

const python = (script, path) => execFileSync('/usr/bin/python3', ['-c', script, path], { encoding: 'utf8' });

describe('exports in Chromium', () => {
  const served = servedTestBuild();

  it('exports a web page that opens from disk without a request, and a Markdown file, from the row menu', async () => {
    const { page, errors } = await openPage(served.context);
    await enterWorkspace(page, served.origin, { fresh: true });
    await seedLibrary(page);
    await page.locator('.zq-row', { hasText: 'Trip plan' }).waitFor();

    const html = await fromRowMenu(page, 'Trip plan', 'Export as web page (.html)');
    assert.equal(html.suggestedFilename(), 'trip-plan.html');
    const htmlPath = join(folder, 'trip-plan.html');
    await writeFile(htmlPath, await bytesOf(html));

    const markdown = await fromRowMenu(page, 'Trip plan', 'Export as Markdown (.md)');
    assert.equal(markdown.suggestedFilename(), 'trip-plan.md');
    const text = (await bytesOf(markdown)).toString('utf8');
    assert.match(text, /^---\ntitle: "?Trip plan"?\n/);
    assert.match(text, /tags: \[travel\]/);
    assert.match(text, /# Day one\n\nTrain at \*\*nine\*\*\./);
    assert.match(text, /!\[map\]\(data:image\/png;base64,iVBORw0KGgo/);

    // Opened from disk, the page fetches nothing: its policy stops even the remote picture before
    // it leaves the browser.
    const viewer = await served.context.newPage();
    const requests = [];
    const blocked = [];
    viewer.on('response', (response) => requests.push(response.url()));
    viewer.on('requestfailed', (request) => blocked.push([request.url(), request.failure()?.errorText]));
    await viewer.goto(pathToFileURL(htmlPath).href);
    await viewer.waitForLoadState('load');
    assert.equal(await viewer.textContent('h1.note-title'), 'Trip plan');
    assert.equal(await viewer.textContent('article.content h1'), 'Day one');
    assert.equal(await viewer.textContent('.tags'), '#travel');
    assert.match(await viewer.getAttribute('img[alt="map"]', 'src'), /^data:image\/png;base64,iVBORw0KGgo/);
    assert.deepEqual(requests, [pathToFileURL(htmlPath).href]);
    assert.deepEqual(blocked, [['https://example.com/photo.png', 'csp']]);
    await viewer.close();
    assert.deepEqual(appErrors(errors), []);
    await page.close();
  });

  it('exports a note as a PNG and a JPEG one page wide, and a hostile note\'s picture fetches nothing', async () => {
    const { page, errors } = await openPage(served.context);
    await enterWorkspace(page, served.origin, { fresh: true });
    await seedLibrary(page);
    await seedNotes(page, [{
      title: 'Hostile',
      body: [
        '<script>fetch("https://evil.example/script")</script>',
        '![remote](https://evil.example/markdown.png)',
        '<img src="https://evil.example/raw.png" srcset="https://evil.example/set.png 2x">',
        '<div style="background-image: url(https://evil.example/background.png)">styled</div>',
        'Plain words.',
      ].join('\n\n'),
    }]);
    await page.locator('.zq-row', { hasText: 'Hostile' }).waitFor();

    // Decoded by the browser's own image decoder: the format, and a width of 794 CSS pixels at the
    // pixel ratio of a short page (2).
    const decode = (bytes, type) => page.evaluate(async ({ data, type }) => {
      const bitmap = await createImageBitmap(new Blob([Uint8Array.from(atob(data), (c) => c.charCodeAt(0))], { type }));
      return { width: bitmap.width, height: bitmap.height };
    }, { data: bytes.toString('base64'), type });

    const png = await fromRowMenu(page, 'Trip plan', 'Export as picture (.png)');
    assert.equal(png.suggestedFilename(), 'trip-plan.png');
    const pngBytes = await bytesOf(png);
    assert.deepEqual([...pngBytes.subarray(0, 8)], [137, 80, 78, 71, 13, 10, 26, 10]);
    const pngSize = await decode(pngBytes, 'image/png');
    assert.equal(pngSize.width, 1588);
    assert.ok(pngSize.height >= 2, `height ${pngSize.height}`);

    // The hostile note is never opened in the app, so any request for its addresses is the export's.
    const requests = [];
    page.on('request', (request) => {
      if (request.url().includes('evil.example')) requests.push(`${request.resourceType()} ${request.url()}`);
    });
    const jpg = await fromRowMenu(page, 'Hostile', 'Export as picture (.jpg)');
    assert.equal(jpg.suggestedFilename(), 'hostile.jpg');
    const jpgBytes = await bytesOf(jpg);
    assert.deepEqual([...jpgBytes.subarray(0, 3)], [0xff, 0xd8, 0xff]);
    assert.equal((await decode(jpgBytes, 'image/jpeg')).width, 1588);
    assert.deepEqual(requests, []);
    // The frame is gone once the picture is made.
    assert.equal(await page.locator('iframe[sandbox="allow-same-origin"]').count(), 0);
    assert.deepEqual(appErrors(errors), []);
    await page.close();
  });

  it('exports a selection as an HTML archive named for the selection', async () => {
    const { page, errors } = await openPage(served.context);
    await enterWorkspace(page, served.origin, { fresh: true });
    await seedLibrary(page);
    await page.locator('.zq-row', { hasText: 'Trip plan' }).click({ modifiers: ['Control'] });
    await page.locator('.zq-row', { hasText: 'Packing list' }).click({ modifiers: ['Control'] });
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('[data-bulk-export="html"]')]);
    assert.match(download.suggestedFilename(), /^tessellarium-selection-\d{4}-\d{2}-\d{2}-html\.zip$/);
    const zipPath = join(folder, 'selection.zip');
    await writeFile(zipPath, await bytesOf(download));
    const names = python('import sys, zipfile; print("\\n".join(sorted(zipfile.ZipFile(sys.argv[1]).namelist())))', zipPath).trim().split('\n');
    assert.deepEqual(names, ['calendar.ics', 'packing-list.html', 'trip-plan.html']);
    assert.deepEqual(appErrors(errors), []);
    await page.close();
  });

  it('saves the Export tab\'s calendar and contacts files, which calendar and address-book readers parse, and its Notes-only zip', async () => {
    const { page, errors } = await openPage(served.context);
    await enterWorkspace(page, served.origin, { fresh: true });
    await seedLibrary(page);
    await openSettingsAt(page, 'import', '[data-open-transfer]');
    await page.click('[data-tab="export"]');
    await page.waitForSelector('[data-export-tab]');

    const run = async (card) => {
      await page.click(`[data-export-card="${card}"]`);
      const [download] = await Promise.all([page.waitForEvent('download'), page.click(`[data-export-run="${card}"]`)]);
      await page.waitForSelector('[data-export-status="done"]');
      return download;
    };

    const calendar = await run('calendar');
    assert.match(calendar.suggestedFilename(), /^tessellarium-calendar-\d{4}-\d{2}-\d{2}\.ics$/);
    const icsPath = join(folder, 'calendar.ics');
    await writeFile(icsPath, await bytesOf(calendar));
    const events = python(
      'import sys, icalendar\ncal = icalendar.Calendar.from_ical(open(sys.argv[1], "rb").read())\nfor e in cal.walk("VEVENT"): print(e.get("SUMMARY"), e.decoded("DTSTART").strftime("%Y-%m-%d %H:%M"))',
      icsPath,
    );
    assert.equal(events.trim(), 'Dentist 2026-03-05 09:00\nPacking list 2026-03-06 00:00');

    const contacts = await run('contacts');
    assert.match(contacts.suggestedFilename(), /^tessellarium-contacts-\d{4}-\d{2}-\d{2}\.vcf$/);
    const vcfPath = join(folder, 'contacts.vcf');
    await writeFile(vcfPath, await bytesOf(contacts));
    const cards = python(
      'import sys, vobject\nfor c in vobject.readComponents(open(sys.argv[1]).read()):\n  print(c.fn.value, "|", c.org.value[0], "|", ",".join(t.value for t in c.contents["tel"]), "|", c.email.value)',
      vcfPath,
    );
    assert.equal(cards.trim(), 'Ada Lovelace | Analytical | +44 20 7946 0000,+44 1 | ada@example.com');
    assert.ok((await readFile(vcfPath, 'utf8')).includes('TEL;TYPE=CELL:+44 20 7946 0000'));

    // The Notes-only zip holds the notes (not the event or the contact) and the picture they use.
    const notesZip = await run('notesMarkdown');
    assert.match(notesZip.suggestedFilename(), /^tessellarium-notes-\d{4}-\d{2}-\d{2}\.zip$/);
    const notesPath = join(folder, 'notes.zip');
    await writeFile(notesPath, await bytesOf(notesZip));
    const listed = python('import sys, zipfile; print("\\n".join(sorted(zipfile.ZipFile(sys.argv[1]).namelist())))', notesPath).trim().split('\n');
    assert.deepEqual(listed, [`images/${PICTURE}.png`, 'packing-list.md', 'trip-plan.md']);

    // The Word archive: every item as a Word file, the contact with its sheet, and the calendar file.
    const word = await run('docxArchive');
    assert.match(word.suggestedFilename(), /^tessellarium-backup-\d{4}-\d{2}-\d{2}-docx\.zip$/);
    const wordPath = join(folder, 'word.zip');
    await writeFile(wordPath, await bytesOf(word));
    const wordText = python(
      'import sys, zipfile, io, re\nz = zipfile.ZipFile(sys.argv[1])\nfor n in sorted(z.namelist()):\n  t = "".join(re.findall(r"<w:t[^>]*>([^<]*)</w:t>", zipfile.ZipFile(io.BytesIO(z.read(n))).read("word/document.xml").decode())) if n.endswith(".docx") else ""\n  print(n, "|", t)',
      wordPath,
    ).trim().split('\n');
    assert.deepEqual(wordText.map((line) => line.split(' | ')[0]), ['ada-lovelace.docx', 'calendar.ics', 'dentist.docx', 'packing-list.docx', 'trip-plan.docx']);
    assert.match(wordText[0], /Ada Lovelace.*Analytical.*\+44 20 7946 0000.*ada@example\.com/);
    assert.match(wordText[4], /Trip plan.*Day one.*Train at nine\./);

    // The card list follows the library: no bookmark, no bookmarks card.
    assert.equal(await page.locator('[data-export-card="bookmarks"]').count(), 0);
    assert.deepEqual(appErrors(errors), []);
    await page.close();
  });

  it('fills the Trackers tab: nothing to show without entries, then the rows and a copied prompt', async () => {
    const { page, errors } = await openPage(served.context);
    await served.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: served.origin });
    await enterWorkspace(page, served.origin, { fresh: true });
    await openSettingsAt(page, 'import', '[data-open-transfer]');
    await page.click('[data-tab="trackers"]');
    await page.waitForSelector('[data-trackers-empty]');
    assert.equal(await page.textContent('[data-trackers-empty]'), 'No tracker data yet.');

    const [entry] = await seedNotes(page, [{ title: 'Today' }]);
    await page.evaluate(async (id) => {
      const pad = (value) => String(value).padStart(2, '0');
      const now = new Date();
      const day = `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
      await window.__zqTest.notesRepo.updateNote(id, { type: 'journal', trackers: { journalDate: day, mood: 7 } });
    }, entry);
    await page.waitForSelector('[data-wellness-exports] [data-setting="wellness.aiPrompt"]');
    assert.deepEqual(await page.$$eval('[data-wellness-exports] [data-setting]', (rows) => rows.map((row) => row.querySelector('strong').textContent)), [
      'Doctor PDF', 'Download JSON', 'Download CSV', 'Show & copy AI prompt',
    ]);
    await page.click('[data-setting="wellness.aiPrompt"]');
    await page.waitForSelector('[data-setting="wellness.aiPrompt"] strong:text-is("Copied")');
    const copied = await page.evaluate(() => navigator.clipboard.readText());
    assert.match(copied, /^I keep a daily journal with trackers\./);
    assert.equal(await page.inputValue('[data-assistant-prompt] textarea'), copied);
    await page.waitForSelector('[data-setting="wellness.aiPrompt"] strong:text-is("Show & copy AI prompt")', { timeout: 5000 });
    assert.deepEqual(appErrors(errors), []);
    await page.close();
  });
});
