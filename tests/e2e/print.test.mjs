// Printing from the desktop program: the item menu's Print of a note three pages long. The host
// refuses native printing, so the page prints from a hidden frame; WebKitGTK cannot draw page
// labels in the margins, so the frame is cut into sheets by script; the test build sends the job
// to a PDF file named on its command line instead of to a printer. The PDF is checked by qpdf and
// read back by pdftotext.
//
// WebKit ignores printing in a page driven through WebDriver, so the note is made in a first run
// under WebDriver, which also measures where its row and the menu's Print entry are drawn; a
// second run on the same profile, without WebDriver, is clicked there with xdotool.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { appWindow, createLocalVault, createNote, xdotool } from './app-window.mjs';
import { defaultBinary, environmentOf, makeProfileHome, startDisplay } from './harness.mjs';
import { startKeyring } from './keyring.mjs';

const EDITOR = '[data-screen="notes"] .zq-note-editor .ProseMirror';
const TITLE = 'Three pages';
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const run = (command, args) => execFileSync(command, args, { encoding: 'utf8' });

async function waitUntil(check, timeoutMs, message) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    if (await check()) return;
    await sleep(250);
  }
  throw new Error(`timed out waiting for ${message}`);
}

describe('printing in the desktop program', { timeout: 300000 }, () => {
  let display;
  let keyring;
  let profile;
  let program;
  // Screen points of the note's row and of the menu's Print entry, measured in the first run.
  let rowPoint;
  let printPoint;
  const folder = mkdtempSync(path.join(os.tmpdir(), 'tessellarium-print-'));
  // A fixed zone, so the sheets are A4 whatever the machine's zone is.
  const env = () => ({ DBUS_SESSION_BUS_ADDRESS: keyring.address, TZ: 'Europe/Berlin' });
  const win = appWindow(() => ({ display: display.display, home: profile.home, env: env() }));
  const driver = () => win.driver();

  before(async () => {
    display = await startDisplay();
    keyring = await startKeyring();
    profile = makeProfileHome();
    await win.start();
    await createLocalVault(win);
    await createNote(win, TITLE);
    const paragraphs = Array.from({ length: 75 }, (_, index) => `<p>Paragraph ${index + 1} of the printed note.</p>`).join('');
    await driver().execute(
      `const editor = document.querySelector(arguments[0]);
       editor.focus();
       const data = new DataTransfer();
       data.setData('text/html', arguments[1]);
       editor.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));`,
      EDITOR,
      paragraphs,
    );
    await driver().waitFor(() => driver().execute('return document.querySelectorAll(".zq-note-editor p").length >= 75'), { message: 'the pasted paragraphs' });
    await driver().waitFor(() => driver().execute('return [...document.querySelectorAll(".zq-row")].some((row) => row.textContent.includes(arguments[0]))', TITLE), { message: 'the note listed' });
    await sleep(1500);

    // Where the page sits on the screen: the window's frame less the page's own size.
    const id = (await xdotool(display.display, 'search', '--onlyvisible', '--name', '^Tessellarium$')).split('\n')[0];
    const geometry = Object.fromEntries((await xdotool(display.display, 'getwindowgeometry', '--shell', id)).split('\n').map((line) => line.split('=')).map(([key, value]) => [key, Number(value)]));
    const inner = await driver().execute('return [window.innerWidth, window.innerHeight]');
    const origin = { x: geometry.X + geometry.WIDTH - inner[0], y: geometry.Y + geometry.HEIGHT - inner[1] };
    const row = await driver().execute(
      `const row = [...document.querySelectorAll('.zq-row')].find((node) => node.textContent.includes(arguments[0]));
       const box = row.getBoundingClientRect();
       return { x: Math.round(box.left + 20), y: Math.round(box.top + box.height / 2) };`,
      TITLE,
    );
    await driver().execute(
      `const row = [...document.querySelectorAll('.zq-row')].find((node) => node.textContent.includes(arguments[0]));
       row.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: arguments[1], clientY: arguments[2], button: 2 }));`,
      TITLE, row.x, row.y,
    );
    await win.waitFor('[role="menu"]');
    const entry = await driver().execute(
      `const item = [...document.querySelectorAll('[role="menu"] [role="menuitem"]')].find((node) => node.textContent.trim() === 'Print');
       const box = item.getBoundingClientRect();
       return { x: Math.round(box.left + box.width / 2), y: Math.round(box.top + box.height / 2) };`,
    );
    rowPoint = { x: origin.x + row.x, y: origin.y + row.y };
    printPoint = { x: origin.x + entry.x, y: origin.y + entry.y };
    await win.quit();
  });

  after(async () => {
    await win.close();
    program?.kill('SIGTERM');
    if (keyring) keyring.stop();
    if (display) await display.stop();
    profile?.remove();
    rmSync(folder, { recursive: true, force: true });
  });

  test('Print in the item menu writes every page with its label', async () => {
    const pdf = path.join(folder, 'three pages.pdf');
    program = spawn(defaultBinary, [`--test-print-to-file=${pdf}`], { env: { ...environmentOf(display.display, profile.home), ...env() }, stdio: ['ignore', 'pipe', 'pipe'] });
    await waitUntil(async () => (await xdotool(display.display, 'search', '--onlyvisible', '--name', '^Tessellarium$').catch(() => '')) !== '', 30000, 'the window');
    // The vault opens by itself on this device and the list is drawn a moment later; clicks that
    // come before it find no row, and are made again.
    for (let attempt = 0; attempt < 4 && !existsSync(pdf); attempt += 1) {
      await sleep(5000);
      await xdotool(display.display, 'mousemove', String(rowPoint.x), String(rowPoint.y));
      await xdotool(display.display, 'click', '3');
      await sleep(1000);
      await xdotool(display.display, 'mousemove', String(printPoint.x), String(printPoint.y));
      await xdotool(display.display, 'click', '1');
      await waitUntil(() => existsSync(pdf), 10000, 'the print job').catch(() => {});
    }

    // The file is written in steps; it is done once qpdf finds it whole.
    await waitUntil(() => {
      if (!existsSync(pdf)) return false;
      try {
        run('qpdf', ['--check', pdf]);
        return true;
      } catch {
        return false;
      }
    }, 60000, 'the printed PDF');
    // In reading order, so the footer's label keeps its spaces.
    const pages = run('pdftotext', ['-raw', pdf, '-']).split('\f').filter((part) => part.trim() !== '');
    assert.equal(pages.length, 3);
    pages.forEach((text, index) => assert.match(text, new RegExp(`\\b${index + 1} / 3\\b`), `page ${index + 1}`));
    const all = pages.join('\n');
    for (let number = 1; number <= 75; number += 1) assert.equal(all.split(`Paragraph ${number} of`).length - 1, 1, `paragraph ${number}`);
  });
});
