// Operations on the user's factor list and custom habits, both kept in the settings record. Names are
// compared in their search form among the entries still in use, so "Café" and "cafe" are one factor.

import { foldForSearch } from '../textMatching';
import { BUILTIN_HABITS } from './trackerSettings';

export type Factor = { id: string; name: string; group?: string; createdAt: string; updatedAt?: string; deletedAt?: string };
export type CustomHabit = { id: string; name: string; short?: string; kind: 'build' | 'watch'; createdAt: string; updatedAt?: string; deletedAt?: string };

const FACTORS_IN_USE_MAX = 200;
const HABITS_IN_USE_MAX = 30;
const AVOID_HABITS: ReadonlySet<string> = new Set(BUILTIN_HABITS.slice(BUILTIN_HABITS.indexOf('smoke')));

const nowIso = (): string => new Date().toISOString();
const sameName = (a: string, b: string): boolean => foldForSearch(a).trim() === foldForSearch(b).trim();

export function liveOnly<T extends { deletedAt?: string }>(definitions: readonly T[]): T[] {
  return definitions.filter((definition) => definition.deletedAt === undefined);
}

export function cleanFactorName(name: string): string {
  // eslint-disable-next-line no-control-regex
  return name.replace(/[\u0000-\u001f\u007f]/g, ' ').replace(/\s+/g, ' ').trim().slice(0, 40).trim();
}

/** The list with the factor added, and its id; nothing for an empty name or a full list. */
export function addFactor(list: readonly Factor[], name: string, now = nowIso()): { list: Factor[]; id: string } | null {
  const cleaned = cleanFactorName(name);
  if (cleaned === '') return null;
  const live = liveOnly(list);
  const existing = live.find((factor) => sameName(factor.name, cleaned));
  if (existing) return { list: [...list], id: existing.id };
  if (live.length >= FACTORS_IN_USE_MAX) return null;
  const factor: Factor = { id: crypto.randomUUID(), name: cleaned, createdAt: now, updatedAt: now };
  return { list: [...list, factor], id: factor.id };
}

/** Each piece between commas (Latin, full-width or ideographic) added; the ids once each, in order. */
export function addFactorsFromText(list: readonly Factor[], text: string, now = nowIso()): { list: Factor[]; ids: string[] } {
  let current = [...list];
  const ids: string[] = [];
  for (const piece of text.split(/[,，、]/)) {
    const added = addFactor(current, piece, now);
    if (!added) continue;
    current = added.list;
    if (!ids.includes(added.id)) ids.push(added.id);
  }
  return { list: current, ids };
}

export function renameFactor(list: readonly Factor[], id: string, name: string, now = nowIso()): Factor[] {
  const cleaned = cleanFactorName(name);
  if (cleaned === '' || liveOnly(list).some((factor) => factor.id !== id && sameName(factor.name, cleaned))) return [...list];
  return list.map((factor) => (factor.id === id ? { ...factor, name: cleaned, updatedAt: now } : factor));
}

export function deleteFactor(list: readonly Factor[], id: string, now = nowIso()): Factor[] {
  return list.map((factor) => (factor.id === id ? { ...factor, deletedAt: now, updatedAt: now } : factor));
}

const cleanHabitText = (text: string, max: number): string => text.replace(/\s+/g, ' ').trim().slice(0, max);

/** The list with the habit added, and its id; nothing for an empty or taken name or 30 habits in use. */
export function addCustomHabit(list: readonly CustomHabit[], name: string, kind: 'build' | 'watch', short?: string, now = nowIso()): { list: CustomHabit[]; id: string } | null {
  const cleaned = cleanHabitText(name, 60);
  const live = liveOnly(list);
  if (cleaned === '' || live.some((habit) => sameName(habit.name, cleaned)) || live.length >= HABITS_IN_USE_MAX) return null;
  const habit: CustomHabit = { id: `c-${crypto.randomUUID()}`, name: cleaned, kind, createdAt: now, updatedAt: now };
  const cleanedShort = short === undefined ? '' : cleanHabitText(short, 24);
  if (cleanedShort) habit.short = cleanedShort;
  return { list: [...list, habit], id: habit.id };
}

export function renameCustomHabit(list: readonly CustomHabit[], id: string, name: string, short?: string, kind?: 'build' | 'watch', now = nowIso()): CustomHabit[] {
  const cleaned = cleanHabitText(name, 60);
  if (cleaned === '' || liveOnly(list).some((habit) => habit.id !== id && sameName(habit.name, cleaned))) return [...list];
  return list.map((habit) => {
    if (habit.id !== id) return habit;
    const renamed: CustomHabit = { ...habit, name: cleaned, updatedAt: now };
    const cleanedShort = short === undefined ? '' : cleanHabitText(short, 24);
    if (cleanedShort) renamed.short = cleanedShort;
    else delete renamed.short;
    if (kind) renamed.kind = kind;
    return renamed;
  });
}

export function deleteCustomHabit(list: readonly CustomHabit[], id: string, now = nowIso()): CustomHabit[] {
  return list.map((habit) => (habit.id === id ? { ...habit, deletedAt: now, updatedAt: now } : habit));
}

export function isAvoidHabit(id: string, customHabits: readonly CustomHabit[]): boolean {
  if (AVOID_HABITS.has(id)) return true;
  return customHabits.some((habit) => habit.id === id && habit.kind === 'watch');
}

export type Translate = (key: string) => string;
export type HabitChoice = { id: string; label: string; question: string; avoid: boolean };

export function habitLabel(id: string, customHabits: readonly CustomHabit[], translate: Translate): string {
  if ((BUILTIN_HABITS as readonly string[]).includes(id)) return translate(`trackers:habits.short.${id}`);
  const habit = customHabits.find((entry) => entry.id === id);
  return habit ? (habit.short ?? habit.name) : id;
}

/** Built-in habits to build, custom ones to build, built-in ones to avoid, custom ones to avoid. */
export function habitChoices(customHabits: readonly CustomHabit[], translate: Translate): HabitChoice[] {
  const builtIn = (avoid: boolean) => BUILTIN_HABITS.filter((id) => AVOID_HABITS.has(id) === avoid)
    .map((id) => ({ id, label: translate(`trackers:habits.short.${id}`), question: translate(`trackers:habits.q.${id}`), avoid }));
  const custom = (avoid: boolean) => liveOnly(customHabits).filter((habit) => (habit.kind === 'watch') === avoid)
    .map((habit) => ({ id: habit.id, label: habit.short ?? habit.name, question: habit.name, avoid }));
  return [...builtIn(false), ...custom(false), ...builtIn(true), ...custom(true)];
}

/**
 * Factors an import made, added to the user's list: one whose id or name is already in use is left out,
 * so importing the same file twice, or two runs at once, never lists a factor twice.
 */
export function mergeImportedFactors(list: readonly Factor[], incoming: readonly Factor[]): Factor[] {
  const out = [...list];
  for (const factor of incoming) {
    if (out.some((known) => known.id === factor.id)) continue;
    if (liveOnly(out).some((known) => sameName(known.name, factor.name))) continue;
    if (liveOnly(out).length >= FACTORS_IN_USE_MAX) break;
    out.push(factor);
  }
  return out;
}
