// The Notes-only zip bench: 10,000 notes in folders, with pictures, written by the app's exporter
// as Markdown files into a zip on disk, beside `zip -0 -r` storing the very tree that zip holds
// (goal: within 2x). Ours and zip take alternating rounds; the medians are compared.
import { execFileSync } from 'node:child_process';
import console from 'node:console';
import { closeSync, mkdirSync, mkdtempSync, openSync, rmSync, statSync, writeSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import process from 'node:process';
import { fileURLToPath } from 'node:url';
import { alternate, goalMet, reportFigure, timeMs } from '../lib/figure.mjs';
import { buildBench, importBuilt } from '../lib/webBuild.mjs';

const benchDir = dirname(fileURLToPath(import.meta.url));
const rounds = Math.max(5, Number(process.env.BENCH_ROUNDS ?? '5'));

const built = await buildBench(benchDir, 'notes-zip', { entry: true });
const folder = mkdtempSync(join(tmpdir(), 'notes-zip-bench-'));
let met = true;
try {
  const measures = await importBuilt(built.outDir);
  const library = measures.makeLibrary();
  const oursPath = join(folder, 'ours.zip');
  const ours = async () => {
    const fd = openSync(oursPath, 'w');
    try {
      return await measures.oursZip(library, { write: async (bytes) => void writeSync(fd, bytes) });
    } finally {
      closeSync(fd);
    }
  };
  const first = await ours();
  if (first.missing !== 0) throw new Error(`${first.missing} pictures left out`);
  // The peer stores the same tree: what our zip holds, unpacked.
  const tree = join(folder, 'tree');
  mkdirSync(tree);
  execFileSync('unzip', ['-q', oursPath, '-d', tree]);
  const entries = Number(execFileSync('unzip', ['-Z1', oursPath]).toString().trim().split('\n').length);
  const peerPath = join(folder, 'peer.zip');
  const peer = () => {
    rmSync(peerPath, { force: true });
    execFileSync('zip', ['-0', '-r', '-q', peerPath, '.'], { cwd: tree, stdio: 'ignore' });
  };
  console.log(`Node ${process.version}, ${execFileSync('zip', ['-v']).toString().split('\n')[1]?.trim()}, ${rounds} rounds a side, ${library.notes.length} notes, ${entries} entries, ${Math.round(statSync(oursPath).size / 1024)} KiB, milliseconds per zip`);
  const samples = await alternate(rounds, () => timeMs(ours), () => timeMs(peer));
  met = goalMet(reportFigure({ figure: `Notes-only zip of ${library.notes.length} notes vs zip -0 -r`, unit: 'ms', ours: samples.ours, peer: samples.peer, goal: 1 / 2 })) !== false;
} finally {
  built.remove();
  rmSync(folder, { recursive: true, force: true });
}
process.exit(met ? 0 : 1);
