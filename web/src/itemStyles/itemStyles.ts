// Icons, colours and spaces of folders, tags, items and calendar feeds, kept outside the items as
// registers so that restyling a tag touches no item and two devices' choices merge cleanly.

import { compareTags, folderAndDescendants, type Folder } from '../folders/folders';
import {
  isRecord,
  mergeRegisters,
  nextStamp,
  normalizeRegisters,
  sameRegisters,
  type RegisterMap,
} from './registers';

export type ItemStyles = Record<string, RegisterMap>;
export interface StyleValues {
  icon: string | null;
  color: string | null;
  notes: string | null;
}
export type NoteColorStyle = 'background' | 'accent';
export interface InheritedColor {
  color: PaletteColor;
  kind: 'tag' | 'folder';
  id: string;
}
export interface ColorContext {
  tag?: string;
  folderId?: string;
  folderIds?: ReadonlySet<string>;
}

export const STYLE_VALUE_MAX = 64;
export const SEED_STAMP = '1970-01-01T00:00:00.000Z';
export const PALETTE = {
  gray: '#e9ebec',
  red: '#ffe4e4',
  orange: '#ffebd9',
  yellow: '#fef6d5',
  lime: '#eff9d7',
  green: '#d9f2e0',
  teal: '#d3f2f4',
  blue: '#daedfc',
  indigo: '#e2e7fe',
  purple: '#ece6fe',
  grape: '#f6e2fb',
  pink: '#fce3ec',
} as const;
export type PaletteColor = keyof typeof PALETTE;
export const NO_COLOR = 'none';

const STYLE_KEY = /^[a-z]:[\s\S]{1,200}$/;
const FIELD_NAME = /^[A-Za-z]{1,32}$/;

export const folderStyleKey = (id: string): string => `f:${id}`;
export const tagStyleKey = (tag: string): string => `t:${tag}`;
export const itemStyleKey = (id: string): string => `n:${id}`;
export const feedStyleKey = (id: string): string => `c:${id}`;

/** The feed id of a feed event's id ("feed:" + feed id + ":" + position), or null for other items. */
export function feedIdOf(itemId: string): string | null {
  if (!itemId.startsWith('feed:')) return null;
  const last = itemId.lastIndexOf(':');
  return last > 5 ? itemId.slice(5, last) : null;
}

// A feed event is read-only and shows its feed's icon and colour.
const ownStyleKey = (itemId: string): string => {
  const feedId = feedIdOf(itemId);
  return feedId === null ? itemStyleKey(itemId) : feedStyleKey(feedId);
};

export function isPaletteColor(value: unknown): value is PaletteColor {
  return typeof value === 'string' && Object.hasOwn(PALETTE, value);
}

export function normalizeItemStyles(map: unknown, now: number = Date.now()): ItemStyles {
  const out: ItemStyles = {};
  if (!isRecord(map)) return out;
  for (const [key, entry] of Object.entries(map)) {
    if (!STYLE_KEY.test(key)) continue;
    const registers = normalizeRegisters(entry, (field) => FIELD_NAME.test(field), STYLE_VALUE_MAX, now);
    if (Object.keys(registers).length > 0) out[key] = registers;
  }
  return out;
}

export function mergeItemStyles(
  local: ItemStyles,
  server: ItemStyles,
  deletedFolderIds: Iterable<string>,
  now: number = Date.now(),
): ItemStyles {
  const dropped = new Set([...deletedFolderIds].map(folderStyleKey));
  const out: ItemStyles = {};
  for (const key of new Set([...Object.keys(local), ...Object.keys(server)])) {
    if (dropped.has(key)) continue;
    const merged = mergeRegisters(Object.hasOwn(local, key) ? (local[key] ?? {}) : {}, Object.hasOwn(server, key) ? (server[key] ?? {}) : {}, now);
    if (Object.keys(merged).length > 0) out[key] = merged;
  }
  return out;
}

