// The Word reading bench: our document import on a 100-page Word file beside mammoth converting the
// same file to HTML (goal: within 2 times its time), both in Chromium on the same bytes, taking
// alternating rounds.
import console from 'node:console';
import { execFileSync } from 'node:child_process';
import { copyFileSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import process from 'node:process';
import { fileURLToPath } from 'node:url';
import { alternate, reportFigure } from '../lib/figure.mjs';
import { buildBench, launchChromium, webDir, pageTimer } from '../lib/webBuild.mjs';
import { serveDirectory } from '../../web/tests/browser/testBuild.mjs';

const benchDir = dirname(fileURLToPath(import.meta.url));
const rounds = Math.max(5, Number(process.env.BENCH_ROUNDS ?? '7'));
const PAGES = 100;

// mammoth's own browser bundle, which carries its dependencies, resolved from web/node_modules.
const built = await buildBench(benchDir, 'docx-read', {
  entry: true,
  vite: { resolve: { alias: { mammoth: join(webDir, 'node_modules', 'mammoth', 'mammoth.browser.js') } } },
});
const workDir = built.outDir;
let browser;
let server;
try {
  copyFileSync(join(benchDir, 'index.html'), join(workDir, 'index.html'));
  execFileSync('python3', [join(benchDir, 'makeDocx.py'), join(workDir, 'bench.docx'), String(PAGES)]);
  console.log(`${PAGES}-page Word file, ${readFileSync(join(workDir, 'bench.docx')).length} bytes; ${rounds} rounds a side`);

  server = await serveDirectory(workDir);
  browser = await launchChromium();
  const page = await browser.newPage();
  await page.goto(`${server.origin}/index.html`);
  await page.waitForFunction(() => window.measures !== undefined);
  const checked = await page.evaluate(async () => {
    window.bytes = new Uint8Array(await (await fetch('./bench.docx')).arrayBuffer());
    return { ours: await window.measures.convertOurs(window.bytes), peer: await window.measures.convertMammoth(window.bytes) };
  });
  // Both sides must have read the whole document, not stopped early.
  if (checked.ours < 200_000 || checked.peer < 200_000) throw new Error(`conversions too short: ${JSON.stringify(checked)}`);
  const time = pageTimer(page, 'bytes');
  const figures = await alternate(rounds, () => time('convertOurs'), () => time('convertMammoth'));
  reportFigure({ figure: `documents converter on a ${PAGES}-page .docx vs mammoth to HTML (Chromium)`, unit: 'ms', ...figures, goal: 0.5 });
} finally {
  await browser?.close();
  await server?.close();
  built.remove();
}
