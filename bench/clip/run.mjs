// The clip bench in Chromium: clipHtml on a 2 MB article page beside Readability alone plus
// Turndown alone on the same page, in alternating rounds (goal: within 1.5x of their sum).
import console from 'node:console';
import { dirname } from 'node:path';
import process from 'node:process';
import { fileURLToPath } from 'node:url';
import { serveDirectory } from '../../web/tests/browser/testBuild.mjs';
import { alternate, goalMet, reportFigure } from '../lib/figure.mjs';
import { buildBench, launchChromium, requireFromWeb } from '../lib/webBuild.mjs';

const benchDir = dirname(fileURLToPath(import.meta.url));
const rounds = Math.max(5, Number(process.env.BENCH_ROUNDS ?? '7'));

// The peers resolve to the very packages the app's own code uses.
const packageDir = (name) => dirname(requireFromWeb.resolve(`${name}/package.json`));
const built = await buildBench(benchDir, 'clip', { vite: { resolve: { alias: { '@mozilla/readability': packageDir('@mozilla/readability'), turndown: packageDir('turndown') } } } });
let met = false;
try {
  const server = await serveDirectory(built.outDir);
  const browser = await launchChromium();
  try {
    const page = await browser.newPage();
    page.on('pageerror', (error) => console.error(String(error)));
    await page.goto(`${server.origin}/`);
    await page.waitForFunction(() => typeof window.benchOurs === 'function', undefined, { timeout: 120_000 });
    const characters = await page.evaluate(() => window.benchPage);
    const check = await page.evaluate(() => window.benchCheck());
    console.log(`Chromium, ${rounds} rounds a side, a page of ${characters.toLocaleString('en')} characters; Markdown: ours ${check.ours.toLocaleString('en')}, Turndown ${check.peer.toLocaleString('en')} characters`);
    // One untimed pass each, so that neither side's first round pays for compiling.
    await page.evaluate(() => (window.benchOurs(), window.benchPeer()));
    const samples = await alternate(rounds, () => page.evaluate(() => window.benchOurs()), () => page.evaluate(() => window.benchPeer()));
    // Less is better for a time: the ratio is the peer's over ours, so 1.5x of the peer is 1 / 1.5.
    met = goalMet(reportFigure({ figure: 'clipHtml on a 2 MB article vs Readability + Turndown', unit: 'ms', ours: samples.ours, peer: samples.peer, goal: 0.6666 })) !== false;
  } finally {
    await browser.close();
    await server.close();
  }
} finally {
  built.remove();
}
process.exit(met ? 0 : 1);
