// Colour arithmetic shared by the theme codes, the derivation and the contrast checks: mixing,
// WCAG 2 luminance and contrast, and the walk towards a colour until a test passes.

export type Hex = string;

function channelsOf(hex: Hex): [number, number, number] {
  const value = Number.parseInt(hex.slice(1), 16);
  return [(value >> 16) & 255, (value >> 8) & 255, value & 255];
}

const clampByte = (value: number) => Math.min(255, Math.max(0, Math.round(value)));
const byteHex = (value: number) => value.toString(16).toUpperCase().padStart(2, '0');

export function toHex(r: number, g: number, b: number): Hex {
  return `#${byteHex(clampByte(r))}${byteHex(clampByte(g))}${byteHex(clampByte(b))}`;
}

/** The three channels of "#RRGGBB". */
export function rgbOf(hex: Hex): [number, number, number] {
  return channelsOf(hex);
}

/** Per channel a·(1 − t) + b·t, rounded and clamped. */
export function mix(a: Hex, b: Hex, t: number): Hex {
  const [ar, ag, ab] = channelsOf(a);
  const [br, bg, bb] = channelsOf(b);
  return toHex(ar * (1 - t) + br * t, ag * (1 - t) + bg * t, ab * (1 - t) + bb * t);
}

// The linearised value of each byte, computed once: contrast runs in tight loops in the builder.
const LINEAR = Array.from({ length: 256 }, (_, byte) => {
  const c = byte / 255;
  return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
});

export function luminance(hex: Hex): number {
  const [r, g, b] = channelsOf(hex);
  return 0.2126 * (LINEAR[r] ?? 0) + 0.7152 * (LINEAR[g] ?? 0) + 0.0722 * (LINEAR[b] ?? 0);
}

export function contrast(a: Hex, b: Hex): number {
  const la = luminance(a);
  const lb = luminance(b);
  return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05);
}

/** The smallest ratio of a colour against any member of the list. */
export function minContrast(color: Hex, against: readonly Hex[]): number {
  let least = Number.POSITIVE_INFINITY;
  for (const other of against) least = Math.min(least, contrast(color, other));
  return least;
}

/** The first of 101 steps from one colour to the other that passes; the far end when none does. */
export function walk(from: Hex, to: Hex, test: (color: Hex) => boolean): Hex {
  for (let k = 0; k <= 100; k += 1) {
    const color = mix(from, to, k / 100);
    if (test(color)) return color;
  }
  return to;
}
