// Finding the paper page in a photo: edges and bright regions of a small copy give candidate quads,
// each is scored by how well its sides sit on real edges around a bright inside, and the winner's
// corners are refined on the full photo along its four sides.

import { orderQuad, quadArea, wholeQuad, type PixelImage, type Point, type Quad } from './scanGeometry';

const WORK_SIDE = 480;
const MIN_SCORE = 0.15;

type Work = {
  width: number;
  height: number;
  /** Blurred R, G and B planes. */
  planes: [Float32Array, Float32Array, Float32Array];
  luma: Float32Array;
};

/** Box-averages the photo into a copy of at most 480 pixels on the longer side (at least 8 each way). */
function workCopy(photo: PixelImage): { s: number; width: number; height: number; rgb: [Float32Array, Float32Array, Float32Array] } {
  const s = Math.min(1, WORK_SIDE / Math.max(photo.width, photo.height));
  const width = Math.max(8, Math.round(photo.width * s));
  const height = Math.max(8, Math.round(photo.height * s));
  const size = width * height;
  const rgb: [Float32Array, Float32Array, Float32Array] = [new Float32Array(size), new Float32Array(size), new Float32Array(size)];
  const counts = new Uint32Array(size);
  const cellX = new Int32Array(photo.width);
  for (let x = 0; x < photo.width; x++) cellX[x] = Math.floor((x * width) / photo.width);
  const data = photo.data;
  for (let y = 0; y < photo.height; y++) {
    const row = Math.floor((y * height) / photo.height) * width;
    let i = y * photo.width * 4;
    for (let x = 0; x < photo.width; x++, i += 4) {
      const cell = row + cellX[x]!;
      rgb[0][cell]! += data[i]!;
      rgb[1][cell]! += data[i + 1]!;
      rgb[2][cell]! += data[i + 2]!;
      counts[cell]! += 1;
    }
  }
  for (let cell = 0; cell < size; cell++) {
    const count = counts[cell]!;
    if (count > 1) for (const plane of rgb) plane[cell]! /= count;
  }
  return { s, width, height, rgb };
}

/** Separable Gaussian of sigma 1.6 (radius 4), normalised, edges clamped. */
function blur(plane: Float32Array, width: number, height: number): Float32Array {
  const sigma = 1.6;
  const radius = Math.ceil(sigma * 2.5);
  const kernel = new Float32Array(radius * 2 + 1);
  let total = 0;
  for (let k = -radius; k <= radius; k++) total += kernel[k + radius] = Math.exp(-(k * k) / (2 * sigma * sigma));
  for (let k = 0; k < kernel.length; k++) kernel[k]! /= total;
  const across = new Float32Array(plane.length);
  for (let y = 0; y < height; y++) {
    const row = y * width;
    for (let x = 0; x < width; x++) {
      let sum = 0;
      for (let k = -radius; k <= radius; k++) sum += kernel[k + radius]! * plane[row + Math.min(width - 1, Math.max(0, x + k))]!;
      across[row + x] = sum;
    }
  }
  const out = new Float32Array(plane.length);
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      let sum = 0;
      for (let k = -radius; k <= radius; k++) sum += kernel[k + radius]! * across[Math.min(height - 1, Math.max(0, y + k)) * width + x]!;
      out[y * width + x] = sum;
    }
  }
  return out;
}

/** Sobel on every channel, keeping the channel with the strongest gradient per pixel. */
function gradients(work: Work): { mag: Float32Array; gx: Float32Array; gy: Float32Array } {
  const { width, height, planes } = work;
  const mag = new Float32Array(width * height);
  const gx = new Float32Array(width * height);
  const gy = new Float32Array(width * height);
  for (let y = 1; y < height - 1; y++) {
    for (let x = 1; x < width - 1; x++) {
      const i = y * width + x;
      let best = -1;
      for (const p of planes) {
        const dx = p[i - width + 1]! + 2 * p[i + 1]! + p[i + width + 1]! - p[i - width - 1]! - 2 * p[i - 1]! - p[i + width - 1]!;
        const dy = p[i + width - 1]! + 2 * p[i + width]! + p[i + width + 1]! - p[i - width - 1]! - 2 * p[i - width]! - p[i - width + 1]!;
        const m2 = dx * dx + dy * dy;
        if (m2 > best) {
          best = m2;
          gx[i] = dx;
          gy[i] = dy;
        }
      }
      mag[i] = Math.sqrt(best);
    }
  }
  return { mag, gx, gy };
}

