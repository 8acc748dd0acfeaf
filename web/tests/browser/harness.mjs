// Shared set-up for the browser tests: a static server over the production build and Debian's
// Chromium driven by playwright-core. Never downloads a browser.
import { createServer } from 'node:http';
import { readFile, stat, mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { extname, join, normalize, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after, before } from 'node:test';
import { chromium } from 'playwright-core';

export const distDir = resolve(fileURLToPath(new URL('../../dist', import.meta.url)));

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.ico': 'image/x-icon',
  '.woff2': 'font/woff2',
  '.woff': 'font/woff',
  '.webmanifest': 'application/manifest+json',
};

async function fileFor(pathname) {
  const decoded = decodeURIComponent(pathname);
  const candidate = normalize(join(distDir, decoded));
  if (candidate !== distDir && !candidate.startsWith(distDir + sep)) return null;
  try {
    const info = await stat(candidate);
    if (info.isFile()) return candidate;
  } catch {
    // fall through
  }
  return null;
}

/** Serves dist; unknown paths outside /assets get index.html, as the web host does. */
export async function startServer() {
  const server = createServer(async (request, response) => {
    const url = new URL(request.url ?? '/', 'http://127.0.0.1');
    let file = await fileFor(url.pathname);
    if (!file && !url.pathname.startsWith('/assets/')) file = join(distDir, 'index.html');
    if (!file) {
      response.writeHead(404).end();
      return;
    }
    const body = await readFile(file);
    response.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream', 'cache-control': 'no-store' });
    response.end(body);
  });
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  const { port } = server.address();
  return { origin: `http://127.0.0.1:${port}`, close: () => new Promise((done) => server.close(done)) };
}

/** `extraArgs`: further Chromium switches of one suite (a certificate it trusts, say). */
export async function launchBrowser(extraArgs = []) {
  const userDataDir = await mkdtemp(join(tmpdir(), 'zq-chromium-'));
  const context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: [
      '--headless',
      '--no-sandbox',
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
      '--no-first-run',
      ...extraArgs,
    ],
  });
  return {
    context,
    close: async () => {
      await context.close();
      await rm(userDataDir, { recursive: true, force: true });
    },
  };
}

/**
 * Registers the suite's `before` and `after`: the production build served and opened in Chromium
 * once for the suite. Answers where it is served and the browser context to open pages in.
 */
export function servedProductionBuild() {
  let server;
  let browser;
  before(async () => {
    server = await startServer();
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await server?.close();
  });
  return {
    get origin() {
      return server.origin;
    },
    get context() {
      return browser.context;
    },
  };
}

/** A fresh page that records console errors, page errors and document loads. */
export async function openPage(context) {
  const page = await context.newPage();
  const errors = [];
  const documentLoads = [];
  page.on('console', (message) => {
    if (message.type() === 'error') errors.push(message.text());
  });
  page.on('pageerror', (error) => errors.push(String(error)));
  page.on('request', (request) => {
    if (request.resourceType() === 'document') documentLoads.push(request.url());
  });
  return { page, errors, documentLoads };
}

/**
 * Opens the demo workspace in a new page of the served build. With `downloads`, the browser's save
 * picker is taken away before the app loads, so a saved file arrives as a download the check can read.
 */
export async function openDemo(served, { downloads = false, viewport } = {}) {
  const opened = await openPage(served.context);
  if (viewport) await opened.page.setViewportSize(viewport);
  if (downloads) await opened.page.addInitScript(() => delete window.showSaveFilePicker);
  await opened.page.goto(`${served.origin}/demo`);
  await opened.page.waitForSelector('[data-screen="notes"]', { timeout: 60_000 });
  return opened;
}

/** Reads until `accept` takes the value (checked every 50 ms for up to 10 s); fails with the last value read. */
export async function waitForValue(read, accept, what) {
  const deadline = Date.now() + 10_000;
  let value;
  while (Date.now() < deadline) {
    value = await read();
    if (accept(value)) return value;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  throw new Error(`${what}: ${JSON.stringify(value)}`);
}
