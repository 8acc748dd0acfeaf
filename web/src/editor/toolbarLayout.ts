// Where each toolbar button sits (on the bar, at its end, in the "+" menu, in the attach menu or
// hidden), the repair of a stored arrangement against the catalogue, and the moves with their refusals.
import { nextStamp, type RegisterMap } from '../itemStyles/registers';
import { SLASH_ACTIONS, type ActionGroup, type ToolbarHome } from './slashMenu';

export type ToolbarPlace = ToolbarHome;
export type ToolbarItem = {
  key: string;
  home: ToolbarHome;
  group: ActionGroup;
  menuAllowed: boolean;
  attachAllowed: boolean;
  /** Offered as "editor:" + key in the command palette while a note is open. */
  vedud: boolean;
  slash: boolean;
};
export type ToolbarLayout = { bar: string[]; end: string[]; menu: string[]; attachMenu: string[]; hidden: string[] };
export type ToolbarRefusal = 'menuNotAllowed' | 'attachNotAllowed' | 'lastOnBar';
export type ToolbarRegister = 'layout' | 'drawing';

export const TOOLBAR_PLACES = ['bar', 'end', 'menu', 'attachMenu', 'hidden'] as const satisfies readonly ToolbarPlace[];
export const TOOLBAR_GROUPS: readonly ActionGroup[] = ['format', 'insert', 'blocks', 'notation'];

const SEPARATOR = /^separator(\d+)$/;

export function isSeparatorKey(key: string): boolean {
  return SEPARATOR.test(key);
}

function separatorNumber(key: string): number {
  const match = SEPARATOR.exec(key);
  return match ? Number(match[1]) : 0;
}

export interface ToolbarModel {
  groups: readonly ActionGroup[];
  catalogue: readonly ToolbarItem[];
  /** The item a key reads as (a separator outside the catalogue reads as a hidden divider), or null. */
  item(key: string): ToolbarItem | null;
  counts(key: string): boolean;
  newSeparatorKey(layout: ToolbarLayout): string;
  stock(): ToolbarLayout;
  /** A valid layout from anything: a stored layout is repaired, anything unusable is the stock layout. */
  resolve(value: unknown): ToolbarLayout;
  isStock(layout: ToolbarLayout): boolean;
  homeOf(layout: ToolbarLayout, key: string): ToolbarPlace | null;
  refusalFor(layout: ToolbarLayout, key: string, target: ToolbarPlace): ToolbarRefusal | null;
  /** The layout with the key moved; the same layout when the key is unknown or the move refused. */
  placeItem(layout: ToolbarLayout, key: string, target: ToolbarPlace, before: string | null): ToolbarLayout;
  stepItem(layout: ToolbarLayout, key: string, step: -1 | 1): ToolbarLayout;
  canStep(layout: ToolbarLayout, key: string, step: -1 | 1): boolean;
}

const copyLayout = (layout: ToolbarLayout): ToolbarLayout => ({
  bar: [...layout.bar],
  end: [...layout.end],
  menu: [...layout.menu],
  attachMenu: [...layout.attachMenu],
  hidden: [...layout.hidden],
});

export function sameLayout(a: ToolbarLayout, b: ToolbarLayout): boolean {
  return TOOLBAR_PLACES.every((place) => a[place].length === b[place].length && a[place].every((key, index) => b[place][index] === key));
}

