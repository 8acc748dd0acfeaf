import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { beforeEach, describe, expect, it } from 'vitest';
import { LOOK_KEYS, lookSetters, readDeviceLooks, resetLooks, resetWritingLooks, setAppZoom, useAppZoom, useLooks, type DeviceLooks } from './looks';

// The hook's latest answer, read through a mounted probe.
function renderHook<T>(hook: () => T): { result: { current: T } } {
  const result = { current: undefined as T };
  function Probe() {
    result.current = hook();
    return null;
  }
  const root = createRoot(document.createElement('div'));
  act(() => root.render(<Probe />));
  return { result };
}

beforeEach(() => {
  localStorage.clear();
  document.documentElement.removeAttribute('style');
});

describe('stored device looks', () => {
  it.each<[string, Record<string, string>, Partial<DeviceLooks>]>([
    ['nothing stored reads as the defaults', {}, { textSize: 'md', contentWidth: 'default', invisibles: false, noteFont: 'sans', iconWeight: 'regular', copyFormat: 'markdown', pasteFormat: 'formatted', linkModifier: false, openReadOnly: false, favicons: true, themeIconsEnabled: true, seasonalEffect: true, themeMode: 'auto' }],
    ['unknown values read as the defaults', { [LOOK_KEYS.textSize]: 'huge', [LOOK_KEYS.iconWeight]: 'fill', [LOOK_KEYS.invisibles]: 'yes', [LOOK_KEYS.favicons]: 'no', [LOOK_KEYS.themeMode]: 'sepia' }, { textSize: 'md', iconWeight: 'regular', invisibles: false, favicons: true, themeMode: 'auto' }],
    ['stored flags', { [LOOK_KEYS.invisibles]: '1', [LOOK_KEYS.favicons]: '0', [LOOK_KEYS.themeIcons]: '0', [LOOK_KEYS.seasonalEffect]: '0', [LOOK_KEYS.openReadOnly]: '1' }, { invisibles: true, favicons: false, themeIconsEnabled: false, seasonalEffect: false, openReadOnly: true }],
    ['an older theme name and an unknown one', { 'tessellarium.colorTheme.light': 'cool-white', 'tessellarium.colorTheme.dark': 'purple' }, { lightTheme: 'slate', darkTheme: 'default' }],
    ['custom fonts are cleaned and a broken map is empty', { [LOOK_KEYS.noteFontCustom]: '{"serif":" <Fira\\"Serif> ","mono":7,"other":"X"}' }, { customFonts: { serif: 'FiraSerif' } }],
    ['a custom font map that is not JSON', { [LOOK_KEYS.noteFontCustom]: '{' }, { customFonts: {} }],
  ])('%s', (_name, stored, expected) => {
    for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value);
    expect(readDeviceLooks()).toMatchObject(expected);
  });

  it('stores the on and off forms each key expects', () => {
    lookSetters.setFavicons(false);
    lookSetters.setThemeIconsEnabled(false);
    lookSetters.setInvisibles(true);
    expect([localStorage.getItem(LOOK_KEYS.favicons), localStorage.getItem(LOOK_KEYS.themeIcons), localStorage.getItem(LOOK_KEYS.invisibles)]).toEqual(['0', '0', '1']);
    lookSetters.setFavicons(true);
    lookSetters.setThemeIconsEnabled(true);
    lookSetters.setInvisibles(false);
    expect([localStorage.getItem(LOOK_KEYS.favicons), localStorage.getItem(LOOK_KEYS.themeIcons), localStorage.getItem(LOOK_KEYS.invisibles)]).toEqual([null, null, null]);
  });

  it('removes the custom font map once it is empty and cuts long names', () => {
    lookSetters.setCustomFont('serif', 'x'.repeat(140));
    expect(readDeviceLooks().customFonts.serif).toHaveLength(100);
    lookSetters.setCustomFont('serif', '  ');
    expect(localStorage.getItem(LOOK_KEYS.noteFontCustom)).toBeNull();
  });
});

describe('hooks and resets', () => {
  it('re-renders on a change and mirrors the writing looks on the document', () => {
    const { result } = renderHook(() => useLooks());
    act(() => result.current.setTextSize('xl'));
    expect(result.current.textSize).toBe('xl');
    expect(document.documentElement.dataset.textSize).toBe('xl');
    act(() => result.current.setCustomFont('mono', 'Fira Code'));
    expect(document.documentElement.style.getPropertyValue('--zq-note-font-mono')).toBe('"Fira Code"');
  });

  it('puts the writing looks back and leaves the others', () => {
    lookSetters.setTextSize('xs');
    lookSetters.setNoteFont('mono');
    lookSetters.setCustomFont('serif', 'Georgia');
    lookSetters.setContentWidth('full');
    lookSetters.setInvisibles(true);
    lookSetters.setCopyFormat('plain');
    resetWritingLooks();
    expect(readDeviceLooks()).toMatchObject({ textSize: 'md', noteFont: 'sans', customFonts: {}, contentWidth: 'default', invisibles: false, copyFormat: 'plain' });
  });

  it('drops every space look and sets the default look for all', () => {
    localStorage.setItem('tessellarium.theme.work', 'dark');
    localStorage.setItem('tessellarium.colorTheme.work.dark', 'oled');
    lookSetters.setThemeMode('dark');
    lookSetters.setColorTheme('dark', 'navy-depths');
    lookSetters.setIconWeight('bold');
    lookSetters.setThemeIconsEnabled(false);
    lookSetters.setSeasonalEffect(false);
    lookSetters.setTextSize('lg');
    resetLooks();
    expect(localStorage.getItem('tessellarium.theme.work')).toBeNull();
    expect(localStorage.getItem('tessellarium.colorTheme.work.dark')).toBeNull();
    expect(readDeviceLooks()).toMatchObject({ themeMode: 'auto', lightTheme: 'default', darkTheme: 'default', iconWeight: 'regular', themeIconsEnabled: true, seasonalEffect: true, textSize: 'lg' });
  });

  it('paints a changed mode and theme, letting the shown space keep its own mode', () => {
    document.documentElement.className = '';
    lookSetters.setThemeMode('dark');
    lookSetters.setColorTheme('dark', 'oled');
    const painted = () => [...document.documentElement.classList].filter((name) => name !== 'zq-theme-switching').sort();
    expect(painted()).toEqual(['dark', 'theme-oled']);
    localStorage.setItem('tessellarium.theme.space', 'work');
    localStorage.setItem('tessellarium.theme.work', 'light');
    lookSetters.setColorTheme('light', 'sage');
    expect(painted()).toEqual(['theme-oled', 'theme-sage']);
  });

  it('stores and applies only the app sizes on offer', () => {
    const { result } = renderHook(() => useAppZoom());
    act(() => result.current.setAppZoom(1.25));
    expect(result.current.appZoom).toBe(1.25);
    expect(document.documentElement.style.getPropertyValue('zoom')).toBe('1.25');
    act(() => setAppZoom(1.3));
    expect(result.current.appZoom).toBe(1.25);
    act(() => setAppZoom(1));
    expect(localStorage.getItem('tessellarium.appZoom')).toBeNull();
    expect(document.documentElement.style.getPropertyValue('zoom')).toBe('');
  });
});