/** Canny-style edges: non-maximum suppression and hysteresis between 0.4 × hi and hi. */
function edgeMap(width: number, height: number, mag: Float32Array, gx: Float32Array, gy: Float32Array): { edges: Uint8Array; hi: number } {
  let max = 0;
  for (const m of mag) if (m > max) max = m;
  const bins = new Uint32Array(1024);
  if (max > 0) for (const m of mag) bins[Math.min(1023, Math.floor((m / max) * 1023))]! += 1;
  let p90 = 0;
  let seen = 0;
  for (let b = 0; b < 1024; b++) {
    seen += bins[b]!;
    if (seen >= 0.9 * mag.length) {
      p90 = (b / 1023) * max;
      break;
    }
  }
  const hi = Math.max(24, p90);
  const lo = 0.4 * hi;
  // 2 = strong, 1 = weak, 0 = neither.
  const level = new Uint8Array(width * height);
  for (let y = 1; y < height - 1; y++) {
    for (let x = 1; x < width - 1; x++) {
      const i = y * width + x;
      const m = mag[i]!;
      if (m < lo) continue;
      const angle = Math.atan2(gy[i]!, gx[i]!);
      const dx = Math.round(Math.cos(angle));
      const dy = Math.round(Math.sin(angle));
      if (m < mag[i + dy * width + dx]! || m < mag[i - dy * width - dx]!) continue;
      level[i] = m >= hi ? 2 : 1;
    }
  }
  const edges = new Uint8Array(width * height);
  const stack: number[] = [];
  for (let i = 0; i < level.length; i++) {
    if (level[i] !== 2 || edges[i]) continue;
    edges[i] = 1;
    stack.push(i);
    while (stack.length > 0) {
      const j = stack.pop()!;
      const jx = j % width;
      const jy = (j - jx) / width;
      for (let ny = Math.max(0, jy - 1); ny <= Math.min(height - 1, jy + 1); ny++) {
        for (let nx = Math.max(0, jx - 1); nx <= Math.min(width - 1, jx + 1); nx++) {
          const k = ny * width + nx;
          if (!edges[k] && level[k]) {
            edges[k] = 1;
            stack.push(k);
          }
        }
      }
    }
  }
  return { edges, hi };
}

/** The 8-connected components of a mask, each as its row extremes (leftmost and rightmost pixel per row) and size. */
function components(mask: Uint8Array, width: number, height: number, minSize: number): { points: Point[]; size: number }[] {
  const label = new Int32Array(mask.length).fill(-1);
  const found: { points: Point[]; size: number }[] = [];
  const stack: number[] = [];
  for (let start = 0; start < mask.length; start++) {
    if (!mask[start] || label[start] !== -1) continue;
    const left = new Map<number, number>();
    const right = new Map<number, number>();
    let size = 0;
    label[start] = found.length;
    stack.push(start);
    while (stack.length > 0) {
      const j = stack.pop()!;
      size += 1;
      const jx = j % width;
      const jy = (j - jx) / width;
      if (!(left.get(jy)! <= jx)) left.set(jy, jx);
      if (!(right.get(jy)! >= jx)) right.set(jy, jx);
      for (let ny = Math.max(0, jy - 1); ny <= Math.min(height - 1, jy + 1); ny++) {
        for (let nx = Math.max(0, jx - 1); nx <= Math.min(width - 1, jx + 1); nx++) {
          const k = ny * width + nx;
          if (mask[k] && label[k] === -1) {
            label[k] = found.length;
            stack.push(k);
          }
        }
      }
    }
    const points: Point[] = [];
    for (const [y, x] of left) points.push({ x, y }, { x: right.get(y)!, y });
    found.push({ points: size >= minSize ? points : [], size });
  }
  return found.filter((component) => component.size >= minSize);
}

