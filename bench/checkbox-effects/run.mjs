// Builds the bench page with the front end's Vite and measures, in Chromium at a device pixel ratio
// of 2, the 95th percentile frame time of the five heaviest checkbox effects beside canvas-confetti
// firing its default burst in the same page, the two taking turns.
import console from 'node:console';
import process from 'node:process';
import { dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { serveDirectory } from '../../web/tests/browser/testBuild.mjs';
import { alternate, reportFigure } from '../lib/figure.mjs';
import { buildBench, launchChromium, requireFromWeb } from '../lib/webBuild.mjs';

const rounds = Number(process.env.BENCH_ROUNDS ?? '5');
// Goal: a frame of ours costs at most what canvas-confetti's does, a ratio (peer / ours) of at least 1.
const RATIO_GOAL = 1;
const HEAVIEST = 5;

const built = await buildBench(dirname(fileURLToPath(import.meta.url)), 'checkbox-effects', {
  vite: { resolve: { alias: { 'canvas-confetti': requireFromWeb.resolve('canvas-confetti') } } },
});
try {
  const server = await serveDirectory(built.outDir);
  const browser = await launchChromium();
  try {
    const context = await browser.newContext({ viewport: { width: 1280, height: 800 }, deviceScaleFactor: 2 });
    const page = await context.newPage();
    await page.goto(`${server.origin}/`);
    await page.waitForFunction(() => typeof window.rankEffects === 'function');
    const ranked = await page.evaluate(() => window.rankEffects());
    const heaviest = ranked.slice(0, HEAVIEST).map((entry) => entry.id);
    console.log(`Chromium ${browser.version()}; ${ranked.length} effects ranked by mean frame cost; the ${HEAVIEST} heaviest: ${ranked
      .slice(0, HEAVIEST)
      .map((entry) => `${entry.id} (${entry.meanMs.toFixed(2)} ms)`)
      .join(', ')}`);
    await page.evaluate((ids) => window.effectsP95(ids), heaviest);
    await page.evaluate(() => window.confettiP95());
    const samples = await alternate(
      rounds,
      () => page.evaluate((ids) => window.effectsP95(ids), heaviest),
      () => page.evaluate(() => window.confettiP95()),
    );
    reportFigure({ figure: 'checkbox effects p95 frame time (5 heaviest, ratio 2), ours vs canvas-confetti', unit: 'ms', ours: samples.ours, peer: samples.peer, goal: RATIO_GOAL });
  } finally {
    await browser.close();
    server.close();
  }
} finally {
  built.remove();
}
