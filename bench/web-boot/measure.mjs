// Cold boot to first paint of web/dist in Debian's Chromium, each run with a fresh profile, and
// the same measurement for a blank page from the same server (the peer), in alternating rounds, so
// the figure shows what the front end itself costs. Also reports the entry chunk's gzip size
// against its budget.
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { mkdtemp, readFile, readdir, rm, stat } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { extname, join, normalize, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { gzipSync } from 'node:zlib';
import { alternate, reportFigure } from '../lib/figure.mjs';

const webDir = resolve(fileURLToPath(new URL('../../web', import.meta.url)));
const distDir = join(webDir, 'dist');
const require = createRequire(join(webDir, 'package.json'));
const { chromium } = require('playwright-core');
const runs = Math.max(5, Number(process.argv[2] ?? 7));
const ENTRY_GOAL_BYTES = 250 * 1024;

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.json': 'application/json', '.svg': 'image/svg+xml', '.woff2': 'font/woff2', '.woff': 'font/woff', '.png': 'image/png' };
const BLANK = '<!doctype html><html><head><meta charset="utf-8"><title>blank</title></head><body><p>blank</p></body></html>';

const server = createServer(async (request, response) => {
  const url = new URL(request.url ?? '/', 'http://127.0.0.1');
  if (url.pathname === '/__blank') {
    response.writeHead(200, { 'content-type': 'text/html' }).end(BLANK);
    return;
  }
  let file = normalize(join(distDir, decodeURIComponent(url.pathname)));
  if (!file.startsWith(distDir + sep) && file !== distDir) return void response.writeHead(404).end();
  try {
    if (!(await stat(file)).isFile()) file = join(distDir, 'index.html');
  } catch {
    file = join(distDir, 'index.html');
  }
  response.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' }).end(await readFile(file));
});
await new Promise((done) => server.listen(0, '127.0.0.1', done));
const origin = `http://127.0.0.1:${server.address().port}`;

async function coldRun(path, readySelector) {
  const profile = await mkdtemp(join(tmpdir(), 'zq-bench-'));
  const started = performance.now();
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run'],
  });
  const launchMs = performance.now() - started;
  const page = context.pages()[0] ?? (await context.newPage());
  await page.goto(origin + path);
  await page.waitForSelector(readySelector);
  const timing = await page.evaluate(() => {
    const paint = performance.getEntriesByType('paint').find((entry) => entry.name === 'first-contentful-paint');
    return { firstPaint: paint ? paint.startTime : null, ready: performance.now() };
  });
  await context.close();
  await rm(profile, { recursive: true, force: true });
  return { launchMs, ...timing };
}

const samples = await alternate(runs, () => coldRun('/', '[data-screen]'), () => coldRun('/__blank', 'p'));
server.close();
const pick = (key) => ({ ours: samples.ours.map((sample) => sample[key]), peer: samples.peer.map((sample) => sample[key]) });
reportFigure({ figure: 'cold boot to first contentful paint vs a blank page', unit: 'ms', ...pick('firstPaint') });
reportFigure({ figure: 'cold boot to screen ready vs a blank page', unit: 'ms', ...pick('ready') });

const assets = join(distDir, 'assets');
const html = await readFile(join(distDir, 'index.html'), 'utf8');
const entryName = /src="\/assets\/([^"]+\.js)"/.exec(html)?.[1];
if (!entryName) throw new Error('entry chunk not found in index.html');
const entry = await readFile(join(assets, entryName));
const gzipped = gzipSync(entry, { level: 9 }).length;
const lazy = (await readdir(assets)).filter((name) => name.endsWith('.js') && name !== entryName);
console.log(`entry chunk ${entryName}: ${(entry.length / 1024).toFixed(1)} KB, ${lazy.length} lazy chunks`);
// A size has no peer to run beside; its budget stands in, as the goal it must stay within.
reportFigure({ figure: 'entry chunk gzip vs its budget', unit: 'KB', ours: [gzipped / 1024], peer: [ENTRY_GOAL_BYTES / 1024], goal: 1 });
