// The picker's rules over the stored effect list: ticking, "Random (All)", the filters and the
// "Select all" / "Deselect all" footer. Each change answers the new list and the effect to preview.
import { RANDOM_EFFECT } from './catalogue';
import { pickCheckboxEffect, type EffectFilter, type LabelledEffect, type RandomSource } from './pick';
import { substringMatcher } from '../textMatching';

export interface PickerChange {
  list: string[];
  preview: string | null;
}

const isRandom = (list: readonly string[]) => list.includes(RANDOM_EFFECT);

/** The ids ticked one by one; none while the list is "random". */
export function chosenIds(list: readonly string[]): string[] {
  return isRandom(list) ? [] : [...list];
}

/** Ticking an effect makes it the list (from "random") or adds it; unticking removes it. A tick previews. */
export function toggleEffect(list: readonly string[], id: string, on: boolean): PickerChange {
  const chosen = chosenIds(list);
  if (!on) return { list: chosen.filter((entry) => entry !== id), preview: null };
  return { list: chosen.includes(id) ? chosen : [...chosen, id], preview: id };
}

/** "Random (All)": the whole catalogue, previewing an effect other than the last preview. */
export function chooseRandom(lastPreview: string | null, random: RandomSource = Math.random): PickerChange {
  return { list: [RANDOM_EFFECT], preview: pickCheckboxEffect([RANDOM_EFFECT], lastPreview, random) };
}

/** The filter in force: "Checked" with nothing chosen reads as "All". */
export function effectiveFilter(filter: EffectFilter, list: readonly string[]): EffectFilter {
  return filter === 'checked' && chosenIds(list).length === 0 ? 'all' : filter;
}

/** The effects shown for a filter and a search over the label and the category's label. */
export function shownEffects(entries: readonly LabelledEffect[], filter: EffectFilter, search: string, list: readonly string[], categoryLabel: (category: string) => string): LabelledEffect[] {
  const chosen = new Set(chosenIds(list));
  const active = effectiveFilter(filter, list);
  const matches = search.trim() === '' ? null : substringMatcher(search);
  return entries.filter((entry) => {
    if (active === 'checked' ? !chosen.has(entry.id) : active !== 'all' && entry.category !== active) return false;
    return !matches || matches(entry.label) !== null || matches(categoryLabel(entry.category)) !== null;
  });
}

/** The footer's bulk button: only when the filter or search narrows the list and something is shown. */
export function bulkAction(shown: readonly LabelledEffect[], total: number, list: readonly string[]): 'select' | 'deselect' | null {
  if (shown.length === 0 || shown.length === total) return null;
  const chosen = new Set(chosenIds(list));
  return shown.every((entry) => chosen.has(entry.id)) ? 'deselect' : 'select';
}

/** "Deselect all": removes the shown effects from the list. */
export function deselectShown(list: readonly string[], shown: readonly LabelledEffect[]): PickerChange {
  const drop = new Set(shown.map((entry) => entry.id));
  return { list: chosenIds(list).filter((id) => !drop.has(id)), preview: null };
}

/** "Select all": adds the missing shown effects and previews one of them (or of the shown ones when none was missing). */
export function selectShown(list: readonly string[], shown: readonly LabelledEffect[], random: RandomSource = Math.random): PickerChange {
  const chosen = chosenIds(list);
  const have = new Set(chosen);
  const added = shown.map((entry) => entry.id).filter((id) => !have.has(id));
  const from = added.length > 0 ? added : shown.map((entry) => entry.id);
  return { list: [...chosen, ...added], preview: from.length > 0 ? pickCheckboxEffect(from, null, random) : null };
}