export function sameItemStyles(a: ItemStyles, b: ItemStyles): boolean {
  const keys = Object.keys(a);
  if (keys.length !== Object.keys(b).length) return false;
  return keys.every((key) => Object.hasOwn(b, key) && sameRegisters(a[key] ?? {}, b[key] ?? {}));
}

function fieldValue(map: ItemStyles, key: string, field: string): string | null {
  const entry = Object.hasOwn(map, key) ? map[key] : undefined;
  if (!entry || !Object.hasOwn(entry, field)) return null;
  return entry[field]?.v ?? null;
}

/** Writes the given fields where they differ; a stamp is the given time or the next after the old one. */
export function setStyleFields(
  map: ItemStyles,
  key: string,
  fields: Record<string, string | null>,
  at?: string,
  now: number = Date.now(),
): ItemStyles {
  const entry = Object.hasOwn(map, key) ? (map[key] ?? {}) : {};
  let next: RegisterMap | null = null;
  for (const [field, value] of Object.entries(fields)) {
    if (fieldValue(map, key, field) === value) continue;
    const current = Object.hasOwn(entry, field) ? entry[field] : undefined;
    next ??= { ...entry };
    next[field] = { v: value, at: at ?? nextStamp(current?.at, now) };
  }
  return next ? { ...map, [key]: next } : map;
}

function seed(map: ItemStyles, key: string, field: string, value: string): ItemStyles {
  const entry = Object.hasOwn(map, key) ? map[key] : undefined;
  if (entry && Object.hasOwn(entry, field)) return map;
  return { ...map, [key]: { ...entry, [field]: { v: value, at: SEED_STAMP } } };
}

/** Seeds icons stamped at the epoch, so that any choice the user makes anywhere wins. */
export function seedIcons(map: ItemStyles, icons: Record<string, string>): ItemStyles {
  let out = map;
  for (const [key, icon] of Object.entries(icons)) out = seed(out, key, 'icon', icon);
  return out;
}

export function seedTagColors(map: ItemStyles, colors: readonly (readonly [string, string])[]): ItemStyles {
  let out = map;
  for (const [tag, color] of colors) out = seed(out, tagStyleKey(tag), 'color', color);
  return out;
}

/** Whether a subscribed calendar is paused: hidden from the calendar and not refreshed. */
export function feedPaused(map: ItemStyles, feedId: string): boolean {
  return fieldValue(map, feedStyleKey(feedId), 'paused') === '1';
}

export function setFeedPaused(map: ItemStyles, feedId: string, paused: boolean, now: number = Date.now()): ItemStyles {
  return setStyleFields(map, feedStyleKey(feedId), { paused: paused ? '1' : null }, undefined, now);
}

/** A removed feed's look and place go back to their defaults: all spaces, no icon or colour, not paused. */
export function resetFeedStyles(map: ItemStyles, feedId: string, now: number = Date.now()): ItemStyles {
  const key = feedStyleKey(feedId);
  if (!Object.hasOwn(map, key)) return map;
  return setStyleFields(map, key, { paused: null, space: null, icon: null, color: null }, undefined, now);
}

export function readStyle(map: ItemStyles, key: string): StyleValues {
  return { icon: fieldValue(map, key, 'icon'), color: fieldValue(map, key, 'color'), notes: fieldValue(map, key, 'notes') };
}

export function readStyles(map: ItemStyles, keys: Iterable<string>): Map<string, StyleValues> {
  return new Map([...keys].map((key) => [key, readStyle(map, key)]));
}

export function applyStyles(map: ItemStyles, styles: Record<string, Partial<StyleValues>>, now: number = Date.now()): ItemStyles {
  let out = map;
  for (const [key, values] of Object.entries(styles)) {
    const fields: Record<string, string | null> = {};
    for (const field of ['icon', 'color', 'notes'] as const) {
      if (values[field] !== undefined) fields[field] = values[field];
    }
    out = setStyleFields(out, key, fields, undefined, now);
  }
  return out;
}