function convexHull(points: Point[]): Point[] {
  const sorted = [...points].sort((a, b) => a.x - b.x || a.y - b.y);
  if (sorted.length < 3) return sorted;
  const turn = (o: Point, a: Point, b: Point) => (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
  const lower: Point[] = [];
  for (const p of sorted) {
    while (lower.length >= 2 && turn(lower[lower.length - 2]!, lower[lower.length - 1]!, p) <= 0) lower.pop();
    lower.push(p);
  }
  const upper: Point[] = [];
  for (let i = sorted.length - 1; i >= 0; i--) {
    const p = sorted[i]!;
    while (upper.length >= 2 && turn(upper[upper.length - 2]!, upper[upper.length - 1]!, p) <= 0) upper.pop();
    upper.push(p);
  }
  return lower.slice(0, -1).concat(upper.slice(0, -1));
}

/** The four hull points spanning the largest area, or null when the hull has fewer than four. */
function pointSetQuad(points: Point[]): Quad | null {
  let hull = convexHull(points);
  if (hull.length < 4) return null;
  while (hull.length > 36) hull = hull.filter((_, i) => i % 2 === 0);
  let best: Point[] | null = null;
  let bestArea = -1;
  const n = hull.length;
  for (let a = 0; a < n; a++)
    for (let b = a + 1; b < n; b++)
      for (let c = b + 1; c < n; c++)
        for (let d = c + 1; d < n; d++) {
          const four = [hull[a]!, hull[b]!, hull[c]!, hull[d]!];
          const area = quadArea(four);
          if (area > bestArea) {
            bestArea = area;
            best = four;
          }
        }
  return best ? orderQuad(best) : null;
}

/** Otsu's threshold over 256 luma levels. */
function otsu(luma: Float32Array): number {
  const hist = new Float64Array(256);
  for (const v of luma) hist[Math.min(255, Math.max(0, Math.round(v)))]! += 1;
  const total = luma.length;
  let sumAll = 0;
  for (let t = 0; t < 256; t++) sumAll += t * hist[t]!;
  let weightBack = 0;
  let sumBack = 0;
  let best = 0;
  let threshold = 0;
  for (let t = 0; t < 256; t++) {
    weightBack += hist[t]!;
    if (weightBack === 0) continue;
    const weightFore = total - weightBack;
    if (weightFore === 0) break;
    sumBack += t * hist[t]!;
    const meanBack = sumBack / weightBack;
    const meanFore = (sumAll - sumBack) / weightFore;
    const between = weightBack * weightFore * (meanBack - meanFore) ** 2;
    if (between > best) {
      best = between;
      threshold = t;
    }
  }
  return threshold;
}

type Line = { angle: number; rho: number; votes: number };

/** Straight lines through the edge pixels, by a Hough transform voting near each pixel's gradient angle. */
function houghLines(width: number, height: number, edges: Uint8Array, gx: Float32Array, gy: Float32Array): { horizontal: Line[]; vertical: Line[] } {
  const R = Math.ceil(Math.hypot(width, height));
  const span = 2 * R + 1;
  const votes = new Uint16Array(180 * span);
  const cos = new Float64Array(180);
  const sin = new Float64Array(180);
  for (let a = 0; a < 180; a++) {
    cos[a] = Math.cos((a * Math.PI) / 180);
    sin[a] = Math.sin((a * Math.PI) / 180);
  }
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const i = y * width + x;
      if (!edges[i]) continue;
      const direction = Math.round((Math.atan2(gy[i]!, gx[i]!) * 180) / Math.PI);
      for (let k = -6; k <= 6; k++) {
        const a = (((direction + k) % 180) + 180) % 180;
        const rho = Math.round(x * cos[a]! + y * sin[a]!);
        const cell = a * span + rho + R;
        if (votes[cell]! < 65535) votes[cell]! += 1;
      }
    }
  }
  const least = 0.12 * Math.min(width, height);
  const peaks: Line[] = [];
  for (let a = 0; a < 180; a++) {
    for (let r = -R; r <= R; r++) {
      const v = votes[a * span + r + R]!;
      if (v < least) continue;
      let peak = true;
      for (let da = -4; da <= 4 && peak; da++) {
        let na = a + da;
        let mirror = 1;
        // Across 0/180 the same line has the opposite distance.
        if (na < 0) {
          na += 180;
          mirror = -1;
        } else if (na >= 180) {
          na -= 180;
          mirror = -1;
        }
        for (let dr = -6; dr <= 6; dr++) {
          if (da === 0 && dr === 0) continue;
          const nr = mirror * (r + dr);
          if (nr < -R || nr > R) continue;
          const nv = votes[na * span + nr + R]!;
          if (nv > v || (nv === v && (na < a || (na === a && nr < r)))) {
            peak = false;
            break;
          }
        }
      }
      if (peak) peaks.push({ angle: a, rho: r, votes: v });
    }
  }
  peaks.sort((p, q) => q.votes - p.votes);
  const horizontal = peaks.filter((p) => p.angle > 45 && p.angle < 135).slice(0, 8);
  const vertical = peaks.filter((p) => !(p.angle > 45 && p.angle < 135)).slice(0, 8);
  horizontal.push({ angle: 90, rho: 0, votes: 0 }, { angle: 90, rho: height - 1, votes: 0 });
  vertical.push({ angle: 0, rho: 0, votes: 0 }, { angle: 0, rho: width - 1, votes: 0 });
  return { horizontal, vertical };
}

