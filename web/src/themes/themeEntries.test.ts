import { describe, expect, it } from 'vitest';
import { BUILTIN_THEME_CODES } from './builtinThemeCodes';
import { COMMUNITY_THEMES } from './communityThemes';
import { parseThemeCode, removeCredit, writeThemeCode } from './themeCode';
import { copyName, customThemeEntries, extraThemeCards, matchingTheme, resolveThemeSnapshot, teamThemeEntries } from './themeEntries';

const AT = '2026-12-01T00:00:00.000Z';
const mine = { myown000000a: { v: 'zq1:Aurora:1B1F27,15181F,2D323C,E6E9EF,9AA1AD,7AA2F7', at: AT }, gone00000000: { v: null, at: AT } };

describe('gallery entries', () => {
  it('lists curated themes first, then community ones newest first, and own ones by name', () => {
    const ids = teamThemeEntries().map((entry) => entry.id);
    expect(ids.slice(0, 3)).toEqual(['midnightink0', 'rosewater000', 'frost0000000']);
    expect(ids[11]).toBe('dracula00000');
    const dates = teamThemeEntries().filter((entry) => entry.community).map((entry) => COMMUNITY_THEMES.find((item) => item.id === entry.id)?.added ?? '');
    expect([...dates].sort().reverse()).toEqual(dates);
    expect(customThemeEntries(mine, {}).map((entry) => entry.id)).toEqual(['myown000000a']);
  });

  it.each([
    ['a name of 30 code points', 'x'.repeat(30), `${'x'.repeat(27)} copy`],
    ['a short name', 'Night', 'Night copy'],
    ['trailing space after the cut', `${'ab '.repeat(9)}cd`, `${'ab '.repeat(9).trimEnd()} copy`],
  ])('copy name of %s', (_label, name, copy) => {
    expect(copyName(name)).toBe(copy);
    expect([...copyName(name)].length).toBeLessThanOrEqual(32);
  });

  it('shows the first K entries plus the one in force, six during a season with two seasonal ids', () => {
    const entries = [...customThemeEntries(mine, {}), ...teamThemeEntries()];
    const none = () => false;
    const base = { entries, mode: 'dark' as const, query: '', expanded: false, skipIds: [] as string[], current: 'default', matches: none };
    expect(extraThemeCards(base).shown).toHaveLength(8);
    const seasonal = extraThemeCards({ ...base, skipIds: ['christmasdk0', 'newyearseve0'], current: 'custom:grimoire0000' });
    expect(seasonal.shown.slice(0, 6).every((entry) => entry.snapshot.mode === 'dark')).toBe(true);
    expect(seasonal.shown).toHaveLength(7);
    expect(seasonal.shown.at(-1)?.id).toBe('grimoire0000');
    expect(seasonal.toggle).toBe(true);
    expect(extraThemeCards({ ...base, expanded: true }).shown.length).toBe(entries.filter((entry) => entry.snapshot.mode === 'dark').length);
  });

  it('a search finds a community theme by its credit alone', () => {
    const entries = teamThemeEntries();
    const query = 'green-phosphor';
    const found = extraThemeCards({ entries, mode: 'dark', query, expanded: false, skipIds: [], current: 'default', matches: (text) => text.includes(query) });
    expect(found.shown.map((entry) => entry.id).sort()).toEqual(['ambercrt0000', 'terminal0000']);
    expect(found.toggle).toBe(false);
  });

  it('a pasted code is recognised as a built-in, or as a shipped theme without its credit', () => {
    const cream = parseThemeCode(BUILTIN_THEME_CODES.light['warm-cream'] ?? '');
    const dracula = parseThemeCode(COMMUNITY_THEMES[0]?.code ?? '');
    if (!cream || !dracula) throw new Error('fixture');
    expect(matchingTheme(cream, {})).toEqual({ builtin: { mode: 'light', id: 'warm-cream' } });
    expect(matchingTheme(removeCredit(dracula), {})).toMatchObject({ entry: { id: 'dracula00000' } });
    const other = parseThemeCode(`${writeThemeCode(removeCredit(dracula)).replace('BD93F9', 'BD93FA')}`);
    expect(other && matchingTheme(other, {})).toBeNull();
  });

  it('resolves a choice to its current snapshot only in its own mode', () => {
    expect(resolveThemeSnapshot('myown000000a', 'dark', mine, {})?.code).toBe(mine.myown000000a.v);
    expect(resolveThemeSnapshot('myown000000a', 'light', mine, {})).toBeNull();
    expect(resolveThemeSnapshot('gone00000000', 'dark', mine, {})).toBeNull();
    expect(resolveThemeSnapshot('rosewater000', 'light', {}, {})?.id).toBe('rosewater000');
  });
});
