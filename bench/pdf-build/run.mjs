// The editor's Build merging two 500-page PDFs in Node, beside qpdf doing the same merge
// (`qpdf --empty --pages a.pdf b.pdf -- out.pdf`), in alternating rounds; the goal is to take at
// most five times qpdf's time. Ours is timed from the bytes in memory to the written bytes, qpdf
// from its start to its exit, so it pays for its own reading and writing of the files.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import process from 'node:process';
import { fileURLToPath } from 'node:url';
import { alternate, goalMet, reportFigure, timeMs } from '../lib/figure.mjs';
import { buildBench, importBuilt, requireFromWeb } from '../lib/webBuild.mjs';

const benchDir = dirname(fileURLToPath(import.meta.url));
const rounds = Math.max(5, Number(process.env.BENCH_ROUNDS ?? '7'));

// The bench's own entry sits outside web/, so pdf-lib is named where web/ has it.
const built = await buildBench(benchDir, 'pdf-build', { entry: true, vite: { resolve: { alias: { 'pdf-lib': dirname(requireFromWeb.resolve('pdf-lib/package.json')) } } } });
const workDir = mkdtempSync(join(tmpdir(), 'zq-pdf-build-bench-'));
let met = true;
try {
  const measures = await importBuilt(built.outDir);
  const a = await measures.makePdf('A');
  const b = await measures.makePdf('B');
  const aPath = join(workDir, 'a.pdf');
  const bPath = join(workDir, 'b.pdf');
  const outPath = join(workDir, 'out.pdf');
  writeFileSync(aPath, a);
  writeFileSync(bPath, b);
  const qpdf = () => execFileSync('qpdf', ['--empty', '--pages', aPath, bPath, '--', outPath]);

  // Both sides first make the same 1,000 pages once, which also warms them before the rounds count.
  const ours = await measures.mergeAll(a, b);
  qpdf();
  const expected = 2 * measures.PAGES;
  if ((await measures.pageCount(ours)) !== expected) throw new Error('Build did not give 1,000 pages');
  if ((await measures.pageCount(new Uint8Array(readFileSync(outPath)))) !== expected) throw new Error('qpdf did not give 1,000 pages');

  console.log(`Node ${process.version}, ${rounds} rounds a side, milliseconds per merge`);
  const samples = await alternate(rounds, () => timeMs(() => measures.mergeAll(a, b)), () => timeMs(qpdf));
  met = goalMet(reportFigure({ figure: 'Build merging two 500-page PDFs vs qpdf --empty --pages', unit: 'ms', ours: samples.ours, peer: samples.peer, goal: 0.2 })) !== false;
} finally {
  built.remove();
  rmSync(workDir, { recursive: true, force: true });
}
process.exit(met ? 0 : 1);