export function makeToolbarModel(catalogue: readonly ToolbarItem[], groups: readonly ActionGroup[], notCounting: readonly string[]): ToolbarModel {
  const byKey = new Map(catalogue.map((item) => [item.key, item]));
  const order = new Map(catalogue.map((item, index) => [item.key, index]));
  const skip = new Set(notCounting);
  const firstGroup = groups[0] ?? 'format';

  const item = (key: string): ToolbarItem | null => {
    const known = byKey.get(key);
    if (known) return known;
    return isSeparatorKey(key) ? { key, home: 'hidden', group: firstGroup, menuAllowed: false, attachAllowed: false, vedud: false, slash: false } : null;
  };
  const groupIndex = (key: string) => groups.indexOf(item(key)?.group ?? firstGroup);
  const counts = (key: string) => !isSeparatorKey(key) && !skip.has(key) && item(key) !== null;
  const sortByGroup = (menu: string[]) => menu.map((key, index) => ({ key, index })).sort((a, b) => groupIndex(a.key) - groupIndex(b.key) || a.index - b.index).map((entry) => entry.key);

  // Before the first entry (of the key's group, in the menu) that comes later in the catalogue; else after the last such entry.
  const insertMissing = (list: string[], key: string, inMenu: boolean) => {
    const at = order.get(key) ?? Number.MAX_SAFE_INTEGER;
    const sameGroup = (entry: string) => !inMenu || item(entry)?.group === item(key)?.group;
    const later = list.findIndex((entry) => sameGroup(entry) && (order.get(entry) ?? -1) > at);
    if (later !== -1) return list.splice(later, 0, key);
    let last = -1;
    list.forEach((entry, index) => {
      if (sameGroup(entry)) last = index;
    });
    list.splice(last === -1 ? list.length : last + 1, 0, key);
  };

  const stockLayout: ToolbarLayout = { bar: [], end: [], menu: [], attachMenu: [], hidden: [] };
  for (const entry of catalogue) if (!(entry.home === 'hidden' && isSeparatorKey(entry.key))) stockLayout[entry.home].push(entry.key);
  stockLayout.menu = sortByGroup(stockLayout.menu);

  const stock = () => copyLayout(stockLayout);
  const onBar = (layout: ToolbarLayout) => [...layout.bar, ...layout.end];

  const resolve = (value: unknown): ToolbarLayout => {
    if (typeof value !== 'object' || value === null || Array.isArray(value)) return stock();
    const record = value as Record<string, unknown>;
    const seen = new Set<string>();
    const layout: ToolbarLayout = { bar: [], end: [], menu: [], attachMenu: [], hidden: [] };
    for (const place of TOOLBAR_PLACES) {
      const list = record[place];
      if (!Array.isArray(list)) continue;
      for (const key of list) {
        if (typeof key !== 'string' || seen.has(key) || item(key) === null) continue;
        seen.add(key);
        layout[place].push(key);
      }
    }
    const menu: string[] = [];
    for (const key of layout.menu) {
      if (item(key)?.menuAllowed) menu.push(key);
      else if (!isSeparatorKey(key)) layout.end.push(key);
    }
    const attach: string[] = [];
    for (const key of layout.attachMenu) {
      if (item(key)?.attachAllowed) attach.push(key);
      else if (!isSeparatorKey(key)) layout.end.push(key);
    }
    layout.menu = menu;
    layout.attachMenu = attach;
    layout.hidden = layout.hidden.filter((key) => !isSeparatorKey(key));
    // Judged on the separators that survive, so that resolving a resolved layout changes nothing.
    const heldSeparator = [...layout.bar, ...layout.end].some(isSeparatorKey);
    for (const entry of catalogue) {
      if (isSeparatorKey(entry.key) ? heldSeparator || entry.home === 'hidden' : seen.has(entry.key)) continue;
      insertMissing(layout[entry.home], entry.key, entry.home === 'menu');
    }
    layout.menu = sortByGroup(layout.menu);
    return onBar(layout).some(counts) ? layout : stock();
  };

  const homeOf = (layout: ToolbarLayout, key: string): ToolbarPlace | null => TOOLBAR_PLACES.find((place) => layout[place].includes(key)) ?? null;

  const refusalFor = (layout: ToolbarLayout, key: string, target: ToolbarPlace): ToolbarRefusal | null => {
    const entry = item(key);
    if (!entry) return null;
    if (target === 'menu' && !entry.menuAllowed) return 'menuNotAllowed';
    if (target === 'attachMenu' && !entry.attachAllowed) return 'attachNotAllowed';
    if (target !== 'bar' && target !== 'end') {
      const shown = onBar(layout);
      if (shown.includes(key) && !shown.some((other) => other !== key && counts(other))) return 'lastOnBar';
    }
    return null;
  };

  const placeItem = (layout: ToolbarLayout, key: string, target: ToolbarPlace, before: string | null): ToolbarLayout => {
    const entry = item(key);
    if (!entry || refusalFor(layout, key, target) !== null) return layout;
    const next = copyLayout(layout);
    for (const place of TOOLBAR_PLACES) next[place] = next[place].filter((other) => other !== key);
    if (target === 'hidden' && isSeparatorKey(key)) return next;
    const list = next[target];
    if (target === 'menu') {
      const anchor = before === null ? -1 : list.indexOf(before);
      if (anchor !== -1 && item(before ?? '')?.group === entry.group) list.splice(anchor, 0, key);
      else {
        const last = list.map((other) => item(other)?.group).lastIndexOf(entry.group);
        if (last !== -1) list.splice(last + 1, 0, key);
        else next.menu = sortByGroup([...list, key]);
      }
      return next;
    }
    const anchor = before === null ? -1 : list.indexOf(before);
    list.splice(anchor === -1 ? list.length : anchor, 0, key);
    return next;
  };

  const stepItem = (layout: ToolbarLayout, key: string, step: -1 | 1): ToolbarLayout => {
    const place = homeOf(layout, key);
    if (place === null || place === 'hidden') return layout;
    const list = layout[place];
    const index = list.indexOf(key);
    const next = copyLayout(layout);
    if (place === 'bar' && step === 1 && index === list.length - 1) {
      next.bar.pop();
      next.end.unshift(key);
      return next;
    }
    if (place === 'end' && step === -1 && index === 0) {
      next.end.shift();
      next.bar.push(key);
      return next;
    }
    const neighbour = list[index + step];
    if (neighbour === undefined) return layout;
    if (place === 'menu' && item(neighbour)?.group !== item(key)?.group) return layout;
    next[place][index] = neighbour;
    next[place][index + step] = key;
    return next;
  };

  return {
    groups,
    catalogue,
    item,
    counts,
    newSeparatorKey: (layout) => {
      const numbers = TOOLBAR_PLACES.flatMap((place) => layout[place].filter(isSeparatorKey).map(separatorNumber));
      return `separator${numbers.length === 0 ? 1 : Math.max(...numbers) + 1}`;
    },
    stock,
    resolve,
    isStock: (layout) => sameLayout(layout, stockLayout),
    homeOf,
    refusalFor,
    placeItem,
    stepItem,
    canStep: (layout, key, step) => stepItem(layout, key, step) !== layout,
  };
}

