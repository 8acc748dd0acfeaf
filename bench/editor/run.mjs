// Builds the bench page with the front end's Vite and measures in Chromium: opening a 100,000- and a
// 1,000,000-character note parsed (the page's first open apart, as it also compiles the editor's code)
// and from the cached document, beside markdown-it on the same text, with the parsed open in parts;
// then key-to-paint latency at the end of the 100,000-character note beside a plain editable element,
// and, from a trace of as many keys again, each key's main-thread work split by kind (keyTrace.mjs).
// The machine's load average is printed first: other work on the machine moves every figure.
// Goals: the 100,000-character note opens in under 300 ms parsed; typing stays under 16 ms per key,
// checked on the key-to-paint median (the traced busy time is printed beside it).
import console from 'node:console';
import { loadavg } from 'node:os';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import process from 'node:process';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { serveDirectory } from '../../web/tests/browser/testBuild.mjs';
import { TRACE_CATEGORIES, keyCosts } from './keyTrace.mjs';
import { editorMarkdownIt } from './editorMarkdownIt.mjs';
import { inWebKit } from './webkit.mjs';

const benchDir = dirname(fileURLToPath(import.meta.url));
const webDir = join(benchDir, '..', '..', 'web');
const requireFromWeb = createRequire(join(webDir, 'package.json'));
const KEYS = Number(process.env.BENCH_KEYS ?? '60');
// BENCH_PART=open, typing or visibility runs one part alone.
const PART = process.env.BENCH_PART ?? 'all';
const importFromWeb = async (name) => import(pathToFileURL(requireFromWeb.resolve(name)).href);


const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

/**
 * The main thread's clock over each open of one benchOpen, from its marks: the first open, then three
 * pairs of a parsed and a cached one. Null when the trace holds other than that.
 */
function openThreadTimes(trace) {
  const events = (Array.isArray(trace) ? trace : trace.traceEvents).filter((event) => (event.name === 'open-start' || event.name === 'open-end') && typeof event.tts === 'number');
  events.sort((left, right) => left.ts - right.ts);
  const spans = [];
  for (let index = 0; index + 1 < events.length; index += 2) {
    if (events[index].name !== 'open-start' || events[index + 1].name !== 'open-end') return null;
    spans.push((events[index + 1].tts - events[index].tts) / 1000);
  }
  if (spans.length !== 7) return null;
  return { parsed: median([spans[1], spans[3], spans[5]]), cached: median([spans[2], spans[4], spans[6]]) };
}

const percentile = (values, share) => [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * share))];
const ms = (value) => `${value.toFixed(1)} ms`;

