// The calendar bench in Node: a 49,991-event file in three zones (the reader's 50,000 entries) read
// beside ical.js (goal: within 2x), and expansion of 5,000 repeating items beside rrule's between
// over a month and a year (goal: at most its time). Ours and each peer take alternating rounds; the
// medians are compared.
import console from 'node:console';
import { dirname } from 'node:path';
import process from 'node:process';
import { fileURLToPath } from 'node:url';
import { alternate, goalMet, reportFigure } from '../lib/figure.mjs';
import { buildBench, importBuilt, requireFromWeb } from '../lib/webBuild.mjs';

const benchDir = dirname(fileURLToPath(import.meta.url));
const rounds = Math.max(5, Number(process.env.BENCH_ROUNDS ?? '7'));

function figure(name, ours, peer, goal) {
  return goalMet(reportFigure({ figure: name, unit: 'ms', ours, peer, goal })) !== false;
}

const built = await buildBench(benchDir, 'calendar', {
  entry: true,
  vite: { resolve: { alias: { rrule: dirname(requireFromWeb.resolve('rrule/package.json')), 'ical.js': requireFromWeb.resolve('ical.js') } } },
});
let met = true;
try {
  const measures = await importBuilt(built.outDir);
  console.log(`Node ${process.version}, ${rounds} rounds a side, milliseconds per pass`);
  // The file first: rrule's side of the expansion takes minutes a round on its own.
  const file = measures.makeCalendarFile();
  measures.oursParse(file);
  measures.peerParse(file);
  const parsed = await alternate(rounds, () => measures.oursParse(file), () => measures.peerParse(file));
  met = figure('49,991-event calendar file vs ical.js', parsed.ours, parsed.peer, 0.5) && met;
  const items = measures.makeItems();
  for (const [name, window] of Object.entries(measures.WINDOWS)) {
    const check = measures.checkExpand(items, window);
    if (check.ours !== check.peer) throw new Error(`the ${name} window: ours found ${check.ours} occurrences, rrule ${check.peer}`);
    const samples = await alternate(rounds, () => measures.oursExpand(items, window, 1), () => measures.peerExpand(items, window, 1));
    met = figure(`5,000 repeating items over a ${name} vs rrule between`, samples.ours, samples.peer, 1) && met;
  }
} finally {
  built.remove();
}
process.exit(met ? 0 : 1);
