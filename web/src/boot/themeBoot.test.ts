import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { beforeEach, describe, expect, it } from 'vitest';

const source = readFileSync(resolve(process.cwd(), 'public/theme-boot.js'), 'utf8');

function runThemeBoot(stored: Record<string, string>, prefersLight = false) {
  localStorage.clear();
  for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value);
  window.matchMedia = ((query: string) => ({
    matches: query.includes('light') ? prefersLight : false,
    media: query,
  })) as unknown as typeof window.matchMedia;
  new Function(source)();
  const root = document.documentElement;
  return {
    dark: root.classList.contains('dark'),
    classes: [...root.classList].filter((name) => name !== 'dark' && name !== 'zq-theme-switching').sort(),
    background: root.style.backgroundColor,
    meta: [...document.querySelectorAll('meta[name="theme-color"]')].map((meta) => meta.getAttribute('content')),
    rules: document.getElementById('zq-custom-themes')?.textContent ?? '',
  };
}

const TOKENS = ['surface-0', 'surface-1', 'surface-2', 'track', 'divider', 'text', 'text-soft', 'text-muted',
  'accent', 'accent-hover', 'accent-fill', 'accent-fill-hover', 'danger', 'warning', 'success'];

function snapshot(id: string, mode: string, overrides: Record<string, string> = {}) {
  const colors: Record<string, string> = {};
  for (const token of TOKENS) colors[token] = '#102030';
  colors['surface-0'] = '#0A0B0C';
  return JSON.stringify({ id, code: 'x', mode, colors: { ...colors, ...overrides } });
}

