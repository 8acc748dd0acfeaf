// The scanner bench's page: a 12-megapixel photo of a page on a table handed to the app's own scan
// worker once, then each round times a straightening and a clean-up there, as "Use page" with
// "Clean up" on asks for them.
import { startScanWorker } from '../../web/src/scanner/scanClient';
import type { Quad } from '../../web/src/scanner/scanGeometry';
import { pagePhoto } from '../../web/src/scanner/testPhotos';

const WIDTH = 4000;
const HEIGHT = 3000;
const QUAD: Quad = [
  { x: 820, y: 310 },
  { x: 3120, y: 420 },
  { x: 3390, y: 2760 },
  { x: 610, y: 2640 },
];

declare global {
  interface Window {
    benchReady: Promise<{ width: number; height: number; found: boolean }>;
    benchQuad: Quad;
    benchOurs(): Promise<number>;
    /** The photo as binary PPM, base64, in pieces of `size` bytes; `part` picks the piece. */
    benchPhotoPart(part: number, size: number): string | null;
  }
}

const photo = pagePhoto(WIDTH, HEIGHT, QUAD, { seed: 3 });
let ppm: Uint8Array | null = null;
const worker = startScanWorker();

window.benchQuad = QUAD;
window.benchReady = (async () => {
  const copy = new Uint8ClampedArray(photo.data);
  const answer = await worker.ask({ type: 'photo', img: { data: copy, width: WIDTH, height: HEIGHT } }, [copy.buffer]);
  if (answer.type !== 'photo') throw new Error('the worker refused the photo');
  const page = await worker.ask({ type: 'warp', quad: QUAD, snap: true, maxPx: 2048 });
  if (page.type !== 'warp') throw new Error('the worker refused the warp');
  return { width: page.page.width, height: page.page.height, found: answer.found };
})();

window.benchOurs = async () => {
  const started = performance.now();
  const warped = await worker.ask({ type: 'warp', quad: QUAD, snap: true, maxPx: 2048 });
  const cleaned = await worker.ask({ type: 'clean' });
  if (warped.type !== 'warp' || cleaned.type !== 'clean') throw new Error('the worker failed');
  return performance.now() - started;
};

window.benchPhotoPart = (part, size) => {
  if (!ppm) {
    const head = new TextEncoder().encode(`P6\n${WIDTH} ${HEIGHT}\n255\n`);
    ppm = new Uint8Array(head.length + WIDTH * HEIGHT * 3);
    ppm.set(head);
    for (let i = 0, o = head.length; i < photo.data.length; i += 4, o += 3) ppm.set(photo.data.subarray(i, i + 3), o);
  }
  const piece = ppm.subarray(part * size, (part + 1) * size);
  if (piece.length === 0) return null;
  let binary = '';
  for (let i = 0; i < piece.length; i += 0x8000) binary += String.fromCharCode(...piece.subarray(i, i + 0x8000));
  return btoa(binary);
};
