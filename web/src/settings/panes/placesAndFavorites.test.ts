import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { FAVORITE_THEMES_KEY, favoriteThemes, readFavoriteThemes, shownFavorites, toggleFavoriteTheme } from './favoriteThemes';
import {
  LAST_LIST_KEY,
  clearListPlaces,
  lastList,
  recentPlace,
  rememberList,
  rememberRecentPlace,
  rememberScroll,
  reopenLastOpen,
  scrollPlace,
  setListPlaceDemo,
  setReopenLastOpen,
} from './listPlace';

beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
});

describe('favourite themes', () => {
  it.each<[string, string | null, { light: string[]; dark: string[] }, boolean]>([
    ['nothing stored', null, { light: ['default', 'warm-cream', 'slate'], dark: ['default', 'soft-dark', 'navy-depths'] }, false],
    ['unreadable data', '{not json', { light: ['default', 'warm-cream', 'slate'], dark: ['default', 'soft-dark', 'navy-depths'] }, false],
    ['a first-version record fills its empty list', '{"light":[],"dark":["oled"]}', { light: ['default', 'warm-cream', 'slate'], dark: ['oled'] }, true],
    ['a current record keeps an empty list, texts only, three at most', '{"v":2,"light":[],"dark":["a",1,"b","c","d"]}', { light: [], dark: ['a', 'b', 'c'] }, false],
  ])('reads %s', (_name, stored, expected, migrated) => {
    if (stored !== null) localStorage.setItem(FAVORITE_THEMES_KEY, stored);
    expect(readFavoriteThemes()).toEqual(expected);
    const after = localStorage.getItem(FAVORITE_THEMES_KEY);
    if (migrated) expect(JSON.parse(after ?? '{}')).toEqual({ v: 2, ...expected });
    else expect(after).toBe(stored);
  });

  it('drops the oldest for a fourth star and answers the list before for an undo', () => {
    const outcome = toggleFavoriteTheme('light', 'sage');
    expect(outcome).toEqual({ dropped: 'default', before: ['default', 'warm-cream', 'slate'] });
    expect(favoriteThemes().light).toEqual(['warm-cream', 'slate', 'sage']);
    expect(toggleFavoriteTheme('light', 'slate')).toEqual({ dropped: null, before: ['warm-cream', 'slate', 'sage'] });
    expect(favoriteThemes()).toEqual({ light: ['warm-cream', 'sage'], dark: ['default', 'soft-dark', 'navy-depths'] });
  });

  it('shows only favourites that pass the test', () => {
    expect(shownFavorites('dark', { light: [], dark: ['gone', 'oled', 'default'] }, (id) => id !== 'gone')).toEqual(['oled', 'default']);
  });
});

describe('place memory', () => {
  afterEach(() => setListPlaceDemo(false));

  it.each<[string, string, boolean, unknown]>([
    ['a list while reopening is on', '["tasks",null]', true, { view: 'tasks', folder: null }],
    ['the same list while reopening is off', '["tasks",null]', false, null],
    ['a view of 33 characters', JSON.stringify(['v'.repeat(33), null]), true, null],
    ['a folder id of 65 characters', JSON.stringify(['all', 'f'.repeat(65)]), true, null],
    ['three elements', '["all",null,1]', true, null],
    ['not JSON', '[', true, null],
  ])('reads %s', (_name, stored, reopening, expected) => {
    localStorage.setItem(LAST_LIST_KEY, stored);
    if (!reopening) setReopenLastOpen(false);
    expect(lastList()).toEqual(expected);
  });

  it('reads reopening as on unless stored off, and forgets nothing it was not told to', () => {
    expect(reopenLastOpen()).toBe(true);
    rememberList({ view: 'all', folder: 'f1' });
    setReopenLastOpen(false);
    expect(lastList()).toBeNull();
    setReopenLastOpen(true);
    expect(lastList()).toEqual({ view: 'all', folder: 'f1' });
  });

  it('keeps a demo in session storage', () => {
    setListPlaceDemo(true);
    rememberList({ view: 'all', folder: null });
    expect(sessionStorage.getItem('tessellarium.lastList')).toBe('["all",null]');
    expect(localStorage.getItem('tessellarium.lastList')).toBeNull();
  });

  it('keeps fifty recent places, zeroes the reveal at the top, and clears it all', () => {
    for (let index = 0; index <= 50; index += 1) rememberRecentPlace(`k${index}`, 'v');
    expect(recentPlace('k0')).toBeNull();
    expect(recentPlace('k50')).toBe('v');
    rememberRecentPlace('k50', '');
    expect(recentPlace('k50')).toBeNull();
    rememberScroll('all', 0, 40);
    expect(scrollPlace('all')).toEqual({ top: 0, revealed: 0 });
    clearListPlaces();
    expect([scrollPlace('all'), recentPlace('k49')]).toEqual([null, null]);
  });
});
