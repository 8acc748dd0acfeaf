import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtemp, rm, writeFile } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before, describe, it } from 'node:test';
import { build } from 'vite';
import { launchBrowser } from './harness.mjs';
import { serveDirectory } from './testBuild.mjs';

// Printing in Chromium, on a production build of the print path: the frame's document at the
// moment it is printed is turned into a PDF by Chromium's own printing, once as the engine draws
// the page labels in the margins and once cut into sheets by script (the engine's margin boxes
// hidden from the check). Each PDF must pass qpdf, show every page's label, and hold every word,
// row, list item and code line exactly once.

const pageDir = resolve(fileURLToPath(new URL('./printPage', import.meta.url)));
const folder = await mkdtemp(join(tmpdir(), 'zq-print-'));

const range = (count) => Array.from({ length: count }, (_, index) => index + 1);
const pad = (number) => String(number).padStart(3, '0');

// A note long enough for several pages, every piece marked so that loss or doubling shows.
// The first paragraph is taller than a page, so it must be split.
const wordsOf = (n) => range(n === 1 ? 600 : 70).map((word) => `w${pad(n)}x${pad(word)}`);
const paragraph = (n) => wordsOf(n).join(' ');
const BODY = [
  '# Long note',
  ...range(6).map(paragraph),
  '## Table',
  '| Name | Value |\n|---|---|\n' + range(90).map((row) => `| r${pad(row)}name | r${pad(row)}value |`).join('\n'),
  '## List',
  range(80).map((item) => `- item${pad(item)}`).join('\n'),
  '## Numbers',
  range(70).map((item) => `${item}. num${pad(item)}`).join('\n'),
  '## Quote',
  range(45).map((line) => `> quote${pad(line)} stands in a quotation.`).join('\n>\n'),
  '## Callout',
  '> [!info] Callout title\n' + range(45).map((line) => `> callout${pad(line)} stands in a callout.`).join('\n>\n'),
  '## Code',
  '```\n' + range(140).map((line) => `code${pad(line)} = ${line};`).join('\n') + '\n```',
  ...range(120).map((word) => `single${pad(word)}`),
  ...range(30).map((table) => `| head${pad(table)} |\n|---|\n| cell${pad(table)} |`),
].join('\n\n');

const MARKERS = [
  ...range(6).flatMap(wordsOf),
  ...range(90).flatMap((row) => [`r${pad(row)}name`, `r${pad(row)}value`]),
  ...range(80).map((item) => `item${pad(item)}`),
  ...range(70).map((item) => `num${pad(item)}`),
  ...range(140).map((line) => `code${pad(line)}`),
  ...range(45).flatMap((line) => [`quote${pad(line)}`, `callout${pad(line)}`]),
  ...range(120).map((word) => `single${pad(word)}`),
  ...range(30).flatMap((table) => [`head${pad(table)}`, `cell${pad(table)}`]),
];

const run = (command, args) => execFileSync(command, args, { encoding: 'utf8' });

// Catches the frame when it is printed: its document as printed, and the window title then.
// `hideMarginBoxes` makes the frame's engine read page rules as one without margin boxes.
function catchPrint(hideMarginBoxes) {
  window.__printed = null;
  new MutationObserver((changes) => {
    for (const change of changes) {
      for (const node of change.addedNodes) {
        if (node.tagName !== 'IFRAME') continue;
        const view = node.contentWindow;
        if (hideMarginBoxes) Object.defineProperty(view.CSSPageRule.prototype, 'cssRules', { get: () => [] });
        view.print = () => {
          window.__printed = { html: `<!doctype html>\n${view.document.documentElement.outerHTML}`, title: document.title };
          view.dispatchEvent(new Event('afterprint'));
        };
      }
    }
  }).observe(document.body, { childList: true });
}

