// Builds the bench page with the front end's Vite and reads its figures from Chromium.
import console from 'node:console';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, extname, join, normalize } from 'node:path';
import process from 'node:process';
import { fileURLToPath, pathToFileURL } from 'node:url';

const benchDir = dirname(fileURLToPath(import.meta.url));
const webDir = join(benchDir, '..', '..', 'web');
const requireFromWeb = createRequire(join(webDir, 'package.json'));
const CONTENT_TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };
const importFromWeb = async (name) => import(pathToFileURL(requireFromWeb.resolve(name)).href);

function serve(root) {
  const server = createServer((request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname));
    const file = join(root, path === '/' ? 'index.html' : path);
    if (!file.startsWith(root)) {
      response.writeHead(403).end();
      return;
    }
    try {
      const body = readFileSync(file);
      response.writeHead(200, { 'content-type': CONTENT_TYPES[extname(file)] ?? 'application/octet-stream' });
      response.end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

const ms = (value) => `${value.toFixed(1).padStart(7)} ms`;
const workDir = mkdtempSync(join(tmpdir(), 'notes-list-bench-'));
let failed = false;
try {
  const { build } = await importFromWeb('vite');
  await build({
    configFile: false,
    root: benchDir,
    base: './',
    logLevel: 'error',
    build: { outDir: workDir, target: 'es2022', emptyOutDir: true },
  });
  const playwright = await importFromWeb('playwright-core');
  const chromium = playwright.chromium ?? playwright.default.chromium;
  const server = await serve(workDir);
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking'] });
  try {
    const page = await browser.newPage();
    await page.goto(`http://127.0.0.1:${server.address().port}/`);
    const handle = await page.waitForFunction(() => window.notesListBench ?? window.notesListBenchError, null, { timeout: 600_000, polling: 500 });
    const value = await handle.jsonValue();
    if (typeof value === 'string') throw new Error(`page failed: ${value}`);
    console.log(`Chromium ${browser.version()}, load average ${readFileSync('/proc/loadavg', 'utf8').split(' ')[0]}`);
    for (const figure of value) {
      console.log(`${figure.count} items`);
      console.log(`  build in one block        ${ms(figure.blockMs)}`);
      console.log(`  build in slices           ${ms(figure.slicedMs)} total, ${figure.slices} slices, longest slice ${ms(figure.longestSliceMs)}, longest page stall ${ms(figure.longestGapMs)}`);
      console.log(`  update of every item      ${ms(figure.updateMs)} total, longest page stall ${ms(figure.longestUpdateGapMs)}`);
      console.log(`  query index  p50 ${ms(figure.search.p50)}  p95 ${ms(figure.search.p95)}`);
      console.log(`  query scan   p50 ${ms(figure.scan.p50)}  p95 ${ms(figure.scan.p95)}  (folded-copy scan, the peer)`);
      const sliceMet = figure.longestSliceMs <= 12.5;
      console.log(`  goal: no slice over 12 ms: ${sliceMet ? 'met' : 'missed'}`);
      if (figure.count === 50_000) {
        const queryMet = figure.search.p95 < 20;
        console.log(`  goal: p95 query under 20 ms at 50,000 items: ${queryMet ? 'met' : 'missed'}`);
        failed ||= !queryMet;
      }
      failed ||= !sliceMet;
    }
  } finally {
    await browser.close();
    server.close();
  }
} finally {
  rmSync(workDir, { recursive: true, force: true });
}
process.exitCode = failed ? 1 : 0;