function intersect(p: Line, q: Line): Point | null {
  const c1 = Math.cos((p.angle * Math.PI) / 180);
  const s1 = Math.sin((p.angle * Math.PI) / 180);
  const c2 = Math.cos((q.angle * Math.PI) / 180);
  const s2 = Math.sin((q.angle * Math.PI) / 180);
  const det = c1 * s2 - s1 * c2;
  if (Math.abs(det) < 1e-6) return null;
  return { x: (p.rho * s2 - q.rho * s1) / det, y: (q.rho * c1 - p.rho * c2) / det };
}

function lineQuads(width: number, height: number, lines: { horizontal: Line[]; vertical: Line[] }): Quad[] {
  const quads: Quad[] = [];
  const { horizontal: h, vertical: v } = lines;
  const inside = (p: Point) => p.x >= -0.02 * width && p.x <= width * 1.02 && p.y >= -0.02 * height && p.y <= height * 1.02;
  for (let a = 0; a < h.length; a++)
    for (let b = a + 1; b < h.length; b++)
      for (let c = 0; c < v.length; c++)
        for (let d = c + 1; d < v.length; d++) {
          const corners = [intersect(h[a]!, v[c]!), intersect(h[a]!, v[d]!), intersect(h[b]!, v[d]!), intersect(h[b]!, v[c]!)];
          if (corners.every((p): p is Point => p !== null && inside(p))) quads.push(orderQuad(corners));
        }
  return quads;
}

/** Bilinear sample of a work plane, clamped to the image. */
function sample(plane: Float32Array, width: number, height: number, x: number, y: number): number {
  const px = Math.min(width - 1, Math.max(0, x));
  const py = Math.min(height - 1, Math.max(0, y));
  const x0 = Math.min(width - 2, Math.floor(px));
  const y0 = Math.min(height - 2, Math.floor(py));
  const fx = px - x0;
  const fy = py - y0;
  const i = y0 * width + x0;
  const top = plane[i]! + (plane[i + 1]! - plane[i]!) * fx;
  const bottom = plane[i + width]! + (plane[i + width + 1]! - plane[i + width]!) * fx;
  return top + (bottom - top) * fy;
}

/** The quad's score: edges along its sides, its size and its brightness; 0 when it cannot be a page. */
function scoreQuad(quad: Quad, work: Work, step: number): number {
  const { width, height, planes, luma } = work;
  const f = quadArea(quad) / (width * height);
  if (f < 0.08 || f > 0.995) return 0;
  for (let i = 0; i < 4; i++) {
    const a = quad[(i + 3) % 4]!;
    const b = quad[i]!;
    const c = quad[(i + 1) % 4]!;
    const ux = b.x - a.x;
    const uy = b.y - a.y;
    const vx = c.x - b.x;
    const vy = c.y - b.y;
    if (ux * vy - uy * vx < 0) return 0;
    const lengths = Math.hypot(ux, uy) * Math.hypot(vx, vy);
    if (lengths === 0 || Math.abs((ux * vx + uy * vy) / lengths) > 0.82) return 0;
  }
  const near = (p: Point, q: Point) =>
    (p.x <= 3 && q.x <= 3) || (p.y <= 3 && q.y <= 3) || (p.x >= width - 1 - 3 && q.x >= width - 1 - 3) || (p.y >= height - 1 - 3 && q.y >= height - 1 - 3);
  const stepSquared = step * step;
  const diff = (p: Point, q: Point) => {
    let sum = 0;
    for (const plane of planes) sum += (sample(plane, width, height, p.x, p.y) - sample(plane, width, height, q.x, q.y)) ** 2;
    return sum;
  };
  const sides: number[] = [];
  let borderSides = 0;
  for (let i = 0; i < 4; i++) {
    const a = quad[i]!;
    const b = quad[(i + 1) % 4]!;
    if (near(a, b)) {
      borderSides += 1;
      sides.push(0.5);
      continue;
    }
    const length = Math.hypot(b.x - a.x, b.y - a.y);
    const tx = (b.x - a.x) / length;
    const ty = (b.y - a.y) / length;
    const nx = -ty;
    const ny = tx;
    const parts = Math.max(8, Math.round(length / 2));
    let hits = 0;
    for (let k = 1; k < parts; k++) {
      const p = { x: a.x + ((b.x - a.x) * k) / parts, y: a.y + ((b.y - a.y) * k) / parts };
      const along = diff(p, { x: p.x + 3 * tx, y: p.y + 3 * ty });
      for (const d of [3, 6]) {
        const across = diff({ x: p.x + d * nx, y: p.y + d * ny }, { x: p.x - d * nx, y: p.y - d * ny });
        if (across >= stepSquared && across >= 1.44 * along) {
          hits += 1;
          break;
        }
      }
    }
    sides.push(hits / (parts - 1));
  }
  if (borderSides > 2) return 0;
  let light = 0;
  const [tl, tr, br, bl] = quad;
  for (let gy = 1; gy <= 9; gy++) {
    for (let gx = 1; gx <= 9; gx++) {
      const u = gx / 10;
      const v = gy / 10;
      const x = (1 - v) * ((1 - u) * tl.x + u * tr.x) + v * ((1 - u) * bl.x + u * br.x);
      const y = (1 - v) * ((1 - u) * tl.y + u * tr.y) + v * ((1 - u) * bl.y + u * br.y);
      light += sample(luma, width, height, x, y);
    }
  }
  const brightness = light / 81 / 255;
  const mean = sides.reduce((sum, s) => sum + s, 0) / 4;
  return mean * Math.sqrt(f) * Math.sqrt(Math.min(...sides)) * brightness;
}

