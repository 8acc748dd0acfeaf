// Builds the bench page with the front end's Vite and measures the settings search per keystroke in
// Chromium beside fuse.js over the same texts, the two taking turns.
import console from 'node:console';
import process from 'node:process';
import { dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { serveDirectory } from '../../web/tests/browser/testBuild.mjs';
import { alternate, reportFigure } from '../lib/figure.mjs';
import { buildBench, launchChromium, requireFromWeb } from '../lib/webBuild.mjs';

const rounds = Number(process.env.BENCH_ROUNDS ?? '7');
// Goal: within twice fuse.js's time, a ratio (fuse / ours) of at least 0.5.
const RATIO_GOAL = 0.5;

// The page's own imports climb to web/node_modules; fuse.js, imported from the bench's folder, is
// pointed there.
const built = await buildBench(dirname(fileURLToPath(import.meta.url)), 'settings-search', {
  vite: { resolve: { alias: { 'fuse.js': requireFromWeb.resolve('fuse.js') } } },
});
try {
  const server = await serveDirectory(built.outDir);
  const browser = await launchChromium();
  try {
    const page = await browser.newPage();
    await page.goto(`${server.origin}/`);
    await page.waitForFunction(() => typeof window.settingsSearchMeasure === 'function');
    console.log(`Chromium ${browser.version()}; ${await page.evaluate(() => window.settingsSearchTexts)} texts searched per keystroke`);
    // Warm both up so that neither pays for compilation in its first round.
    await page.evaluate(() => [window.settingsSearchMeasure('ours', 3), window.settingsSearchMeasure('fuse', 3)]);
    const sample = (kind) => () => page.evaluate((which) => window.settingsSearchMeasure(which, 5).msPerKeystroke, kind);
    const samples = await alternate(rounds, sample('ours'), sample('fuse'));
    reportFigure({ figure: 'settings search per keystroke, ours vs fuse.js', unit: 'ms', ours: samples.ours, peer: samples.peer, goal: RATIO_GOAL });
  } finally {
    await browser.close();
    server.close();
  }
} finally {
  built.remove();
}
