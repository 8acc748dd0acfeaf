// Theme codes, the one-line share form of a theme: reading and writing them, the derivation of the
// fifteen colour tokens from six seeds, the contrast checks with their repairs, the suggestion from
// an accent, and the snapshot a chosen theme is stored as.
import { isIconDataUrl } from '../settings/registries';
import { contrast, luminance, minContrast, mix, walk, type Hex } from './themeColors';

export type Mode = 'light' | 'dark';
export const SEED_KEYS = ['background', 'sidebar', 'border', 'text', 'muted', 'accent'] as const;
export type SeedKey = (typeof SEED_KEYS)[number];
export const OVERRIDE_KEYS = ['list', 'paper', 'well', 'soft', 'hover', 'fill', 'fillhover', 'danger', 'warning', 'success', 'label'] as const;
export type OverrideKey = (typeof OVERRIDE_KEYS)[number];
export type ColorKey = SeedKey | OverrideKey;
export const TOKENS = [
  'surface-0', 'surface-1', 'surface-2', 'track', 'divider', 'text', 'text-soft', 'text-muted',
  'accent', 'accent-hover', 'accent-fill', 'accent-fill-hover', 'danger', 'warning', 'success',
] as const;
export type Token = (typeof TOKENS)[number];
export type ThemeColors = Record<Token, Hex> & { label?: Hex; paper?: Hex };

export interface ParsedTheme {
  name: string;
  seeds: Record<SeedKey, Hex>;
  overrides: Partial<Record<OverrideKey, Hex>>;
  logo?: 'original';
  author?: string;
  extra?: string[];
}

export const THEME_CODE_MAX = 512;
export const THEME_NAME_MAX = 32;
export const THEME_ID = /^[a-z0-9]{12}$/;
export const CREDIT_PATTERN = /^(?=.{1,39}$)[A-Za-z0-9]+(?:-[A-Za-z0-9]+)*$/;
const HEX6 = /^[0-9A-Fa-f]{6}$/;
const UNKNOWN_EXTRA = /^[a-z]{1,12}=[A-Za-z0-9-]{1,40}$/;

// Characters that draw nothing and so could make two names look alike.
const ALWAYS_INVISIBLE = new Set([0x115f, 0x1160, 0x3164, 0xffa0, 0x2800, 0x034f, 0x17b4, 0x17b5, 0x180b, 0x180c, 0x180d, 0x180e, 0x180f]);
const JOINER_NEIGHBOUR = /^[\p{L}\p{M}\p{Extended_Pictographic}]$/u;
const LATIN = /^\p{Script=Latin}$/u;
const DIGIT = /^\p{Nd}$/u;
const PICTOGRAPHIC = /^\p{Extended_Pictographic}$/u;
const IDEOGRAPHIC = /^\p{Ideographic}$/u;
const FORMAT = /^\p{Cf}$/u;
const CONTROL = /\p{Cc}/u;

function joinerNeighbourOk(char: string | undefined): boolean {
  return char !== undefined && JOINER_NEIGHBOUR.test(char) && !LATIN.test(char) && !DIGIT.test(char);
}

/** Whether the code point at index `i` of the name's code points is refused as invisible. */
function invisibleAt(chars: readonly string[], i: number): boolean {
  const char = chars[i] ?? '';
  const cp = char.codePointAt(0) ?? 0;
  if (ALWAYS_INVISIBLE.has(cp)) return true;
  if (cp === 0x200c || cp === 0x200d) return !(joinerNeighbourOk(chars[i - 1]) && joinerNeighbourOk(chars[i + 1]));
  if (cp >= 0xe0020 && cp <= 0xe007f) {
    let start = i;
    while (start > 0 && isTag(chars[start - 1])) start -= 1;
    let end = i;
    while (end < chars.length - 1 && isTag(chars[end + 1])) end += 1;
    return !(chars[start - 1] === '\u{1F3F4}' && chars[end]?.codePointAt(0) === 0xe007f);
  }
  if (cp >= 0xfe00 && cp <= 0xfe0f) {
    const before = chars[i - 1];
    return !((before !== undefined && PICTOGRAPHIC.test(before)) || chars[i + 1] === '\u20E3');
  }
  if (cp >= 0xe0100 && cp <= 0xe01ef) {
    const before = chars[i - 1];
    return !(before !== undefined && IDEOGRAPHIC.test(before));
  }
  return FORMAT.test(char);
}

