// 10,000 contacts exported as vCard, ours beside python3-vobject serialising the same cards, in
// alternating rounds; the goal is to be no slower. The peer gets the cards our export wrote, parsed
// before its rounds start, so only its serialising is timed; ours is timed from the stored bodies.
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import process from 'node:process';
import { createInterface } from 'node:readline';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { alternate, reportFigure, timeMs } from '../lib/figure.mjs';

const benchDir = dirname(fileURLToPath(import.meta.url));
const webDir = join(benchDir, '..', '..', 'web');
const requireFromWeb = createRequire(join(webDir, 'package.json'));
const rounds = Math.max(5, Number(process.env.BENCH_ROUNDS ?? '7'));

const workDir = mkdtempSync(join(tmpdir(), 'zq-vcard-bench-'));
let peer;
try {
  const { build } = await import(pathToFileURL(requireFromWeb.resolve('vite')).href);
  await build({
    configFile: false,
    root: benchDir,
    logLevel: 'error',
    ssr: { noExternal: true },
    build: { ssr: join(benchDir, 'entry.ts'), outDir: workDir, target: 'node20', emptyOutDir: true, rollupOptions: { output: { entryFileNames: 'entry.mjs' } } },
  });
  const { makeContacts, exportContacts, COUNT } = await import(pathToFileURL(join(workDir, 'entry.mjs')).href);
  const contacts = makeContacts();
  const file = exportContacts(contacts);

  peer = spawn('/usr/bin/python3', [join(benchDir, 'peer.py')], { stdio: ['pipe', 'pipe', 'inherit'] });
  const answers = createInterface({ input: peer.stdout })[Symbol.asyncIterator]();
  const answer = async () => {
    const { value, done } = await answers.next();
    if (done) throw new Error('the vobject peer stopped');
    return Number(value);
  };
  const bytes = Buffer.from(file, 'utf8');
  peer.stdin.write(`${bytes.length}\n`);
  peer.stdin.write(bytes);
  const read = await answer();
  if (read !== COUNT) throw new Error(`vobject read ${read} cards of ${COUNT}`);

  const ours = () => timeMs(() => {
    if (exportContacts(contacts).length !== file.length) throw new Error('the export changed between rounds');
  });
  const theirs = async () => {
    peer.stdin.write('go\n');
    return answer();
  };
  // A first pass of each warms the compiled code before the rounds count.
  await ours();
  await theirs();
  const samples = await alternate(rounds, ours, theirs);
  reportFigure({ figure: `vCard export of ${COUNT} contacts (Node, beside python3-vobject)`, unit: 'ms', ours: samples.ours, peer: samples.peer, goal: 1 });
} finally {
  peer?.stdin.end();
  rmSync(workDir, { recursive: true, force: true });
}