/** The photo's luma at a point, bilinear, clamped to the photo. */
function photoLuma(photo: PixelImage, x: number, y: number): number {
  const { width, height, data } = photo;
  const px = Math.min(width - 1, Math.max(0, x));
  const py = Math.min(height - 1, Math.max(0, y));
  const x0 = Math.floor(px);
  const y0 = Math.floor(py);
  const x1 = Math.min(width - 1, x0 + 1);
  const y1 = Math.min(height - 1, y0 + 1);
  const fx = px - x0;
  const fy = py - y0;
  const at = (xx: number, yy: number) => {
    const i = (yy * width + xx) * 4;
    return 0.299 * data[i]! + 0.587 * data[i + 1]! + 0.114 * data[i + 2]!;
  };
  const top = at(x0, y0) + (at(x1, y0) - at(x0, y0)) * fx;
  const bottom = at(x0, y1) + (at(x1, y1) - at(x0, y1)) * fx;
  return top + (bottom - top) * fy;
}

type FitLine = { point: Point; direction: Point };

function fitLine(points: Point[]): FitLine {
  const cx = points.reduce((sum, p) => sum + p.x, 0) / points.length;
  const cy = points.reduce((sum, p) => sum + p.y, 0) / points.length;
  let sxx = 0;
  let syy = 0;
  let sxy = 0;
  for (const p of points) {
    sxx += (p.x - cx) ** 2;
    syy += (p.y - cy) ** 2;
    sxy += (p.x - cx) * (p.y - cy);
  }
  const angle = 0.5 * Math.atan2(2 * sxy, sxx - syy);
  return { point: { x: cx, y: cy }, direction: { x: Math.cos(angle), y: Math.sin(angle) } };
}

const lineDistance = (line: FitLine, p: Point) => Math.abs((p.x - line.point.x) * line.direction.y - (p.y - line.point.y) * line.direction.x);

/** The side's line through the strongest luma steps along its normal, or the side itself without enough of them. */
function refineSide(photo: PixelImage, a: Point, b: Point, r: number): FitLine {
  const length = Math.hypot(b.x - a.x, b.y - a.y) || 1;
  const tx = (b.x - a.x) / length;
  const ty = (b.y - a.y) / length;
  // Screen coordinates with clockwise corners: outward is to the left of the direction of travel.
  const nx = ty;
  const ny = -tx;
  const kept: Point[] = [];
  for (let k = 0; k < 48; k++) {
    const t = 0.1 + (0.8 * k) / 47;
    const p = { x: a.x + (b.x - a.x) * t, y: a.y + (b.y - a.y) * t };
    let best = 0;
    let bestOffset = 0;
    for (let offset = -r; offset <= r; offset += 0.5) {
      const qx = p.x + offset * nx;
      const qy = p.y + offset * ny;
      let response = 0;
      for (const j of [-2, 0, 2]) {
        const sx = qx + j * tx;
        const sy = qy + j * ty;
        response += photoLuma(photo, sx + nx, sy + ny) - photoLuma(photo, sx - nx, sy - ny);
      }
      if (Math.abs(response) > Math.abs(best)) {
        best = response;
        bestOffset = offset;
      }
    }
    if (Math.abs(best) > 18) kept.push({ x: p.x + bestOffset * nx, y: p.y + bestOffset * ny });
  }
  const side: FitLine = { point: a, direction: { x: tx, y: ty } };
  if (kept.length < 6) return side;
  let points = kept;
  let line = fitLine(points);
  for (let round = 0; round < 2; round++) {
    const distances = points.map((p) => lineDistance(line, p)).sort((p, q) => p - q);
    const limit = distances[Math.floor(0.66 * distances.length)]!;
    const closer = points.filter((p) => lineDistance(line, p) <= limit);
    if (closer.length < 2) break;
    points = closer;
    line = fitLine(points);
  }
  return line;
}

