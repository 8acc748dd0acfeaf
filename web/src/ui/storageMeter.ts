// Figures of the storage meters.

export function usedPercent(used: number, max: number): number {
  if (!(max > 0)) return 0;
  return Math.min(100, (used / max) * 100);
}

export function percentText(percent: number): string {
  if (percent <= 0) return '0%';
  if (percent < 1) return '<1%';
  return `${Math.round(percent)}%`;
}

/** GB from 10^9 bytes up, rounded to the nearest half; MB below, rounded to 50 MB. */
export function sizeParts(bytes: number): { unit: 'gb' | 'mb'; value: string } {
  if (bytes >= 1e9) {
    const half = Math.round((bytes / 1e9) * 2) / 2;
    return { unit: 'gb', value: Number.isInteger(half) ? String(half) : half.toFixed(1) };
  }
  return { unit: 'mb', value: String(Math.round(bytes / 1e6 / 50) * 50) };
}

export const STORAGE_WARNING_PERCENT = 80;
export const RING_MIN_PERCENT = 0.5;

export function ringPercent(percent: number): number {
  return Math.max(RING_MIN_PERCENT, percent);
}