function isTag(char: string | undefined): boolean {
  const cp = char?.codePointAt(0) ?? 0;
  return cp >= 0xe0020 && cp <= 0xe007f;
}

/** The name as stored (NFC, single spaces, trimmed), or null when it is empty, too long or holds a refused character. */
export function sanitizeThemeName(raw: string): string | null {
  const name = raw.normalize('NFC').replace(/\s+/gu, ' ').trim();
  const chars = [...name];
  if (chars.length < 1 || chars.length > THEME_NAME_MAX) return null;
  if (name.includes(':') || name.includes(',') || CONTROL.test(name)) return null;
  for (let i = 0; i < chars.length; i += 1) if (invisibleAt(chars, i)) return null;
  return name;
}

/** The parsed theme of a code, or null when any rule of the format is broken. */
export function parseThemeCode(raw: string): ParsedTheme | null {
  const code = raw.trim();
  if (code.length > THEME_CODE_MAX || /[\r\n]/.test(code)) return null;
  const fields = code.split(':');
  if (fields.length < 3 || fields.length > 4 || fields[0] !== 'zq1') return null;
  const name = sanitizeThemeName(fields[1] ?? '');
  if (name === null) return null;
  const colors = (fields[2] ?? '').split(',');
  if (colors.length !== 6 || !colors.every((color) => HEX6.test(color))) return null;
  const seeds = Object.fromEntries(SEED_KEYS.map((key, index) => [key, `#${(colors[index] ?? '').toUpperCase()}`])) as Record<SeedKey, Hex>;
  const theme: ParsedTheme = { name, seeds, overrides: {} };
  if (fields.length === 4) {
    const items = (fields[3] ?? '').split(',');
    const seen = new Set<string>();
    const extra: string[] = [];
    for (const item of items) {
      const at = item.indexOf('=');
      if (at <= 0) return null;
      const key = item.slice(0, at);
      const value = item.slice(at + 1);
      if (seen.has(key)) return null;
      seen.add(key);
      if ((OVERRIDE_KEYS as readonly string[]).includes(key)) {
        if (!HEX6.test(value)) return null;
        theme.overrides[key as OverrideKey] = `#${value.toUpperCase()}`;
      } else if (key === 'logo') {
        if (value !== 'original') return null;
        theme.logo = 'original';
      } else if (key === 'by') {
        if (!CREDIT_PATTERN.test(value)) return null;
        theme.author = value;
      } else if (UNKNOWN_EXTRA.test(item)) {
        extra.push(item);
      } else {
        return null;
      }
    }
    if (extra.length > 0) theme.extra = extra;
  }
  return theme;
}

/** The code of a parsed theme: overrides in their fixed order, then the logo, the unknown extras and the credit. */
export function writeThemeCode(theme: ParsedTheme): string {
  const seeds = SEED_KEYS.map((key) => theme.seeds[key].slice(1).toUpperCase()).join(',');
  const items: string[] = [];
  for (const key of OVERRIDE_KEYS) {
    const value = theme.overrides[key];
    if (value) items.push(`${key}=${value.slice(1).toUpperCase()}`);
  }
  if (theme.logo) items.push('logo=original');
  items.push(...(theme.extra ?? []));
  if (theme.author) items.push(`by=${theme.author}`);
  return `zq1:${theme.name}:${seeds}${items.length > 0 ? `:${items.join(',')}` : ''}`;
}

