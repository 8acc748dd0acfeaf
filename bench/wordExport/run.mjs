// The Word archive bench: 500 prepared note documents converted by the app's writer and packed into
// a zip, beside pandoc converting the same HTML files to Word files one by one (goal: within 3x).
// Ours and pandoc take alternating rounds; the medians are compared.
import { execFileSync } from 'node:child_process';
import console from 'node:console';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import process from 'node:process';
import { fileURLToPath } from 'node:url';
import { alternate, goalMet, reportFigure, timeMs } from '../lib/figure.mjs';
import { buildBench, importBuilt, importFromWeb } from '../lib/webBuild.mjs';

// The writer settles layout and text direction on a parsed document first; Node has no DOMParser
// of its own, so it gets the one the unit tests run on.
const { Window } = await importFromWeb('happy-dom');
globalThis.DOMParser = new Window().DOMParser;

const benchDir = dirname(fileURLToPath(import.meta.url));
const rounds = Math.max(5, Number(process.env.BENCH_ROUNDS ?? '5'));

const built = await buildBench(benchDir, 'word-export', { entry: true });
const folder = mkdtempSync(join(tmpdir(), 'word-export-bench-'));
let met = true;
try {
  const measures = await importBuilt(built.outDir);
  const notes = measures.makeNotes();
  const files = notes.map((html, index) => {
    const path = join(folder, `note-${index}.html`);
    writeFileSync(path, html);
    return path;
  });
  const peer = () => {
    for (const file of files) execFileSync('pandoc', ['-f', 'html', '-t', 'docx', '-o', file.replace(/\.html$/, '.docx'), file], { stdio: 'ignore' });
  };
  console.log(`Node ${process.version}, pandoc ${execFileSync('pandoc', ['--version']).toString().split('\n')[0]}, ${rounds} rounds a side, ${notes.length} notes, milliseconds per archive`);
  await measures.oursArchive(notes);
  const samples = await alternate(rounds, () => timeMs(() => measures.oursArchive(notes)), () => timeMs(peer));
  met = goalMet(reportFigure({ figure: `Word archive of ${notes.length} notes vs pandoc html to docx`, unit: 'ms', ours: samples.ours, peer: samples.peer, goal: 1 / 3 })) !== false;
} finally {
  built.remove();
  rmSync(folder, { recursive: true, force: true });
}
process.exit(met ? 0 : 1);
