// One-time codes per second, ours beside the otpauth package, in alternating rounds of one Node
// process; the goal is at least half the package's rate.
import { mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import process from 'node:process';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { alternate, reportFigure } from '../lib/figure.mjs';

const benchDir = dirname(fileURLToPath(import.meta.url));
const webDir = join(benchDir, '..', '..', 'web');
const requireFromWeb = createRequire(join(webDir, 'package.json'));
const rounds = Math.max(5, Number(process.env.BENCH_ROUNDS ?? '7'));

const workDir = mkdtempSync(join(tmpdir(), 'zq-totp-bench-'));
try {
  const { build } = await import(pathToFileURL(requireFromWeb.resolve('vite')).href);
  await build({
    configFile: false,
    root: benchDir,
    logLevel: 'error',
    // The entry lives outside web/, so the package it imports is found in web/node_modules.
    resolve: { alias: { otpauth: requireFromWeb.resolve('otpauth') } },
    ssr: { noExternal: true },
    build: { ssr: join(benchDir, 'entry.ts'), outDir: workDir, target: 'node20', emptyOutDir: true, rollupOptions: { output: { entryFileNames: 'entry.mjs' } } },
  });
  const { ours, theirs } = await import(pathToFileURL(join(workDir, 'entry.mjs')).href);
  // A first pass of each warms the compiled code before the rounds count.
  ours();
  theirs();
  const samples = await alternate(rounds, () => ours(), () => theirs());
  reportFigure({ figure: 'totp codes (Node, beside otpauth)', unit: 'codes/s', ours: samples.ours, peer: samples.peer, goal: 0.5 });
} finally {
  rmSync(workDir, { recursive: true, force: true });
}
