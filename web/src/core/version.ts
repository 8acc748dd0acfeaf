// The front end's own version; the same text is served as /version.json.
export const appVersion = '0.974.1';

/** Dotted comparison; a part that does not parse or is missing counts as 0. */
export function compareVersions(a: string, b: string): -1 | 0 | 1 {
  const left = a.split('.');
  const right = b.split('.');
  const length = Math.max(left.length, right.length);
  for (let index = 0; index < length; index += 1) {
    const x = partValue(left[index]);
    const y = partValue(right[index]);
    if (x < y) return -1;
    if (x > y) return 1;
  }
  return 0;
}

function partValue(part: string | undefined): number {
  if (part === undefined || !/^\s*\d+\s*$/.test(part)) return 0;
  const value = Number.parseInt(part, 10);
  return Number.isFinite(value) ? value : 0;
}
