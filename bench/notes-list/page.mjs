// Builds the bench page with the front end's Vite, serves it on loopback and opens it in Chromium.
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, extname, join, normalize } from 'node:path';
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

/**
 * Runs `use(page, browser, url)` against the built bench page; `url` takes the query text given.
 * Everything is torn down afterwards, also when `use` throws.
 */
export async function withBenchPage(query, use) {
  const workDir = mkdtempSync(join(tmpdir(), 'notes-list-bench-'));
  try {
    const { build } = await importFromWeb('vite');
    await build({ configFile: false, root: benchDir, base: './', logLevel: 'error', build: { outDir: workDir, target: 'es2022', emptyOutDir: true } });
    const playwright = await importFromWeb('playwright-core');
    const chromium = playwright.chromium ?? playwright.default.chromium;
    const server = await serve(workDir);
    const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--enable-precise-memory-info'] });
    try {
      const page = await browser.newPage();
      return await use(page, browser, `http://127.0.0.1:${server.address().port}/${query}`);
    } finally {
      await browser.close();
      server.close();
    }
  } finally {
    rmSync(workDir, { recursive: true, force: true });
  }
}

/** Waits for the page's figures (or its error) and returns them. */
export async function benchFigures(page) {
  const handle = await page.waitForFunction(() => window.notesListBench ?? window.notesListBenchError, null, { timeout: 900_000, polling: 500 });
  const value = await handle.jsonValue();
  if (typeof value === 'string') throw new Error(`page failed: ${value}`);
  return value;
}