// Label colours, in their fixed order: ink per mode, the tint base, and the tint alpha per mode.
export const LABEL_COLORS = [
  ['gray', '#5A6168', '#8E969D', '#868E96', 0.18, 0.15],
  ['red', '#BA1C1C', '#EA7171', '#FF6B6B', 0.18, 0.15],
  ['orange', '#C24700', '#F46D24', '#FF922B', 0.18, 0.15],
  ['yellow', '#986500', '#FAB005', '#FACC15', 0.18, 0.13],
  ['lime', '#4D7C0F', '#82C91E', '#A4DE22', 0.18, 0.13],
  ['green', '#206D2F', '#33AA49', '#2EB852', 0.18, 0.15],
  ['teal', '#096878', '#0FA4BC', '#0CB8C0', 0.18, 0.15],
  ['blue', '#1661A7', '#469AE7', '#339AF0', 0.18, 0.15],
  ['indigo', '#3B4CC0', '#7C8FF5', '#5C7CFA', 0.18, 0.15],
  ['purple', '#653AE6', '#A085F0', '#9775FA', 0.18, 0.15],
  ['grape', '#8E2AA8', '#D67BF0', '#CC5DE8', 0.18, 0.15],
  ['pink', '#B52356', '#E36F98', '#F06595', 0.18, 0.15],
] as const;

const WHITE = '#FFFFFF';
const BLACK = '#000000';
const TARGET = 4.6;
const STATUS: Record<Mode, { danger: Hex; warning: Hex; success: Hex }> = {
  light: { danger: '#C10007', warning: '#973C00', success: '#006045' },
  dark: { danger: '#FF6467', warning: '#FFB900', success: '#00D492' },
};

/** Dark when the background is darker than the text. */
export function themeMode(theme: ParsedTheme): Mode {
  return luminance(theme.seeds.background) < luminance(theme.seeds.text) ? 'dark' : 'light';
}

interface Context {
  mode: Mode;
  surfaces: Hex[];
  selected: Hex;
  accentTints: Hex[];
  labelTints: Hex[];
}

function contextOf(theme: ParsedTheme, mode: Mode, list: Hex, well: Hex): Context {
  const { background, sidebar, accent } = theme.seeds;
  const paper = theme.overrides.paper ?? background;
  const bases = paper === background ? [background] : [background, paper];
  const strength = mode === 'dark' ? 0.2 : 0.15;
  const surfaces = [sidebar, list, background, well];
  if (paper !== background) surfaces.push(paper);
  const labelTints: Hex[] = [];
  for (const base of bases) for (const [, , , tint, alphaLight, alphaDark] of LABEL_COLORS) labelTints.push(mix(base, tint, mode === 'dark' ? alphaDark : alphaLight));
  return {
    mode,
    surfaces,
    selected: mix(sidebar, accent, strength),
    accentTints: [sidebar, list, ...bases].map((color) => mix(color, accent, strength)),
    labelTints,
  };
}

export interface Derived {
  mode: Mode;
  suggested: Record<OverrideKey, Hex>;
  label: Hex;
  paper: Hex;
  colors: Record<Token, Hex>;
}

