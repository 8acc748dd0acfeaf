// Builds the bench page with the front end's Vite and measures in Chromium, ours and its peer in
// alternating rounds: the first open of a 100,000-character note in a fresh page (which also compiles
// the editor's code) beside markdown-it's first render there; opening a 100,000- and a
// 1,000,000-character note parsed and from the cached document beside markdown-it on the same text
// (with the parsed open in parts, printed once); then key-to-paint latency at the end of the
// 100,000-character note beside a plain editable element, and, from a trace of further keys, each
// key's main-thread work split by kind (keyTrace.mjs). Goals: the 100,000-character note opens in
// under 300 ms, the first time too; typing stays under 16 ms per key (key-to-paint median).
import console from 'node:console';
import { loadavg } from 'node:os';
import { writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import process from 'node:process';
import { fileURLToPath } from 'node:url';
import { serveDirectory } from '../../web/tests/browser/testBuild.mjs';
import { TRACE_CATEGORIES, keyCosts } from './keyTrace.mjs';
import { editorMarkdownIt } from './editorMarkdownIt.mjs';
import { inWebKit } from './webkit.mjs';
import { alternate, reportFigure } from '../lib/figure.mjs';
import { buildBench, launchChromium, webDir } from '../lib/webBuild.mjs';

const benchDir = dirname(fileURLToPath(import.meta.url));
const KEYS = Number(process.env.BENCH_KEYS ?? '60');
const ROUNDS = Number(process.env.BENCH_ROUNDS ?? '5');
const OPEN_LIMIT_MS = 300;
const KEY_LIMIT_MS = 16;
// BENCH_PART=open, typing or visibility runs one part alone.
const PART = process.env.BENCH_PART ?? 'all';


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

const built = await buildBench(benchDir, 'editor', { vite: { plugins: [editorMarkdownIt(benchDir, webDir)] }, build: { chunkSizeWarningLimit: 4000 } });
const workDir = built.outDir;
try {
  const server = await serveDirectory(workDir);
  const browser = await launchChromium();
  try {
    const page = await browser.newPage();
    page.on('pageerror', (error) => console.error(String(error)));
    await page.goto(`${server.origin}/`);
    await page.waitForFunction(() => typeof window.benchOpen === 'function');
    console.log(`load average at start: ${loadavg().map((value) => value.toFixed(1)).join(' ')}`);
    if (PART === 'all' || PART === 'open') {
      // A page of its own for each sample: its first open compiles the editor's code, as a person's
      // first open of a note does.
      const inFreshPage = (work) => async () => {
        const fresh = await browser.newPage();
        try {
          await fresh.goto(`${server.origin}/`);
          await fresh.waitForFunction(() => typeof window.benchOpen === 'function');
          return await fresh.evaluate(work, 100_000);
        } finally {
          await fresh.close();
        }
      };
      // As the app opens it: the notes view warms the editor while the page is idle after unlock.
      const warmed = await alternate(
        ROUNDS,
        inFreshPage(async (size) => (await window.benchWarm(), window.benchOpenOnce(size, false))),
        inFreshPage((size) => window.benchMarkdownItOnce(size)),
      );
      reportFigure({ figure: 'first open of a 100,000-character note in a fresh page, after the idle warm-up, vs markdown-it', unit: 'ms', ...warmed, limit: OPEN_LIMIT_MS });
      // The same with no warm-up: a note opened before the page had a quiet moment.
      const cold = await alternate(ROUNDS, inFreshPage((size) => window.benchOpenOnce(size, false)), inFreshPage((size) => window.benchMarkdownItOnce(size)));
      reportFigure({ figure: 'first open of a 100,000-character note in a fresh page, no warm-up, vs markdown-it', unit: 'ms', ...cold });
      const call = (name, ...args) => () => page.evaluate(({ name, args }) => window[name](...args), { name, args });
      for (const size of [100_000, 1_000_000]) {
        const label = size === 100_000 ? '100,000' : '1,000,000';
        const parsed = await alternate(ROUNDS, call('benchOpenOnce', size, false), call('benchMarkdownItOnce', size));
        reportFigure({ figure: `open of a ${label}-character note vs markdown-it`, unit: 'ms', ...parsed, limit: size === 100_000 ? OPEN_LIMIT_MS : undefined });
        const cached = await alternate(ROUNDS, call('benchOpenOnce', size, true), call('benchMarkdownItOnce', size));
        reportFigure({ figure: `open of a ${label}-character note from its cached document vs markdown-it`, unit: 'ms', ...cached });
      }
      console.log('where an open goes (once): parsed open | document from the tokens | the older way: parser element / document from it | document from cached JSON | whole note drawn');
      for (const size of [100_000, 1_000_000]) {
        await browser.startTracing(page, { categories: ['blink.user_timing'] });
        const result = await page.evaluate((characters) => window.benchOpen(characters), size);
        const thread = openThreadTimes(JSON.parse((await browser.stopTracing()).toString('utf8')));
        console.log(`  ${String(result.characters).padStart(9)} chars: ${ms(result.parsedMs)} | ${ms(result.tokensMs)}${result.fromTokens ? '' : ' (fell back to the element)'} | ${ms(result.elementMs)} / ${ms(result.documentMs)} | ${ms(result.fromJsonMs)} | ${ms(result.drawnMs)}`);
        if (thread) console.log(`  ${''.padStart(9)}   main thread's own clock, parsed / cached: ${ms(thread.parsed)} / ${ms(thread.cached)}`);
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
      // Key to paint, the editor and the plain editable taking turns; each round's median is a sample.
      const keysPerRound = Math.max(5, Math.round(KEYS / ROUNDS));
      const typingRound = (target) => async () => {
        await page.evaluate((name) => window.benchPrepareTyping(name), target);
        for (let key = 0; key < keysPerRound; key += 1) await page.keyboard.press('a', { delay: 0 }).then(() => page.waitForTimeout(40));
        await page.waitForTimeout(200);
        return median(await page.evaluate(() => window.keyLatencies));
      };
      const keys = await alternate(ROUNDS, typingRound('editor'), typingRound('plain'));
      reportFigure({ figure: 'key to paint at the end of a 100,000-character note vs a plain editable', unit: 'ms', ...keys, limit: KEY_LIMIT_MS });
      const typed = {};
      for (const target of ['editor', 'plain']) {
        await page.evaluate((name) => window.benchPrepareTyping(name), target);
        await typeKeys();
        const latencies = await page.evaluate(() => window.keyLatencies);
        if (target === 'editor') typed.saveMs = await page.evaluate(() => window.benchSaveMs());
        // Keys under Chromium's tracing, apart from the ones timed above, as tracing slows the page.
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
  built.remove();
}
