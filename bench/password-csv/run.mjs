// 100,000 rows of a browser's password CSV read by our CSV reader beside Papa Parse 5, in
// alternating rounds; the goal is to take at most twice its time. Both must find every row.
import { mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import process from 'node:process';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { alternate, reportFigure, timeMs } from '../lib/figure.mjs';

const benchDir = dirname(fileURLToPath(import.meta.url));
const webDir = join(benchDir, '..', '..', 'web');
const requireFromWeb = createRequire(join(webDir, 'package.json'));
const rounds = Math.max(5, Number(process.env.BENCH_ROUNDS ?? '7'));

const workDir = mkdtempSync(join(tmpdir(), 'zq-password-csv-bench-'));
try {
  const { build } = await import(pathToFileURL(requireFromWeb.resolve('vite')).href);
  await build({
    configFile: false,
    root: benchDir,
    logLevel: 'error',
    ssr: { noExternal: true },
    resolve: { alias: { papaparse: requireFromWeb.resolve('papaparse') } },
    build: { ssr: join(benchDir, 'entry.ts'), outDir: workDir, target: 'node20', emptyOutDir: true, rollupOptions: { output: { entryFileNames: 'entry.mjs' } } },
  });
  const { makeCsv, ours, peer, ROWS } = await import(pathToFileURL(join(workDir, 'entry.mjs')).href);
  const text = makeCsv();
  for (const [side, read] of [['ours', ours], ['Papa Parse', peer]]) {
    const rows = read(text);
    if (rows !== ROWS) throw new Error(`${side} read ${rows} rows of ${ROWS}`);
  }
  const timed = (read) => () => timeMs(() => {
    if (read(text) !== ROWS) throw new Error('a reader lost rows between rounds');
  });
  await timed(ours)();
  await timed(peer)();
  const samples = await alternate(rounds, timed(ours), timed(peer));
  reportFigure({ figure: `password CSV of ${ROWS} rows (Node, beside Papa Parse 5)`, unit: 'ms', ours: samples.ours, peer: samples.peer, goal: 0.5 });
} finally {
  rmSync(workDir, { recursive: true, force: true });
}