const TYPING_ITEMS: ToolbarItem[] = SLASH_ACTIONS.map(({ key, home, group, menuAllowed, attachAllowed, palette, slash }) => ({ key, home, group, menuAllowed, attachAllowed, vedud: palette, slash }));

export const TYPING_TOOLBAR = makeToolbarModel(TYPING_ITEMS, TOOLBAR_GROUPS, [
  'fromFiles', 'image', 'attach', 'scan', 'audio', 'customize', 'splitView', 'markdownView', 'attachMenu', 'template',
]);

const drawingItem = (key: string, home: ToolbarHome): ToolbarItem => ({ key, home, group: 'format', menuAllowed: false, attachAllowed: false, vedud: false, slash: false });
export const DRAWING_BAR_KEYS =
  'keepTool separator1 hand selection rectangle diamond ellipse arrow line freedraw text steps image eraser frame laser separator2 undo redo separator3 zoomOut zoomReset zoomIn resetView'.split(' ');
export const DRAWING_END_KEYS = ['open', 'reset', 'hotkeys', 'customize'];
export const DRAWING_TOOLBAR = makeToolbarModel(
  [...DRAWING_BAR_KEYS.map((key) => drawingItem(key, 'bar')), ...DRAWING_END_KEYS.map((key) => drawingItem(key, 'end'))],
  ['format'],
  ['hotkeys', 'customize'],
);

