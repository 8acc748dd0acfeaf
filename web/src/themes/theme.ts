// Which theme is in force for light and for dark mode, globally or per space: the stored choices and
// their snapshots, how they resolve, the previews of the builder and the paste field, painting onto
// the page and the title bar, the seasons, and the appearance snapshot of the settings file.
import { useSyncExternalStore } from 'react';
import { readText, removeKey, writeText } from '../core/storage';
import { invoke } from '../platform/nativeShell';
import { inNativeShell } from '../platform/platform';
import { readSnapshot, TOKENS, type Mode, type ThemeSnapshot } from './themeCode';
import { rgbOf } from './themeColors';

export type ThemeMode = 'auto' | 'light' | 'dark';
export const THEME_SPACES = ['personal', 'work', 's1', 's2', 's3', 's4'] as const;
export type ThemeSpace = (typeof THEME_SPACES)[number];
export type ThemeScope = ThemeSpace | 'all';
export const BUILTIN_THEMES: Readonly<Record<Mode, readonly string[]>> = {
  light: ['default', 'warm-cream', 'slate', 'sage'],
  dark: ['default', 'soft-dark', 'navy-depths', 'oled'],
};
const MODES = ['light', 'dark'] as const;
const THEME_MODES: readonly ThemeMode[] = ['auto', 'light', 'dark'];
export const META_COLOR: Record<Mode, string> = { light: '#F5F5F5', dark: '#171514' };

export const THEME_KEYS = {
  mode: 'tessellarium.theme',
  space: 'tessellarium.theme.space',
  choice: 'tessellarium.colorTheme',
  snapshot: 'tessellarium.customTheme',
  seasonalEffect: 'tessellarium.seasonalEffect',
} as const;

const isSpace = (value: string | null): value is ThemeSpace => (THEME_SPACES as readonly string[]).includes(value ?? '');
const scoped = (base: string, scope: ThemeScope, mode?: Mode) => [base, ...(scope === 'all' ? [] : [scope]), ...(mode ? [mode] : [])].join('.');
export const modeKey = (scope: ThemeScope) => scoped(THEME_KEYS.mode, scope);
export const choiceKey = (scope: ThemeScope, mode: Mode) => scoped(THEME_KEYS.choice, scope, mode);
export const snapshotKey = (scope: ThemeScope, mode: Mode) => scoped(THEME_KEYS.snapshot, scope, mode);

export type Read = (key: string) => string | null;
export interface ResolvedChoice {
  choice: string;
  snapshot: ThemeSnapshot | null;
}

function storedSnapshot(read: Read, scope: ThemeScope, mode: Mode): ThemeSnapshot | null {
  const raw = read(snapshotKey(scope, mode));
  if (raw === null) return null;
  try {
    return readSnapshot(JSON.parse(raw), mode);
  } catch {
    return null;
  }
}

const builtinName = (value: string) => (value === 'cool-white' ? 'slate' : value);
const isBuiltin = (mode: Mode, value: string) => BUILTIN_THEMES[mode].includes(value);

/** A stored choice of one scope when it is valid: a built-in of the mode, or "custom:" with its matching snapshot. */
function validChoice(read: Read, scope: ThemeScope, mode: Mode): ResolvedChoice | 'custom-missing' | null {
  const raw = read(choiceKey(scope, mode));
  if (raw === null) return null;
  if (raw.startsWith('custom:')) {
    const snapshot = storedSnapshot(read, scope, mode);
    return snapshot && snapshot.id === raw.slice(7) ? { choice: raw, snapshot } : 'custom-missing';
  }
  const name = builtinName(raw);
  return isBuiltin(mode, name) ? { choice: name, snapshot: null } : null;
}

/** The choice in force for a mode in a space (null: all spaces), before any preview. */
export function resolveChoice(read: Read, mode: Mode, space: ThemeSpace | null): ResolvedChoice {
  if (space) {
    const own = validChoice(read, space, mode);
    if (own && own !== 'custom-missing') return own;
  }
  const global = validChoice(read, 'all', mode);
  if (global === 'custom-missing') return { choice: 'default', snapshot: null };
  if (global) return global;
  const legacy = read(THEME_KEYS.choice);
  if (legacy !== null && isBuiltin(mode, builtinName(legacy))) return { choice: builtinName(legacy), snapshot: null };
  return { choice: 'default', snapshot: null };
}

