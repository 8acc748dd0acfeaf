// The page geometry of the scanner: quads and their checks, the real page's aspect ratio from a
// perspective photo, the paper snap, the straightened page's size and the projective map used to warp.

export type Point = { x: number; y: number };
/** Top-left, top-right, bottom-right, bottom-left, in photo pixels. */
export type Quad = [Point, Point, Point, Point];
export type Paper = 'a4' | 'letter';
export type PixelImage = { data: Uint8ClampedArray; width: number; height: number };

export const A4_RATIO = 210 / 297;
export const LETTER_RATIO = 8.5 / 11;
/** The long side of each paper in PDF points. */
export const PAPER_LONG_SIDE: Record<Paper, number> = { a4: 841.89, letter: 792 };
export const MAX_PAGE_PX = 2048;

const cross = (o: Point, a: Point, b: Point) => (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);

/** Whether every three consecutive corners turn the same way, never straight: convex and not degenerate. */
export function quadValid(quad: readonly Point[]): boolean {
  let sign = 0;
  for (let i = 0; i < 4; i++) {
    const turn = cross(quad[i]!, quad[(i + 1) % 4]!, quad[(i + 2) % 4]!);
    if (!Number.isFinite(turn) || turn === 0) return false;
    const s = Math.sign(turn);
    if (sign !== 0 && s !== sign) return false;
    sign = s;
  }
  return true;
}

/** The quad's area by the shoelace formula (absolute). */
export function quadArea(quad: readonly Point[]): number {
  let sum = 0;
  for (let i = 0; i < quad.length; i++) {
    const a = quad[i]!;
    const b = quad[(i + 1) % quad.length]!;
    sum += a.x * b.y - b.x * a.y;
  }
  return Math.abs(sum) / 2;
}

/** Puts four corners in order: by angle around their centroid, starting at the corner with the smallest x + y. */
export function orderQuad(points: readonly Point[]): Quad {
  const cx = points.reduce((sum, p) => sum + p.x, 0) / points.length;
  const cy = points.reduce((sum, p) => sum + p.y, 0) / points.length;
  const sorted = [...points].sort((a, b) => Math.atan2(a.y - cy, a.x - cx) - Math.atan2(b.y - cy, b.x - cx));
  let first = 0;
  for (let i = 1; i < sorted.length; i++) if (sorted[i]!.x + sorted[i]!.y < sorted[first]!.x + sorted[first]!.y) first = i;
  return [0, 1, 2, 3].map((k) => ({ ...sorted[(first + k) % 4]! })) as Quad;
}

/** The quad inset by `fraction` of the width and height from each corner of a width × height picture. */
export function insetQuad(width: number, height: number, fraction: number): Quad {
  const dx = width * fraction;
  const dy = height * fraction;
  return [
    { x: dx, y: dy },
    { x: width - dx, y: dy },
    { x: width - dx, y: height - dy },
    { x: dx, y: height - dy },
  ];
}

export const wholeQuad = (width: number, height: number): Quad => insetQuad(width, height, 0);

const dist = (a: Point, b: Point) => Math.hypot(b.x - a.x, b.y - a.y);

type Vec3 = [number, number, number];
const cross3 = (a: Vec3, b: Vec3): Vec3 => [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]];
const dot3 = (a: Vec3, b: Vec3) => a[0] * b[0] + a[1] * b[1] + a[2] * b[2];

/**
 * The page's width / height: the single-view rectangle estimate of Zhang and He's whiteboard scanner,
 * with the mean side lengths as the fallback when the perspective says too little to trust it.
 */
export function pageRatio(quad: Quad, photoWidth: number, photoHeight: number): number {
  const [tl, tr, br, bl] = quad;
  const fallback = (dist(tl, tr) + dist(bl, br)) / (dist(tl, bl) + dist(tr, br));
  const centred = (p: Point): Vec3 => [p.x - photoWidth / 2, p.y - photoHeight / 2, 1];
  const A = centred(tl);
  const B = centred(tr);
  const C = centred(bl);
  const D = centred(br);
  const AD = cross3(A, D);
  const kB = dot3(AD, C) / dot3(cross3(B, D), C);
  const kC = dot3(AD, B) / dot3(cross3(C, D), B);
  const P: Vec3 = [kB * B[0] - A[0], kB * B[1] - A[1], kB * B[2] - A[2]];
  const Q: Vec3 = [kC * C[0] - A[0], kC * C[1] - A[1], kC * C[2] - A[2]];
  if (!(Math.abs(P[2] * Q[2]) >= 1e-9)) return fallback;
  const f2 = -(P[0] * Q[0] + P[1] * Q[1]) / (P[2] * Q[2]);
  const diag2 = photoWidth * photoWidth + photoHeight * photoHeight;
  if (!(f2 > 0.15 * diag2 && f2 < 6 * diag2)) return fallback;
  const ratio = Math.sqrt((P[0] ** 2 + P[1] ** 2 + f2 * P[2] ** 2) / (Q[0] ** 2 + Q[1] ** 2 + f2 * Q[2] ** 2));
  return Number.isFinite(ratio) && ratio > 0 ? ratio : fallback;
}

/** A ratio within 4% of A4 (then Letter), either way round, becomes exactly that paper's ratio. */
export function snapRatio(ratio: number): { ratio: number; paper: Paper | null } {
  for (const [paper, base] of [['a4', A4_RATIO], ['letter', LETTER_RATIO]] as const) {
    for (const target of [base, 1 / base]) {
      if (Math.abs(ratio - target) <= 0.04 * target) return { ratio: target, paper };
    }
  }
  return { ratio, paper: null };
}

