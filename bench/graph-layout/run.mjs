// Builds the bench page with the front end's Vite and times, in Chromium, one step of the graph
// window's layout beside one d3-force tick over the same 2,000 nodes and 4,000 edges, in
// alternating rounds. Goal: a step within twice a tick (ratio at least 0.5).
import console from 'node:console';
import { dirname } from 'node:path';
import process from 'node:process';
import { fileURLToPath } from 'node:url';
import { serveDirectory } from '../../web/tests/browser/testBuild.mjs';
import { alternate, reportFigure } from '../lib/figure.mjs';
import { buildBench, launchChromium, requireFromWeb } from '../lib/webBuild.mjs';

const benchDir = dirname(fileURLToPath(import.meta.url));

const rounds = Number(process.env.BENCH_ROUNDS ?? '7');
const NODES = 2000;
const EDGES = 4000;
const STEPS = 60;

const built = await buildBench(benchDir, 'graph-layout', { vite: { resolve: { alias: { 'd3-force': requireFromWeb.resolve('d3-force') } } } });
const workDir = built.outDir;
try {
  const server = await serveDirectory(workDir);
  const browser = await launchChromium();
  try {
    const page = await browser.newPage();
    await page.goto(`${server.origin}/`);
    await page.waitForFunction(() => typeof window.graphLayoutMeasure === 'function');
    console.log(`Chromium ${browser.version()}`);
    const side = (which) => () => page.evaluate(([nodes, edges, steps, which]) => window.graphLayoutMeasure(nodes, edges, steps, which), [NODES, EDGES, STEPS, which]);
    const samples = await alternate(rounds, side('ours'), side('peer'));
    reportFigure({ figure: `layout step at ${NODES} nodes and ${EDGES} edges vs a d3-force tick`, unit: 'ms', ours: samples.ours, peer: samples.peer, goal: 0.5 });
  } finally {
    await browser.close();
    server.close();
  }
} finally {
  built.remove();
}