/** The fifteen tokens of a theme: overrides where given, else the derived suggestions. */
export function deriveTheme(theme: ParsedTheme): Derived {
  const { background, sidebar, border, text, muted, accent } = theme.seeds;
  const over = theme.overrides;
  const mode = themeMode(theme);
  const far = mode === 'dark' ? WHITE : BLACK;
  const suggestedList = mix(sidebar, background, 0.5);
  const differs = (color: Hex) => contrast(color, background) >= 1.15;
  const suggestedWell = mode === 'dark' && differs(BLACK) ? walk(background, BLACK, differs) : walk(background, text, differs);
  const list = over.list ?? suggestedList;
  const well = over.well ?? suggestedWell;
  const ctx = contextOf(theme, mode, list, well);
  const readable = (color: Hex) => minContrast(color, ctx.surfaces) >= TARGET;
  const soft = walk(mix(text, muted, 0.5), text, (x) => readable(x) && contrast(x, ctx.selected) >= TARGET && (mode === 'dark' || minContrast(x, ctx.labelTints) >= TARGET));
  const hover = walk(mix(accent, text, 0.25), text, (x) => readable(x) && minContrast(x, ctx.accentTints) >= TARGET);
  const fill = walk(accent, BLACK, (x) => contrast(WHITE, x) >= TARGET);
  const fillInForce = over.fill ?? fill;
  const fillhover = mix(fillInForce, BLACK, 0.14);
  const status = STATUS[mode];
  const danger = walk(status.danger, far, readable);
  const warning = walk(status.warning, far, readable);
  const success = walk(status.success, far, readable);
  const label = walk(accent, text, (x) => minContrast(x, ctx.surfaces) >= 3.2);
  const suggested: Record<OverrideKey, Hex> = { list: suggestedList, paper: background, well: suggestedWell, soft, hover, fill, fillhover, danger, warning, success, label };
  const pick = (key: OverrideKey) => over[key] ?? suggested[key];
  return {
    mode,
    suggested,
    label: pick('label'),
    paper: pick('paper'),
    colors: {
      'surface-0': sidebar,
      'surface-1': pick('list'),
      'surface-2': background,
      track: pick('well'),
      divider: border,
      text,
      'text-soft': pick('soft'),
      'text-muted': muted,
      accent,
      'accent-hover': pick('hover'),
      'accent-fill': pick('fill'),
      'accent-fill-hover': pick('fillhover'),
      danger: pick('danger'),
      warning: pick('warning'),
      success: pick('success'),
    },
  };
}

export type CheckId = 'sides' | 'text' | 'soft' | 'muted' | 'accent' | 'hover' | 'accent-tint' | 'selected' | 'fill' | 'fill-hover' | 'danger' | 'warning' | 'success' | 'tinted-notes' | 'labels' | 'label';
export interface Check {
  id: CheckId;
  ratio: number | null;
  min: number;
  pass: boolean;
  fix: ColorKey | null;
}

/** The contrast checks of a theme in their fixed order. */
export function themeChecks(theme: ParsedTheme, derived: Derived = deriveTheme(theme)): Check[] {
  const { colors, mode } = derived;
  const ctx = contextOf(theme, mode, colors['surface-1'], colors.track);
  const onSurfaces = (color: Hex) => minContrast(color, ctx.surfaces);
  const check = (id: CheckId, ratio: number, min: number, fix: ColorKey | null): Check => ({ id, ratio, min, pass: ratio >= min, fix });
  const { background, sidebar, text } = theme.seeds;
  const textLum = luminance(text);
  const sides = luminance(sidebar) < textLum === luminance(background) < textLum;
  const tintedFirst = minContrast(mode === 'dark' ? colors.text : colors['text-soft'], ctx.labelTints);
  const tintedMuted = minContrast(colors['text-muted'], ctx.labelTints);
  const inks = LABEL_COLORS.map(([, light, dark]) => onSurfaces(mode === 'dark' ? dark : light));
  return [
    { id: 'sides', ratio: null, min: 0, pass: sides, fix: null },
    check('text', onSurfaces(colors.text), 4.5, 'text'),
    check('soft', onSurfaces(colors['text-soft']), 4.5, 'soft'),
    check('muted', onSurfaces(colors['text-muted']), 4.5, 'muted'),
    check('accent', onSurfaces(colors.accent), 4.5, 'accent'),
    check('hover', onSurfaces(colors['accent-hover']), 4.5, 'hover'),
    check('accent-tint', minContrast(colors['accent-hover'], ctx.accentTints), 4.5, 'hover'),
    check('selected', contrast(colors['text-soft'], ctx.selected), 4.5, 'soft'),
    check('fill', contrast(WHITE, colors['accent-fill']), 4.5, 'fill'),
    check('fill-hover', contrast(WHITE, colors['accent-fill-hover']), 4.5, 'fillhover'),
    check('danger', onSurfaces(colors.danger), 4.5, 'danger'),
    check('warning', onSurfaces(colors.warning), 4.5, 'warning'),
    check('success', onSurfaces(colors.success), 4.5, 'success'),
    { id: 'tinted-notes', ratio: tintedFirst, min: 4.5, pass: tintedFirst >= 4.5 && tintedMuted >= 3, fix: mode === 'dark' ? 'text' : 'soft' },
    check('labels', Math.min(...inks), 3, null),
    check('label', Math.min(onSurfaces(derived.label), contrast(colors.accent, ctx.selected)), 3, 'label'),
  ];
}

