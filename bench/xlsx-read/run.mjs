// The spreadsheet bench: our import converter reading a 200,000-cell .xlsx (numbers, shared strings
// and a formula column) beside ExcelJS 4 loading the same file, both in Chromium (goal: within 2 times
// its time). The file is written by ExcelJS in Node first. Ours and the peer take alternating rounds.
import console from 'node:console';
import { join } from 'node:path';
import { dirname } from 'node:path';
import process from 'node:process';
import { fileURLToPath } from 'node:url';
import { copyFileSync } from 'node:fs';
import { alternate, reportFigure } from '../lib/figure.mjs';
import { buildBench, importFromWeb, launchChromium, webDir, pageTimer } from '../lib/webBuild.mjs';
import { serveDirectory } from '../../web/tests/browser/testBuild.mjs';

const benchDir = dirname(fileURLToPath(import.meta.url));
const rounds = Math.max(5, Number(process.env.BENCH_ROUNDS ?? '7'));
const ROWS = 10_000;
const COLUMNS = 20;

const built = await buildBench(benchDir, 'xlsx-read', {
  entry: true,
  vite: { resolve: { alias: { exceljs: join(webDir, 'node_modules', 'exceljs', 'dist', 'exceljs.min.js') } } },
});
const workDir = built.outDir;
let browser;
let server;
try {
  copyFileSync(join(benchDir, 'index.html'), join(workDir, 'index.html'));
  const ExcelJS = (await importFromWeb('exceljs')).default;
  const workbook = new ExcelJS.Workbook();
  const sheet = workbook.addWorksheet('Data');
  const words = ['north', 'south', 'east', 'west', 'centre'];
  for (let row = 1; row <= ROWS; row += 1) {
    const values = [];
    for (let column = 1; column < COLUMNS; column += 1) values.push(column % 4 === 0 ? words[(row + column) % words.length] : (row * column) % 997);
    // The last column sums its row, with the result saved as a spreadsheet program would.
    const sum = values.reduce((total, value) => (typeof value === 'number' ? total + value : total), 0);
    values.push({ formula: `SUM(A${row}:S${row})`, result: sum });
    sheet.addRow(values);
  }
  await workbook.xlsx.writeFile(join(workDir, 'bench.xlsx'));

  server = await serveDirectory(workDir);
  browser = await launchChromium();
  const page = await browser.newPage();
  await page.goto(`${server.origin}/index.html`);
  await page.waitForFunction(() => window.measures !== undefined);
  const checked = await page.evaluate(async () => {
    window.bytes = await (await fetch('./bench.xlsx')).arrayBuffer();
    return { ours: await window.measures.readOurs(window.bytes), peer: await window.measures.readExceljs(window.bytes) };
  });
  if (checked.peer !== ROWS * COLUMNS || checked.ours < ROWS * COLUMNS) throw new Error(`reads too short: ${JSON.stringify(checked)}`);
  console.log(`Chromium, ${(ROWS * COLUMNS).toLocaleString('en-US')} cells, ${rounds} rounds a side`);
  const time = pageTimer(page, 'bytes');
  const read = await alternate(rounds, () => time('readOurs'), () => time('readExceljs'));
  reportFigure({ figure: `spreadsheet import reading ${(ROWS * COLUMNS).toLocaleString('en-US')} cells of .xlsx vs ExcelJS 4 load (Chromium)`, unit: 'ms', ...read, goal: 0.5 });
} finally {
  await browser?.close();
  await server?.close();
  built.remove();
}
