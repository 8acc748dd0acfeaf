// The scanner bench: the scan worker's warp and clean-up of a 12-megapixel photo in Chromium beside
// ImageMagick straightening the same corners of the same photo to the same page size with
// -distort Perspective and evening it out with -normalize, in alternating rounds (goal: within 3x).
import { execFile } from 'node:child_process';
import console from 'node:console';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import process from 'node:process';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';
import { serveDirectory } from '../../web/tests/browser/testBuild.mjs';
import { alternate, goalMet, reportFigure, timeMs } from '../lib/figure.mjs';
import { buildBench, launchChromium } from '../lib/webBuild.mjs';

const benchDir = dirname(fileURLToPath(import.meta.url));
const rounds = Math.max(5, Number(process.env.BENCH_ROUNDS ?? '7'));
// Debian's own ImageMagick 6, never a wrapper that may sit earlier on the PATH.
const CONVERT = '/usr/bin/convert-im6.q16';

const built = await buildBench(benchDir, 'scanner');
const workDir = mkdtempSync(join(tmpdir(), 'zq-scanner-bench-'));
let met = false;
try {
  const server = await serveDirectory(built.outDir);
  const browser = await launchChromium();
  try {
    const page = await browser.newPage();
    page.on('pageerror', (error) => console.error(String(error)));
    await page.goto(`${server.origin}/`);
    await page.waitForFunction(() => window.benchReady !== undefined, undefined, { timeout: 120_000 });
    const { width, height, found } = await page.evaluate(() => window.benchReady);
    const quad = await page.evaluate(() => window.benchQuad);
    const parts = [];
    for (let part = 0; ; part += 1) {
      const piece = await page.evaluate(([index, size]) => window.benchPhotoPart(index, size), [part, 8 << 20]);
      if (piece === null) break;
      parts.push(Buffer.from(piece, 'base64'));
    }
    const photoFile = join(workDir, 'photo.ppm');
    writeFileSync(photoFile, Buffer.concat(parts));
    console.log(`Chromium, ${rounds} rounds a side, a 4,000 × 3,000 photo (page found: ${found}) straightened to ${width} × ${height}`);

    const points = quad.map((corner, index) => {
      const [x, y] = [[0, 0], [width, 0], [width, height], [0, height]][index];
      return `${corner.x},${corner.y} ${x},${y}`;
    });
    const peerArgs = [photoFile, '-virtual-pixel', 'edge', '-define', `distort:viewport=${width}x${height}+0+0`, '-distort', 'Perspective', points.join(' '), '-normalize', '+repage', 'ppm:/dev/null'];
    const peer = () => timeMs(() => promisify(execFile)(CONVERT, peerArgs, { maxBuffer: 1 << 20 }));
    const ours = () => page.evaluate(() => window.benchOurs());
    // One untimed pass each, so that neither side's first round pays for warming up.
    await ours();
    await peer();
    const samples = await alternate(rounds, ours, peer);
    // Less is better for a time: the ratio is the peer's over ours, so 3x of the peer is 1 / 3.
    met = goalMet(reportFigure({ figure: 'scan worker warp + clean-up of a 12 MP photo vs ImageMagick -distort Perspective -normalize', unit: 'ms', ours: samples.ours, peer: samples.peer, goal: 0.3333 })) !== false;
  } finally {
    await browser.close();
    await server.close();
  }
} finally {
  built.remove();
  rmSync(workDir, { recursive: true, force: true });
}
process.exit(met ? 0 : 1);
