import { describe, expect, it } from 'vitest';
import {
  addCustomHabit, addFactor, addFactorsFromText, deleteCustomHabit, deleteFactor, habitChoices, habitLabel, isAvoidHabit, renameCustomHabit, renameFactor,
  type CustomHabit, type Factor,
} from './factorsAndHabits';

const AT = '2026-01-02T03:04:05.000Z';
const factor = (id: string, name: string, deletedAt?: string): Factor => ({ id, name, createdAt: AT, ...(deletedAt ? { deletedAt } : {}) });
const habit = (id: string, name: string, kind: 'build' | 'watch', extra: Partial<CustomHabit> = {}): CustomHabit => ({ id, name, kind, createdAt: AT, ...extra });

describe('factors', () => {
  it('adds a cleaned name once, matching names in their search form among live factors', () => {
    const added = addFactor([factor('a', 'Café'), factor('b', 'Work', AT)], ' \u0007 Late\n  night ', AT)!;
    expect(added.list.at(-1)).toEqual({ id: added.id, name: 'Late night', createdAt: AT, updatedAt: AT });
    expect(addFactor(added.list, 'CAFE', AT)).toEqual({ list: added.list, id: 'a' });
    // A deleted factor's name is free again.
    expect(addFactor(added.list, 'work', AT)!.id).not.toBe('b');
    expect(addFactor(added.list, ' \t ', AT)).toBeNull();
    expect(addFactor(Array.from({ length: 200 }, (_, n) => factor(`f${n}`, `n${n}`)), 'new', AT)).toBeNull();
    expect(addFactor([...Array.from({ length: 199 }, (_, n) => factor(`f${n}`, `n${n}`)), factor('gone', 'x', AT)], 'new', AT)).not.toBeNull();
  });

  it('adds every piece of a text split at any of the three commas, each id once', () => {
    const { list, ids } = addFactorsFromText([factor('a', 'tea')], 'Tea, coffee，rain、TEA,, coffee', AT);
    expect(list.map((entry) => entry.name)).toEqual(['tea', 'coffee', 'rain']);
    expect(ids).toEqual(['a', list[1]!.id, list[2]!.id]);
  });

  it('renames unless the name is empty or another live factor has it, and deletes by marking', () => {
    const list = [factor('a', 'tea'), factor('b', 'coffee'), factor('c', 'rain', AT)];
    expect(renameFactor(list, 'a', 'Coffee', AT)).toEqual(list);
    expect(renameFactor(list, 'a', '   ', AT)).toEqual(list);
    expect(renameFactor(list, 'a', 'Rain', AT)[0]).toEqual({ ...list[0], name: 'Rain', updatedAt: AT });
    expect(deleteFactor(list, 'b', AT)[1]).toEqual({ ...list[1], deletedAt: AT, updatedAt: AT });
  });
});

describe('custom habits', () => {
  it('adds with a c- id unless the name is empty, taken or 30 are in use', () => {
    const added = addCustomHabit([habit('c-1', 'Walk', 'build')], '  Cold   shower ', 'build', '  Cold ', AT)!;
    expect(added.id).toMatch(/^c-[0-9a-f-]{36}$/);
    expect(added.list.at(-1)).toEqual({ id: added.id, name: 'Cold shower', short: 'Cold', kind: 'build', createdAt: AT, updatedAt: AT });
    expect(addCustomHabit(added.list, 'WALK', 'watch')).toBeNull();
    expect(addCustomHabit(added.list, '', 'watch')).toBeNull();
    const full = Array.from({ length: 30 }, (_, n) => habit(`c-${n}`, `h${n}`, 'build'));
    expect(addCustomHabit(full, 'one more', 'build')).toBeNull();
    expect(addCustomHabit([...full.slice(1), habit('c-x', 'gone', 'build', { deletedAt: AT })], 'one more', 'build')).not.toBeNull();
  });

  it('renames, replacing or dropping the short label and setting the kind when given', () => {
    const list = [habit('c-1', 'Walk', 'build', { short: 'W' }), habit('c-2', 'Snack', 'watch')];
    expect(renameCustomHabit(list, 'c-1', 'snack', undefined, undefined, AT)).toEqual(list);
    expect(renameCustomHabit(list, 'c-1', 'Long walk', '', 'watch', AT)[0]).toEqual({ id: 'c-1', name: 'Long walk', kind: 'watch', createdAt: AT, updatedAt: AT });
    expect(renameCustomHabit(list, 'c-2', 'Sweets', 'Sw', undefined, AT)[1]).toEqual({ ...list[1], name: 'Sweets', short: 'Sw', updatedAt: AT });
    expect(deleteCustomHabit(list, 'c-2', AT)[1]).toEqual({ ...list[1], deletedAt: AT, updatedAt: AT });
  });

  it('orders choices: built-in to build, custom to build, built-in to avoid, custom to avoid', () => {
    const custom = [habit('c-1', 'Walk', 'build', { short: 'W' }), habit('c-2', 'Snack', 'watch'), habit('c-3', 'Old', 'build', { deletedAt: AT })];
    const choices = habitChoices(custom, (key) => `<${key}>`);
    const ids = choices.map((choice) => choice.id);
    expect(ids.slice(12, 15)).toEqual(['tidy', 'c-1', 'smoke']);
    expect(ids.at(-1)).toBe('c-2');
    expect(ids).not.toContain('c-3');
    expect(choices.find((choice) => choice.id === 'c-1')).toEqual({ id: 'c-1', label: 'W', question: 'Walk', avoid: false });
    expect(choices[0]).toEqual({ id: 'meditate', label: '<trackers:habits.short.meditate>', question: '<trackers:habits.q.meditate>', avoid: false });
    expect([isAvoidHabit('doomscroll', custom), isAvoidHabit('tidy', custom), isAvoidHabit('c-2', custom), isAvoidHabit('c-1', custom)]).toEqual([true, false, true, false]);
    expect(habitLabel('c-2', custom, () => '')).toBe('Snack');
  });
});