/** The straightened page's pixel size: the longest side of the quad, at most `maxPx`, shaped by `ratio`. */
export function pageSize(quad: Quad, ratio: number, maxPx: number): { width: number; height: number } {
  const longest = Math.max(...quad.map((p, i) => dist(p, quad[(i + 1) % 4]!)));
  const long = Math.max(1, Math.min(maxPx, Math.round(longest)));
  return ratio >= 1 ? { width: long, height: Math.max(1, Math.round(long / ratio)) } : { width: Math.max(1, Math.round(long * ratio)), height: long };
}

/** Maps (u, v) of the unit square onto the quad; affine when the quad is a parallelogram. */
export function unitSquareMap(quad: Quad): (u: number, v: number) => Point {
  const [p0, p1, p2, p3] = quad;
  const sx = p0.x - p1.x + p2.x - p3.x;
  const sy = p0.y - p1.y + p2.y - p3.y;
  let a: number, b: number, c: number, d: number, e: number, f: number, g: number, h: number;
  if (Math.abs(sx) < 1e-12 && Math.abs(sy) < 1e-12) {
    a = p1.x - p0.x;
    b = p3.x - p0.x;
    c = p0.x;
    d = p1.y - p0.y;
    e = p3.y - p0.y;
    f = p0.y;
    g = 0;
    h = 0;
  } else {
    const dx1 = p1.x - p2.x;
    const dx2 = p3.x - p2.x;
    const dy1 = p1.y - p2.y;
    const dy2 = p3.y - p2.y;
    const det = dx1 * dy2 - dx2 * dy1;
    g = (sx * dy2 - dx2 * sy) / det;
    h = (dx1 * sy - sx * dy1) / det;
    a = p1.x - p0.x + g * p1.x;
    b = p3.x - p0.x + h * p3.x;
    c = p0.x;
    d = p1.y - p0.y + g * p1.y;
    e = p3.y - p0.y + h * p3.y;
    f = p0.y;
  }
  return (u, v) => {
    const w = g * u + h * v + 1;
    return { x: (a * u + b * v + c) / w, y: (d * u + e * v + f) / w };
  };
}

/** Straightens the quad of `photo` into a width × height page, sampling bilinearly; alpha is opaque. */
export function warpQuad(photo: PixelImage, quad: Quad, width: number, height: number): PixelImage {
  const map = unitSquareMap(quad);
  const out = new Uint8ClampedArray(width * height * 4);
  const src = photo.data;
  const sw = photo.width;
  const maxX = photo.width - 1.001;
  const maxY = photo.height - 1.001;
  for (let y = 0; y < height; y++) {
    const v = (y + 0.5) / height;
    for (let x = 0; x < width; x++) {
      const p = map((x + 0.5) / width, v);
      const px = Math.max(0, Math.min(maxX, Math.max(0, p.x - 0.5)));
      const py = Math.max(0, Math.min(maxY, Math.max(0, p.y - 0.5)));
      const x0 = Math.floor(px);
      const y0 = Math.floor(py);
      const fx = px - x0;
      const fy = py - y0;
      // A one-pixel-wide photo has no right or lower neighbour to blend with.
      const right = x0 + 1 < sw ? 4 : 0;
      const down = y0 + 1 < photo.height ? sw * 4 : 0;
      const i00 = (y0 * sw + x0) * 4;
      const i10 = i00 + right;
      const i01 = i00 + down;
      const i11 = i01 + right;
      const o = (y * width + x) * 4;
      for (let ch = 0; ch < 3; ch++) {
        const top = src[i00 + ch]! + (src[i10 + ch]! - src[i00 + ch]!) * fx;
        const bottom = src[i01 + ch]! + (src[i11 + ch]! - src[i01 + ch]!) * fx;
        out[o + ch] = top + (bottom - top) * fy;
      }
      out[o + 3] = 255;
    }
  }
  return { data: out, width, height };
}

/** Straightens a quad of the photo: ratio (snapped when asked), size and warp. */
export function straighten(photo: PixelImage, quad: Quad, snap: boolean, maxPx: number): { page: PixelImage; paper: Paper | null } {
  const measured = pageRatio(quad, photo.width, photo.height);
  const { ratio, paper } = snap ? snapRatio(measured) : { ratio: measured, paper: null };
  const { width, height } = pageSize(quad, ratio, maxPx);
  return { page: warpQuad(photo, quad, width, height), paper };
}

/**
 * Moves handle `handle` by (dx, dy) photo pixels: 0..3 are the corners, 4..7 the midpoints of the
 * sides starting at corner `handle - 4` (a side moves both its corners). Corners stay on the photo.
 */
export function moveHandle(quad: Quad, handle: number, dx: number, dy: number, width: number, height: number): Quad {
  const moved = quad.map((p) => ({ ...p })) as Quad;
  const corners = handle < 4 ? [handle] : [handle - 4, (handle - 3) % 4];
  for (const index of corners) {
    const p = moved[index]!;
    p.x = Math.min(width, Math.max(0, p.x + dx));
    p.y = Math.min(height, Math.max(0, p.y + dy));
  }
  return moved;
}

/** Where handle `handle` sits: a corner, or the midpoint of the side starting at corner `handle - 4`. */
export function handlePoint(quad: Quad, handle: number): Point {
  if (handle < 4) return quad[handle]!;
  const a = quad[handle - 4]!;
  const b = quad[(handle - 3) % 4]!;
  return { x: (a.x + b.x) / 2, y: (a.y + b.y) / 2 };
}
