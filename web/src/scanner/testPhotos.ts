// Photos drawn for the scanner's tests: a light page seen in perspective on a noisy dark table,
// and a rectangle projected through a pinhole camera.

import type { PixelImage, Point, Quad } from './scanGeometry';

/** A deterministic pseudo-random sequence, so a noisy photo is the same on every run. */
export function seeded(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state * 1664525 + 1013904223) >>> 0;
    return state / 4294967296;
  };
}

function inside(quad: readonly Point[], x: number, y: number): boolean {
  let sign = 0;
  for (let i = 0; i < 4; i++) {
    const a = quad[i]!;
    const b = quad[(i + 1) % 4]!;
    const turn = Math.sign((b.x - a.x) * (y - a.y) - (b.y - a.y) * (x - a.x));
    if (turn === 0) continue;
    if (sign !== 0 && turn !== sign) return false;
    sign = turn;
  }
  return true;
}

/** A width × height photo: a page of luma about `page` inside `quad` over a table of about `table`, with noise. */
export function pagePhoto(width: number, height: number, quad: Quad | null, { page = 235, table = 45, noise = 24, seed = 7 } = {}): PixelImage {
  const random = seeded(seed);
  const data = new Uint8ClampedArray(width * height * 4);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const i = (y * width + x) * 4;
      // Four sub-samples smooth the page's outline as a camera would.
      let covered = 0;
      if (quad) for (const [sx, sy] of [[0.25, 0.25], [0.75, 0.25], [0.25, 0.75], [0.75, 0.75]] as const) if (inside(quad, x + sx, y + sy)) covered += 0.25;
      const base = covered * page + (1 - covered) * table;
      const n = (random() - 0.5) * noise * (1 - covered * 0.8);
      data[i] = base + n;
      data[i + 1] = base + n * 0.9;
      data[i + 2] = base + n * 1.1 - (1 - covered) * 10;
      data[i + 3] = 255;
    }
  }
  return { data, width, height };
}

/**
 * The photo corners of a w × h rectangle tilted by `tilt` radians about the horizontal axis and turned
 * by `turn` about the vertical one, seen by a camera of focal length `focal` centred on a width × height photo.
 */
export function projectRectangle(w: number, h: number, tilt: number, turn: number, focal: number, width: number, height: number, distance = 3 * Math.max(w, h)): Quad {
  const corners = [
    [-w / 2, -h / 2],
    [w / 2, -h / 2],
    [w / 2, h / 2],
    [-w / 2, h / 2],
  ] as const;
  return corners.map(([x, y]) => {
    // Tilt about x, then turn about y, then push away from the camera.
    const y1 = y * Math.cos(tilt);
    const z1 = y * Math.sin(tilt);
    const x2 = x * Math.cos(turn) + z1 * Math.sin(turn);
    const z2 = -x * Math.sin(turn) + z1 * Math.cos(turn) + distance;
    return { x: width / 2 + (focal * x2) / z2, y: height / 2 + (focal * y1) / z2 };
  }) as Quad;
}
