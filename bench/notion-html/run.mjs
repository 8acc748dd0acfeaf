// The Notion HTML bench: our Notion page conversion on a 1,000-page export beside Turndown 7 on the
// same pages (goal: within 2 times its time), both in Chromium, taking alternating rounds.
import console from 'node:console';
import { copyFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import process from 'node:process';
import { fileURLToPath } from 'node:url';
import { alternate, reportFigure } from '../lib/figure.mjs';
import { buildBench, launchChromium, pageTimer, webDir } from '../lib/webBuild.mjs';
import { serveDirectory } from '../../web/tests/browser/testBuild.mjs';

const benchDir = dirname(fileURLToPath(import.meta.url));
const rounds = Math.max(5, Number(process.env.BENCH_ROUNDS ?? '7'));
const PAGES = 1_000;

// Turndown's browser build, resolved from web/node_modules.
const built = await buildBench(benchDir, 'notion-html', {
  entry: true,
  vite: { resolve: { alias: { turndown: join(webDir, 'node_modules', 'turndown', 'lib', 'turndown.browser.es.js') } } },
});
let browser;
let server;
try {
  copyFileSync(join(benchDir, 'index.html'), join(built.outDir, 'index.html'));
  server = await serveDirectory(built.outDir);
  browser = await launchChromium();
  const page = await browser.newPage();
  await page.goto(`${server.origin}/index.html`);
  await page.waitForFunction(() => window.measures !== undefined);
  const checked = await page.evaluate((count) => {
    window.pages = window.measures.makePages(count);
    return { bytes: window.pages.reduce((sum, html) => sum + html.length, 0), ours: window.measures.convertOurs(window.pages), peer: window.measures.convertTurndown(window.pages) };
  }, PAGES);
  console.log(`${PAGES} Notion HTML pages, ${checked.bytes} characters; ${rounds} rounds a side`);
  // Both sides must have converted every page, not stopped early.
  if (checked.ours < PAGES * 1_000 || checked.peer < PAGES * 1_000) throw new Error(`conversions too short: ${JSON.stringify(checked)}`);
  const time = pageTimer(page, 'pages');
  const figures = await alternate(rounds, () => time('convertOurs'), () => time('convertTurndown'));
  reportFigure({ figure: `Notion import on ${PAGES} HTML pages vs Turndown 7 (Chromium)`, unit: 'ms', ...figures, goal: 0.5 });
} finally {
  await browser?.close();
  await server?.close();
  built.remove();
}
