// The vCard bench in Node: reading an address book of 20,000 cards into contacts beside the npm
// package vcf parsing the same text (goal: within 2x). The sides take alternating rounds; the
// medians are compared.
import console from 'node:console';
import { dirname } from 'node:path';
import process from 'node:process';
import { fileURLToPath } from 'node:url';
import { alternate, goalMet, reportFigure } from '../lib/figure.mjs';
import { buildBench, importBuilt, requireFromWeb } from '../lib/webBuild.mjs';

const benchDir = dirname(fileURLToPath(import.meta.url));
const rounds = Math.max(5, Number(process.env.BENCH_ROUNDS ?? '7'));

const built = await buildBench(benchDir, 'vcard', { entry: true, vite: { resolve: { alias: { vcf: requireFromWeb.resolve('vcf') } } } });
let met = true;
try {
  const measures = await importBuilt(built.outDir);
  console.log(`Node ${process.version}, ${rounds} rounds a side, milliseconds per pass`);
  const text = measures.makeFile();
  measures.oursParse(text);
  measures.peerParse(text);
  const samples = await alternate(rounds, () => measures.oursParse(text), () => measures.peerParse(text));
  met = goalMet(reportFigure({ figure: '20,000-card vCard file vs vcf', unit: 'ms', ours: samples.ours, peer: samples.peer, goal: 0.5 })) !== false;
} finally {
  built.remove();
}
process.exit(met ? 0 : 1);
