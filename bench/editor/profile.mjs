// Profiles one step of the editor bench in Chromium (unminified build) and prints the functions with
// the most own and total time; run by hand: node bench/editor/profile.mjs. PROFILE_STEP: "open" (parse
// and show the note) or "type" (30 keys at the end of the 100,000-character note); PROFILE_SIZE: the
// note's length for "open" (default 100000); PROFILE_CACHED=1: open also from the cached document;
// PROFILE_KEEP=DIR: copy the built script there, to read the lines the profile names. The whole
// profile is written to /tmp/editor-STEP.cpuprofile for Chromium's performance panel.
import console from 'node:console';
import { copyFileSync, mkdtempSync, readdirSync, rmSync, readFileSync, writeFileSync } from "node:fs";
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, extname, join, normalize } from 'node:path';
import process from 'node:process';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { editorMarkdownIt } from './editorMarkdownIt.mjs';

const benchDir = dirname(fileURLToPath(import.meta.url));
const webDir = join(benchDir, '..', '..', 'web');
const requireFromWeb = createRequire(join(webDir, 'package.json'));
const importFromWeb = async (name) => import(pathToFileURL(requireFromWeb.resolve(name)).href);
const STEP = process.env.PROFILE_STEP ?? 'open';
const CACHED = process.env.PROFILE_CACHED === '1';
const SIZE = Number(process.env.PROFILE_SIZE ?? '100000');

const workDir = mkdtempSync(join(tmpdir(), 'editor-profile-'));
try {
  const { build } = await importFromWeb('vite');
  await build({
    configFile: false, root: benchDir, base: './', logLevel: 'error',
    plugins: [editorMarkdownIt(benchDir, webDir)],
    build: { outDir: workDir, target: 'es2022', emptyOutDir: true, minify: false, chunkSizeWarningLimit: 8000 },
  });
  const server = createServer((request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname));
    const file = join(workDir, path === '/' ? 'index.html' : path);
    let body;
    try { body = readFileSync(file); } catch { return void response.writeHead(404).end(); }
    response.writeHead(200, { 'content-type': { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' }[extname(file)] ?? 'application/octet-stream' });
    response.end(body);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const playwright = await importFromWeb('playwright-core');
  const chromium = playwright.chromium ?? playwright.default.chromium;
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking'] });
  try {
    const page = await browser.newPage();
    page.on('pageerror', (error) => console.error(String(error)));
    page.on('console', (message) => console.log('page:', message.text()));
    await page.goto(`http://127.0.0.1:${server.address().port}/`);
    await page.waitForFunction(() => typeof window.benchOpen === 'function');
    const session = await page.context().newCDPSession(page);
    await session.send('Profiler.enable');
    await session.send('Profiler.setSamplingInterval', { interval: 100 });
    // A first open compiles the editor's code, so the profile shows the steady cost; it replaces the
    // bench's editor, so typing is prepared after it.
    await page.evaluate(() => window.benchOpenOnce(100_000, false));
    if (STEP === 'type') await page.evaluate(() => window.benchPrepareTyping('editor'));
    await session.send('Profiler.start');
    if (STEP === 'open') console.log(await page.evaluate(([size, cached]) => window.benchOpenOnce(size, cached), [SIZE, CACHED]));
    else {
      for (let key = 0; key < 30; key += 1) await page.keyboard.press('a', { delay: 0 }).then(() => page.waitForTimeout(40));
      console.log(await page.evaluate(() => window.keyLatencies.join(' ')));
    }
    const { profile } = await session.send('Profiler.stop');
    writeFileSync(`/tmp/editor-${STEP}.cpuprofile`, JSON.stringify(profile));
    if (process.env.PROFILE_KEEP) for (const name of readdirSync(join(workDir, "assets"))) copyFileSync(join(workDir, "assets", name), join(process.env.PROFILE_KEEP, name));
    const self = new Map();
    const byId = new Map(profile.nodes.map((node) => [node.id, node]));
    const interval = (profile.endTime - profile.startTime) / profile.samples.length / 1000;
    for (const id of profile.samples) {
      const frame = byId.get(id).callFrame;
      const key = `${frame.functionName || '(anonymous)'} ${frame.url.split('/').pop()}:${frame.lineNumber}`;
      self.set(key, (self.get(key) ?? 0) + interval);
    }
    console.log('own time:');
    for (const [key, time] of [...self].sort((a, b) => b[1] - a[1]).slice(0, 30)) console.log(`${time.toFixed(1).padStart(8)} ms  ${key}`);
    const parentOf = new Map();
    for (const node of profile.nodes) for (const child of node.children ?? []) parentOf.set(child, node.id);
    const total = new Map();
    for (const id of profile.samples) {
      const seen = new Set();
      for (let at = id; at !== undefined; at = parentOf.get(at)) {
        const frame = byId.get(at).callFrame;
        seen.add(`${frame.functionName || '(anonymous)'} ${frame.url.split('/').pop()}:${frame.lineNumber}`);
      }
      for (const key of seen) total.set(key, (total.get(key) ?? 0) + interval);
    }
    console.log('total time:');
    for (const [key, time] of [...total].sort((a, b) => b[1] - a[1]).slice(0, 70)) console.log(`${time.toFixed(1).padStart(8)} ms  ${key}`);
  } finally {
    await browser.close();
    server.close();
  }
} finally {
  rmSync(workDir, { recursive: true, force: true });
}
