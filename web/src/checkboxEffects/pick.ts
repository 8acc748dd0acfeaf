// Which effect plays next, and the catalogue as the picker lists it (translated, sorted).
import { CHECKBOX_EFFECTS, RANDOM_EFFECT, isCheckboxEffectId, type CheckboxEffect, type CheckboxEffectCategory } from './catalogue';

export type RandomSource = () => number;

/**
 * The effect to play after a tick, or null when the list is empty. "random" (or a list naming
 * nothing known) draws from the whole catalogue; two plays in a row differ whenever the pool
 * holds more than one effect.
 */
export function pickCheckboxEffect(list: readonly string[], last: string | null, random: RandomSource = Math.random): string | null {
  if (list.length === 0) return null;
  const known = list.includes(RANDOM_EFFECT) ? [] : list.filter(isCheckboxEffectId);
  const pool = known.length > 0 ? known : CHECKBOX_EFFECTS.map((effect) => effect.id);
  if (pool.length === 1) return pool[0] ?? null;
  const draw = (size: number) => Math.min(size - 1, Math.floor(random() * size));
  const index = draw(pool.length);
  if (pool[index] !== last) return pool[index] ?? null;
  return pool[(index + 1 + draw(pool.length - 1)) % pool.length] ?? null;
}

export interface LabelledEffect extends CheckboxEffect {
  label: string;
}

/** The catalogue with each effect's label, sorted as the language sorts (numbers by value), ties by id. */
export function sortedEffects(catalogue: readonly CheckboxEffect[], label: (id: string) => string, language: string): LabelledEffect[] {
  let collator: Intl.Collator;
  try {
    collator = new Intl.Collator(language, { sensitivity: 'base', numeric: true });
  } catch {
    // An unknown language tag sorts as the default language does.
    collator = new Intl.Collator(undefined, { sensitivity: 'base', numeric: true });
  }
  return catalogue
    .map((effect) => ({ ...effect, label: label(effect.id) }))
    .sort((a, b) => collator.compare(a.label, b.label) || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
}

export type EffectFilter = 'all' | 'checked' | CheckboxEffectCategory;
