// Builds a page with the front end's Vite and measures, in Chromium with its real DOM (the raw-HTML
// cleaning needs one), renders per second of the note renderer beside markdown-it on the same
// 100,000-character text. The ratio is the figure; the goal is at least 1.
import console from 'node:console';
import { copyFileSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { cpus, loadavg, tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import process from 'node:process';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { serveDirectory } from '../../web/tests/browser/testBuild.mjs';

const benchDir = dirname(fileURLToPath(import.meta.url));
const webDir = join(benchDir, '..', '..', 'web');
const requireFromWeb = createRequire(join(webDir, 'package.json'));
const seconds = Number(process.env.BENCH_SECONDS ?? '2');
// RENDER_PROFILE=file.cpuprofile: instead of the comparison, profile our renderer on the mixed corpus, write the
// profile (open it in Chromium's developer tools) and print the functions that took the most time themselves.
const profilePath = process.env.RENDER_PROFILE;
// RENDER_PROFILE_CORPUS picks the corpus form to profile: "plain" (default), "not plain" or "markdown".
const profileForm = process.env.RENDER_PROFILE_CORPUS ?? 'plain';
// RENDER_OUTPUT=file: write the renderer's output for the mixed corpus instead, to compare before and after a change.
const outputPath = process.env.RENDER_OUTPUT;
const CHROMIUM = '/usr/bin/chromium';

const importFromWeb = async (name) => import(pathToFileURL(requireFromWeb.resolve(name)).href);


async function profile(page, address) {
  await page.goto(address);
  await page.waitForFunction(() => typeof window.renderForProfile === 'function');
  await page.evaluate((form) => window.renderForProfile(0.5, form), profileForm);
  const session = await page.context().newCDPSession(page);
  await session.send('Profiler.enable');
  await session.send('Profiler.setSamplingInterval', { interval: 100 });
  await session.send('Profiler.start');
  const runs = await page.evaluate(([time, form]) => window.renderForProfile(time, form), [seconds, profileForm]);
  const { profile: cpuProfile } = await session.send('Profiler.stop');
  writeFileSync(profilePath, JSON.stringify(cpuProfile));
  // The built script beside it, so the line numbers below can be looked up.
  for (const name of readdirSync(join(workDir, 'assets'))) if (name.endsWith('.js')) copyFileSync(join(workDir, 'assets', name), `${profilePath}.${name}`);
  const selfTime = new Map();
  const intervals = cpuProfile.timeDeltas;
  const byId = new Map(cpuProfile.nodes.map((node) => [node.id, node]));
  const parent = new Map();
  for (const node of cpuProfile.nodes) for (const child of node.children ?? []) parent.set(child, node.id);
  const keyOf = (node) => `${node.callFrame.functionName || '(anonymous)'} ${node.callFrame.url.split('/').pop()}:${node.callFrame.lineNumber + 1}`;
  const withCallees = new Map();
  let total = 0;
  cpuProfile.samples.forEach((id, position) => {
    const delta = intervals[position] ?? 0;
    const key = keyOf(byId.get(id));
    selfTime.set(key, (selfTime.get(key) ?? 0) + delta);
    const onStack = new Set();
    for (let node = id; node !== undefined; node = parent.get(node)) onStack.add(keyOf(byId.get(node)));
    for (const name of onStack) withCallees.set(name, (withCallees.get(name) ?? 0) + delta);
    total += delta;
  });
  const top = (table, title) => {
    console.log(title);
    for (const [key, time] of [...table].sort((a, b) => b[1] - a[1]).slice(0, 30)) {
      console.log(`${((100 * time) / total).toFixed(1).padStart(5)}%  ${key}`);
    }
  };
  console.log(`${runs} renders profiled`);
  top(selfTime, 'self time by function:');
  top(withCallees, 'time with callees:');
}

async function compare(page, browser, address) {
  await page.goto(`${address}?seconds=${seconds}`);
  const handle = await page.waitForFunction(() => window.renderBench ?? window.renderBenchError, null, { timeout: 300_000, polling: 250 });
  const value = await handle.jsonValue();
  if (typeof value === 'string') throw new Error(`page failed: ${value}`);
  const [ours, theirs, oursPlain, theirsPlain, oursDom, theirsDom] = value;
  console.log(`load average ${loadavg().map((load) => load.toFixed(2)).join(' ')} on ${cpus().length} cores`);
  console.log(`Chromium ${browser.version()}, ${seconds} s per renderer and corpus`);
  for (const figure of value) {
    console.log(`${figure.name.padEnd(26)} ${figure.perSecond.toFixed(1).padStart(8)} renders/s  ${(figure.charactersPerSecond / 1e6).toFixed(2)} M chars/s  (${figure.outputLength} chars out)  fastest quarter ${figure.quickestQuarterMs.toFixed(2)} ms`);
  }
  // Per-render times over all rounds: the render at the fastest quarter is the figure load disturbs least.
  const quarterRatio = (a, b) => (b.quickestQuarterMs / a.quickestQuarterMs).toFixed(2);
  console.log(`ratios by the fastest quarter of renders: ${quarterRatio(ours, theirs)} with raw HTML, ${quarterRatio(oursPlain, theirsPlain)} without, ${quarterRatio(oursDom, theirsDom)} cleaned in a DOM`);
  const ratio = ours.perSecond / theirs.perSecond;
  console.log(`ratio markdownRender / markdown-it: ${ratio.toFixed(2)} (goal >= 1.00, with raw HTML cleaning) ${ratio >= 1 ? 'met' : 'missed'}`);
  // The same text with the raw HTML blocks in Markdown: what the renderer costs without the cleaning,
  // which parses every raw block in a real DOM, runs DOMPurify and repeats until the output settles.
  console.log(`ratio without raw HTML blocks: ${(oursPlain.perSecond / theirsPlain.perSecond).toFixed(2)}`);
  // Raw figures with pictures: parsed, cleaned by DOMPurify and our walk and serialised in a DOM.
  console.log(`ratio with raw HTML blocks cleaned in a DOM: ${(oursDom.perSecond / theirsDom.perSecond).toFixed(2)}`);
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
    build: { outDir: workDir, target: 'es2022', emptyOutDir: true, minify: !profilePath },
  });
  const playwright = await importFromWeb('playwright-core');
  const chromium = playwright.chromium ?? playwright.default.chromium;
  const server = await serveDirectory(workDir);
  const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking'] });
  try {
    const page = await browser.newPage();
    const address = `${server.origin}/`;
    if (outputPath) {
      await page.goto(`${address}?profile=1`);
      await page.waitForFunction(() => typeof window.corpusOutput === 'function');
      writeFileSync(outputPath, await page.evaluate(() => window.corpusOutput()));
    } else if (profilePath) {
      await profile(page, `${address}?profile=1`);
    } else {
      await compare(page, browser, address);
    }
  } finally {
    await browser.close();
    server.close();
  }
} finally {
  rmSync(workDir, { recursive: true, force: true });
}