/** The stored mode for a space: its own, else the global one, else "auto". */
export function resolveMode(read: Read, space: ThemeSpace | null): ThemeMode {
  const own = space ? read(modeKey(space)) : null;
  if (own !== null && (THEME_MODES as readonly string[]).includes(own)) return own as ThemeMode;
  const global = read(THEME_KEYS.mode);
  return global !== null && (THEME_MODES as readonly string[]).includes(global) ? (global as ThemeMode) : 'auto';
}

export function storedThemeSpace(read: Read): ThemeSpace | null {
  const raw = read(THEME_KEYS.space);
  return isSpace(raw) ? raw : null;
}

export interface ResolvedThemes {
  space: ThemeSpace | null;
  mode: ThemeMode;
  effective: Mode;
  light: ResolvedChoice;
  dark: ResolvedChoice;
}

/** Everything the painter needs from storage and the system preference (no previews). */
export function resolveThemes(read: Read, prefersLight: boolean, space: ThemeSpace | null = storedThemeSpace(read)): ResolvedThemes {
  const mode = resolveMode(read, space);
  return {
    space,
    mode,
    effective: mode === 'auto' ? (prefersLight ? 'light' : 'dark') : mode,
    light: resolveChoice(read, 'light', space),
    dark: resolveChoice(read, 'dark', space),
  };
}

// Seasons, by the local date.
export type Season = 'christmas' | 'newYear';
export const SEASONAL_THEMES: Readonly<Record<Season, Readonly<Record<Mode, readonly string[]>>>> = {
  christmas: { light: ['christmaslt0'], dark: ['christmasdk0', 'newyearseve0'] },
  newYear: { light: ['christmaslt0'], dark: ['christmasdk0', 'newyearseve0'] },
};
const EFFECTS: Readonly<Record<string, string>> = {
  'custom:christmaslt0': 'snow:light',
  'custom:christmasdk0': 'snow:dark',
  'custom:newyearseve0': 'fireworks:dark',
};

export function seasonOf(date: Date): Season | null {
  const month = date.getMonth();
  const day = date.getDate();
  if (month === 11 && day <= 29) return 'christmas';
  if ((month === 11 && day >= 30) || (month === 0 && day === 1)) return 'newYear';
  return null;
}

/** The seasonal theme ids the gallery offers for a mode on a date. */
export function seasonalThemeIds(mode: Mode, date: Date = new Date()): readonly string[] {
  const season = seasonOf(date);
  return season ? SEASONAL_THEMES[season][mode] : [];
}

/** The effect the choice in force shows ("snow:light", "snow:dark", "fireworks:dark"), or null. */
export function seasonalEffectOf(choice: string, enabled: boolean): string | null {
  return enabled ? (EFFECTS[choice] ?? null) : null;
}

// The page's state: what storage does not hold.
interface MemoryState {
  viewedSpace: ThemeSpace | null;
  previews: Record<Mode, ThemeSnapshot | null>;
  forcedMode: Mode | null;
}
const memory: MemoryState = { viewedSpace: null, previews: { light: null, dark: null }, forcedMode: null };
const listeners = new Set<() => void>();
let revision = 0;

const readStored: Read = (key) => readText(key);

function prefersLight(): boolean {
  try {
    return globalThis.matchMedia?.('(prefers-color-scheme: light)').matches ?? false;
  } catch {
    return false;
  }
}

function viewedSpace(): ThemeSpace | null {
  return memory.viewedSpace ?? storedThemeSpace(readStored);
}

export interface ThemeState extends ResolvedThemes {
  /** The effective mode with a forced preview mode applied. */
  shown: Mode;
  lightChoice: ResolvedChoice;
  darkChoice: ResolvedChoice;
  revision: number;
}

let cached: ThemeState | null = null;

/** The themes in force now, previews included. */
export function currentTheme(): ThemeState {
  if (cached?.revision === revision) return cached;
  const resolved = resolveThemes(readStored, prefersLight(), viewedSpace());
  const withPreview = (mode: Mode): ResolvedChoice => {
    const preview = memory.previews[mode];
    return preview ? { choice: `custom:${preview.id}`, snapshot: preview } : resolved[mode];
  };
  cached = { ...resolved, shown: memory.forcedMode ?? resolved.effective, lightChoice: withPreview('light'), darkChoice: withPreview('dark'), revision };
  return cached;
}

