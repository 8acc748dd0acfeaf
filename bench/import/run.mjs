// The import bench: `openZip` listing 200,000 entries beside `zipinfo -1` on the same file (goal:
// within 3 times its time), in Node; `richHtmlToMarkdown` beside Turndown 7 on the same 5 MB of
// HTML (goal: within 2 times its time), in Chromium, where both parse with the browser's DOMParser.
// Ours and each peer take alternating rounds.
import console from 'node:console';
import { execFile, execFileSync } from 'node:child_process';
import { copyFileSync, openAsBlob } from 'node:fs';
import { dirname, join } from 'node:path';
import process from 'node:process';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { alternate, reportFigure, timeMs } from '../lib/figure.mjs';
import { buildBench, importBuilt, launchChromium, webDir, pageTimer } from '../lib/webBuild.mjs';
import { serveDirectory } from '../../web/tests/browser/testBuild.mjs';

const benchDir = dirname(fileURLToPath(import.meta.url));
const rounds = Math.max(5, Number(process.env.BENCH_ROUNDS ?? '7'));
const ENTRIES = 200_000;
const HTML_BYTES = 5 * 1024 * 1024;

const built = await buildBench(benchDir, 'import', {
  entry: true,
  vite: { resolve: { alias: { turndown: join(webDir, 'node_modules', 'turndown', 'lib', 'turndown.browser.es.js') } } },
});
const workDir = built.outDir;
let browser;
let server;
try {
  copyFileSync(join(benchDir, 'index.html'), join(workDir, 'index.html'));

  const zipPath = join(workDir, 'export.zip');
  execFileSync('python3', [join(benchDir, 'makeZip.py'), zipPath, String(ENTRIES)]);
  const { listZip } = await importBuilt(workDir);
  const listed = await listZip(await openAsBlob(zipPath));
  const peerListed = execFileSync('zipinfo', ['-1', zipPath], { maxBuffer: 1 << 30 }).toString().split('\n').filter(Boolean).length;
  if (listed !== ENTRIES || peerListed !== ENTRIES) throw new Error(`listed ${listed}, zipinfo ${peerListed}, expected ${ENTRIES}`);
  console.log(`Node ${process.version}, ${rounds} rounds a side`);
  const listing = await alternate(
    rounds,
    () => timeMs(async () => listZip(await openAsBlob(zipPath))),
    () => timeMs(() => promisify(execFile)('zipinfo', ['-1', zipPath], { maxBuffer: 1 << 30 })),
  );
  reportFigure({ figure: `openZip listing ${ENTRIES.toLocaleString('en-US')} entries vs zipinfo -1 (Node)`, unit: 'ms', ...listing, goal: 0.33 });

  server = await serveDirectory(workDir);
  browser = await launchChromium();
  const page = await browser.newPage();
  await page.goto(`${server.origin}/index.html`);
  await page.waitForFunction(() => window.measures !== undefined);
  const checked = await page.evaluate((size) => {
    window.html = window.measures.noteHtml(size);
    return { size: window.html.length, ours: window.measures.convertOurs(window.html), peer: window.measures.convertTurndown(window.html) };
  }, HTML_BYTES);
  if (checked.ours < checked.size / 4 || checked.peer < checked.size / 4) throw new Error(`conversions too short: ${JSON.stringify(checked)}`);
  const time = pageTimer(page, 'html');
  const html = await alternate(rounds, () => time('convertOurs'), () => time('convertTurndown'));
  reportFigure({ figure: 'richHtmlToMarkdown on 5 MB of HTML vs Turndown 7 (Chromium)', unit: 'ms', ...html, goal: 0.5 });
} finally {
  await browser?.close();
  await server?.close();
  built.remove();
}
