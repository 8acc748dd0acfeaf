// A separate front-end build for tests that need the test-only hooks (`--mode test`), or a shipped
// build made with settings of its own (a deployment's map-tile host), written to a temporary folder
// and served the way the harness serves the production build.
import { execFile } from 'node:child_process';
import { mkdtemp, readFile, rm, stat } from 'node:fs/promises';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import { extname, join, normalize, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { after, before } from 'node:test';
import { launchBrowser } from './harness.mjs';

const webDir = resolve(fileURLToPath(new URL('../..', import.meta.url)));
const TYPES = { '.mjs': 'text/javascript; charset=utf-8', '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8', '.css': 'text/css; charset=utf-8', '.json': 'application/json', '.svg': 'image/svg+xml', '.woff2': 'font/woff2' };

export async function buildTestBundle({ mode = 'test' } = {}) {
  const outDir = await mkdtemp(join(tmpdir(), 'zq-test-build-'));
  const vite = join(webDir, 'node_modules', 'vite', 'bin', 'vite.js');
  // Test files run in parallel processes and Vite allows one build of a project at a time; a
  // build that meets another one waits for it and tries again.
  for (let attempt = 0; ; attempt += 1) {
    try {
      await promisify(execFile)(process.execPath, [vite, 'build', '--mode', mode, '--outDir', outDir, '--emptyOutDir', '--logLevel', 'error'], { cwd: webDir });
      break;
    } catch (error) {
      if (attempt >= 60 || !/another Vite build process/.test(String(error?.stderr ?? error))) throw error;
      await new Promise((resolve) => setTimeout(resolve, 1000 + Math.random() * 1000));
    }
  }
  return { outDir, remove: () => rm(outDir, { recursive: true, force: true }) };
}

export async function serveDirectory(root) {
  const server = createServer(async (request, response) => {
    const url = new URL(request.url ?? '/', 'http://127.0.0.1');
    let file = normalize(join(root, decodeURIComponent(url.pathname)));
    if (file !== root && !file.startsWith(root + sep)) file = join(root, 'index.html');
    try {
      if (!(await stat(file)).isFile()) file = join(root, 'index.html');
    } catch {
      file = join(root, 'index.html');
    }
    const body = await readFile(file);
    response.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream', 'cache-control': 'no-store' });
    response.end(body);
  });
  await new Promise((done) => server.listen(0, '127.0.0.1', done));
  return { origin: `http://127.0.0.1:${server.address().port}`, close: () => new Promise((done) => server.close(done)) };
}

/**
 * Registers the suite's `before` and `after`: the test build made, served and opened in Chromium
 * once for the suite. Answers where the served build is and the browser context to open pages in.
 */
export function servedTestBuild({ browserArgs = () => [], mode = 'test' } = {}) {
  let build;
  let server;
  let browser;
  before(async () => {
    build = await buildTestBundle({ mode });
    server = await serveDirectory(build.outDir);
    browser = await launchBrowser(await browserArgs());
  });
  after(async () => {
    await browser?.close();
    await server?.close();
    await build?.remove();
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