describe('theme pre-paint', () => {
  beforeEach(() => {
    document.documentElement.className = '';
    document.documentElement.removeAttribute('style');
    document.head.innerHTML =
      '<meta name="theme-color" media="(prefers-color-scheme: dark)" content="#171514">' +
      '<meta name="theme-color" media="(prefers-color-scheme: light)" content="#F5F5F5">';
  });

  it.each([
    [{}, true, false, '#F5F5F5'],
    [{}, false, true, '#171514'],
    [{ 'tessellarium.theme': 'light' }, false, false, '#F5F5F5'],
    [{ 'tessellarium.theme': 'sepia' }, true, false, '#F5F5F5'],
    [{ 'tessellarium.theme': 'light', 'tessellarium.theme.space': 'work', 'tessellarium.theme.work': 'dark' }, true, true, '#171514'],
    [{ 'tessellarium.theme': 'light', 'tessellarium.theme.space': 'work', 'tessellarium.theme.work': 'auto' }, false, true, '#171514'],
    [{ 'tessellarium.theme': 'light', 'tessellarium.theme.space': 'moon', 'tessellarium.theme.moon': 'dark' }, false, false, '#F5F5F5'],
  ])('stored %j with light system %s: dark %s', (stored, prefersLight, dark, surface) => {
    const result = runThemeBoot(stored as Record<string, string>, prefersLight);
    expect(result.dark).toBe(dark);
    expect(result.meta).toEqual([surface]);
  });

  it('paints built-in themes per slot, mapping the legacy cool-white to slate', () => {
    const result = runThemeBoot({
      'tessellarium.theme': 'dark',
      'tessellarium.colorTheme.dark': 'navy-depths',
      'tessellarium.colorTheme': 'cool-white',
    });
    expect(result.classes).toEqual(['theme-navy-depths', 'theme-slate']);
    expect(result.background).toMatch(/#0D1321|rgb\(13, 19, 33\)/i);
  });

  it('paints a valid custom snapshot whose id matches, with channels and a paper fallback', () => {
    const result = runThemeBoot({
      'tessellarium.theme': 'dark',
      'tessellarium.colorTheme.dark': 'custom:abcdefghijkl',
      'tessellarium.customTheme.dark': snapshot('abcdefghijkl', 'dark'),
    });
    expect(result.classes).toEqual(['theme-custom-dark']);
    expect(result.rules).toContain(':root.dark.theme-custom-dark{');
    expect(result.rules).toContain('--zq-surface-0:10 11 12');
    expect(result.rules).toContain('--zq-paper:16 32 48');
    expect(result.background).toMatch(/#0A0B0C|rgb\(10, 11, 12\)/i);
  });

  it('ignores a snapshot with a lower-case colour and falls back to the next key', () => {
    const result = runThemeBoot({
      'tessellarium.theme': 'light',
      'tessellarium.theme.space': 'personal',
      'tessellarium.colorTheme.personal.light': 'custom:abcdefghijkl',
      'tessellarium.customTheme.personal.light': snapshot('abcdefghijkl', 'light', { accent: '#aabbcc' }),
      'tessellarium.colorTheme.light': 'sage',
    });
    expect(result.classes).toEqual(['theme-sage']);
    expect(result.rules).toBe('');
  });

  it.each([
    ['an id that differs', 'custom:abcdefghijkl', snapshot('zzzzzzzzzzzz', 'light')],
    ['a snapshot for the other slot', 'custom:abcdefghijkl', snapshot('abcdefghijkl', 'dark')],
    ['broken JSON', 'custom:abcdefghijkl', '{'],
  ])('paints nothing for %s', (_case, value, stored) => {
    const result = runThemeBoot({
      'tessellarium.theme': 'light',
      'tessellarium.colorTheme.light': value,
      'tessellarium.customTheme.light': stored,
    });
    expect(result.classes).toEqual([]);
    expect(result.background).toMatch(/#F5F5F5|rgb\(245, 245, 245\)/i);
  });
});

describe('the pre-paint script and the theme module agree', () => {
  const NAVY = snapshot('navy00000000', 'dark');
  const MINT = snapshot('mint00000000', 'light');
  const withIcon = (icon: string) => JSON.stringify({ ...JSON.parse(MINT) as object, icon });
  // [label, stored, system is light, dark painted, theme classes]
  const STATES: [string, Record<string, string>, boolean, boolean, string[]][] = [
    ['nothing stored, light system', {}, true, false, []],
    ['nothing stored, unreadable preference', {}, false, true, []],
    ['global built-ins of both modes', { 'tessellarium.colorTheme.light': 'sage', 'tessellarium.colorTheme.dark': 'oled' }, true, false, ['theme-oled', 'theme-sage']],
    ['a built-in of the other mode is no choice', { 'tessellarium.colorTheme.light': 'oled' }, true, false, []],
    ['older single choice as fallback', { 'tessellarium.colorTheme': 'cool-white' }, true, false, ['theme-slate']],
    ['custom with its snapshot', { 'tessellarium.theme': 'dark', 'tessellarium.colorTheme.dark': 'custom:navy00000000', 'tessellarium.customTheme.dark': NAVY }, true, true, ['theme-custom-dark']],
    ['custom without its snapshot shows default, not the older choice', { 'tessellarium.colorTheme.light': 'custom:mint00000000', 'tessellarium.colorTheme': 'sage' }, true, false, []],
    ['custom whose snapshot has a bad icon', { 'tessellarium.colorTheme.light': 'custom:mint00000000', 'tessellarium.customTheme.light': withIcon('data:image/gif;base64,AAAA') }, true, false, []],
    ['custom whose snapshot has a good icon', { 'tessellarium.colorTheme.light': 'custom:mint00000000', 'tessellarium.customTheme.light': withIcon('data:image/png;base64,AAAA') }, true, false, ['theme-custom-light']],
    [
      'a space choice wins over the global one',
      { 'tessellarium.theme.space': 'work', 'tessellarium.theme.work': 'dark', 'tessellarium.colorTheme.work.dark': 'soft-dark', 'tessellarium.colorTheme.dark': 'oled' },
      true, true, ['theme-soft-dark'],
    ],
    [
      'a space custom choice without snapshot falls back to the global choice',
      { 'tessellarium.theme.space': 's2', 'tessellarium.colorTheme.s2.dark': 'custom:navy00000000', 'tessellarium.colorTheme.dark': 'navy-depths' },
      false, true, ['theme-navy-depths'],
    ],
    [
      'a space snapshot stays in its own scope',
      { 'tessellarium.theme.space': 'personal', 'tessellarium.colorTheme.personal.dark': 'custom:navy00000000', 'tessellarium.customTheme.dark': NAVY },
      false, true, [],
    ],
    ['an unknown stored space counts as all', { 'tessellarium.theme.space': 'moon', 'tessellarium.colorTheme.moon.light': 'sage' }, true, false, []],
  ];

  beforeEach(() => {
    document.documentElement.className = '';
    document.documentElement.removeAttribute('style');
    document.head.innerHTML = '';
  });

  async function runModule(stored: Record<string, string>, prefersLight: boolean) {
    localStorage.clear();
    for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value);
    window.matchMedia = ((query: string) => ({ matches: query.includes('light') ? prefersLight : false, media: query, addEventListener() {} })) as unknown as typeof window.matchMedia;
    const theme = await import('../themes/theme');
    theme.setViewedSpace(null);
    const root = document.documentElement;
    return {
      dark: root.classList.contains('dark'),
      classes: [...root.classList].filter((name) => name !== 'dark' && name !== 'zq-theme-switching').sort(),
      rules: document.getElementById('zq-custom-themes')?.textContent ?? '',
    };
  }

  it.each(STATES)('%s', async (_label, stored, prefersLight, dark, classes) => {
    const boot = runThemeBoot(stored, prefersLight);
    document.documentElement.className = '';
    document.getElementById('zq-custom-themes')?.remove();
    const module = await runModule(stored, prefersLight);
    expect({ dark: boot.dark, classes: boot.classes }).toEqual({ dark, classes });
    expect(module).toEqual({ dark, classes, rules: boot.rules });
  });
});