export function subscribeTheme(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

function changed(): void {
  revision += 1;
  cached = null;
  paintThemes();
  for (const listener of [...listeners]) listener();
}

export function useTheme(): ThemeState {
  return useSyncExternalStore(subscribeTheme, currentTheme);
}

const channelsOf = (hex: string) => rgbOf(hex).join(' ');

/** The custom token rule of a snapshot for its mode. */
export function customThemeRule(snapshot: ThemeSnapshot, mode: Mode): string {
  const declarations = TOKENS.map((token) => `--zq-${token}:${channelsOf(snapshot.colors[token])}`);
  if (snapshot.colors.label) declarations.push(`--zq-label:${channelsOf(snapshot.colors.label)}`);
  declarations.push(`--zq-paper:${channelsOf(snapshot.colors.paper ?? snapshot.colors['surface-2'])}`);
  const selector = mode === 'dark' ? ':root.dark.theme-custom-dark' : ':root:not(.dark).theme-custom-light';
  return `${selector}{${declarations.join(';')}}`;
}

function nextFrames(run: () => void): void {
  if (typeof requestAnimationFrame !== 'function') {
    setTimeout(run, 0);
    return;
  }
  requestAnimationFrame(() => requestAnimationFrame(run));
}

/** Three integers 0 to 255 read from a token's computed value, or null. */
export function tokenChannels(value: string): [number, number, number] | null {
  const parts = value.trim().split(/\s+/);
  if (parts.length !== 3 || !parts.every((part) => /^\d{1,3}$/.test(part) && Number(part) <= 255)) return null;
  return parts.map(Number) as [number, number, number];
}

/** Tells the native window the painted surface and text colours; phones have their own bars. */
function paintTitleBar(root: HTMLElement, state: ThemeState): void {
  const style = getComputedStyle(root);
  const caption = tokenChannels(style.getPropertyValue('--zq-surface-0'));
  const text = tokenChannels(style.getPropertyValue('--zq-text'));
  if (!caption || !text) return;
  const dark = state.shown === 'dark';
  const bars = (window as { __zqBars?: { set?: (color: string, dark: boolean) => void } }).__zqBars;
  if (typeof bars?.set === 'function') {
    bars.set(`#${caption.map((channel) => channel.toString(16).padStart(2, '0')).join('')}`, dark);
    return;
  }
  if (!inNativeShell) return;
  invoke('set_title_bar_colors', { caption, text, dark: state.mode === 'auto' && memory.forcedMode === null ? null : dark }).catch(() => {
    // A window without a drawn title bar has nothing to colour.
  });
}

/** Paints the themes in force onto the document: mode, classes, custom token rules, meta colour and title bar. */
export function paintThemes(root: HTMLElement | null = typeof document === 'undefined' ? null : document.documentElement): void {
  if (!root) return;
  const state = currentTheme();
  const dark = state.shown === 'dark';
  root.classList.add('zq-theme-switching');
  root.classList.toggle('dark', dark);
  root.style.removeProperty('background-color');
  const head = root.ownerDocument.head;
  for (const meta of [...head.querySelectorAll('meta[name="theme-color"][media]')]) meta.remove();
  let meta = head.querySelector('meta[name="theme-color"]');
  if (!meta) {
    meta = root.ownerDocument.createElement('meta');
    meta.setAttribute('name', 'theme-color');
    head.append(meta);
  }
  meta.setAttribute('content', META_COLOR[state.shown]);
  for (const name of [...root.classList]) if (name.startsWith('theme-') || name.startsWith('logo-')) root.classList.remove(name);
  const rules: string[] = [];
  for (const mode of MODES) {
    const { choice, snapshot } = mode === 'light' ? state.lightChoice : state.darkChoice;
    if (snapshot) {
      root.classList.add(`theme-custom-${mode}`);
      if (snapshot.logo) root.classList.add(`logo-${mode}-original`);
      rules.push(customThemeRule(snapshot, mode));
    } else if (choice !== 'default') {
      root.classList.add(`theme-${choice}`);
    }
  }
  let style = root.ownerDocument.getElementById('zq-custom-themes');
  if (rules.length > 0) {
    if (!style) {
      style = root.ownerDocument.createElement('style');
      style.id = 'zq-custom-themes';
      head.append(style);
    }
    style.textContent = rules.join('\n');
  } else {
    style?.remove();
  }
  paintTitleBar(root, state);
  nextFrames(() => root.classList.remove('zq-theme-switching'));
}

/** The scope a change goes to when none is given. */
export function changeScope(scope?: ThemeScope): ThemeScope {
  if (scope) return scope;
  if (memory.viewedSpace) return memory.viewedSpace;
  const stored = storedThemeSpace(readStored);
  if (stored && (readStored(modeKey(stored)) !== null || MODES.some((mode) => readStored(choiceKey(stored, mode)) !== null))) return stored;
  return 'all';
}

const write = (key: string, value: string | null) => (value === null ? removeKey(key) : writeText(key, value));

export function setThemeMode(mode: ThemeMode, scope?: ThemeScope): void {
  write(modeKey(changeScope(scope)), mode);
  memory.forcedMode = null;
  changed();
}

export function setColorTheme(mode: Mode, choice: string, scope?: ThemeScope): void {
  const target = changeScope(scope);
  memory.previews[mode] = null;
  write(choiceKey(target, mode), choice);
  if (!choice.startsWith('custom:')) removeKey(snapshotKey(target, mode));
  changed();
}

export function setCustomTheme(snapshot: ThemeSnapshot, scope?: ThemeScope): void {
  const target = changeScope(scope);
  write(snapshotKey(target, snapshot.mode), JSON.stringify(snapshot));
  setColorTheme(snapshot.mode, `custom:${snapshot.id}`, target);
}

/** The mode a scope shows by its own stored mode (through "auto"). */
function scopeEffective(scope: ThemeScope): Mode {
  const mode = resolveMode(readStored, scope === 'all' ? null : scope);
  return mode === 'auto' ? (prefersLight() ? 'light' : 'dark') : mode;
}

/** Sets or saves the choice, then makes sure the scope shows that mode. */
export function pickTheme(mode: Mode, choice: string | ThemeSnapshot, scope?: ThemeScope): void {
  const target = changeScope(scope);
  if (typeof choice === 'string') setColorTheme(mode, choice, target);
  else setCustomTheme(choice, target);
  if (scopeEffective(target) === mode) {
    memory.forcedMode = null;
    changed();
  } else {
    setThemeMode(mode, target);
  }
}

/** Shows a snapshot for its mode without storing it; null ends the preview. */
export function previewTheme(mode: Mode, snapshot: ThemeSnapshot | null): void {
  memory.previews[mode] = snapshot;
  changed();
}

/** Shows light or dark for a preview whatever the stored mode says; null ends it. */
export function forcePreviewMode(mode: Mode | null): void {
  if (memory.forcedMode === mode) return;
  memory.forcedMode = mode;
  changed();
}

/** The space whose own look is painted (null: all spaces); the notes view sets it as the shown space changes. */
export function setThemeSpace(space: ThemeSpace | null): void {
  if (storedThemeSpace(readStored) === space) return;
  write(THEME_KEYS.space, space);
  changed();
}

export function setViewedSpace(space: ThemeSpace | null): void {
  memory.viewedSpace = space;
  changed();
}

const SCOPES: readonly ThemeScope[] = ['all', ...THEME_SPACES];

function resetChoice(scope: ThemeScope, mode: Mode): void {
  removeKey(snapshotKey(scope, mode));
  if (scope === 'all') writeText(choiceKey(scope, mode), 'default');
  else removeKey(choiceKey(scope, mode));
}

/** A deleted custom theme stops being anybody's choice: `default` for all spaces, removed for a space. */
export function forgetCustomTheme(mode: Mode, id: string): void {
  for (const scope of SCOPES) if (readStored(choiceKey(scope, mode)) === `custom:${id}`) resetChoice(scope, mode);
  changed();
}

/**
 * Asks the resolver for a fresh snapshot of every stored custom choice: a changed one replaces the
 * stored one, a null answer (the theme is gone) resets the choice.
 */
export function refreshCustomSnapshots(resolve: (id: string, mode: Mode) => ThemeSnapshot | null): void {
  let any = false;
  for (const scope of SCOPES) {
    for (const mode of MODES) {
      const choice = readStored(choiceKey(scope, mode));
      if (!choice?.startsWith('custom:')) continue;
      const fresh = resolve(choice.slice(7), mode);
      if (!fresh) {
        resetChoice(scope, mode);
        any = true;
        continue;
      }
      const stored = storedSnapshot(readStored, scope, mode);
      if (!stored || stored.code !== fresh.code || stored.icon !== fresh.icon || JSON.stringify(stored.colors) !== JSON.stringify(fresh.colors)) {
        writeText(snapshotKey(scope, mode), JSON.stringify(fresh));
        any = true;
      }
    }
  }
  if (any) changed();
}

/** Whether a space keeps a mode or a theme of its own. */
export function spaceHasOwnLook(space: ThemeSpace): boolean {
  return readStored(modeKey(space)) !== null || MODES.some((mode) => readStored(choiceKey(space, mode)) !== null);
}

export function clearSpaceTheme(space: ThemeSpace): void {
  removeKey(modeKey(space));
  for (const mode of MODES) {
    removeKey(choiceKey(space, mode));
    removeKey(snapshotKey(space, mode));
  }
  changed();
}

/** Every space's own look gone, mode auto, both choices `default`, the seasonal effect on. */
export function resetThemes(): void {
  for (const space of THEME_SPACES) {
    removeKey(modeKey(space));
    for (const mode of MODES) {
      removeKey(choiceKey(space, mode));
      removeKey(snapshotKey(space, mode));
    }
  }
  writeText(THEME_KEYS.mode, 'auto');
  for (const mode of MODES) resetChoice('all', mode);
  removeKey(THEME_KEYS.choice);
  removeKey(THEME_KEYS.seasonalEffect);
  memory.previews = { light: null, dark: null };
  memory.forcedMode = null;
  changed();
}

/** Listens to the system's colour preference: in "auto" without a forced preview, a change repaints. */
export function startThemes(): void {
  changed();
  try {
    globalThis.matchMedia?.('(prefers-color-scheme: light)').addEventListener('change', () => {
      if (memory.forcedMode === null && currentTheme().mode === 'auto') changed();
    });
  } catch {
    // Without a readable preference "auto" stays dark.
  }
  if (typeof window !== 'undefined') {
    window.addEventListener('storage', (event) => {
      if (event.key === null || event.key.startsWith('tessellarium.theme') || event.key.startsWith('tessellarium.colorTheme') || event.key.startsWith('tessellarium.customTheme')) changed();
    });
  }
}

// The appearance snapshot's theme part.
export interface SpaceThemeSettings {
  mode?: ThemeMode;
  light?: string;
  dark?: string;
}
export interface ThemeAppearance {
  themeMode: ThemeMode;
  colorThemeLight: string;
  colorThemeDark: string;
  spaceThemes?: Partial<Record<ThemeSpace, SpaceThemeSettings>>;
}

export function themeAppearance(): ThemeAppearance {
  const out: ThemeAppearance = {
    themeMode: resolveMode(readStored, null),
    colorThemeLight: resolveChoice(readStored, 'light', null).choice,
    colorThemeDark: resolveChoice(readStored, 'dark', null).choice,
  };
  const spaces: Partial<Record<ThemeSpace, SpaceThemeSettings>> = {};
  for (const space of THEME_SPACES) {
    const own: SpaceThemeSettings = {};
    const mode = readStored(modeKey(space));
    if (mode !== null && (THEME_MODES as readonly string[]).includes(mode)) own.mode = mode as ThemeMode;
    for (const themeMode of MODES) {
      const choice = readStored(choiceKey(space, themeMode));
      if (choice !== null && validAppearanceChoice(themeMode, choice)) own[themeMode] = choice;
    }
    if (Object.keys(own).length > 0) spaces[space] = own;
  }
  if (Object.keys(spaces).length > 0) out.spaceThemes = spaces;
  return out;
}

const CUSTOM_CHOICE = /^custom:[a-z0-9]{1,24}$/;
const validAppearanceChoice = (mode: Mode, value: unknown): value is string => typeof value === 'string' && (CUSTOM_CHOICE.test(value) || isBuiltin(mode, value));
const validMode = (value: unknown): value is ThemeMode => typeof value === 'string' && (THEME_MODES as readonly string[]).includes(value);
const plain = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value);

/** Applies the valid theme fields of an appearance snapshot; custom choices wait for their snapshots. */
export function applyThemeAppearance(value: unknown): void {
  try {
    if (!plain(value)) return;
    if (validMode(value.themeMode)) writeText(THEME_KEYS.mode, value.themeMode);
    if (validAppearanceChoice('light', value.colorThemeLight)) writeText(choiceKey('all', 'light'), value.colorThemeLight);
    if (validAppearanceChoice('dark', value.colorThemeDark)) writeText(choiceKey('all', 'dark'), value.colorThemeDark);
    if (plain(value.spaceThemes)) {
      for (const space of THEME_SPACES) {
        removeKey(modeKey(space));
        for (const mode of MODES) {
          removeKey(choiceKey(space, mode));
          removeKey(snapshotKey(space, mode));
        }
        const own = value.spaceThemes[space];
        if (!plain(own)) continue;
        if (validMode(own.mode)) writeText(modeKey(space), own.mode);
        for (const mode of MODES) if (validAppearanceChoice(mode, own[mode])) writeText(choiceKey(space, mode), own[mode]);
      }
    }
  } catch {
    // A half-applied snapshot still leaves valid keys; the repaint below shows them.
  }
  changed();
}
