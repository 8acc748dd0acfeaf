// Builds the bench page with the front end's Vite and times, in Chromium, the statistics over three
// years of daily entries with 60 series (context, overview, comparisons with mood at both lags)
// beside simple-statistics computing means, medians and correlations over the same arrays, in
// alternating rounds after untimed warm-up passes. Goal: within three times the peer (ratio at
// least 0.33).
import console from 'node:console';
import { dirname } from 'node:path';
import process from 'node:process';
import { fileURLToPath } from 'node:url';
import { serveDirectory } from '../../web/tests/browser/testBuild.mjs';
import { alternate, reportFigure } from '../lib/figure.mjs';
import { buildBench, launchChromium, requireFromWeb } from '../lib/webBuild.mjs';

const benchDir = dirname(fileURLToPath(import.meta.url));
const rounds = Number(process.env.BENCH_ROUNDS ?? '7');
const WARM_PASSES = 20;

const built = await buildBench(benchDir, 'wellness', { vite: { resolve: { alias: { 'simple-statistics': requireFromWeb.resolve('simple-statistics') } } } });
try {
  const server = await serveDirectory(built.outDir);
  const browser = await launchChromium();
  try {
    const page = await browser.newPage();
    await page.goto(`${server.origin}/`);
    await page.waitForFunction(() => typeof window.wellnessMeasure === 'function');
    console.log(`Chromium ${browser.version()}`);
    const side = (which) => () => page.evaluate((which) => window.wellnessMeasure(which), which);
    // Untimed passes of each side first: the statistics run through many small functions that
    // Chromium takes some twenty passes to settle (a first pass is some 30 times a settled one);
    // the figure is of the settled code on both sides.
    for (let pass = 0; pass < WARM_PASSES; pass += 1) {
      await side('ours')();
      await side('peer')();
    }
    const samples = await alternate(rounds, side('ours'), side('peer'));
    reportFigure({ figure: 'wellness statistics over 3 years and 60 series vs simple-statistics', unit: 'ms', ours: samples.ours, peer: samples.peer, goal: 0.33 });
  } finally {
    await browser.close();
    server.close();
  }
} finally {
  built.remove();
}
