// The look of this device: its stored preferences (text size, note font, editor width, icon weight,
// copy and paste forms, ...), the light or dark mode with its built-in themes, the app size, and the
// resets. Each preference lives under its own local-storage key; an unknown stored value reads as
// the default, and a storage that refuses a write leaves the screen as it was.
import { useSyncExternalStore } from 'react';
import { APP_ZOOM_CHOICES, APP_ZOOM_KEY, storedAppZoom } from '../boot/documentHelpers';
import { readText, removeKey, writeText, type StorageArea } from '../core/storage';
import { isDesktop } from '../platform/platform';
import { applyThemeAppearance, BUILTIN_THEMES, currentTheme, pickTheme, resetThemes, resolveChoice, resolveMode, setThemeMode, storedThemeSpace, subscribeTheme, themeAppearance } from './theme';

export type TextSize = 'xs' | 'sm' | 'md' | 'lg' | 'xl';
export type ContentWidth = 'default' | 'wide' | 'full';
export type NoteFont = 'sans' | 'serif' | 'mono';
export type LookIconWeight = 'thin' | 'light' | 'regular' | 'bold';
export type CopyFormat = 'markdown' | 'plain';
export type PasteFormat = 'formatted' | 'plain';
export type ThemeMode = 'auto' | 'light' | 'dark';
export type Shade = 'light' | 'dark';

export const TEXT_SIZES: readonly TextSize[] = ['xs', 'sm', 'md', 'lg', 'xl'];
export const CONTENT_WIDTHS: readonly ContentWidth[] = ['default', 'wide', 'full'];
export const NOTE_FONTS: readonly NoteFont[] = ['sans', 'serif', 'mono'];
export const ICON_WEIGHTS: readonly LookIconWeight[] = ['thin', 'light', 'regular', 'bold'];
export const COPY_FORMATS: readonly CopyFormat[] = ['markdown', 'plain'];
export const PASTE_FORMATS: readonly PasteFormat[] = ['formatted', 'plain'];
export const THEME_MODES: readonly ThemeMode[] = ['auto', 'light', 'dark'];
export const BUILT_IN_THEMES: Readonly<Record<Shade, readonly string[]>> = BUILTIN_THEMES;
/** The spaces a look can belong to, beside "all". */
export const LOOK_SPACES = ['personal', 'work', 's1', 's2', 's3', 's4'] as const;
export const CUSTOM_FONT_MAX = 100;

export const LOOK_KEYS = {
  textSize: 'tessellarium.textSize',
  contentWidth: 'tessellarium.contentWidth',
  invisibles: 'tessellarium.invisibles',
  noteFont: 'tessellarium.noteFont',
  noteFontCustom: 'tessellarium.noteFontCustom',
  iconWeight: 'tessellarium.iconWeight',
  copyFormat: 'tessellarium.copyFormat',
  pasteFormat: 'tessellarium.pasteFormat',
  linkModifier: 'tessellarium.linkModifier',
  openReadOnly: 'tessellarium.openReadOnly',
  favicons: 'tessellarium.favicons',
  themeIcons: 'tessellarium.themeIcons',
  seasonalEffect: 'tessellarium.seasonalEffect',
  themeMode: 'tessellarium.theme',
  themeSpace: 'tessellarium.theme.space',
  colorTheme: 'tessellarium.colorTheme',
} as const;

export interface DeviceLooks {
  textSize: TextSize;
  contentWidth: ContentWidth;
  invisibles: boolean;
  noteFont: NoteFont;
  customFonts: Partial<Record<NoteFont, string>>;
  iconWeight: LookIconWeight;
  copyFormat: CopyFormat;
  pasteFormat: PasteFormat;
  linkModifier: boolean;
  openReadOnly: boolean;
  favicons: boolean;
  themeIconsEnabled: boolean;
  seasonalEffect: boolean;
  themeMode: ThemeMode;
  lightTheme: string;
  darkTheme: string;
}

const choice = <T extends string>(raw: string | null, allowed: readonly T[], fallback: T): T => ((allowed as readonly string[]).includes(raw ?? '') ? (raw as T) : fallback);

