import { describe, expect, it } from 'vitest';
import { percentText, ringPercent, sizeParts, usedPercent } from './storageMeter';

describe('storage meter figures', () => {
  it.each([
    [1_600_000_000, { unit: 'gb', value: '1.5' }],
    [2_000_000_000, { unit: 'gb', value: '2' }],
    [1_000_000_000, { unit: 'gb', value: '1' }],
    [730_000_000, { unit: 'mb', value: '750' }],
    [20_000_000, { unit: 'mb', value: '0' }],
  ])('%i bytes read as %j', (bytes, expected) => {
    expect(sizeParts(bytes)).toEqual(expected);
  });

  it.each([
    [0, 100, '0%'],
    [0.5, 100, '<1%'],
    [40, 100, '40%'],
    [300, 100, '100%'],
    [5, 0, '0%'],
  ])('%d of %d is %s', (used, max, expected) => {
    expect(percentText(usedPercent(used, max))).toBe(expected);
  });

  it('never draws the ring below half a percent', () => {
    expect(ringPercent(0)).toBe(0.5);
    expect(ringPercent(42)).toBe(42);
  });
});
