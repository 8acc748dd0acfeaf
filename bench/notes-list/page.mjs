// Builds the bench page with the front end's Vite, serves it on loopback and opens it in Chromium.
import { mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { serveDirectory } from '../../web/tests/browser/testBuild.mjs';

const benchDir = dirname(fileURLToPath(import.meta.url));
const webDir = join(benchDir, '..', '..', 'web');
const requireFromWeb = createRequire(join(webDir, 'package.json'));
const importFromWeb = async (name) => import(pathToFileURL(requireFromWeb.resolve(name)).href);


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
    const server = await serveDirectory(workDir);
    const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--enable-precise-memory-info'] });
    try {
      const page = await browser.newPage();
      return await use(page, browser, `${server.origin}/${query}`);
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