describe('printing in Chromium', () => {
  let browser;
  let server;
  let outDir;

  before(async () => {
    outDir = await mkdtemp(join(tmpdir(), 'zq-print-page-'));
    await build({ configFile: false, root: pageDir, base: './', logLevel: 'error', build: { outDir, emptyOutDir: true, target: 'es2022' } });
    server = await serveDirectory(outDir);
    browser = await launchBrowser();
  });

  after(async () => {
    await browser?.close();
    await server?.close();
    await rm(outDir, { recursive: true, force: true });
    await rm(folder, { recursive: true, force: true });
  });

  /** Prints the note in a context of that time zone and language; answers the PDF's path, text and the frame as printed. */
  async function printed({ name, timezoneId = 'Europe/Berlin', locale = 'en-US', hideMarginBoxes, pageNumbers = { placement: 'center', format: 'of' } }) {
    const { context } = browser;
    const page = await context.newPage();
    const cdp = await context.newCDPSession(page);
    await cdp.send('Emulation.setTimezoneOverride', { timezoneId });
    await cdp.send('Emulation.setLocaleOverride', { locale });
    await page.goto(`${server.origin}/`);
    await page.waitForFunction(() => window.zqPrint !== undefined);
    await page.evaluate(catchPrint, hideMarginBoxes);
    const titleBefore = await page.title();
    await page.evaluate(({ body, pageNumbers }) => window.zqPrint.printMarkdown('Long note', body, pageNumbers), { body: BODY, pageNumbers });
    const caught = await page.evaluate(() => window.__printed);
    assert.ok(caught, 'the frame was printed');
    assert.equal(caught.title, 'Long note');
    await page.waitForFunction(() => document.querySelector('iframe') === null);
    assert.equal(await page.title(), titleBefore);
    const paper = await page.evaluate(() => window.zqPrint.paper());

    const sheet = await context.newPage();
    await sheet.setContent(caught.html, { waitUntil: 'load' });
    const pdfPath = join(folder, `${name}.pdf`);
    await writeFile(pdfPath, await sheet.pdf({ preferCSSPageSize: true, printBackground: true }));
    const sheets = await sheet.evaluate(() => [...document.querySelectorAll('.zq-sheet')].map((node) => ({
      text: node.textContent,
      tables: [...node.querySelectorAll('table')].map((table) => {
        const rows = [...table.rows];
        const heads = rows.filter((row) => [...row.cells].every((cell) => cell.tagName === 'TH'));
        return { head: heads.map((row) => row.textContent.trim()).join(' '), rows: rows.length - heads.length };
      }),
    })));
    await sheet.close();
    await page.close();
    run('qpdf', ['--check', pdfPath]);
    const pages = Number(/Pages:\s+(\d+)/.exec(run('pdfinfo', [pdfPath]))[1]);
    const size = /Page size:\s+([\d.]+) x ([\d.]+)/.exec(run('pdfinfo', [pdfPath])).slice(1).map(Number);
    return { text: run('pdftotext', ['-layout', pdfPath, '-']), pages, size, paper, sheets };
  }

  function assertWhole(text) {
    const missing = [];
    const doubled = [];
    for (const marker of MARKERS) {
      const count = text.split(marker).length - 1;
      if (count === 0) missing.push(marker);
      if (count > 1) doubled.push(marker);
    }
    assert.deepEqual({ missing, doubled }, { missing: [], doubled: [] });
  }

  function assertLabels(text, pages) {
    assert.ok(pages >= 4, `${pages} pages`);
    const pageTexts = text.split('\f').filter((part) => part.trim() !== '');
    assert.equal(pageTexts.length, pages);
    pageTexts.forEach((part, index) => assert.ok(part.includes(`${index + 1} / ${pages}`), `page ${index + 1} shows its label`));
  }

  it('prints with the engine\'s own page labels where it draws margin boxes', async () => {
    const { text, pages, sheets } = await printed({ name: 'margins' });
    assert.equal(sheets.length, 0, 'no sheets were cut');
    assertLabels(text, pages);
    assertWhole(text);
  });

  it('cuts the note into sheets by script otherwise, splitting or moving each block without loss', async () => {
    const { text, pages, sheets, size, paper } = await printed({ name: 'script', hideMarginBoxes: true });
    assert.equal(paper, 'A4');
    assert.deepEqual(size.map(Math.round), [595, 842]);
    assert.equal(sheets.length, pages, 'one sheet per page');
    assertLabels(text, pages);
    assertWhole(text);
    // The long table went over a break and took its head along; every one-row table moved whole.
    const tables = sheets.flatMap((sheet) => sheet.tables);
    const long = tables.filter((table) => table.head.replace(/\s+/g, '') === 'NameValue');
    assert.ok(long.length >= 2, 'the long table was split');
    assert.equal(long.reduce((sum, table) => sum + table.rows, 0), 90);
    for (const table of tables.filter((table) => table.head.startsWith('head'))) assert.equal(table.rows, 1);
    assert.equal(tables.filter((table) => table.head.startsWith('head')).length, 30);
    // The tall paragraph, the lists and the code block went over breaks.
    const spread = (marker) => sheets.filter((sheet) => sheet.text.includes(marker)).length;
    assert.ok(spread('w001x001') === 1 && spread('w001x600') === 1 && sheets.findIndex((sheet) => sheet.text.includes('w001x600')) > sheets.findIndex((sheet) => sheet.text.includes('w001x001')));
    assert.notEqual(sheets.findIndex((sheet) => sheet.text.includes('item001')), sheets.findIndex((sheet) => sheet.text.includes('item080')));
    for (const [first, last] of [['code001', 'code140'], ['quote001', 'quote045'], ['callout001', 'callout045']]) {
      assert.notEqual(sheets.findIndex((sheet) => sheet.text.includes(first)), sheets.findIndex((sheet) => sheet.text.includes(last)), `${first} to ${last}`);
    }
    // The callout's title is printed once, on its first part.
    assert.equal(text.split('Callout title').length - 1, 1);
    // The one-word paragraphs each stand whole on one sheet.
    for (const n of range(120)) assert.equal(sheets.filter((sheet) => sheet.text.includes(`single${pad(n)}`)).length, 1);
    // The numbered list goes on with its own numbers.
    const numbered = text.match(/(\d+)\.\s+num(\d{3})/g) ?? [];
    for (const entry of numbered) {
      const [, shown, marker] = /(\d+)\.\s+num(\d{3})/.exec(entry);
      assert.equal(Number(shown), Number(marker), entry);
    }
    assert.equal(numbered.length, 70);
  });

  it('lays sheets out on Letter in UTC with an American English locale', async () => {
    const { paper, size, text, pages } = await printed({ name: 'letter', timezoneId: 'UTC', hideMarginBoxes: true });
    assert.equal(paper, 'Letter');
    assert.deepEqual(size.map(Math.round), [612, 792]);
    assertLabels(text, pages);
    assertWhole(text);
  });

  it('never cuts sheets when page numbers are off', async () => {
    const { sheets, text } = await printed({ name: 'off', hideMarginBoxes: true, pageNumbers: { placement: 'off', format: 'of' } });
    assert.equal(sheets.length, 0);
    assert.doesNotMatch(text, /\b1 \/ \d/);
    assertWhole(text);
  });
});