export function allChecksPass(theme: ParsedTheme): boolean {
  return themeChecks(theme).every((entry) => entry.pass);
}

export type CheckSummary = { state: 'pass' } | { state: 'background'; check: Check } | { state: 'one'; check: Check } | { state: 'many'; count: number };

export function summarizeChecks(checks: readonly Check[]): CheckSummary {
  const failed = checks.filter((entry) => !entry.pass);
  const first = failed[0];
  if (!first) return { state: 'pass' };
  const unfixable = failed.find((entry) => entry.fix === null);
  if (unfixable) return { state: 'background', check: unfixable };
  const fixes = new Set(failed.map((entry) => entry.fix));
  return fixes.size === 1 ? { state: 'one', check: first } : { state: 'many', count: fixes.size };
}

const isSeed = (key: ColorKey): key is SeedKey => (SEED_KEYS as readonly string[]).includes(key);

/** The colour a key shows now: its seed, or the final value of the token it feeds. */
export function colorOf(theme: ParsedTheme, key: ColorKey, derived: Derived = deriveTheme(theme)): Hex {
  if (isSeed(key)) return theme.seeds[key];
  const tokenOf: Record<OverrideKey, Hex> = {
    list: derived.colors['surface-1'],
    paper: derived.paper,
    well: derived.colors.track,
    soft: derived.colors['text-soft'],
    hover: derived.colors['accent-hover'],
    fill: derived.colors['accent-fill'],
    fillhover: derived.colors['accent-fill-hover'],
    danger: derived.colors.danger,
    warning: derived.colors.warning,
    success: derived.colors.success,
    label: derived.label,
  };
  return tokenOf[key];
}

/** A seed or an override set to a colour; an actual change drops the credit. */
export function setThemeColor(theme: ParsedTheme, key: ColorKey, color: Hex): ParsedTheme {
  const value = color.toUpperCase();
  const current = isSeed(key) ? theme.seeds[key] : theme.overrides[key];
  if (current === value) return theme;
  const next: ParsedTheme = isSeed(key) ? { ...theme, seeds: { ...theme.seeds, [key]: value } } : { ...theme, overrides: { ...theme.overrides, [key]: value } };
  delete next.author;
  return next;
}

/** The theme without the override of a key (the suggestion shows again); removing one drops the credit. */
export function resetOverride(theme: ParsedTheme, key: OverrideKey): ParsedTheme {
  if (theme.overrides[key] === undefined) return theme;
  const overrides = { ...theme.overrides };
  delete overrides[key];
  const next = { ...theme, overrides };
  delete next.author;
  return next;
}

export function setLogoMode(theme: ParsedTheme, logo: 'original' | null): ParsedTheme {
  if ((theme.logo ?? null) === logo) return theme;
  const next = { ...theme };
  if (logo) next.logo = logo;
  else delete next.logo;
  delete next.author;
  return next;
}

export function removeCredit(theme: ParsedTheme): ParsedTheme {
  const next = { ...theme };
  delete next.author;
  return next;
}

/** Moves one key towards black (light themes and fills) or white until every check it fixes passes. */
export function fixKey(theme: ParsedTheme, key: ColorKey): ParsedTheme {
  const current = colorOf(theme, key);
  const target = key === 'fill' || key === 'fillhover' || themeMode(theme) === 'light' ? BLACK : WHITE;
  for (let k = 0; k <= 100; k += 1) {
    const candidate = setThemeColor(theme, key, mix(current, target, k / 100));
    if (themeChecks(candidate).every((entry) => entry.fix !== key || entry.pass)) return candidate;
  }
  return setThemeColor(theme, key, target);
}

