// The starred themes the Design menu offers: up to three theme ids per mode, kept on this device.
import { useSyncExternalStore } from 'react';
import { readText, writeText } from '../../core/storage';

export type FavoriteMode = 'light' | 'dark';
export type FavoriteThemes = { light: string[]; dark: string[] };

export const FAVORITE_THEMES_KEY = 'tessellarium.ui.quickThemes';
export const FAVORITES_PER_MODE = 3;
export const DEFAULT_FAVORITES: Readonly<FavoriteThemes> = Object.freeze({ light: ['default', 'warm-cream', 'slate'], dark: ['default', 'soft-dark', 'navy-depths'] });

const MODES: readonly FavoriteMode[] = ['light', 'dark'];
const listeners = new Set<() => void>();
let cached: { raw: string | null; value: FavoriteThemes } | null = null;

const cleanList = (value: unknown): string[] => (Array.isArray(value) ? value.filter((entry): entry is string => typeof entry === 'string').slice(0, FAVORITES_PER_MODE) : []);
const defaults = (): FavoriteThemes => ({ light: [...DEFAULT_FAVORITES.light], dark: [...DEFAULT_FAVORITES.dark] });

function write(value: FavoriteThemes): void {
  writeText(FAVORITE_THEMES_KEY, JSON.stringify({ v: 2, light: value.light, dark: value.dark }));
  cached = null;
  for (const listener of [...listeners]) listener();
}

/**
 * The stored favourites. A record of the first version is migrated once (an empty list takes the
 * mode's first three built-in themes) and written back; unreadable data reads as those three.
 */
export function readFavoriteThemes(): FavoriteThemes {
  const raw = readText(FAVORITE_THEMES_KEY);
  if (cached && cached.raw === raw) return cached.value;
  let parsed: unknown;
  try {
    parsed = raw === null ? null : JSON.parse(raw);
  } catch {
    parsed = null;
  }
  let value: FavoriteThemes;
  if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) value = defaults();
  else {
    const record = parsed as Record<string, unknown>;
    value = { light: cleanList(record.light), dark: cleanList(record.dark) };
    if (record.v !== 2) {
      for (const mode of MODES) if (value[mode].length === 0) value[mode] = [...DEFAULT_FAVORITES[mode]];
      writeText(FAVORITE_THEMES_KEY, JSON.stringify({ v: 2, ...value }));
      cached = { raw: readText(FAVORITE_THEMES_KEY), value };
      return value;
    }
  }
  cached = { raw, value };
  return value;
}

/** A copy of the favourites. */
export function favoriteThemes(): FavoriteThemes {
  const value = readFavoriteThemes();
  return { light: [...value.light], dark: [...value.dark] };
}

export function setFavoriteThemes(mode: FavoriteMode, list: readonly string[]): void {
  write({ ...readFavoriteThemes(), [mode]: list.slice(0, FAVORITES_PER_MODE) });
}

/** Stars or unstars a theme; a fourth star drops the oldest, which is answered with the list before for an undo. */
export function toggleFavoriteTheme(mode: FavoriteMode, id: string): { dropped: string | null; before: string[] } {
  const before = [...readFavoriteThemes()[mode]];
  if (before.includes(id)) {
    setFavoriteThemes(mode, before.filter((entry) => entry !== id));
    return { dropped: null, before };
  }
  const next = [...before, id];
  const dropped = next.length > FAVORITES_PER_MODE ? (next.shift() ?? null) : null;
  setFavoriteThemes(mode, next);
  return { dropped, before };
}

/** The favourites of a mode that pass the test (the themes that still exist), at most three. */
export function shownFavorites(mode: FavoriteMode, marks: FavoriteThemes, test: (id: string) => boolean): string[] {
  return marks[mode].filter(test).slice(0, FAVORITES_PER_MODE);
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

export function useFavoriteThemes(): FavoriteThemes {
  return useSyncExternalStore(subscribe, readFavoriteThemes);
}