export function moveTagStyle(map: ItemStyles, oldTag: string, newTag: string, keepOld: boolean, now: number = Date.now()): ItemStyles {
  const from = readStyle(map, tagStyleKey(oldTag));
  if (from.icon === null && from.color === null) return map;
  const to = readStyle(map, tagStyleKey(newTag));
  let out = setStyleFields(
    map,
    tagStyleKey(newTag),
    { icon: to.icon ?? from.icon, color: to.color ?? from.color, notes: to.icon !== null ? to.notes : from.notes },
    undefined,
    now,
  );
  if (!keepOld) out = setStyleFields(out, tagStyleKey(oldTag), { icon: null, color: null, notes: null }, undefined, now);
  return out;
}

export function removeFolderStyles(map: ItemStyles, folderIds: Iterable<string>): ItemStyles {
  const keys = [...folderIds].map(folderStyleKey).filter((key) => Object.hasOwn(map, key));
  if (keys.length === 0) return map;
  const out = { ...map };
  for (const key of keys) delete out[key];
  return out;
}

export function folderColor(folderId: string, map: ItemStyles): PaletteColor | null {
  const color = fieldValue(map, folderStyleKey(folderId), 'color');
  return isPaletteColor(color) ? color : null;
}

export function cascadeFolderColor(
  map: ItemStyles,
  folderId: string,
  folders: readonly Folder[],
  color: string | null,
  onlyWhere?: string | null,
  now: number = Date.now(),
): ItemStyles {
  let out = map;
  for (const id of folderAndDescendants(folders, folderId)) {
    if (id === folderId) continue;
    if (onlyWhere !== undefined && folderColor(id, map) !== onlyWhere) continue;
    out = setStyleFields(out, folderStyleKey(id), { color }, undefined, now);
  }
  return out;
}

export function subfoldersShareColor(map: ItemStyles, folderId: string, folders: readonly Folder[]): boolean {
  const color = folderColor(folderId, map);
  if (color === null) return false;
  const below = [...folderAndDescendants(folders, folderId)].filter((id) => id !== folderId);
  return below.length > 0 && below.every((id) => folderColor(id, map) === color);
}

export function setFolderColor(
  map: ItemStyles,
  folderId: string,
  folders: readonly Folder[],
  color: string | null,
  now: number = Date.now(),
): ItemStyles {
  const follow = subfoldersShareColor(map, folderId, folders);
  const previous = folderColor(folderId, map);
  let out = setStyleFields(map, folderStyleKey(folderId), { color }, undefined, now);
  if (follow) out = cascadeFolderColor(out, folderId, folders, color, previous, now);
  return out;
}

function tagColor(map: ItemStyles, tag: string): PaletteColor | null {
  const color = fieldValue(map, tagStyleKey(tag), 'color');
  return isPaletteColor(color) ? color : null;
}

export function inheritedColor(
  tags: readonly string[],
  folderId: string | null | undefined,
  map: ItemStyles,
  context: ColorContext = {},
): InheritedColor | null {
  if (context.tag !== undefined && tags.includes(context.tag)) {
    const color = tagColor(map, context.tag);
    if (color) return { color, kind: 'tag', id: context.tag };
  }
  if (context.folderId !== undefined && folderId && context.folderIds?.has(folderId)) {
    const color = folderColor(context.folderId, map);
    if (color) return { color, kind: 'folder', id: context.folderId };
  }
  for (const tag of [...tags].sort(compareTags)) {
    const color = tagColor(map, tag);
    if (color) return { color, kind: 'tag', id: tag };
  }
  if (folderId) {
    const color = folderColor(folderId, map);
    if (color) return { color, kind: 'folder', id: folderId };
  }
  return null;
}