export const VEDUD_TOOLBAR_KEYS: readonly string[] = TYPING_ITEMS.filter((entry) => entry.vedud).map((entry) => entry.key);
export const SLASH_TOOLBAR_KEYS: readonly string[] = TYPING_ITEMS.filter((entry) => entry.slash).map((entry) => entry.key);

const texts = (value: unknown): string[] => (Array.isArray(value) ? value.filter((entry): entry is string => typeof entry === 'string') : []);

/** The stored layout of a register ("layout" for typing, "drawing"), or null when absent or unreadable. */
export function readToolbarLayout(registers: RegisterMap, register: ToolbarRegister): ToolbarLayout | null {
  const value = Object.hasOwn(registers, register) ? registers[register]?.v : null;
  if (typeof value !== 'string') return null;
  let parsed: unknown;
  try {
    parsed = JSON.parse(value);
  } catch {
    return null;
  }
  if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) return null;
  const record = parsed as Record<string, unknown>;
  return { bar: texts(record.bar), end: texts(record.end), menu: texts(record.menu), attachMenu: texts(record.attachMenu), hidden: texts(record.hidden) };
}

/** The registers with the layout written; the stock layout (or none) clears the register; an unchanged value returns the same map. */
export function writeToolbarLayout(registers: RegisterMap, layout: ToolbarLayout | null, register: ToolbarRegister, model: ToolbarModel, now: number = Date.now()): RegisterMap {
  const value = layout === null || model.isStock(layout) ? null : JSON.stringify(copyLayout(layout));
  const current = Object.hasOwn(registers, register) ? registers[register] : undefined;
  if ((current?.v ?? null) === value) return registers;
  return { ...registers, [register]: { v: value, at: nextStamp(current?.at, now) } };
}

export const NARROW_TOOLBAR_PX = 1024;

/** Below 1,024 px the customize button leaves the end for the end of the bar. */
export function placeCustomizeButton(layout: ToolbarLayout, wide: boolean): ToolbarLayout {
  if (wide || !layout.end.includes('customize')) return layout;
  return { ...layout, end: layout.end.filter((key) => key !== 'customize'), bar: [...layout.bar, 'customize'] };
}

/** The place an options menu shows as current: the end counts as the bar. */
export function toolbarPartOf(layout: ToolbarLayout, key: string): Exclude<ToolbarPlace, 'end'> | null {
  const place = TOOLBAR_PLACES.find((entry) => layout[entry].includes(key)) ?? null;
  return place === 'end' ? 'bar' : place;
}

/** What the editor's toolbar shows for a layout: the bar, the "+" menu by group, the end, and the attach menu. */
export type ToolbarView = { bar: string[]; menu: Array<{ group: string; keys: string[] }>; end: string[]; attach: string[]; attachButton: boolean };

/**
 * The toolbar as drawn: the customize button placed for the width, entries that do not apply here
 * skipped, the "+" menu grouped (absent when empty), and the attach button while `attachMenu` is on
 * the bar or at its end and its menu holds something usable.
 */
export function toolbarView(layout: ToolbarLayout, wide: boolean, applies: (key: string) => boolean, model: ToolbarModel = TYPING_TOOLBAR): ToolbarView {
  const placed = placeCustomizeButton(layout, wide);
  const keep = (keys: readonly string[]) => keys.filter((key) => isSeparatorKey(key) || applies(key));
  const attach = keep(placed.attachMenu);
  const shown = (keys: readonly string[]) => keep(keys).filter((key) => key !== 'attachMenu' || attach.length > 0);
  const menu = model.groups.map((group) => ({ group, keys: keep(placed.menu.filter((key) => model.item(key)?.group === group)) })).filter((entry) => entry.keys.length > 0);
  const bar = shown(placed.bar);
  const end = shown(placed.end);
  return { bar, menu, end, attach, attachButton: [...bar, ...end].includes('attachMenu') };
}

/** The command palette's editor commands, "editor:" and the key, whatever their place in the layout. */
export function editorPaletteCommands(applies: (key: string) => boolean): string[] {
  return VEDUD_TOOLBAR_KEYS.filter(applies).map((key) => `editor:${key}`);
}
