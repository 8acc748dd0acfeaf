// One-time codes per second, ours beside the otpauth package, in alternating rounds of one Node
// process; the goal is at least half the package's rate.
import { dirname, join } from 'node:path';
import process from 'node:process';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { alternate, reportFigure } from '../lib/figure.mjs';
import { buildBench, requireFromWeb } from '../lib/webBuild.mjs';

const benchDir = dirname(fileURLToPath(import.meta.url));
const rounds = Math.max(5, Number(process.env.BENCH_ROUNDS ?? '7'));

const built = await buildBench(benchDir, 'totp', {
  // The entry lives outside web/, so the package it imports is found in web/node_modules.
  vite: { resolve: { alias: { otpauth: requireFromWeb.resolve('otpauth') } }, ssr: { noExternal: true } },
  build: { ssr: join(benchDir, 'entry.ts'), target: 'node20', rollupOptions: { output: { entryFileNames: 'entry.mjs' } } },
});
try {
  const { ours, theirs } = await import(pathToFileURL(join(built.outDir, 'entry.mjs')).href);
  // A first pass of each warms the compiled code before the rounds count.
  ours();
  theirs();
  const samples = await alternate(rounds, () => ours(), () => theirs());
  reportFigure({ figure: 'totp codes (Node, beside otpauth)', unit: 'codes/s', ours: samples.ours, peer: samples.peer, goal: 0.5 });
} finally {
  built.remove();
}
