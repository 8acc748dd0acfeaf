import { describe, expect, it } from 'vitest';
import { MAX_TIME_MS, mergeRegisters as mergeCustomThemes } from '../itemStyles/registers';
import { REGISTRY_RULES } from '../settings/registries';
import { canAddCustomTheme, deleteCustomTheme, liveCustomThemes, newThemeId, setCustomTheme } from './customThemes';

// The settings record reads and merges this map by its register rules.
const readCustomThemes = (value: unknown, now: number) => REGISTRY_RULES.customThemes?.(value, now) ?? {};

const NOW = Date.parse('2026-12-16T12:00:00.000Z');
const at = (ms: number) => new Date(ms).toISOString();
const MAX = at(MAX_TIME_MS);
const ids = (count: number) => Array.from({ length: count }, (_, i) => `theme${String(i).padStart(7, '0')}`);
const full = (count: number) => Object.fromEntries(ids(count).map((id) => [id, { v: `zq1:${id}:000000,000000,000000,FFFFFF,FFFFFF,FFFFFF`, at: at(NOW - 1000) }]));

describe('custom theme registers', () => {
  it.each([
    ['later at wins', { v: 'a', at: at(NOW - 5) }, { v: 'b', at: at(NOW - 1) }, 'b'],
    ['equal at, the value wins over a deletion', { v: 'a', at: at(NOW) }, { v: null, at: at(NOW) }, 'a'],
    ['equal at at the largest date, the deletion wins', { v: 'a', at: MAX }, { v: null, at: MAX }, null],
    ['equal at, the later-sorting value wins', { v: 'zq1:B', at: at(NOW) }, { v: 'zq1:A', at: at(NOW) }, 'zq1:B'],
  ])('merge: %s', (_label, left, right, winner) => {
    expect(mergeCustomThemes({ aaaaaaaaaaaa: left }, { aaaaaaaaaaaa: right }, NOW).aaaaaaaaaaaa?.v).toBe(winner);
    expect(mergeCustomThemes({ aaaaaaaaaaaa: right }, { aaaaaaaaaaaa: left }, NOW).aaaaaaaaaaaa?.v).toBe(winner);
  });

  it('equal at and value keeps the at text that sorts later', () => {
    const merged = mergeCustomThemes({ aaaaaaaaaaaa: { v: 'x', at: '2026-12-16T12:00:00Z' } }, { aaaaaaaaaaaa: { v: 'x', at: '2026-12-16T12:00:00.000Z' } }, NOW);
    expect(merged.aaaaaaaaaaaa?.at).toBe('2026-12-16T12:00:00Z');
  });

  it('reading drops bad ids, unparseable times, empty or long values, and deletions older than 180 days', () => {
    const read = readCustomThemes(
      {
        good00000000: { v: 'zq1:x', at: at(NOW) },
        Upper0000000: { v: 'zq1:x', at: at(NOW) },
        short: { v: 'zq1:x', at: at(NOW) },
        badtime00000: { v: 'zq1:x', at: 'yesterday' },
        empty0000000: { v: '', at: at(NOW) },
        long00000000: { v: 'x'.repeat(513), at: at(NOW) },
        fresh0000000: { v: null, at: at(NOW - 15_552_000_000) },
        stale0000000: { v: null, at: at(NOW - 15_552_000_001) },
      },
      NOW,
    );
    expect(Object.keys(read).sort()).toEqual(['fresh0000000', 'good00000000']);
    expect(readCustomThemes('not a map', NOW)).toEqual({});
  });

  it('holds 50 live themes: a new one waits for room, an existing one still changes', () => {
    const map = full(50);
    expect(canAddCustomTheme('newtheme0000', map)).toBe(false);
    expect(setCustomTheme(map, 'newtheme0000', 'zq1:n', NOW)).toBe(map);
    const edited = setCustomTheme(map, 'theme0000003', 'zq1:edited', NOW);
    expect(edited.theme0000003?.v).toBe('zq1:edited');
    const freed = deleteCustomTheme(map, 'theme0000000', NOW);
    expect(canAddCustomTheme('newtheme0000', freed)).toBe(true);
    expect(liveCustomThemes(freed)).toHaveLength(49);
  });

  it('setting the same value changes nothing; a write after a future stamp moves one millisecond on', () => {
    const map = { aaaaaaaaaaaa: { v: 'zq1:a', at: at(NOW + 60_000) } };
    expect(setCustomTheme(map, 'aaaaaaaaaaaa', 'zq1:a', NOW)).toBe(map);
    expect(setCustomTheme(map, 'aaaaaaaaaaaa', 'zq1:b', NOW).aaaaaaaaaaaa?.at).toBe(at(NOW + 60_001));
    expect(deleteCustomTheme(map, 'aaaaaaaaaaaa', NOW).aaaaaaaaaaaa).toEqual({ v: null, at: at(NOW + 60_001) });
  });

  it('new ids are 12 characters of a-z and 0-9 and spread over the alphabet', () => {
    const seen = new Set<string>();
    for (let i = 0; i < 200; i += 1) {
      const id = newThemeId();
      expect(id).toMatch(/^[a-z0-9]{12}$/);
      for (const char of id) seen.add(char);
    }
    expect(seen.size).toBe(36);
  });
});
