// Builds the bench page with the front end's Vite, serves it on loopback and opens it in Chromium.
import { dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { serveDirectory } from '../../web/tests/browser/testBuild.mjs';
import { buildBench, launchChromium } from '../lib/webBuild.mjs';

const benchDir = dirname(fileURLToPath(import.meta.url));

/**
 * Runs `use(page, browser, url)` against the built bench page; `url` takes the query text given.
 * Everything is torn down afterwards, also when `use` throws.
 */
export async function withBenchPage(query, use) {
  const built = await buildBench(benchDir, 'notes-list');
  try {
    const server = await serveDirectory(built.outDir);
    const browser = await launchChromium({ args: ['--enable-precise-memory-info'] });
    try {
      const page = await browser.newPage();
      return await use(page, browser, `${server.origin}/${query}`);
    } finally {
      await browser.close();
      server.close();
    }
  } finally {
    built.remove();
  }
}

/** Waits for the page's figures (or its error) and returns them. */
export async function benchFigures(page) {
  const handle = await page.waitForFunction(() => window.notesListBench ?? window.notesListBenchError, null, { timeout: 900_000, polling: 500 });
  const value = await handle.jsonValue();
  if (typeof value === 'string') throw new Error(`page failed: ${value}`);
  return value;
}
