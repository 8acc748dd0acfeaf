import { describe, expect, it } from 'vitest';
import type { SceneElement } from './drawingScene';
import { applyChanges, extraThinChanges, extraThinChosen, nextStepNumber, renumberSteps, stepIds } from './drawingSteps';

type El = SceneElement & { boundElements?: Array<{ id: string; type: string }>; x?: number; width?: number; strokeWidth?: number; locked?: boolean };

/** A step ellipse with its bound label, the label 10 px wide per digit. */
function step(id: string, number: number, over: Partial<El> = {}): El[] {
  return [
    { id, type: 'ellipse', version: 1, customData: { zqStep: number }, boundElements: [{ id: `${id}-label`, type: 'text' }], ...over },
    { id: `${id}-label`, type: 'text', version: 1, text: String(number), originalText: String(number), x: 100, width: 10 * String(number).length, containerId: id },
  ];
}

const numbers = (elements: El[]) => elements.filter((element) => element.type === 'ellipse' && !element.isDeleted).map((element) => [element.id, element.customData?.zqStep]);
const labelOf = (elements: El[], id: string) => elements.find((element) => element.id === `${id}-label`)!;

describe('numbered steps', () => {
  it('numbers a new step one past the largest live one', () => {
    expect(nextStepNumber([])).toBe(1);
    expect(nextStepNumber([...step('a', 1), ...step('b', 4), ...step('c', 9, { isDeleted: true })])).toBe(5);
    expect(nextStepNumber([{ id: 'x', type: 'rectangle', customData: { zqStep: 8 } }])).toBe(1);
  });

  it('renumbers the third step to 2 when step 2 is deleted, label text and centre included', () => {
    const before = [...step('a', 1), ...step('b', 2), ...step('c', 3)];
    const seen = stepIds(before);
    const after = before.map((element) => (element.id === 'b' ? { ...element, isDeleted: true } : element));
    const renumbered = applyChanges(after, renumberSteps(after, seen));
    expect(numbers(renumbered)).toEqual([['a', 1], ['c', 2]]);
    expect(labelOf(renumbered, 'c')).toMatchObject({ text: '2', originalText: '2', width: 10, x: 100 });
    expect(labelOf(renumbered, 'c').version).toBe(2);
  });

  it('puts a copy of step 1 after the existing steps', () => {
    const before = [...step('a', 1), ...step('b', 2)];
    const seen = stepIds(before);
    // The library places the copy right after its original in the list.
    const after = [...step('a', 1), ...step('copy', 1), ...step('b', 2)];
    expect(numbers(applyChanges(after, renumberSteps(after, seen)))).toEqual([['a', 1], ['copy', 3], ['b', 2]]);
  });

  it.each([
    // Ten steps, the first deleted: "10" becomes "9", half as wide, its centre kept.
    ['a label losing a digit', 10, '10', { text: '9', width: 10, x: 105 }],
    // A label the user rewrote is not the old number, so it stays as written.
    ['a label the user rewrote', 10, 'Finish', { text: 'Finish', width: 20, x: 100 }],
  ])('renumbers %s', (_name, count, lastText, expected) => {
    const before = Array.from({ length: count }, (_v, index) => step(`s${index + 1}`, index + 1)).flat();
    const last = before.findIndex((element) => element.id === `s${count}-label`);
    before[last] = { ...before[last]!, text: lastText, originalText: lastText };
    const seen = stepIds(before);
    const after = before.map((element) => (element.id === 's1' ? { ...element, isDeleted: true } : element));
    const renumbered = applyChanges(after, renumberSteps(after, seen));
    expect(renumbered.find((element) => element.id === `s${count}`)!.customData).toEqual({ zqStep: count - 1 });
    expect(labelOf(renumbered, `s${count}`)).toMatchObject(expected);
  });

  it('changes nothing while the count of steps stays the same', () => {
    const before = [...step('a', 1), ...step('b', 5)];
    expect(renumberSteps(before, stepIds(before))).toEqual([]);
  });
});

describe('extra-thin stroke', () => {
  const rect = (id: string, over: Partial<El> = {}): El => ({ id, type: 'rectangle', version: 3, strokeWidth: 2, ...over });
  const elements = [rect('a'), rect('b'), rect('locked', { locked: true }), rect('gone', { isDeleted: true }), { id: 'pic', type: 'image', version: 1 }, rect('other')];

  it('sets 0.5 on the selected live unlocked elements that have a stroke', () => {
    const selected = new Set(['a', 'b', 'locked', 'gone', 'pic']);
    const changed = applyChanges(elements, extraThinChanges(elements, selected));
    expect(changed.map((element) => [element.id, element.strokeWidth])).toEqual([['a', 0.5], ['b', 0.5], ['locked', 2], ['gone', 2], ['pic', undefined], ['other', 2]]);
    expect(changed.filter((element) => element.version === 4).map((element) => element.id)).toEqual(['a', 'b']);
  });

  it.each([
    ['every selected stroke is 0.5', ['a', 'b'], [0.5, 0.5], 2, true],
    ['one selected stroke is not', ['a', 'b'], [0.5, 1], 0.5, false],
    ['no stroked selection, new elements extra thin', ['pic'], [2, 2], 0.5, true],
    ['no selection, new elements thin', [], [0.5, 0.5], 1, false],
  ])('shows as chosen when %s', (_name, selected, widths, newWidth, chosen) => {
    const list = [rect('a', { strokeWidth: widths[0] }), rect('b', { strokeWidth: widths[1] }), { id: 'pic', type: 'image' }];
    expect(extraThinChosen(list, new Set(selected), newWidth)).toBe(chosen);
  });
});
