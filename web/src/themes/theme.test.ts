import { beforeEach, describe, expect, it } from 'vitest';
import { parseThemeCode, themeSnapshot } from './themeCode';
import {
  applyThemeAppearance, currentTheme, forcePreviewMode, forgetCustomTheme, pickTheme, previewTheme, refreshCustomSnapshots, seasonalEffectOf,
  seasonalThemeIds, setColorTheme, setThemeMode, setThemeSpace, themeAppearance,
} from './theme';

const night = parseThemeCode('zq1:Night:23211E,171514,302D29,D9D4CC,958E84,4A90D9');
const day = parseThemeCode('zq1:Day:FFFFFF,F5F5F5,E5E5E5,0A0A0A,6A6A6A,1E40AF');
if (!night || !day) throw new Error('fixture');
const NIGHT = themeSnapshot('night0000000', night);
const DAY = themeSnapshot('day000000000', day);

function system(light: boolean) {
  window.matchMedia = ((query: string) => ({ matches: query.includes('light') ? light : false, media: query, addEventListener() {} })) as unknown as typeof window.matchMedia;
}

describe('theme choices', () => {
  beforeEach(() => {
    localStorage.clear();
    system(true);
    forcePreviewMode(null);
    previewTheme('light', null);
    previewTheme('dark', null);
  });

  it('picking a dark theme in "auto" under a light system switches the scope to dark', () => {
    pickTheme('dark', NIGHT);
    expect(localStorage.getItem('tessellarium.theme')).toBe('dark');
    expect(currentTheme()).toMatchObject({ shown: 'dark', darkChoice: { choice: 'custom:night0000000' } });
    expect(document.documentElement.classList.contains('theme-custom-dark')).toBe(true);
    // Picking a light theme while light already shows leaves the mode alone.
    setThemeMode('auto');
    pickTheme('light', 'sage');
    expect(localStorage.getItem('tessellarium.theme')).toBe('auto');
  });

  it('a built-in choice drops the scope snapshot of that mode', () => {
    pickTheme('light', DAY);
    expect(localStorage.getItem('tessellarium.customTheme.light')).not.toBeNull();
    setColorTheme('light', 'slate');
    expect(localStorage.getItem('tessellarium.customTheme.light')).toBeNull();
  });

  it('changes go to the stored space once it has its own look, else to all', () => {
    setThemeSpace('work');
    setColorTheme('dark', 'oled');
    expect(localStorage.getItem('tessellarium.colorTheme.dark')).toBe('oled');
    setThemeMode('dark', 'work');
    setColorTheme('dark', 'soft-dark');
    expect(localStorage.getItem('tessellarium.colorTheme.work.dark')).toBe('soft-dark');
    expect(currentTheme().darkChoice.choice).toBe('soft-dark');
  });

  it('forgetting a deleted theme chosen by all and a space resets all to default and removes the space choice', () => {
    pickTheme('dark', NIGHT, 'all');
    pickTheme('dark', NIGHT, 'personal');
    forgetCustomTheme('dark', 'night0000000');
    expect(localStorage.getItem('tessellarium.colorTheme.dark')).toBe('default');
    expect(localStorage.getItem('tessellarium.colorTheme.personal.dark')).toBeNull();
    expect(localStorage.getItem('tessellarium.customTheme.personal.dark')).toBeNull();
  });

  it('refreshing replaces a changed snapshot and resets a vanished one', () => {
    pickTheme('dark', NIGHT, 'all');
    pickTheme('light', DAY, 'all');
    const edited = { ...NIGHT, code: `${NIGHT.code}:by=ann` };
    refreshCustomSnapshots((id) => (id === 'night0000000' ? edited : null));
    expect(JSON.parse(localStorage.getItem('tessellarium.customTheme.dark') ?? '{}')).toMatchObject({ code: edited.code });
    expect(localStorage.getItem('tessellarium.colorTheme.light')).toBe('default');
  });

  it('a preview shows without storing and ends when cleared', () => {
    previewTheme('light', DAY);
    forcePreviewMode('light');
    expect(currentTheme().lightChoice.choice).toBe('custom:day000000000');
    expect(localStorage.length).toBe(0);
    previewTheme('light', null);
    expect(currentTheme().lightChoice.choice).toBe('default');
  });

  it('the appearance snapshot travels out and in, invalid fields ignored, custom choices waiting for snapshots', () => {
    setThemeMode('light');
    pickTheme('dark', NIGHT, 'work');
    expect(themeAppearance()).toEqual({ themeMode: 'light', colorThemeLight: 'default', colorThemeDark: 'default', spaceThemes: { work: { mode: 'dark', dark: 'custom:night0000000' } } });
    localStorage.clear();
    applyThemeAppearance({ themeMode: 'sepia', colorThemeLight: 'oled', colorThemeDark: 'custom:night0000000', spaceThemes: { s1: { mode: 'light', light: 'sage' }, moon: { mode: 'dark' } } });
    expect(localStorage.getItem('tessellarium.theme')).toBeNull();
    expect(localStorage.getItem('tessellarium.colorTheme.light')).toBeNull();
    expect(localStorage.getItem('tessellarium.colorTheme.dark')).toBe('custom:night0000000');
    expect(currentTheme().darkChoice.choice).toBe('default');
    expect(localStorage.getItem('tessellarium.colorTheme.s1.light')).toBe('sage');
    applyThemeAppearance('not an object');
  });
});

describe('seasons', () => {
  it.each([
    ['2026-11-30T12:00', 'dark', []],
    ['2026-12-01T00:00', 'dark', ['christmasdk0', 'newyearseve0']],
    ['2026-12-29T23:59', 'light', ['christmaslt0']],
    ['2026-12-30T00:00', 'dark', ['christmasdk0', 'newyearseve0']],
    ['2027-01-01T23:59', 'light', ['christmaslt0']],
    ['2027-01-02T00:00', 'dark', []],
  ] as const)('%s offers in %s mode %j', (date, mode, ids) => {
    expect(seasonalThemeIds(mode, new Date(date))).toEqual(ids);
  });

  it('names the effect of a seasonal choice only while effects are on', () => {
    expect(seasonalEffectOf('custom:christmasdk0', true)).toBe('snow:dark');
    expect(seasonalEffectOf('custom:newyearseve0', true)).toBe('fireworks:dark');
    expect(seasonalEffectOf('custom:newyearseve0', false)).toBeNull();
    expect(seasonalEffectOf('oled', true)).toBeNull();
  });
});
