import { describe, expect, it } from 'vitest';
import { seededRandom } from '../testing/seededRandom';
import { CHECKBOX_EFFECTS } from './catalogue';
import { pickCheckboxEffect, sortedEffects } from './pick';

describe('pickCheckboxEffect', () => {
  it.each([
    ['an empty list', [], null, null],
    ['one known effect', ['coin'], 'coin', 'coin'],
    ['one known effect beside unknown ones', ['nope', 'coin', 'gone'], null, 'coin'],
  ])('%s', (_, list, last, expected) => expect(pickCheckboxEffect(list, last, seededRandom(1))).toBe(expected));

  it('draws from the whole catalogue for "random" and for a list naming nothing known', () => {
    const random = seededRandom(7);
    const catalogue = new Set(CHECKBOX_EFFECTS.map((effect) => effect.id));
    const seen = new Set<string>();
    for (let draw = 0; draw < 2000; draw += 1) seen.add(pickCheckboxEffect(draw % 2 ? ['random'] : ['unknown'], null, random) ?? '');
    expect([...seen].every((id) => catalogue.has(id))).toBe(true);
    expect(seen.size).toBeGreaterThan(150);
  });

  it.each([
    ['two effects', ['coin', 'dice']],
    ['three effects', ['coin', 'dice', 'pac']],
    ['the catalogue', ['random']],
  ])('never plays the same effect twice in a row from %s', (_, list) => {
    const random = seededRandom(42);
    let last: string | null = null;
    const seen = new Set<string>();
    for (let play = 0; play < 3000; play += 1) {
      const next = pickCheckboxEffect(list, last, random);
      expect(next).not.toBe(last);
      seen.add(next ?? '');
      last = next;
    }
    if (list.length > 1) expect(seen).toEqual(new Set(list));
  });

  it('steps off a repeat even when the generator returns its largest value', () => {
    expect(pickCheckboxEffect(['coin', 'dice'], 'dice', () => 0.9999999)).toBe('coin');
  });
});

describe('sortedEffects', () => {
  const catalogue = [
    { id: 'b', category: 'nature' as const },
    { id: 'a', category: 'nature' as const },
    { id: 'c', category: 'action' as const },
    { id: 'd', category: 'action' as const },
  ];

  it('sorts by the language, numbers by value, accents and case at base level, ties by id', () => {
    const labels: Record<string, string> = { a: 'Item 10', b: 'item 9', c: 'Élan', d: 'elan' };
    expect(sortedEffects(catalogue, (id) => labels[id] ?? id, 'en').map((entry) => entry.id)).toEqual(['c', 'd', 'b', 'a']);
  });

  it('sorts Swedish "ö" after "z", unlike English', () => {
    const labels: Record<string, string> = { a: 'öga', b: 'zebra', c: 'ax', d: 'oak' };
    expect(sortedEffects(catalogue, (id) => labels[id] ?? id, 'sv').map((entry) => entry.label)).toEqual(['ax', 'oak', 'zebra', 'öga']);
    expect(sortedEffects(catalogue, (id) => labels[id] ?? id, 'en').map((entry) => entry.label)).toEqual(['ax', 'oak', 'öga', 'zebra']);
  });
});
