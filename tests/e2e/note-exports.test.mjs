// Exports in the real program, each saved where GTK's save dialog is told (answered with xdotool)
// and read back from disk: an item's Markdown, web page, Word and picture files from its menu, a
// selection's Word archive, and the Export tab's calendar and contacts, which python3-icalendar and
// python3-vobject parse.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { answerSaveDialog, appWindow, createLocalVault, createNote, xdotool } from './app-window.mjs';
import { makeProfileHome, startDisplay } from './harness.mjs';

const TITLE = 'Harbour walk';

describe('an item\'s exports in the desktop program', { timeout: 600000 }, () => {
  let display;
  let profile;
  let out;
  const win = appWindow(() => ({ display: display.display, home: profile.home }));
  const driver = () => win.driver();

  before(async () => {
    display = await startDisplay();
    profile = makeProfileHome();
    out = mkdtempSync(path.join(os.tmpdir(), 'tessellarium-e2e-exports-'));
  });

  after(async () => {
    await win.close();
    if (display) await display.stop();
    profile?.remove();
    if (out) rmSync(out, { recursive: true, force: true });
  });

  // `start` begins a save; GTK's save dialog is answered with `file`, which is read once written.
  async function saveThrough(start, file) {
    // The dialog shares the program's window name: it is there once one more such window is.
    const named = () => xdotool(display.display, 'search', '--onlyvisible', '--name', '^tessellarium$').then((found) => found.split('\n').filter(Boolean).length, () => 0);
    const before = await named();
    await start();
    await driver().waitFor(async () => (await named()) > before, { timeoutMs: 60000, message: `the save dialog for ${path.basename(file)}` });
    await answerSaveDialog(driver(), display.display, file);
    try {
      await driver().waitFor(() => existsSync(file) && statSync(file).size > 0, { timeoutMs: 30000, message: `${path.basename(file)} on disk` });
    } catch (error) {
      // Say what the window showed: the export's closing notice names a refusal.
      error.message += `\n--- the window showed:\n${await driver().execute('return document.body.innerText').catch(() => '(unreadable)')}`;
      throw error;
    }
    return readFileSync(file);
  }

  // The row's menu opened as a right click does, then the entry named `label` chosen.
  function exportFromMenu(label, file) {
    return saveThrough(async () => {
      await driver().execute(
        `const row = [...document.querySelectorAll('.zq-rows .zq-row-title')].find((node) => node.textContent.includes(arguments[0]));
         const box = row.getBoundingClientRect();
         row.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: box.left + 20, clientY: box.top + 10 }));`,
        TITLE,
      );
      await win.waitFor('[role="menu"]');
      await driver().execute(
        `const entry = [...document.querySelectorAll('[role="menu"] [role="menuitem"]')].find((node) => node.textContent.trim() === arguments[0]);
         entry.click();`,
        label,
      );
    }, file);
  }

  const listed = (title) => driver().waitFor(
    () => driver().execute('return [...document.querySelectorAll(".zq-rows .zq-row-title")].some((row) => row.textContent.includes(arguments[0]))', title),
    { timeoutMs: 30000, message: `${title} in the list` },
  );

  const python = (script, file) => execFileSync('/usr/bin/python3', ['-c', script, file], { encoding: 'utf8' });
  // Word files are opened in LibreOffice, headless: each must turn into a PDF and read back as its text.
  function office(files) {
    const profile = `-env:UserInstallation=file://${path.join(out, 'office-profile')}`;
    for (const format of ['pdf', 'txt:Text']) {
      execFileSync('soffice', [profile, '--headless', '--convert-to', format, '--outdir', path.join(out, 'office'), ...files], { stdio: 'pipe', timeout: 170_000 });
    }
    return files.map((file) => {
      const stem = path.join(out, 'office', path.basename(file, '.docx'));
      assert.ok(statSync(`${stem}.pdf`).size > 0, `${stem}.pdf`);
      return readFileSync(`${stem}.txt`, 'utf8').replace(/^\uFEFF/, '').trim();
    });
  }

  test('Markdown, web page, Word and picture files land where the dialog says', async () => {
    await win.start();
    await createLocalVault(win);
    await createNote(win, TITLE);
    await listed(TITLE);

    const markdown = (await exportFromMenu('Export as Markdown (.md)', path.join(out, 'walk.md'))).toString('utf8');
    assert.match(markdown, /^---\ntitle: "?Harbour walk"?\n/);

    const page = (await exportFromMenu('Export as web page (.html)', path.join(out, 'walk.html'))).toString('utf8');
    assert.match(page, /<h1 class="note-title" dir="auto">Harbour walk<\/h1>/);
    assert.match(page, /<meta http-equiv="Content-Security-Policy" content="default-src 'none';/);

    await exportFromMenu('Export as Word (.docx)', path.join(out, 'walk.docx'));
    const words = python('import sys, zipfile, re; print("".join(re.findall(r"<w:t[^>]*>([^<]*)</w:t>", zipfile.ZipFile(sys.argv[1]).read("word/document.xml").decode())))', path.join(out, 'walk.docx'));
    assert.match(words, /Harbour walk/);

    const picture = await exportFromMenu('Export as picture (.png)', path.join(out, 'walk.png'));
    assert.deepEqual([...picture.subarray(0, 8)], [137, 80, 78, 71, 13, 10, 26, 10]);
    // One page wide at twice the size: a short page is drawn at the pixel ratio 2.
    assert.equal(picture.readUInt32BE(16), 1588);
    assert.ok(picture.readUInt32BE(20) > 100);

    const jpeg = await exportFromMenu('Export as picture (.jpg)', path.join(out, 'walk.jpg'));
    assert.deepEqual([...jpeg.subarray(0, 3)], [0xff, 0xd8, 0xff]);
  });

  test('the selection of three notes saves as a Word archive of three files', async () => {
    for (const title of ['Quay notes', 'Lighthouse']) {
      await createNote(win, title);
      await listed(title);
    }
    // Each row joins the selection as a click with Ctrl held does.
    await driver().execute(
      `for (const title of arguments[0]) {
         const row = [...document.querySelectorAll('.zq-rows .zq-row')].find((node) => node.querySelector('.zq-row-title')?.textContent.includes(title));
         row.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, ctrlKey: true }));
       }`,
      [TITLE, 'Quay notes', 'Lighthouse'],
    );
    const archive = path.join(out, 'selection.zip');
    await saveThrough(() => win.press('[data-bulk-export="docx"]'), archive);
    const names = python('import sys, zipfile; print("\\n".join(sorted(zipfile.ZipFile(sys.argv[1]).namelist())))', archive).trim().split('\n');
    assert.deepEqual(names, ['harbour-walk.docx', 'lighthouse.docx', 'quay-notes.docx']);
    const unpacked = path.join(out, 'selection');
    python(`import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(${JSON.stringify(unpacked)})`, archive);
    const texts = office([path.join(out, 'walk.docx'), ...names.map((name) => path.join(unpacked, name))]);
    assert.deepEqual(texts.map((text) => text.split('\n')[0]), [TITLE, TITLE, 'Lighthouse', 'Quay notes']);
  });

  test('the Export tab saves the calendar and the contacts, which calendar and address-book readers parse', async () => {
    // An event from quick add, and a contact from the contacts section.
    await win.click('.zq-quick-switcher-open');
    await win.type('.zq-quick-switcher-input', '+Dentist fri 3pm');
    await win.type('.zq-quick-switcher-input', '\uE007');
    await driver().waitFor(async () => !(await win.present('.zq-quick-switcher')), { message: 'the switcher closes on the new event' });
    await win.press('[data-section-button="contacts"]');
    await win.press('.zq-list-tools .zq-primary');
    await win.waitFor('.zq-vault-form[data-form-type="contact"] [data-field="first"] input');
    await win.type('.zq-vault-form [data-field="first"] input', 'Grace');
    await driver().waitFor(() => driver().execute('return document.querySelector(".zq-rows .zq-row-title")?.textContent.trim() === "Grace"'), { timeoutMs: 15000, message: 'the contact saved' });

    await win.openSettingsAt('import', '[data-open-transfer]');
    await win.click('[data-tab="export"]');
    const card = async (name, file) => {
      await win.click(`[data-export-card="${name}"]`);
      return saveThrough(() => win.click(`[data-export-run="${name}"]`), file);
    };
    const icsPath = path.join(out, 'calendar.ics');
    await card('calendar', icsPath);
    const events = python('import sys, icalendar\ncal = icalendar.Calendar.from_ical(open(sys.argv[1], "rb").read())\nfor e in cal.walk("VEVENT"): print(e.get("SUMMARY"), e.decoded("DTSTART").strftime("%a %H:%M"))', icsPath);
    assert.equal(events.trim(), 'Dentist Fri 15:00');
    const vcfPath = path.join(out, 'contacts.vcf');
    await card('contacts', vcfPath);
    const people = python('import sys, vobject\nfor c in vobject.readComponents(open(sys.argv[1]).read()): print(c.fn.value)', vcfPath);
    assert.equal(people.trim(), 'Grace');
    await win.quit();
  });
});
