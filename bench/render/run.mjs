// Builds a page with the front end's Vite and measures, in Chromium with its real DOM (the raw-HTML
// cleaning needs one), renders per second of the note renderer beside markdown-it on the same
// 100,000-character text. The ratio is the figure; the goal is at least 1.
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
const seconds = Number(process.env.BENCH_SECONDS ?? '2');
const CHROMIUM = '/usr/bin/chromium';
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

const workDir = mkdtempSync(join(tmpdir(), 'render-bench-'));
try {
  const { build } = await importFromWeb('vite');
  await build({
    configFile: false,
    root: benchDir,
    base: './',
    logLevel: 'error',
    // The bench sources live outside web/, so the one package they import directly is pointed at
    // web/node_modules; the renderer finds its own packages from where it lives.
    resolve: { alias: { 'markdown-it': dirname(requireFromWeb.resolve('markdown-it/package.json')) } },
    build: { outDir: workDir, target: 'es2022', emptyOutDir: true },
  });
  const playwright = await importFromWeb('playwright-core');
  const chromium = playwright.chromium ?? playwright.default.chromium;
  const server = await serve(workDir);
  const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking'] });
  try {
    const page = await browser.newPage();
    await page.goto(`http://127.0.0.1:${server.address().port}/?seconds=${seconds}`);
    const handle = await page.waitForFunction(() => window.renderBench ?? window.renderBenchError, null, { timeout: 300_000, polling: 250 });
    const value = await handle.jsonValue();
    if (typeof value === 'string') throw new Error(`page failed: ${value}`);
    const [ours, theirs, oursPlain, theirsPlain] = value;
    console.log(`Chromium ${browser.version()}, ${seconds} s per renderer and corpus`);
    for (const figure of value) {
      console.log(`${figure.name.padEnd(26)} ${figure.perSecond.toFixed(1).padStart(8)} renders/s  ${(figure.charactersPerSecond / 1e6).toFixed(2)} M chars/s  (${figure.outputLength} chars out)`);
    }
    const ratio = ours.perSecond / theirs.perSecond;
    console.log(`ratio markdownRender / markdown-it: ${ratio.toFixed(2)} (goal >= 1.00, with raw HTML cleaning) ${ratio >= 1 ? 'met' : 'missed'}`);
    // The same text with the raw HTML blocks in Markdown: what the renderer costs without the cleaning,
    // which parses every raw block in a real DOM, runs DOMPurify and repeats until the output settles.
    console.log(`ratio without raw HTML blocks: ${(oursPlain.perSecond / theirsPlain.perSecond).toFixed(2)}`);
  } finally {
    await browser.close();
    server.close();
  }
} finally {
  rmSync(workDir, { recursive: true, force: true });
}