const workDir = mkdtempSync(join(tmpdir(), 'editor-bench-'));
let failed = false;
try {
  const { build } = await importFromWeb('vite');
  await build({
    configFile: false,
    root: benchDir,
    base: './',
    logLevel: 'error',
    plugins: [editorMarkdownIt(benchDir, webDir)],
    build: { outDir: workDir, target: 'es2022', emptyOutDir: true, chunkSizeWarningLimit: 4000 },
  });
  const playwright = await importFromWeb('playwright-core');
  const chromium = playwright.chromium ?? playwright.default.chromium;
  const server = await serveDirectory(workDir);
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking'] });
  try {
    const page = await browser.newPage();
    page.on('pageerror', (error) => console.error(String(error)));
    await page.goto(`${server.origin}/`);
    await page.waitForFunction(() => typeof window.benchOpen === 'function');
    console.log(`load average at start: ${loadavg().map((value) => value.toFixed(1)).join(' ')}`);
    if (PART === 'all' || PART === 'open') {
      console.log('editor open: first open of the page / parsed / from cached document / markdown-it parse of the same text (medians of 3)');
      console.log('  parsed, in parts: document from the tokens (what an open does) | the older way: parser element / document from it | document from cached JSON');
      console.log('  main thread: the page\'s own thread clock over the same parsed / cached opens (medians), which work');
      console.log('  elsewhere on a shared machine moves less than the time on the wall');
      for (const size of [100_000, 1_000_000]) {
        await browser.startTracing(page, { categories: ['blink.user_timing'] });
        const result = await page.evaluate((characters) => window.benchOpen(characters), size);
        const thread = openThreadTimes(JSON.parse((await browser.stopTracing()).toString('utf8')));
        console.log(`  ${String(result.characters).padStart(9)} chars: ${ms(result.firstMs)} / ${ms(result.parsedMs)} / ${ms(result.cachedMs)} / ${ms(result.markdownItMs)}`);
        console.log(`  ${''.padStart(9)}   parts: ${ms(result.tokensMs)}${result.fromTokens ? '' : ' (fell back to the element)'} | ${ms(result.elementMs)} / ${ms(result.documentMs)} | ${ms(result.fromJsonMs)}`);
        if (thread) console.log(`  ${''.padStart(9)}   main thread: ${ms(thread.parsed)} / ${ms(thread.cached)}`);
        console.log(`  ${''.padStart(9)}   whole note drawn (parsed open; the first screen is drawn as it opens, the rest after that paint): ${ms(result.drawnMs)}`);
        if (size === 100_000 && result.parsedMs >= 300) {
          console.log('  goal missed: the 100,000-character note opens in under 300 ms');
          failed = true;
        }
      }
      console.log('note rich in links, pictures, highlights, formulas, footnotes and loose lists: document from the tokens / the older way through the parser element (medians of 7) / markdown-it alone');
      for (const size of [100_000, 1_000_000]) {
        const rich = await page.evaluate((characters) => window.benchParseRich(characters), size);
        console.log(`  ${String(rich.characters).padStart(9)} chars: ${ms(rich.tokensMs)}${rich.fromTokens ? '' : ' (fell back to the element)'} / ${ms(rich.elementMs)} / ${ms(rich.markdownItMs)}`);
      }
    }
    if (PART === 'all' || PART === 'typing') {
      const typeKeys = async () => {
        for (let key = 0; key < KEYS; key += 1) await page.keyboard.press('a', { delay: 0 }).then(() => page.waitForTimeout(40));
        await page.waitForTimeout(200);
      };
      const typed = {};
      for (const target of ['editor', 'plain']) {
        await page.evaluate((name) => window.benchPrepareTyping(name), target);
        await typeKeys();
        const latencies = await page.evaluate(() => window.keyLatencies);
        if (target === 'editor') typed.saveMs = await page.evaluate(() => window.benchSaveMs());
        // A second run of keys under Chromium's tracing, apart from the first, as tracing slows the page.
        await browser.startTracing(page, { categories: TRACE_CATEGORIES });
        await typeKeys();
        const traceText = (await browser.stopTracing()).toString('utf8');
        if (process.env.BENCH_TRACE_DIR) writeFileSync(join(process.env.BENCH_TRACE_DIR, `editor-typing-${target}.json`), traceText);
        const trace = JSON.parse(traceText);
        typed[target] = { latencies, costs: keyCosts(Array.isArray(trace) ? trace : trace.traceEvents) };
      }
      const labels = { editor: 'note editor', plain: 'plain editable (peer)' };
      console.log(`key to paint at the end of a 100,000-character note, ${KEYS} keys (keydown -> next animation frame -> task): median / 95th percentile`);
      for (const target of ['editor', 'plain']) {
        const { latencies } = typed[target];
        console.log(`  ${labels[target].padEnd(22)} ${ms(percentile(latencies, 0.5))} / ${ms(percentile(latencies, 0.95))}`);
      }
      console.log('main thread per key, traced (keydown -> end of the frame that shows it): median / 95th percentile');
      console.log('  busy is the work the key caused; idle is waiting for the next display frame, which key to paint includes');
      console.log('  input is the browser handling the key events (its own text editing); forcedLayout is the part of layout');
      console.log('  that the key events or script forced before the frame; paint runs to the commit of the frame');
      const parts = ['span', 'busy', 'idle', 'input', 'script', 'style', 'layout', 'forcedLayout', 'paint', 'gc', 'other'];
      for (const target of ['editor', 'plain']) {
        const { costs } = typed[target];
        console.log(`  ${labels[target]} (${costs.length} keys traced)`);
        if (costs.length === 0) continue;
        for (const part of parts) {
          const values = costs.map((cost) => cost[part]);
          console.log(`    ${part.padEnd(13)} ${ms(percentile(values, 0.5))} / ${ms(percentile(values, 0.95))}`);
        }
      }
      const save = typed.saveMs;
      console.log(`save of the long note after one typed key, a key pressed meanwhile waits for it (medians of ${save.rounds}, alternating):`);
      console.log(`  block by block ${ms(save.typedMs)} / whole document (peer) ${ms(save.wholeMs)}`);
      console.log(`  first writes after opening: whole document ${ms(save.wholeFirstMs)} (the page's first) / block by block, every block anew ${ms(save.firstMs)}`);
      const editorDelay = percentile(typed.editor.latencies, 0.5);
      const editorBusy = typed.editor.costs.length > 0 ? percentile(typed.editor.costs.map((cost) => cost.busy), 0.5) : Infinity;
      console.log(`goal, typing under 16 ms per key: key to paint median ${ms(editorDelay)} ${editorDelay < 16 ? 'meets' : 'misses'} it; main-thread work median ${ms(editorBusy)} ${editorBusy < 16 ? 'meets' : 'misses'} it`);
      if (editorDelay >= 16) {
        console.log('  goal missed: typing stays under 16 ms per key (key to paint)');
        failed = true;
      }
    }
    if (PART === 'all' || PART === 'visibility') {
      // What leaving out content-visibility on the editor's blocks costs, in both engines, the rule
      // switched on and off in turns within one page.
      const skipCost = async (call) => {
        const rounds = { off: { open: [], drawn: [], keys: [] }, on: { open: [], drawn: [], keys: [] } };
        for (let round = 0; round < 3; round += 1) {
          for (const mode of round % 2 === 0 ? ['off', 'on'] : ['on', 'off']) {
            await call('benchSkipFarBlocks', mode === 'on');
            const opened = await call('benchOpenDrawn', 100_000);
            rounds[mode].open.push(opened.openMs);
            rounds[mode].drawn.push(opened.drawnMs);
            rounds[mode].keys.push(...(await call('benchTypeAtEnd', 20)));
          }
        }
        await call('benchSkipFarBlocks', false);
        return rounds;
      };
      const report = (engine, rounds) => {
        console.log(`  ${engine}`);
        for (const mode of ['off', 'on']) {
          const { open, drawn, keys } = rounds[mode];
          const label = mode === 'off' ? 'without (shipped)' : 'with content-visibility';
          console.log(`    ${label.padEnd(24)} ${ms(median(open))} / ${ms(median(drawn))} / ${ms(percentile(keys, 0.5))} / ${ms(percentile(keys, 0.95))}`);
        }
      };
      console.log('100,000-character note without and with content-visibility on its blocks (3 rounds each, alternating):');
      console.log('  open to first paint / whole note drawn / key to paint at its end, median / 95th percentile');
      const call = (name, ...args) => page.evaluate(({ name, args }) => window[name](...args), { name, args });
      report('Chromium', await skipCost(call));
      const webkit = await inWebKit(`${server.origin}/`, skipCost);
      if (webkit) report('WebKitGTK (MiniBrowser)', webkit);
      else console.log('  WebKitGTK: MiniBrowser or WebKitWebDriver missing, not measured');
    }
  } finally {
    await browser.close();
    server.close();
  }
} finally {
  rmSync(workDir, { recursive: true, force: true });
}
process.exitCode = failed ? 1 : 0;
