// A persona's picture as SVG text from (style, n) alone: every number a drawing uses comes from
// mulberry32 seeded with n, so the same pair gives the same picture on every device.
import type { AvatarStyle } from '../bodies';

export function mulberry32(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let mixed = Math.imul(state ^ (state >>> 15), state | 1);
    mixed ^= mixed + Math.imul(mixed ^ (mixed >>> 7), mixed | 61);
    return ((mixed ^ (mixed >>> 14)) >>> 0) / 4_294_967_296;
  };
}

/** Initials of a name: its first character when it is an address, else the first letter or digit of its first two words that have one. */
export function nameInitials(name: string): string {
  const text = name.trim();
  if (text.includes('@')) return [...text][0]?.toUpperCase() ?? '';
  const firsts = text.split(/\s+/).map((word) => word.match(/[\p{L}\p{N}]/u)?.[0]).filter((char): char is string => char !== undefined);
  return firsts.slice(0, 2).join('').toUpperCase();
}

const escapeXml = (text: string): string => text.replace(/[&<>"']/g, (char) => `&#${char.charCodeAt(0)};`);

const HUES = [4, 28, 45, 90, 140, 170, 200, 220, 260, 290, 320, 345];
// Fixed decimals keep the text identical across engines.
const fix = (value: number): string => String(Math.round(value * 100) / 100);

type Rng = () => number;
const int = (rng: Rng, below: number): number => Math.floor(rng() * below);
const colour = (rng: Rng, light: number): string => `hsl(${HUES[int(rng, HUES.length)]},${55 + int(rng, 30)}%,${light}%)`;

function pixel(rng: Rng): string {
  const ink = colour(rng, 45);
  const cells: string[] = [];
  // A 5 × 5 grid mirrored left to right.
  for (let row = 0; row < 5; row += 1) {
    for (let column = 0; column < 3; column += 1) {
      if (rng() < 0.5) continue;
      for (const x of new Set([column, 4 - column])) cells.push(`<rect x="${4 + x * 8}" y="${4 + row * 8}" width="8" height="8" fill="${ink}"/>`);
    }
  }
  return `<rect width="48" height="48" fill="${colour(rng, 92)}"/>${cells.join('')}`;
}

function critter(rng: Rng): string {
  const body = colour(rng, 60);
  const eye = 3 + int(rng, 3);
  const gap = 7 + int(rng, 5);
  const ears = rng() < 0.5 ? `<circle cx="14" cy="14" r="6" fill="${body}"/><circle cx="34" cy="14" r="6" fill="${body}"/>` : '';
  return `<rect width="48" height="48" fill="${colour(rng, 90)}"/>${ears}<circle cx="24" cy="27" r="${14 + int(rng, 4)}" fill="${body}"/>` +
    `<circle cx="${24 - gap}" cy="24" r="${eye}" fill="#fff"/><circle cx="${24 + gap}" cy="24" r="${eye}" fill="#fff"/>` +
    `<circle cx="${24 - gap}" cy="24" r="${fix(eye / 2)}" fill="#222"/><circle cx="${24 + gap}" cy="24" r="${fix(eye / 2)}" fill="#222"/>` +
    `<path d="M${18} ${33 + int(rng, 3)} Q24 ${36 + int(rng, 5)} 30 ${33 + int(rng, 3)}" stroke="#222" stroke-width="2" fill="none"/>`;
}

function mask(rng: Rng): string {
  const face = colour(rng, 55);
  const slant = int(rng, 6);
  return `<rect width="48" height="48" fill="${colour(rng, 20)}"/><path d="M8 12 Q24 ${4 + int(rng, 6)} 40 12 L36 36 Q24 46 12 36 Z" fill="${face}"/>` +
    `<path d="M13 ${20 + slant} L21 22 L20 26 Z M35 ${20 + slant} L27 22 L28 26 Z" fill="#111"/>`;
}

function bot(rng: Rng): string {
  const shell = colour(rng, 65);
  const eyes = rng() < 0.5 ? '<rect x="15" y="20" width="6" height="6" fill="#111"/><rect x="27" y="20" width="6" height="6" fill="#111"/>' : '<rect x="14" y="21" width="20" height="4" rx="2" fill="#111"/>';
  return `<rect width="48" height="48" fill="${colour(rng, 92)}"/><line x1="24" y1="4" x2="24" y2="11" stroke="#444" stroke-width="2"/><circle cx="24" cy="4" r="2.5" fill="${colour(rng, 50)}"/>` +
    `<rect x="9" y="11" width="30" height="26" rx="${2 + int(rng, 6)}" fill="${shell}"/>${eyes}<rect x="17" y="30" width="14" height="3" fill="#333"/>`;
}

function landscape(rng: Rng): string {
  const horizon = 26 + int(rng, 8);
  return `<rect width="48" height="48" fill="${colour(rng, 80)}"/><circle cx="${10 + int(rng, 28)}" cy="${8 + int(rng, 10)}" r="5" fill="hsl(48,95%,60%)"/>` +
    `<path d="M0 ${horizon} L${10 + int(rng, 10)} ${horizon - 10 - int(rng, 8)} L${24 + int(rng, 8)} ${horizon} L${34 + int(rng, 6)} ${horizon - 6 - int(rng, 10)} L48 ${horizon} V48 H0 Z" fill="${colour(rng, 35)}"/>`;
}

function orbit(rng: Rng): string {
  const rings: string[] = [];
  for (let ring = 0; ring < 3; ring += 1) {
    const radius = 8 + ring * 6;
    const angle = rng() * 2 * Math.PI;
    rings.push(`<circle cx="24" cy="24" r="${radius}" stroke="${colour(rng, 50)}" stroke-width="1.5" fill="none"/>`);
    rings.push(`<circle cx="${fix(24 + radius * Math.cos(angle))}" cy="${fix(24 + radius * Math.sin(angle))}" r="2.5" fill="${colour(rng, 45)}"/>`);
  }
  return `<rect width="48" height="48" fill="${colour(rng, 15)}"/><circle cx="24" cy="24" r="4" fill="${colour(rng, 60)}"/>${rings.join('')}`;
}

function prism(rng: Rng): string {
  const shapes: string[] = [];
  for (let index = 0; index < 6; index += 1) {
    const points = Array.from({ length: 3 }, () => `${int(rng, 49)},${int(rng, 49)}`).join(' ');
    shapes.push(`<polygon points="${points}" fill="${colour(rng, 40 + int(rng, 40))}" opacity="0.8"/>`);
  }
  return `<rect width="48" height="48" fill="${colour(rng, 95)}"/>${shapes.join('')}`;
}

// The application's own logo until themes bring theirs.
const ICONS: readonly string[] = [
  '<rect width="48" height="48" fill="#eef1f6"/><rect x="8" y="8" width="32" height="32" rx="8" fill="#3b6fd8"/><path d="M16 16 H32 V20 H26 V34 H22 V20 H16 Z" fill="#fff"/>',
];

function icons(n: number): string {
  // The choice is made in 32-bit unsigned arithmetic, as on every other device.
  return ICONS[((Math.imul(n, 37) + 13) >>> 0) % ICONS.length]!;
}

function initials(n: number, name: string): string {
  const rng = mulberry32(n);
  return `<rect width="48" height="48" fill="${colour(rng, 42)}"/><text x="24" y="24" dy="0.35em" text-anchor="middle" font-family="sans-serif" font-size="18" font-weight="600" fill="#fff">${escapeXml(nameInitials(name))}</text>`;
}

const DRAWINGS: Readonly<Record<Exclude<AvatarStyle, 'initials' | 'icons'>, (rng: Rng) => string>> = { pixel, critter, mask, bot, landscape, orbit, prism };

/** The picture's SVG text, 48 × 48 with rounded corners. */
export function avatarSvg(style: AvatarStyle, n: number, name: string): string {
  const inner = style === 'initials' ? initials(n, name) : style === 'icons' ? icons(n) : DRAWINGS[style](mulberry32(n));
  return `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 48 48" width="48" height="48"><clipPath id="r"><rect width="48" height="48" rx="10"/></clipPath><g clip-path="url(#r)">${inner}</g></svg>`;
}
