// The quick-add bench in Node: the 99th percentile of the time per line of parseQuickAdd over 10,000
// generated lines in four languages beside chrono-node on the English quarter (goal: within 2x).
// Ours and the peer take alternating rounds; the medians of the percentiles are compared.
import console from 'node:console';
import { dirname, join } from 'node:path';
import process from 'node:process';
import { fileURLToPath } from 'node:url';
import { alternate, goalMet, reportFigure } from '../lib/figure.mjs';
import { buildBench, importBuilt, webDir } from '../lib/webBuild.mjs';

const benchDir = dirname(fileURLToPath(import.meta.url));
const rounds = Math.max(5, Number(process.env.BENCH_ROUNDS ?? '7'));

const built = await buildBench(benchDir, 'quick-add', {
  entry: true,
  vite: { resolve: { alias: { 'chrono-node': join(webDir, 'node_modules', 'chrono-node', 'dist', 'esm', 'index.js') } } },
});
let met = true;
try {
  const measures = await importBuilt(built.outDir);
  const lines = measures.makeLines();
  const counts = measures.readCounts(lines);
  console.log(`Node ${process.version}, ${rounds} rounds a side; lines with a day: ours ${counts.ours} of ${lines.length}, chrono-node ${counts.peer} of ${counts.english} English`);
  if (counts.ours < lines.length * 0.9) throw new Error(`ours read a day in only ${counts.ours} lines`);
  measures.oursP99(lines);
  measures.peerP99(lines);
  const samples = await alternate(rounds, () => measures.oursP99(lines), () => measures.peerP99(lines));
  met = goalMet(reportFigure({ figure: 'p99 per line, 10,000 quick-add lines in 4 languages vs chrono-node on the English ones', unit: 'us', ours: samples.ours, peer: samples.peer, goal: 0.5 })) !== false;
} finally {
  built.remove();
}
process.exit(met ? 0 : 1);