export function itemColor(
  itemId: string,
  tags: readonly string[],
  folderId: string | null | undefined,
  map: ItemStyles,
  tintEnabled: boolean,
  context: ColorContext = {},
): PaletteColor | null {
  const own = fieldValue(map, ownStyleKey(itemId), 'color');
  if (own === NO_COLOR) return null;
  if (isPaletteColor(own)) return own;
  return tintEnabled ? (inheritedColor(tags, folderId, map, context)?.color ?? null) : null;
}

export function itemColorAndStyle(
  itemId: string,
  tags: readonly string[],
  folderId: string | null | undefined,
  map: ItemStyles,
  tintEnabled: boolean,
  context: ColorContext,
  style: NoteColorStyle,
): { color: PaletteColor; style: NoteColorStyle } | null {
  const own = fieldValue(map, ownStyleKey(itemId), 'color');
  if (own === NO_COLOR) return null;
  if (isPaletteColor(own)) return { color: own, style: 'background' };
  if (!tintEnabled) return null;
  const inherited = inheritedColor(tags, folderId, map, context);
  return inherited ? { color: inherited.color, style } : null;
}

export function itemBackgroundColor(
  itemId: string,
  tags: readonly string[],
  folderId: string | null | undefined,
  map: ItemStyles,
  tintEnabled: boolean,
  context: ColorContext,
  style: NoteColorStyle,
): PaletteColor | null {
  const result = itemColorAndStyle(itemId, tags, folderId, map, tintEnabled, context, style);
  return result?.style === 'background' ? result.color : null;
}

export function itemIcon(
  itemId: string,
  tags: readonly string[],
  folderChain: readonly string[],
  map: ItemStyles,
  usable: (icon: string) => boolean,
): string | null {
  const own = fieldValue(map, ownStyleKey(itemId), 'icon');
  if (own !== null && usable(own)) return own;
  for (const tag of [...tags].sort(compareTags)) {
    const style = readStyle(map, tagStyleKey(tag));
    if (style.notes === '1' && style.icon !== null && usable(style.icon)) return style.icon;
  }
  for (const folderId of folderChain) {
    const style = readStyle(map, folderStyleKey(folderId));
    if (style.notes === '1' && style.icon !== null && usable(style.icon)) return style.icon;
  }
  return null;
}

export interface InheritedIconUsers {
  subfolders: string[];
  items: string[];
}

/** Who would stop showing the source's icon: subfolders that pass theirs on and items with their own. */
export function itemsUsingInheritedIcon(
  source: { folderId: string } | { tag: string },
  items: readonly { id: string; tags: readonly string[]; folderId?: string | null }[],
  folders: readonly Folder[],
  map: ItemStyles,
  usable: (icon: string) => boolean,
): InheritedIconUsers {
  const ownIcon = (id: string): boolean => {
    const icon = fieldValue(map, itemStyleKey(id), 'icon');
    return icon !== null && usable(icon);
  };
  if ('tag' in source) {
    return { subfolders: [], items: items.filter((item) => item.tags.includes(source.tag) && ownIcon(item.id)).map((item) => item.id) };
  }
  const subtree = folderAndDescendants(folders, source.folderId);
  const subfolders = [...subtree].filter((id) => {
    if (id === source.folderId) return false;
    const style = readStyle(map, folderStyleKey(id));
    return style.notes === '1' && style.icon !== null;
  });
  const inside = items.filter((item) => !!item.folderId && subtree.has(item.folderId) && ownIcon(item.id)).map((item) => item.id);
  return { subfolders, items: inside };
}

export function clearInheritedIconUsers(map: ItemStyles, users: InheritedIconUsers, now: number = Date.now()): ItemStyles {
  let out = map;
  for (const id of users.items) out = setStyleFields(out, itemStyleKey(id), { icon: null }, undefined, now);
  for (const id of users.subfolders) out = setStyleFields(out, folderStyleKey(id), { notes: null }, undefined, now);
  return out;
}
