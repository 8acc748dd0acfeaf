import { describe, expect, it } from 'vitest';
import { commitStepperText, decimalsOf, stepStartValue, stepValue } from './numberStepper';

describe('number stepper', () => {
  const half = { min: 0, step: 0.5 };

  it.each([
    ['2,74', half, { kind: 'value', value: 2.7 }],
    ['2.74', { ...half, freeDecimals: true }, { kind: 'value', value: 2.74 }],
    ['-3', half, { kind: 'value', value: 0 }],
    ['999', { max: 100 }, { kind: 'value', value: 100 }],
    ['12abc', half, { kind: 'revert' }],
    ['', half, { kind: 'revert' }],
    ['7', { step: 1 }, { kind: 'value', value: 7 }],
  ] as const)('commits %j with %j as %j', (text, rules, expected) => {
    expect(commitStepperText(text, rules, false)).toEqual(expected);
  });

  it('clears empty text only when clearing is offered', () => {
    expect(commitStepperText('  ', {}, true)).toEqual({ kind: 'clear' });
  });

  it('steps from 2.7 to 3 by snapping to whole steps above the minimum', () => {
    expect(stepValue(2.7, 1, half)).toBe(3);
    expect(stepValue(2.7, -1, half)).toBe(2);
    expect(stepValue(0, -1, half)).toBe(0);
    expect(stepValue(0.1, 1, { step: 0.1 })).toBe(0.2);
    expect(stepValue(2.7, 1, { ...half, freeDecimals: true })).toBe(3.2);
  });

  it.each([
    [{ value: 4, text: '9' }, 4],
    [{ value: null, text: '9' }, 9],
    [{ value: null, text: '', start: 5 }, 5],
    [{ value: null, text: '', quick: [1, 2, 3, 4] }, 2],
    [{ value: null, text: '' }, 0],
  ])('starts stepping from %j as %d', (start, expected) => {
    expect(stepStartValue(start, {})).toBe(expected);
  });

  it('counts the decimals of a step', () => {
    expect([decimalsOf(1), decimalsOf(0.5), decimalsOf(0.25), decimalsOf(1e-7)]).toEqual([0, 1, 2, 7]);
  });
});
