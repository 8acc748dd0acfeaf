// The gallery's entries: shipped themes (curated, then community newest first) and the user's own,
// each with its parsed theme and snapshot; the copy-name rule; and the refresh that keeps this
// device's stored choices in step with edits and deletions made on other devices.
import type { RegisterMap } from '../itemStyles/registers';
import { isIconDataUrl } from '../settings/registries';
import { onSettingsChanged, readSettingsState } from '../settings/settingsStore';
import { BUILTIN_THEME_CODES } from './builtinThemeCodes';
import { COMMUNITY_THEMES, CURATED_THEMES } from './communityThemes';
import { liveCustomThemes } from './customThemes';
import { refreshCustomSnapshots } from './theme';
import { parseThemeCode, removeCredit, themeSnapshot, writeThemeCode, THEME_NAME_MAX, type Mode, type ParsedTheme, type ThemeSnapshot } from './themeCode';

export interface ThemeEntry {
  id: string;
  theme: ParsedTheme;
  snapshot: ThemeSnapshot;
  team?: true;
  community?: true;
  discussion?: number;
}

export function snapshotOf(id: string, theme: ParsedTheme, icon?: string | null): ThemeSnapshot {
  return themeSnapshot(id, theme, icon);
}

function shippedEntries(): ThemeEntry[] {
  const curated = CURATED_THEMES.flatMap((entry): ThemeEntry[] => {
    const theme = parseThemeCode(entry.code);
    return theme ? [{ id: entry.id, theme, snapshot: snapshotOf(entry.id, theme), team: true }] : [];
  });
  const community = [...COMMUNITY_THEMES]
    .sort((a, b) => (a.added === b.added ? 0 : a.added < b.added ? 1 : -1))
    .flatMap((entry): ThemeEntry[] => {
      const theme = parseThemeCode(entry.code);
      return theme ? [{ id: entry.id, theme, snapshot: snapshotOf(entry.id, theme), team: true, community: true, discussion: entry.discussion }] : [];
    });
  return [...curated, ...community];
}

let shipped: ThemeEntry[] | null = null;

/** The shipped entries: curated in their order, then community by date, newest first. */
export function teamThemeEntries(): readonly ThemeEntry[] {
  shipped ??= shippedEntries();
  return shipped;
}

export function teamThemeSnapshotById(id: string): ThemeSnapshot | null {
  return teamThemeEntries().find((entry) => entry.id === id)?.snapshot ?? null;
}

const iconOf = (icons: RegisterMap, id: string): string | null => {
  const value = Object.hasOwn(icons, id) ? icons[id]?.v : null;
  return typeof value === 'string' && isIconDataUrl(value) ? value : null;
};

/** The live custom themes whose codes parse, with their icons, by name. */
export function customThemeEntries(map: RegisterMap, icons: RegisterMap, locale?: string): ThemeEntry[] {
  const entries = liveCustomThemes(map).flatMap(({ id, code }): ThemeEntry[] => {
    const theme = parseThemeCode(code);
    return theme ? [{ id, theme, snapshot: snapshotOf(id, theme, iconOf(icons, id)) }] : [];
  });
  const collator = new Intl.Collator(locale);
  return entries.sort((a, b) => collator.compare(a.theme.name, b.theme.name));
}

/** The current snapshot of a custom or shipped theme for a mode, or null when it is gone or of the other mode. */
export function resolveThemeSnapshot(id: string, mode: Mode, map: RegisterMap, icons: RegisterMap): ThemeSnapshot | null {
  const own = Object.hasOwn(map, id) ? map[id]?.v : null;
  const theme = typeof own === 'string' ? parseThemeCode(own) : null;
  const snapshot = theme ? snapshotOf(id, theme, iconOf(icons, id)) : teamThemeSnapshotById(id);
  return snapshot && snapshot.mode === mode ? snapshot : null;
}

/** The display name of a custom or shipped theme id, or null. */
export function themeNameOf(id: string, map: RegisterMap): string | null {
  const own = Object.hasOwn(map, id) ? map[id]?.v : null;
  const theme = typeof own === 'string' ? parseThemeCode(own) : null;
  return theme?.name ?? teamThemeEntries().find((entry) => entry.id === id)?.theme.name ?? null;
}

/** "{name} copy", the name shortened one code point at a time until the whole fits in 32. */
export function copyName(name: string, suffix = ' copy'): string {
  let chars = [...name];
  let result = `${name}${suffix}`;
  while ([...result].length > THEME_NAME_MAX && chars.length > 1) {
    chars = chars.slice(0, -1);
    result = `${chars.join('').trimEnd()}${suffix}`;
  }
  return result;
}

/** The built-in, shipped or custom entry a pasted code stands for once credits are set aside. */
export function matchingTheme(theme: ParsedTheme, map: RegisterMap): { builtin: { mode: Mode; id: string } } | { entry: ThemeEntry } | null {
  const code = writeThemeCode(theme);
  for (const mode of ['light', 'dark'] as const) {
    for (const [id, builtin] of Object.entries(BUILTIN_THEME_CODES[mode])) if (builtin === code) return { builtin: { mode, id } };
  }
  const bare = writeThemeCode(removeCredit(theme));
  const same = (entry: ThemeEntry) => writeThemeCode(removeCredit(entry.theme)) === bare;
  const found = customThemeEntries(map, {}).find(same) ?? teamThemeEntries().find(same);
  return found ? { entry: found } : null;
}

/** Keeps stored custom choices in step with the synced themes and icons: now and on every settings change. */
export function followCustomThemes(): () => void {
  const refresh = () => {
    const { settings, sealedLocked } = readSettingsState();
    // While the record is sealed its theme map reads empty; that is no deletion.
    if (sealedLocked) return;
    refreshCustomSnapshots((id, mode) => resolveThemeSnapshot(id, mode, settings.customThemes, settings.themeIcons));
  };
  refresh();
  return onSettingsChanged(refresh);
}

export interface ExtraCardsInput {
  entries: readonly ThemeEntry[];
  mode: Mode;
  query: string;
  expanded: boolean;
  only?: string;
  skipIds: readonly string[];
  /** The choice in force for the mode ("custom:<id>" for these entries). */
  current: string;
  matches: (text: string) => boolean;
}

/** The non-built-in cards of one mode's gallery and whether "Show all" is offered (with the count it adds). */
export function extraThemeCards(input: ExtraCardsInput): { shown: ThemeEntry[]; total: number; toggle: boolean } {
  const ofMode = input.entries.filter((entry) => entry.snapshot.mode === input.mode && !input.skipIds.includes(entry.id));
  const searching = input.query.trim() !== '';
  const found = (entry: ThemeEntry) => input.matches(entry.theme.name) || (entry.theme.author !== undefined && input.matches(entry.theme.author));
  if (input.only !== undefined) {
    const single = ofMode.filter((entry) => entry.id === input.only && (!searching || found(entry)));
    return { shown: single, total: ofMode.length, toggle: false };
  }
  if (searching) return { shown: ofMode.filter(found), total: ofMode.length, toggle: false };
  const first = Math.max(0, 8 - input.skipIds.length);
  if (input.expanded) return { shown: ofMode, total: ofMode.length, toggle: ofMode.length > first };
  const shown = ofMode.slice(0, first);
  const inForce = ofMode.find((entry) => `custom:${entry.id}` === input.current);
  if (inForce && !shown.includes(inForce)) shown.push(inForce);
  return { shown, total: ofMode.length, toggle: ofMode.length > first };
}