function crossLines(p: FitLine, q: FitLine): Point | null {
  const det = p.direction.x * q.direction.y - p.direction.y * q.direction.x;
  if (Math.abs(det) < 1e-12) return null;
  const t = ((q.point.x - p.point.x) * q.direction.y - (q.point.y - p.point.y) * q.direction.x) / det;
  return { x: p.point.x + t * p.direction.x, y: p.point.y + t * p.direction.y };
}

function refine(photo: PixelImage, coarse: Quad, s: number): Quad {
  const r = Math.max(4, 3 / s);
  const lines = coarse.map((a, i) => refineSide(photo, a, coarse[(i + 1) % 4]!, r));
  return coarse.map((corner, i) => {
    const met = crossLines(lines[(i + 3) % 4]!, lines[i]!);
    const chosen = met && Math.hypot(met.x - corner.x, met.y - corner.y) <= 2.5 * r ? met : corner;
    return { x: Math.min(photo.width, Math.max(0, chosen.x)), y: Math.min(photo.height, Math.max(0, chosen.y)) };
  }) as Quad;
}

/** The page's corners in the photo; `found` false answers the photo's own corners. */
export function findPage(photo: PixelImage): { corners: Quad; found: boolean } {
  const copy = workCopy(photo);
  const { width, height, s } = copy;
  const planes = copy.rgb.map((plane) => blur(plane, width, height)) as Work['planes'];
  const luma = new Float32Array(width * height);
  for (let i = 0; i < luma.length; i++) luma[i] = 0.299 * planes[0][i]! + 0.587 * planes[1][i]! + 0.114 * planes[2][i]!;
  const work: Work = { width, height, planes, luma };
  const { mag, gx, gy } = gradients(work);
  const { edges, hi } = edgeMap(width, height, mag, gx, gy);
  const step = Math.max(10, Math.min(36, (hi / 4) * 0.7));

  const candidates: Quad[] = [];
  const dilated = new Uint8Array(edges.length);
  for (let y = 0; y < height; y++)
    for (let x = 0; x < width; x++) {
      if (!edges[y * width + x]) continue;
      for (let ny = Math.max(0, y - 1); ny <= Math.min(height - 1, y + 1); ny++)
        for (let nx = Math.max(0, x - 1); nx <= Math.min(width - 1, x + 1); nx++) dilated[ny * width + nx] = 1;
    }
  for (const component of components(dilated, width, height, 0.3 * (width + height))) {
    const quad = pointSetQuad(component.points);
    if (quad) candidates.push(quad);
  }
  const threshold = otsu(luma);
  for (const offset of [0, 15, -15]) {
    const mask = new Uint8Array(luma.length);
    for (let i = 0; i < luma.length; i++) mask[i] = luma[i]! > threshold + offset ? 1 : 0;
    const largest = components(mask, width, height, 0.04 * width * height)
      .sort((p, q) => q.size - p.size)
      .slice(0, 3);
    for (const component of largest) {
      const quad = pointSetQuad(component.points);
      if (quad) candidates.push(quad);
    }
  }
  candidates.push(...lineQuads(width, height, houghLines(width, height, edges, gx, gy)));

  let best: Quad | null = null;
  let bestScore = 0;
  for (const quad of candidates) {
    const score = scoreQuad(quad, work, step);
    if (score > bestScore) {
      bestScore = score;
      best = quad;
    }
  }
  if (!best || bestScore < MIN_SCORE) return { corners: wholeQuad(photo.width, photo.height), found: false };
  const coarse = best.map((p) => ({ x: p.x / s, y: p.y / s })) as Quad;
  return { corners: refine(photo, coarse, s), found: true };
}