/** A font name safe to put into a style: no quotes, backslashes, angle brackets or control characters, trimmed, at most 100 characters. */
export function cleanFontName(name: string): string {
  // eslint-disable-next-line no-control-regex
  return name.replace(/["'\\<>\u0000-\u001f\u007f]/g, '').trim().slice(0, CUSTOM_FONT_MAX);
}

function readCustomFonts(storage: StorageArea | null): Partial<Record<NoteFont, string>> {
  const raw = readText(LOOK_KEYS.noteFontCustom, storage);
  let parsed: unknown;
  try {
    parsed = raw === null ? null : JSON.parse(raw);
  } catch {
    parsed = null;
  }
  if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) return {};
  const fonts: Partial<Record<NoteFont, string>> = {};
  for (const family of NOTE_FONTS) {
    const value = (parsed as Record<string, unknown>)[family];
    const clean = typeof value === 'string' ? cleanFontName(value) : '';
    if (clean !== '') fonts[family] = clean;
  }
  return fonts;
}

/** Every device look as stored now; an unknown or unreadable value reads as its default. */
export function readDeviceLooks(storage: StorageArea | null = globalThis.localStorage ?? null): DeviceLooks {
  const read = (key: string) => readText(key, storage);
  return {
    textSize: choice(read(LOOK_KEYS.textSize), TEXT_SIZES, 'md'),
    contentWidth: choice(read(LOOK_KEYS.contentWidth), CONTENT_WIDTHS, 'default'),
    invisibles: read(LOOK_KEYS.invisibles) === '1',
    noteFont: choice(read(LOOK_KEYS.noteFont), NOTE_FONTS, 'sans'),
    customFonts: readCustomFonts(storage),
    iconWeight: choice(read(LOOK_KEYS.iconWeight), ICON_WEIGHTS, 'regular'),
    copyFormat: choice(read(LOOK_KEYS.copyFormat), COPY_FORMATS, 'markdown'),
    pasteFormat: choice(read(LOOK_KEYS.pasteFormat), PASTE_FORMATS, 'formatted'),
    linkModifier: read(LOOK_KEYS.linkModifier) === '1',
    openReadOnly: read(LOOK_KEYS.openReadOnly) === '1',
    favicons: read(LOOK_KEYS.favicons) !== '0',
    themeIconsEnabled: read(LOOK_KEYS.themeIcons) !== '0',
    seasonalEffect: read(LOOK_KEYS.seasonalEffect) !== '0',
    themeMode: resolveMode(read, storedThemeSpace(read)),
    lightTheme: resolveChoice(read, 'light', storedThemeSpace(read)).choice,
    darkTheme: resolveChoice(read, 'dark', storedThemeSpace(read)).choice,
  };
}

// Subscribers re-render on every change made here or by another window of this profile.
const listeners = new Set<() => void>();
let revision = 0;
let cached: { revision: number; looks: DeviceLooks } | null = null;

function notify(): void {
  revision += 1;
  cached = null;
  mirrorLooks();
  for (const listener of [...listeners]) listener();
}

export function subscribeLooks(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

// A theme change re-renders whatever shows the looks.
subscribeTheme(notify);

if (typeof window !== 'undefined') {
  window.addEventListener('storage', (event) => {
    if (event.key === null || event.key.startsWith('tessellarium.')) notify();
  });
}

/** The current looks, the same object until something changes. */
export function currentLooks(): DeviceLooks {
  if (cached?.revision !== revision) cached = { revision, looks: readDeviceLooks() };
  return cached.looks;
}

const setText = (key: string, value: string | null) => {
  if (value === null) removeKey(key);
  else writeText(key, value);
};
const setFlag = (key: string, on: boolean, onValue: string | null, offValue: string | null) => setText(key, on ? onValue : offValue);

/** The mode painted now for a chosen mode. */
export function paintedShade(mode: ThemeMode): Shade {
  if (mode !== 'auto') return mode;
  try {
    return globalThis.matchMedia?.('(prefers-color-scheme: light)').matches ? 'light' : 'dark';
  } catch {
    return 'dark';
  }
}

/** Puts the device looks the style sheets read on the document: text size, note font, width and the chosen fonts. */
export function mirrorLooks(root: HTMLElement | null = typeof document === 'undefined' ? null : document.documentElement): void {
  if (!root) return;
  const looks = readDeviceLooks();
  root.dataset.textSize = looks.textSize;
  root.dataset.noteFont = looks.noteFont;
  root.dataset.contentWidth = looks.contentWidth;
  for (const family of NOTE_FONTS) {
    const name = looks.customFonts[family];
    if (name) root.style.setProperty(`--zq-note-font-${family}`, `"${name}"`);
    else root.style.removeProperty(`--zq-note-font-${family}`);
  }
}

/** Mirrors the synced writing choices on the document for the style sheets. */
export function mirrorWritingSettings(values: { lineSpacing: string; nestedNumbers: string; checkedTaskStyle: string }, root: HTMLElement = document.documentElement): void {
  root.dataset.lineSpacing = values.lineSpacing;
  root.dataset.nestedNumbers = values.nestedNumbers;
  root.dataset.checkedTaskStyle = values.checkedTaskStyle;
}

const changed = (write: () => void): void => {
  write();
  notify();
};

export const lookSetters = {
  setTextSize: (value: TextSize) => changed(() => setText(LOOK_KEYS.textSize, value)),
  setContentWidth: (value: ContentWidth) => changed(() => setText(LOOK_KEYS.contentWidth, value)),
  setInvisibles: (on: boolean) => changed(() => setFlag(LOOK_KEYS.invisibles, on, '1', null)),
  setNoteFont: (value: NoteFont) => changed(() => setText(LOOK_KEYS.noteFont, value)),
  /** Sets or, with an empty name, removes the installed font used for a family; an empty map removes the key. */
  setCustomFont: (family: NoteFont, name: string) => {
    const fonts = { ...readCustomFonts(globalThis.localStorage ?? null) };
    const clean = cleanFontName(name);
    if (clean === '') delete fonts[family];
    else fonts[family] = clean;
    setText(LOOK_KEYS.noteFontCustom, Object.keys(fonts).length === 0 ? null : JSON.stringify(fonts));
    notify();
  },
  setIconWeight: (value: LookIconWeight) => changed(() => setText(LOOK_KEYS.iconWeight, value)),
  setCopyFormat: (value: CopyFormat) => changed(() => setText(LOOK_KEYS.copyFormat, value)),
  setPasteFormat: (value: PasteFormat) => changed(() => setText(LOOK_KEYS.pasteFormat, value)),
  setLinkModifier: (on: boolean) => changed(() => setFlag(LOOK_KEYS.linkModifier, on, '1', null)),
  setOpenReadOnly: (on: boolean) => changed(() => setFlag(LOOK_KEYS.openReadOnly, on, '1', null)),
  setFavicons: (on: boolean) => changed(() => setFlag(LOOK_KEYS.favicons, on, null, '0')),
  setThemeIconsEnabled: (on: boolean) => changed(() => setFlag(LOOK_KEYS.themeIcons, on, null, '0')),
  setSeasonalEffect: (on: boolean) => changed(() => setFlag(LOOK_KEYS.seasonalEffect, on, null, '0')),
  setThemeMode: (mode: ThemeMode) => setThemeMode(mode),
  /** Picks a theme for a mode: stores the choice and shows that mode. */
  setColorTheme: (shade: Shade, id: string) => pickTheme(shade, id),
};

/** The device looks with their setters, re-rendering on every change. */
export function useLooks(): DeviceLooks & typeof lookSetters & { theme: Shade; themeSpace: string; revision: number } {
  const looks = useSyncExternalStore(subscribeLooks, currentLooks);
  const storedSpace = readText(LOOK_KEYS.themeSpace);
  return {
    ...looks,
    ...lookSetters,
    theme: currentTheme().shown,
    themeSpace: (LOOK_SPACES as readonly string[]).includes(storedSpace ?? '') ? (storedSpace as string) : 'all',
    revision,
  };
}

/** Removes every space's own look; mode auto and the default themes for all; theme app icons on, regular icons, the seasonal effect on. */
export function resetLooks(): void {
  removeKey(LOOK_KEYS.themeIcons);
  setText(LOOK_KEYS.iconWeight, 'regular');
  resetThemes();
  notify();
}

/** Text size md, no custom font names, the sans font, the default width, invisible characters off. */
export function resetWritingLooks(): void {
  setText(LOOK_KEYS.textSize, 'md');
  removeKey(LOOK_KEYS.noteFontCustom);
  setText(LOOK_KEYS.noteFont, 'sans');
  setText(LOOK_KEYS.contentWidth, 'default');
  removeKey(LOOK_KEYS.invisibles);
  notify();
}

/** The editor's behaviour preferences of this device back to their defaults. */
export function resetBehaviorLooks(): void {
  for (const key of [LOOK_KEYS.copyFormat, LOOK_KEYS.pasteFormat, LOOK_KEYS.linkModifier, LOOK_KEYS.openReadOnly]) removeKey(key);
  notify();
}

export const APP_ZOOM_STEPS = APP_ZOOM_CHOICES;

/** The app size is offered in the desktop program only, where the web view zooms as a whole. */
export function appZoomSupported(): boolean {
  return isDesktop();
}

export function applyAppZoom(zoom: number, root: HTMLElement = document.documentElement): void {
  if (zoom === 1) root.style.removeProperty('zoom');
  else root.style.setProperty('zoom', String(zoom));
}

export function setAppZoom(zoom: number): void {
  if (!(APP_ZOOM_CHOICES as readonly number[]).includes(zoom)) return;
  if (zoom === 1) removeKey(APP_ZOOM_KEY);
  else writeText(APP_ZOOM_KEY, String(zoom));
  applyAppZoom(zoom);
  notify();
}

export function useAppZoom(): { appZoom: number; setAppZoom: (zoom: number) => void } {
  useSyncExternalStore(subscribeLooks, () => revision);
  return { appZoom: storedAppZoom(), setAppZoom };
}


const SPELLCHECK_KEY = 'tessellarium.spellcheck';

/** The device's appearance for the settings file: the theme choices and every look preference. */
export function appearanceSnapshot(): Record<string, unknown> {
  const looks = readDeviceLooks();
  return {
    ...themeAppearance(),
    iconWeight: looks.iconWeight,
    themeIconsEnabled: looks.themeIconsEnabled,
    textSize: looks.textSize,
    noteFont: looks.noteFont,
    customFonts: looks.customFonts,
    contentWidth: looks.contentWidth,
    spellcheck: readText(SPELLCHECK_KEY) !== '0',
    copyFormat: looks.copyFormat,
    pasteFormat: looks.pasteFormat,
    linkModifier: looks.linkModifier,
    openReadOnly: looks.openReadOnly,
    favicons: looks.favicons,
    invisibles: looks.invisibles,
  };
}

/** Applies the valid fields of an appearance snapshot from a settings file; anything else is left as it is. */
export function applyAppearanceSnapshot(value: unknown): void {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return;
  const record = value as Record<string, unknown>;
  const pick = <T extends string>(field: string, allowed: readonly T[], key: string) => {
    const given = record[field];
    if (typeof given === 'string' && (allowed as readonly string[]).includes(given)) setText(key, given);
  };
  const flag = (field: string, key: string, onValue: string | null, offValue: string | null) => {
    if (typeof record[field] === 'boolean') setFlag(key, record[field], onValue, offValue);
  };
  try {
    pick('iconWeight', ICON_WEIGHTS, LOOK_KEYS.iconWeight);
    pick('textSize', TEXT_SIZES, LOOK_KEYS.textSize);
    pick('noteFont', NOTE_FONTS, LOOK_KEYS.noteFont);
    pick('contentWidth', CONTENT_WIDTHS, LOOK_KEYS.contentWidth);
    pick('copyFormat', COPY_FORMATS, LOOK_KEYS.copyFormat);
    pick('pasteFormat', PASTE_FORMATS, LOOK_KEYS.pasteFormat);
    flag('themeIconsEnabled', LOOK_KEYS.themeIcons, null, '0');
    flag('spellcheck', SPELLCHECK_KEY, '1', '0');
    flag('linkModifier', LOOK_KEYS.linkModifier, '1', null);
    flag('openReadOnly', LOOK_KEYS.openReadOnly, '1', null);
    flag('favicons', LOOK_KEYS.favicons, null, '0');
    flag('invisibles', LOOK_KEYS.invisibles, '1', null);
    const fonts = record.customFonts;
    if (typeof fonts === 'object' && fonts !== null && !Array.isArray(fonts)) {
      const clean: Partial<Record<NoteFont, string>> = {};
      for (const family of NOTE_FONTS) {
        const name = (fonts as Record<string, unknown>)[family];
        const cleaned = typeof name === 'string' ? cleanFontName(name) : '';
        if (cleaned !== '') clean[family] = cleaned;
      }
      setText(LOOK_KEYS.noteFontCustom, Object.keys(clean).length === 0 ? null : JSON.stringify(clean));
    }
  } catch {
    // A storage that refuses writes keeps the current looks.
  }
  applyThemeAppearance(record);
  notify();
}
