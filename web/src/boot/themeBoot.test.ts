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
    classes: [...root.classList].filter((name) => name !== 'dark').sort(),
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
