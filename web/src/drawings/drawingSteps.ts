// Numbered steps and the extra-thin stroke: the drawing's own additions to the library, as pure
// functions over element lists, so the canvas host only applies the changes they answer.
import { EXTRA_THIN_WIDTH, type SceneElement } from './drawingScene';

type Element = SceneElement & { boundElements?: ReadonlyArray<{ id: string; type: string }> | null; containerId?: string | null; x?: number; width?: number; strokeWidth?: number; locked?: boolean };

/** The step number an element carries, or null when it is no step. */
export function stepNumberOf(element: Element): number | null {
  if (element.type !== 'ellipse' || element.isDeleted === true) return null;
  const value = element.customData?.zqStep;
  return typeof value === 'number' && Number.isInteger(value) && value > 0 ? value : null;
}

/** The number the next placed step gets: one past the largest live one, 1 on an empty canvas. */
export function nextStepNumber(elements: readonly Element[]): number {
  return elements.reduce((largest, element) => Math.max(largest, stepNumberOf(element) ?? 0), 0) + 1;
}

/** The live step elements' ids, for telling on the next report which steps are new. */
export function stepIds(elements: readonly Element[]): Set<string> {
  return new Set(elements.filter((element) => stepNumberOf(element) !== null).map((element) => element.id));
}

export type ElementChange = { id: string; fields: Record<string, unknown> };

/**
 * The changes that number the live steps 1, 2, 3... again after their count changed: steps already
 * seen keep precedence over new ones (so a copy of step 1 comes last), then by number, then by place
 * in the list. A label is renumbered only when it still shows the old number; it keeps its centre.
 * Answers no changes when the count did not change.
 */
export function renumberSteps(elements: readonly Element[], seenBefore: ReadonlySet<string>): ElementChange[] {
  const steps = elements.map((element, index) => ({ element, index, number: stepNumberOf(element) })).filter((entry) => entry.number !== null);
  if (steps.length === seenBefore.size) return [];
  const order = [...steps].sort((a, b) => Number(!seenBefore.has(a.element.id)) - Number(!seenBefore.has(b.element.id)) || a.number! - b.number! || a.index - b.index);
  const byId = new Map(elements.map((element) => [element.id, element]));
  const changes: ElementChange[] = [];
  order.forEach(({ element, number }, rank) => {
    const next = rank + 1;
    if (next === number) return;
    changes.push({ id: element.id, fields: { customData: { ...element.customData, zqStep: next } } });
    const labelId = element.boundElements?.find((bound) => bound.type === 'text')?.id;
    const label = labelId === undefined ? undefined : byId.get(labelId);
    if (!label || label.isDeleted === true || label.text !== String(number)) return;
    const text = String(next);
    const oldWidth = typeof label.width === 'number' ? label.width : 0;
    const width = oldWidth * (text.length / String(number).length);
    const x = (typeof label.x === 'number' ? label.x : 0) + (oldWidth - width) / 2;
    changes.push({ id: label.id, fields: { text, originalText: text, width, x } });
  });
  return changes;
}

const hasStroke = (element: Element) => typeof element.strokeWidth === 'number';

/** The changes that make every selected, live, unlocked element with a stroke extra thin. */
export function extraThinChanges(elements: readonly Element[], selected: ReadonlySet<string>): ElementChange[] {
  return elements
    .filter((element) => selected.has(element.id) && element.isDeleted !== true && element.locked !== true && hasStroke(element) && element.strokeWidth !== EXTRA_THIN_WIDTH)
    .map((element) => ({ id: element.id, fields: { strokeWidth: EXTRA_THIN_WIDTH } }));
}

/**
 * Whether "Extra thin" shows as chosen: every selected element with a stroke has it, or, with no
 * such selection, new elements get it.
 */
export function extraThinChosen(elements: readonly Element[], selected: ReadonlySet<string>, newElementWidth: number): boolean {
  const stroked = elements.filter((element) => selected.has(element.id) && element.isDeleted !== true && hasStroke(element));
  if (stroked.length === 0) return newElementWidth === EXTRA_THIN_WIDTH;
  return stroked.every((element) => element.strokeWidth === EXTRA_THIN_WIDTH);
}

/** Elements with the changes applied, each changed one with a bumped version so the library redraws it. */
export function applyChanges<T extends Element>(elements: readonly T[], changes: readonly ElementChange[]): T[] {
  if (changes.length === 0) return [...elements];
  const byId = new Map<string, Record<string, unknown>>();
  for (const change of changes) byId.set(change.id, { ...byId.get(change.id), ...change.fields });
  return elements.map((element) => {
    const fields = byId.get(element.id);
    if (!fields) return element;
    return { ...element, ...fields, version: (typeof element.version === 'number' ? element.version : 0) + 1, versionNonce: Math.floor(Math.random() * 2 ** 31) };
  });
}