/** Up to three rounds, each fixing every key a failed check names once. */
export function fixAll(theme: ParsedTheme): ParsedTheme {
  let next = theme;
  for (let round = 0; round < 3; round += 1) {
    const keys = [...new Set(themeChecks(next).filter((entry) => !entry.pass && entry.fix !== null).map((entry) => entry.fix as ColorKey))];
    if (keys.length === 0) break;
    for (const key of keys) next = fixKey(next, key);
  }
  return next;
}

/** A whole theme for a mode from its accent alone, keeping only the name. */
export function suggestFromAccent(theme: ParsedTheme, mode: Mode): ParsedTheme {
  const accentSeed = theme.seeds.accent;
  let background: Hex;
  let sidebar: Hex;
  let border: Hex;
  let text: Hex;
  let against: Hex[];
  if (mode === 'dark') {
    background = mix('#15161B', accentSeed, 0.06);
    sidebar = mix(background, BLACK, 0.18);
    border = mix(background, WHITE, 0.09);
    text = mix('#ECEDF1', accentSeed, 0.04);
    against = [sidebar, background, mix(background, BLACK, 0.15)];
  } else {
    background = mix('#FDFDFE', accentSeed, 0.025);
    sidebar = mix(mix(background, accentSeed, 0.06), BLACK, 0.03);
    border = mix(background, '#15161C', 0.13);
    text = mix('#15161C', accentSeed, 0.06);
    against = [sidebar, background, mix(background, text, 0.08)];
  }
  const readable = (color: Hex) => minContrast(color, against) >= TARGET;
  const muted = walk(mix(background, text, 0.5), text, readable);
  const accent = walk(accentSeed, text, readable);
  return fixAll({ name: theme.name, seeds: { background, sidebar, border, text, muted, accent }, overrides: {} });
}

export interface ThemeSnapshot {
  id: string;
  code: string;
  mode: Mode;
  colors: ThemeColors;
  logo?: 'original';
  icon?: string;
}

/** What a chosen non-built-in theme is stored as. */
export function themeSnapshot(id: string, theme: ParsedTheme, icon?: string | null): ThemeSnapshot {
  const derived = deriveTheme(theme);
  const snapshot: ThemeSnapshot = { id, code: writeThemeCode(theme), mode: derived.mode, colors: { ...derived.colors, label: derived.label, paper: derived.paper } };
  if (theme.logo) snapshot.logo = theme.logo;
  if (icon && isIconDataUrl(icon)) snapshot.icon = icon;
  return snapshot;
}

const COLOR = /^#[0-9A-F]{6}$/;

/** A stored snapshot when it keeps every rule (and, when given, is of that mode); else null. */
export function readSnapshot(value: unknown, mode?: Mode): ThemeSnapshot | null {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return null;
  const record = value as Record<string, unknown>;
  if (typeof record.id !== 'string' || !THEME_ID.test(record.id)) return null;
  if (typeof record.code !== 'string' || record.code.length > THEME_CODE_MAX) return null;
  if (record.mode !== 'light' && record.mode !== 'dark') return null;
  if (mode !== undefined && record.mode !== mode) return null;
  const colors = record.colors;
  if (typeof colors !== 'object' || colors === null || Array.isArray(colors)) return null;
  const table = colors as Record<string, unknown>;
  const out: Record<string, string> = {};
  for (const token of TOKENS) {
    const color = table[token];
    if (typeof color !== 'string' || !COLOR.test(color)) return null;
    out[token] = color;
  }
  for (const optional of ['label', 'paper'] as const) {
    const color = table[optional];
    if (color === undefined) continue;
    if (typeof color !== 'string' || !COLOR.test(color)) return null;
    out[optional] = color;
  }
  if (record.logo !== undefined && record.logo !== 'original') return null;
  if (record.icon !== undefined && (typeof record.icon !== 'string' || !isIconDataUrl(record.icon))) return null;
  const snapshot: ThemeSnapshot = { id: record.id, code: record.code, mode: record.mode, colors: out as ThemeColors };
  if (record.logo === 'original') snapshot.logo = 'original';
  if (typeof record.icon === 'string') snapshot.icon = record.icon;
  return snapshot;
}
