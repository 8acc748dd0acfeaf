// The line merge timed in Node and in Chromium in one run: on a 256,000-character body of 10,000
// lines with 50 scattered edits a side and on inputs at the 4,000-edit cap, beside the two bare
// line diffs it is built on (goal: at most 1.5 times their time) and beside node-diff3 on the
// same inputs (reported, no goal). Ours and each peer take alternating rounds.
import console from 'node:console';
import { copyFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import process from 'node:process';
import { fileURLToPath } from 'node:url';
import { serveDirectory } from '../../web/tests/browser/testBuild.mjs';
import { buildBench, importBuilt, launchChromium, requireFromWeb, webDir } from '../lib/webBuild.mjs';

const benchDir = dirname(fileURLToPath(import.meta.url));
const rounds = Math.max(5, Number(process.env.BENCH_ROUNDS ?? '7'));
const CHROMIUM = '/usr/bin/chromium';
// Within 1.5 times the bare diffs' time: our speed over theirs at least 1 / 1.5.
const BARE_DIFF_GOAL = 0.66;

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};

function figure(name, ours, peer, goal) {
  const line = { figure: name, unit: 'ms', ours: +median(ours).toFixed(3), peer: +median(peer).toFixed(3) };
  line.ratio = Math.floor((median(peer) / median(ours)) * 100) / 100;
  line.goal = goal;
  console.log(`BENCH-FIGURE ${JSON.stringify(line)}`);
}

// One side of a figure after the other, the first swapping every round.
async function alternate(ours, peer) {
  const samples = { ours: [], peer: [] };
  for (let round = 0; round < rounds; round += 1) {
    if (round % 2 === 0) {
      samples.ours.push(await ours());
      samples.peer.push(await peer());
    } else {
      samples.peer.push(await peer());
      samples.ours.push(await ours());
    }
  }
  return samples;
}

async function measureAll(where, call) {
  for (const inputs of ['scattered', 'atEditCap']) {
    await call('check', inputs);
    // Every function once before the samples, so none is timed before the compiler is done with it.
    for (const name of ['oursMs', 'bareDiffsMs', 'diff3Ms']) await call(name, inputs, 1);
    const runs = inputs === 'scattered' ? 20 : 1;
    const bare = await alternate(() => call('oursMs', inputs, runs), () => call('bareDiffsMs', inputs, runs));
    figure(`merge ${inputs} vs two bare diffs (${where})`, bare.ours, bare.peer, BARE_DIFF_GOAL);
    const three = await alternate(() => call('oursMs', inputs, runs), () => call('diff3Ms', inputs, runs));
    figure(`merge ${inputs} vs node-diff3 (${where})`, three.ours, three.peer, null);
  }
}

const built = await buildBench(benchDir, 'merge', {
  entry: true,
  vite: { resolve: { alias: { diff: dirname(requireFromWeb.resolve('diff/package.json')), 'node-diff3': join(webDir, 'node_modules', 'node-diff3', 'dist', 'diff3.mjs') } } },
});
const workDir = built.outDir;
try {
  copyFileSync(join(benchDir, 'index.html'), join(workDir, 'index.html'));
  const { measures } = await importBuilt(workDir);
  const made = { scattered: measures.scattered(), atEditCap: measures.atEditCap() };
  console.log(`Node ${process.version}, ${rounds} rounds a side, milliseconds per merge`);
  await measureAll('Node', async (name, inputs, runs) => measures[name](made[inputs], runs));

  const server = await serveDirectory(workDir);
  const browser = await launchChromium({ executablePath: CHROMIUM });
  try {
    const page = await browser.newPage();
    await page.goto(`${server.origin}/index.html`);
    await page.waitForFunction(() => window.measures !== undefined);
    await page.evaluate(() => {
      window.made = { scattered: window.measures.scattered(), atEditCap: window.measures.atEditCap() };
    });
    console.log(`Chromium ${browser.version()}`);
    await measureAll('Chromium', (name, inputs, runs) => page.evaluate(([fn, key, count]) => window.measures[fn](window.made[key], count), [name, inputs, runs]));
  } finally {
    await browser.close();
    await server.close();
  }
} finally {
  built.remove();
}
