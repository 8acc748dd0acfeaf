// The translation-units bench in Node: segment and join of a 1 MB note beside markdown-it parsing the
// same note (goal: within 3x). Both take alternating rounds after an untimed warm-up of each.
import console from 'node:console';
import { dirname } from 'node:path';
import process from 'node:process';
import { fileURLToPath } from 'node:url';
import { alternate, goalMet, reportFigure } from '../lib/figure.mjs';
import { buildBench, importBuilt, requireFromWeb } from '../lib/webBuild.mjs';

const benchDir = dirname(fileURLToPath(import.meta.url));
const rounds = Math.max(5, Number(process.env.BENCH_ROUNDS ?? '7'));

// The bench's folder is outside web/, so markdown-it is named by where web/ has it; the examples
// are read here, since their package reads its text file beside itself.
const built = await buildBench(benchDir, 'translation-units', {
  entry: true,
  vite: { resolve: { alias: { 'markdown-it': requireFromWeb.resolve('markdown-it') } } },
});
const { tests: examples } = requireFromWeb('commonmark-spec');
let met = true;
try {
  const measures = await importBuilt(built.outDir);
  const note = measures.makeNote(examples.map((example) => example.markdown));
  // The join must give the note back whole, or the figure would time something else.
  if (measures.ours(note) !== note.replace(/\r\n?/g, '\n').length) throw new Error('segment and join did not give the note back');
  for (let pass = 0; pass < 3; pass += 1) {
    measures.ours(note);
    measures.peer(note);
  }
  const time = (work) => () => {
    const start = performance.now();
    work(note);
    return performance.now() - start;
  };
  console.log(`Node ${process.version}, a note of ${note.length} characters, ${rounds} rounds a side`);
  const samples = await alternate(rounds, time(measures.ours), time(measures.peer));
  met = goalMet(reportFigure({ figure: 'segment and join of a 1 MB note vs markdown-it parsing it', unit: 'ms', ours: samples.ours, peer: samples.peer, goal: 0.33 })) !== false;
} finally {
  built.remove();
}
process.exit(met ? 0 : 1);
