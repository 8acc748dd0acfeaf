// Builds the bench page with the front end's Vite and times, in Chromium, the smart-connections
// index build and duplicate scan over 10,000 notes with a random model of the published size
// (200,000 × 256) beside plain Float32Array loops over the same vectors, in alternating rounds
// after untimed warm-up passes. Goal: within twice the loop (ratio at least 0.5).
import console from 'node:console';
import { dirname } from 'node:path';
import process from 'node:process';
import { fileURLToPath } from 'node:url';
import { serveDirectory } from '../../web/tests/browser/testBuild.mjs';
import { alternate, reportFigure } from '../lib/figure.mjs';
import { buildBench, launchChromium } from '../lib/webBuild.mjs';

const benchDir = dirname(fileURLToPath(import.meta.url));
const rounds = Number(process.env.BENCH_ROUNDS ?? '5');
const WARM_PASSES = 1;

const built = await buildBench(benchDir, 'smart-connections');
try {
  const server = await serveDirectory(built.outDir);
  const browser = await launchChromium();
  try {
    const page = await browser.newPage();
    page.setDefaultTimeout(0);
    await page.goto(`${server.origin}/`);
    await page.waitForFunction(() => typeof window.meaningMeasure === 'function');
    console.log(`Chromium ${browser.version()}`);
    const side = (figure, which) => () => page.evaluate(([figure, which]) => window.meaningMeasure(figure, which), [figure, which]);
    for (const [figure, name] of [
      ['build', 'smart connections index build over 10,000 notes (200,000 × 256 model) vs a plain Float32Array embedding loop'],
      ['scan', 'smart connections duplicate scan over 10,000 notes vs a plain Float32Array dot-product loop'],
    ]) {
      for (let pass = 0; pass < WARM_PASSES; pass += 1) {
        await side(figure, 'ours')();
        await side(figure, 'peer')();
      }
      // Both sides must compute the same vectors, or the figure compares different work.
      const difference = await page.evaluate(() => window.meaningAgreement());
      if (!(difference < 1e-5)) throw new Error(`the index and the plain loop disagree by ${difference}`);
      const samples = await alternate(rounds, side(figure, 'ours'), side(figure, 'peer'));
      reportFigure({ figure: name, unit: 'ms', ours: samples.ours, peer: samples.peer, goal: 0.5 });
    }
  } finally {
    await browser.close();
    server.close();
  }
} finally {
  built.remove();
}
