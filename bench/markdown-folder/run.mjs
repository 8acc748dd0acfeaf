// The Markdown folder view's work on a folder of 5,000 files (20 MB) through the real program: the
// first scan with its statistics (the walk, every stamp, every file read and adapted) beside as
// many bare `plugin:fs|stat` and `read_opened_file` calls, and a rescan with unchanged stamps
// beside bare `plugin:fs|stat` calls; the bare calls run as many at once as the statistics do.
// In alternating rounds. Goal: each within twice its bare calls.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import process from 'node:process';

import { alternate, reportFigure } from '../lib/figure.mjs';
import { fixtureBundle, launchApp, startDisplay } from '../../tests/e2e/harness.mjs';

const FILES = 5000;
const FOLDERS = 50;
const FILE_BYTES = 4000;
const rounds = Number(process.env.BENCH_ROUNDS || 5);

const scratch = mkdtempSync(path.join(os.tmpdir(), 'tessellarium-markdown-bench-'));
const root = path.join(scratch, 'Notes');
const paths = [];
for (let index = 0; index < FILES; index += 1) {
  const folder = path.join(root, `part-${index % FOLDERS}`);
  mkdirSync(folder, { recursive: true });
  const head = `---\ntags: [bench, group${index % 7}]\n---\n# Note ${index}\n\nSome words about #topic${index % 13} and more.\n\n`;
  const file = path.join(folder, `note-${index}.md`);
  writeFileSync(file, head + 'lorem ipsum dolor sit amet '.repeat(200).slice(0, FILE_BYTES - Buffer.byteLength(head) - 1) + '\n');
  paths.push(file);
}

// The folder as granted by an earlier pick: the host's persisted scope names it, its files and
// everything below it (little-endian counts and lengths, then the allowed and the forbidden list).
const config = path.join(scratch, 'config');
mkdirSync(path.join(config, 'app.tessellarium'), { recursive: true });
const list = (entries) => {
  const parts = [];
  const count = Buffer.alloc(8);
  count.writeBigUInt64LE(BigInt(entries.length));
  parts.push(count);
  for (const entry of entries) {
    const length = Buffer.alloc(8);
    length.writeBigUInt64LE(BigInt(Buffer.byteLength(entry)));
    parts.push(length, Buffer.from(entry));
  }
  return Buffer.concat(parts);
};
writeFileSync(path.join(config, 'app.tessellarium', '.persisted-scope'), Buffer.concat([list([root, `${root}/**`, `${root}/*`]), list([])]));

const load = () => os.loadavg().map((value) => value.toFixed(2)).join(' ');
console.log(`load (1, 5, 15 min) at start: ${load()} on ${os.cpus().length} cores`);
const display = await startDisplay();
let run;
try {
  const binary = path.resolve(process.env.MARKDOWN_FOLDER_BENCH_BINARY || 'build/test/tessellarium');
  console.log(`program: ${binary}`);
  run = await launchApp({ display: display.display, binary, env: { XDG_CONFIG_HOME: config } });
  const driver = run.webdriver;
  await driver.waitFor(() => driver.execute('return document.readyState === "complete"'), { message: 'page load' });
  await driver.execute(await fixtureBundle('markdown-scan-page.ts'));

  // A call runs in the page while this side asks every 200 ms whether it ended: one scan may take
  // longer than a single WebDriver request may. The time is the page's own.
  const measured = async (call, ...args) => {
    await driver.execute(
      `const scan = window.__markdownScan;
       scan.last = null;
       scan.${call}(...arguments).then((value) => (scan.last = { value }), (error) => (scan.last = { error: String(error) }));`,
      ...args,
    );
    await driver.waitFor(() => driver.execute('return window.__markdownScan.last !== null'), { timeoutMs: 600000, intervalMs: 200, message: call });
    const { value, error } = await driver.execute('return window.__markdownScan.last');
    if (error) throw new Error(`${call}: ${error}`);
    return value;
  };
  const firstScan = async () => {
    const { ms, files, tagged } = await measured('firstScan', root);
    if (files !== FILES || tagged < 7) throw new Error(`the scan found ${files} files and ${tagged} tags`);
    return ms;
  };
  const rescan = async () => {
    const { ms, files } = await measured('rescan');
    if (files !== FILES) throw new Error(`the rescan found ${files} files`);
    return ms;
  };
  const bareStatAndRead = () => measured('bareStatAndRead', paths);
  const bareStat = () => measured('bareStat', paths);

  const first = await alternate(rounds, firstScan, bareStatAndRead);
  reportFigure({ figure: `first scan with statistics of ${FILES} files vs bare stat and read_opened_file`, unit: 'ms', ...first, goal: 0.5 });
  await firstScan();
  const again = await alternate(rounds, rescan, bareStat);
  reportFigure({ figure: `rescan of ${FILES} unchanged files vs bare stat`, unit: 'ms', ...again, goal: 0.5 });
} finally {
  await run?.cleanup();
  await display.stop();
  rmSync(scratch, { recursive: true, force: true });
  console.log(`load (1, 5, 15 min) at end: ${load()}`);
}
