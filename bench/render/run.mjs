// Builds a page with the front end's Vite and measures, in Chromium with its real DOM (the raw-HTML
// cleaning needs one), renders per second of the note renderer on the same 100,000-character text
// beside markdown-it with raw HTML off (which escapes it; the goal is at least 1 on the mixed
// corpus) and beside the safe peer, markdown-it with raw HTML on followed by DOMPurify, in
// alternating rounds.
import console from 'node:console';
import { copyFileSync, readdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import process from 'node:process';
import { fileURLToPath } from 'node:url';
import { serveDirectory } from '../../web/tests/browser/testBuild.mjs';
import { alternate, reportFigure } from '../lib/figure.mjs';
import { buildBench, launchChromium, requireFromWeb, webDir } from '../lib/webBuild.mjs';

const benchDir = dirname(fileURLToPath(import.meta.url));
const seconds = Number(process.env.BENCH_SECONDS ?? '0.4');
const rounds = Number(process.env.BENCH_ROUNDS ?? '5');
// RENDER_PROFILE=file.cpuprofile: instead of the comparison, profile our renderer on the mixed corpus, write the
// profile (open it in Chromium's developer tools) and print the functions that took the most time themselves.
const profilePath = process.env.RENDER_PROFILE;
// RENDER_PROFILE_CORPUS picks the corpus form to profile: "plain" (default), "not plain" or "markdown".
const profileForm = process.env.RENDER_PROFILE_CORPUS ?? 'plain';
// RENDER_OUTPUT=file: write the renderer's output for the mixed corpus instead, to compare before and after a change.
const outputPath = process.env.RENDER_OUTPUT;
const CHROMIUM = '/usr/bin/chromium';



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
  await page.goto(address);
  await page.waitForFunction(() => typeof window.renderSample === 'function');
  console.log(`Chromium ${browser.version()}, ${seconds} s per sample, renders per second`);
  const sample = (renderer, corpus) => () => page.evaluate(([renderer, corpus, seconds]) => window.renderSample(renderer, corpus, seconds), [renderer, corpus, seconds]);
  // Every renderer on every corpus once first, so the optimising compiler has finished with them
  // before any sample: on a loaded machine its background threads lag behind.
  for (const corpus of ['mixed', 'no raw', 'raw, DOM']) for (const renderer of ['ours', 'markdown-it', 'markdown-it+DOMPurify']) await sample(renderer, corpus)();
  for (const corpus of ['mixed', 'no raw', 'raw, DOM']) {
    for (const peer of ['markdown-it', 'markdown-it+DOMPurify']) {
      const samples = await alternate(rounds, sample('ours', corpus), sample(peer, corpus));
      const goal = corpus === 'mixed' && peer === 'markdown-it' ? 1 : null;
      reportFigure({ figure: `render ${corpus} vs ${peer}`, unit: 'renders/s', ...samples, goal });
    }
  }
}

const built = await buildBench(benchDir, 'render', {
  // The bench sources live outside web/, so the one package they import directly is pointed at
  // web/node_modules; the renderer finds its own packages from where it lives.
  vite: {
    resolve: {
      alias: {
        'markdown-it': dirname(requireFromWeb.resolve('markdown-it/package.json')),
        dompurify: join(webDir, 'node_modules', 'dompurify'),
      },
    },
  },
  build: { minify: !profilePath },
});
const workDir = built.outDir;
try {
  const server = await serveDirectory(workDir);
  const browser = await launchChromium({ executablePath: CHROMIUM });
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
  built.remove();
}
