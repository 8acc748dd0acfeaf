// Spaces split the workspace without separate databases: a space owns top-level folders and
// everything below them; names, icons and switches are registers in the synced settings.

import { childFolders, type Folder } from '../folders/folders';
import { feedStyleKey, folderStyleKey, moveTagStyle, setStyleFields, type ItemStyles } from '../itemStyles/itemStyles';
import {
  mergeRegisters,
  normalizeRegisters,
  sameRegisters,
  writeRegister,
  type RegisterMap,
} from '../itemStyles/registers';
import { localStore, readText, sessionStore, writeText } from '../core/storage';

export const SPACE_IDS = ['personal', 'work', 's1', 's2', 's3', 's4'] as const;
export type SpaceId = (typeof SPACE_IDS)[number];
export type SpareSpaceId = 's1' | 's2' | 's3' | 's4';
export type SpaceOrAll = SpaceId | 'all';
export type Translate = (key: string, options?: Record<string, unknown>) => string;

export interface SpaceInfo {
  id: SpaceId;
  name: string;
  customName: string | null;
  icon: string | null;
  defaultIcon: string;
  on: boolean;
  fixed: boolean;
}

export const SPACE_NAME_MAX = 40;
export const SPACE_ICON_MAX = 64;
export const ACTIVE_SPACE_KEY = 'tessellarium.ui.activeSpace';
const SLOT_KEY = /^([a-z0-9]{1,8})\.([a-z]{1,16})$/;
const MAX_CHAIN = 32;

export const isSpaceId = (value: unknown): value is SpaceId => (SPACE_IDS as readonly unknown[]).includes(value);
export const isSpareSpace = (value: unknown): value is SpareSpaceId => isSpaceId(value) && value !== 'personal' && value !== 'work';
export const isSpaceOrAll = (value: unknown): value is SpaceOrAll => value === 'all' || isSpaceId(value);
export const isFixedSpace = (value: unknown): boolean => value === 'personal' || value === 'work';

function cleanSpaceName(text: string): string {
  return text.trim().replace(/\s+/g, ' ').slice(0, SPACE_NAME_MAX).trim();
}

/** Case- and accent-blind form used to compare names. */
function foldName(text: string): string {
  return text.normalize('NFKD').replace(/\p{M}/gu, '').toLocaleLowerCase().replace(/\s+/g, ' ').trim();
}

export function normalizeSpaceSlots(map: unknown, now: number = Date.now()): RegisterMap {
  const registers = normalizeRegisters(map, (key) => SLOT_KEY.test(key), 64, now);
  const out: RegisterMap = {};
  for (const [key, register] of Object.entries(registers)) {
    const [, id = '', field = ''] = SLOT_KEY.exec(key) ?? [];
    const value = register.v;
    if (field === 'on') {
      if (!isSpareSpace(id) || (value !== null && value !== '1' && value !== '0')) continue;
    } else if (field === 'name') {
      if (value !== null) {
        const cleaned = cleanSpaceName(value);
        if (!cleaned) continue;
        out[key] = { v: cleaned, at: register.at };
        continue;
      }
    } else if (field === 'icon') {
      if (value !== null && value.length > SPACE_ICON_MAX) continue;
    }
    out[key] = register;
  }
  return out;
}

export const mergeSpaceSlots = (a: RegisterMap, b: RegisterMap, now: number = Date.now()): RegisterMap => mergeRegisters(a, b, now);
export const sameSpaceSlots = sameRegisters;

export function adoptMissingSlots(current: RegisterMap, incoming: RegisterMap): { slots: RegisterMap; changed: boolean } {
  let slots = current;
  for (const [key, register] of Object.entries(incoming)) {
    if (Object.hasOwn(current, key) || register.v === null) continue;
    if (key.endsWith('.on') && register.v === '0') continue;
    if (slots === current) slots = { ...current };
    slots[key] = register;
  }
  return { slots, changed: slots !== current };
}

function slotValue(slots: RegisterMap, id: string, field: string): string | null {
  const key = `${id}.${field}`;
  return Object.hasOwn(slots, key) ? (slots[key]?.v ?? null) : null;
}

export function isSpaceOn(slots: RegisterMap, id: SpaceId): boolean {
  return isFixedSpace(id) || slotValue(slots, id, 'on') === '1';
}

export function enabledSpaces(slots: RegisterMap): SpaceId[] {
  return SPACE_IDS.filter((id) => isSpaceOn(slots, id));
}

function defaultName(id: SpaceId, translate: Translate): string {
  if (id === 'personal') return translate('shell:spaces.personal');
  if (id === 'work') return translate('shell:spaces.work');
  return translate('shell:spaces.spareName', { n: SPACE_IDS.indexOf(id) + 1 });
}

export function spaceInfo(slots: RegisterMap, id: SpaceId, translate: Translate): SpaceInfo {
  const customName = slotValue(slots, id, 'name');
  return {
    id,
    name: customName ?? defaultName(id, translate),
    customName,
    icon: slotValue(slots, id, 'icon'),
    defaultIcon: id === 'personal' ? 'house' : id === 'work' ? 'briefcase' : 'cube',
    on: isSpaceOn(slots, id),
    fixed: isFixedSpace(id),
  };
}

export function enabledSpaceInfos(slots: RegisterMap, translate: Translate): SpaceInfo[] {
  return enabledSpaces(slots).map((id) => spaceInfo(slots, id, translate));
}

export function spaceLabel(slots: RegisterMap, id: SpaceOrAll, translate: Translate): string {
  return id === 'all' ? translate('shell:spaces.all') : spaceInfo(slots, id, translate).name;
}

export function hasDefaultName(slots: RegisterMap, id: SpaceId, name: string, translate: Translate): boolean {
  void slots;
  return foldName(name) === foldName(defaultName(id, translate));
}

export type SpaceNameResult = { ok: true; value: string } | { ok: false; error: 'empty' | 'reserved' | 'taken' };

export function validateSpaceName(text: string, slots: RegisterMap, ownId: SpaceId, translate: Translate): SpaceNameResult {
  const cleaned = cleanSpaceName(text);
  if (!cleaned) return { ok: false, error: 'empty' };
  const folded = foldName(cleaned);
  const reserved = [translate('shell:spaces.all'), translate('shell:spaces.allSpaces'), 'all', 'all spaces'].map(foldName);
  if (reserved.includes(folded)) return { ok: false, error: 'reserved' };
  for (const id of SPACE_IDS) {
    if (id === ownId) continue;
    const info = spaceInfo(slots, id, translate);
    if ((info.on || info.customName !== null) && foldName(info.name) === folded) return { ok: false, error: 'taken' };
  }
  return { ok: true, value: cleaned };
}

export function setSpareOn(slots: RegisterMap, id: SpareSpaceId, on: boolean, now: number = Date.now()): RegisterMap {
  return writeRegister(slots, `${id}.on`, on ? '1' : '0', now);
}

export function setSpaceName(slots: RegisterMap, id: SpaceId, name: string | null, now: number = Date.now()): RegisterMap {
  const cleaned = name === null ? '' : cleanSpaceName(name);
  return writeRegister(slots, `${id}.name`, cleaned || null, now);
}

export function setSpaceIcon(slots: RegisterMap, id: SpaceId, icon: string | null, now: number = Date.now()): RegisterMap {
  const valid = icon !== null && icon.length >= 1 && icon.length <= SPACE_ICON_MAX ? icon : null;
  return writeRegister(slots, `${id}.icon`, valid, now);
}

export function createSpare(slots: RegisterMap, id: SpareSpaceId, name: string, icon?: string | null, now: number = Date.now()): RegisterMap {
  let out = setSpareOn(slots, id, true, now);
  out = setSpaceName(out, id, name, now);
  if (icon) out = setSpaceIcon(out, id, icon, now);
  return out;
}

export function forgetSpare(slots: RegisterMap, id: SpareSpaceId, now: number = Date.now()): RegisterMap {
  return setSpaceIcon(setSpaceName(slots, id, null, now), id, null, now);
}

function styleField(styles: ItemStyles, key: string, field: string): string | null {
  const entry = Object.hasOwn(styles, key) ? styles[key] : undefined;
  return entry && Object.hasOwn(entry, field) ? (entry[field]?.v ?? null) : null;
}

export function folderSpace(styles: ItemStyles, folderId: string): SpaceId {
  const space = styleField(styles, folderStyleKey(folderId), 'space');
  return isSpaceId(space) ? space : 'personal';
}

/** Every folder's space is that of its top-level ancestor. */
export function folderSpaces(folders: readonly Folder[], styles: ItemStyles): Map<string, SpaceId> {
  const map = new Map(folders.map((folder) => [folder.id, folder]));
  const result = new Map<string, SpaceId>();
  for (const folder of folders) {
    let top: Folder = folder;
    let steps = 0;
    while (top.parentId !== null && steps < MAX_CHAIN) {
      const parent = map.get(top.parentId);
      if (!parent) break;
      top = parent;
      steps += 1;
    }
    const reachedTop = top.parentId === null || !map.has(top.parentId);
    result.set(folder.id, folderSpace(styles, reachedTop ? top.id : folder.id));
  }
  return result;
}

export function folderSpacesEnabled(folders: readonly Folder[], styles: ItemStyles, enabled: ReadonlySet<SpaceId>): Map<string, SpaceId> {
  const result = folderSpaces(folders, styles);
  for (const [id, space] of result) if (!enabled.has(space)) result.set(id, 'personal');
  return result;
}

export function itemSpace(item: { folderId?: string | null }, spaces: ReadonlyMap<string, SpaceId>): SpaceId {
  return (item.folderId ? spaces.get(item.folderId) : undefined) ?? 'personal';
}

export function itemInSpace(item: { folderId?: string | null }, spaces: ReadonlyMap<string, SpaceId>, space: SpaceOrAll): boolean {
  return space === 'all' || itemSpace(item, spaces) === space;
}

export function foldersInSpace(folders: readonly Folder[], spaces: ReadonlyMap<string, SpaceId>, space: SpaceOrAll): Folder[] {
  return space === 'all' ? [...folders] : folders.filter((folder) => spaces.get(folder.id) === space);
}

export function firstFolderInSpace(folders: readonly Folder[], styles: ItemStyles, space: SpaceId): Folder | null {
  return childFolders(folders, null).find((folder) => folderSpace(styles, folder.id) === space) ?? null;
}

/**
 * The folder a new item goes to: the folder in view, else, while one space other than personal is
 * shown, that space's first top-level folder (an item in no folder would belong to personal);
 * null (no folder) otherwise.
 */
export function newItemFolder(folderInView: string | null, space: SpaceOrAll, folders: readonly Folder[], styles: ItemStyles): string | null {
  if (folderInView !== null) return folderInView;
  if (space === 'all' || space === 'personal') return null;
  return firstFolderInSpace(folders, styles, space)?.id ?? null;
}

export function setFolderSpace(styles: ItemStyles, folderId: string, space: SpaceId, now: number = Date.now()): ItemStyles {
  const key = folderStyleKey(folderId);
  if (space === 'personal' && styleField(styles, key, 'space') === null) return styles;
  return setStyleFields(styles, key, { space: space === 'personal' ? null : space }, undefined, now);
}

export function feedSpace(styles: ItemStyles, feedId: string, enabled: ReadonlySet<SpaceId>): SpaceOrAll {
  const space = styleField(styles, feedStyleKey(feedId), 'space');
  if (!isSpaceId(space)) return 'all';
  return enabled.has(space) ? space : 'personal';
}

export function setFeedSpace(styles: ItemStyles, feedId: string, space: SpaceOrAll, now: number = Date.now()): ItemStyles {
  return setStyleFields(styles, feedStyleKey(feedId), { space: space === 'all' ? null : space }, undefined, now);
}

export function topFolderCounts(folders: readonly Folder[], styles: ItemStyles): Map<SpaceId, number> {
  const counts = new Map<SpaceId, number>();
  for (const folder of folders) {
    if (folder.parentId !== null) continue;
    const space = folderSpace(styles, folder.id);
    counts.set(space, (counts.get(space) ?? 0) + 1);
  }
  return counts;
}

export function feedCounts(styles: ItemStyles, feedIds: Iterable<string>): Map<SpaceOrAll, number> {
  const counts = new Map<SpaceOrAll, number>();
  const all = new Set<SpaceId>(SPACE_IDS);
  for (const id of feedIds) {
    const space = feedSpace(styles, id, all);
    counts.set(space, (counts.get(space) ?? 0) + 1);
  }
  return counts;
}

export interface HiddenSpare {
  id: SpareSpaceId;
  folders: number;
  feeds: number;
  removable: boolean;
}

export function canRemoveSpare(slots: RegisterMap, id: SpareSpaceId, folders: readonly Folder[], styles: ItemStyles, feedIds: Iterable<string>): boolean {
  return !isSpaceOn(slots, id) && (topFolderCounts(folders, styles).get(id) ?? 0) === 0 && (feedCounts(styles, feedIds).get(id) ?? 0) === 0;
}

const SPARES = SPACE_IDS.filter(isSpareSpace);

export function freeSpareSlot(slots: RegisterMap, folders: readonly Folder[], styles: ItemStyles, feedIds: Iterable<string>): SpareSpaceId | null {
  const topCounts = topFolderCounts(folders, styles);
  const feeds = feedCounts(styles, feedIds);
  return (
    SPARES.find(
      (id) =>
        !isSpaceOn(slots, id) &&
        slotValue(slots, id, 'name') === null &&
        slotValue(slots, id, 'icon') === null &&
        (topCounts.get(id) ?? 0) === 0 &&
        (feeds.get(id) ?? 0) === 0,
    ) ?? null
  );
}

export function hiddenSpares(slots: RegisterMap, folders: readonly Folder[], styles: ItemStyles, feedIds: Iterable<string>): HiddenSpare[] {
  const topCounts = topFolderCounts(folders, styles);
  const feeds = feedCounts(styles, feedIds);
  const result: HiddenSpare[] = [];
  for (const id of SPARES) {
    if (isSpaceOn(slots, id)) continue;
    const folderCount = topCounts.get(id) ?? 0;
    const feedCount = feeds.get(id) ?? 0;
    const named = slotValue(slots, id, 'name') !== null || slotValue(slots, id, 'icon') !== null;
    if (!named && folderCount === 0 && feedCount === 0) continue;
    result.push({ id, folders: folderCount, feeds: feedCount, removable: folderCount === 0 && feedCount === 0 });
  }
  return result;
}

export function resolveActiveSpace(stored: string, inUse: boolean, enabled: ReadonlySet<SpaceId>, keepAsIs: boolean): string {
  if (keepAsIs) return stored;
  if (!inUse) return 'all';
  return stored === 'all' || (isSpaceId(stored) && enabled.has(stored)) ? stored : 'personal';
}

export function assignImportedFolderSpaces(
  oldFolders: readonly Folder[],
  newFolders: readonly Folder[],
  defaultSpace: SpaceId,
  styles: ItemStyles,
  spaceSource: ItemStyles = styles,
  now: number = Date.now(),
): ItemStyles {
  const oldTop = new Set(oldFolders.filter((folder) => folder.parentId === null).map((folder) => folder.id));
  const oldSpaces = folderSpaces(oldFolders, spaceSource);
  let out = styles;
  for (const folder of newFolders) {
    if (folder.parentId !== null || oldTop.has(folder.id)) continue;
    const space = oldSpaces.get(folder.id) ?? defaultSpace;
    out = setFolderSpace(out, folder.id, space, now);
  }
  return out;
}

export function importSpaceSummary(
  currentSlots: RegisterMap,
  incomingSlots: RegisterMap,
  importedFolders: readonly Folder[],
  styles: ItemStyles,
  translate: Translate,
  idMap: ReadonlyMap<string, string>,
): { spaceId: SpaceId; label: string; count: number }[] {
  const { slots } = adoptMissingSlots(currentSlots, incomingSlots);
  const counts = new Map<SpaceId, number>();
  for (const folder of importedFolders) {
    if (folder.parentId !== null) continue;
    let space = folderSpace(styles, idMap.get(folder.id) ?? folder.id);
    if (!isSpaceOn(slots, space)) space = 'personal';
    if (space !== 'personal') counts.set(space, (counts.get(space) ?? 0) + 1);
  }
  return SPACE_IDS.filter((id) => counts.has(id)).map((id) => ({ spaceId: id, label: spaceLabel(slots, id, translate), count: counts.get(id) ?? 0 }));
}

function activeSpaceStore(demo: boolean): Storage | null {
  return demo ? sessionStore() : localStore();
}

export function readActiveSpace(demo = false): SpaceOrAll {
  const value = readText(ACTIVE_SPACE_KEY, activeSpaceStore(demo));
  return isSpaceOrAll(value) ? value : 'personal';
}

export function writeActiveSpace(value: SpaceOrAll, demo = false): void {
  writeText(ACTIVE_SPACE_KEY, value, activeSpaceStore(demo));
}

/** Renaming or removing a tag carries its style along and keeps the favourites list in step. */
export function renameTagStyles<T extends { itemStyles: ItemStyles; favoriteTags: string[] }>(
  settings: T,
  tag: string,
  newTag: string | null,
  keepOld: boolean,
  now: number = Date.now(),
): T {
  if (newTag === null) {
    const itemStyles = setStyleFields(settings.itemStyles, `t:${tag}`, { icon: null, color: null, notes: null }, undefined, now);
    return { ...settings, itemStyles, favoriteTags: settings.favoriteTags.filter((entry) => entry !== tag) };
  }
  const itemStyles = moveTagStyle(settings.itemStyles, tag, newTag, keepOld, now);
  let favoriteTags = settings.favoriteTags;
  if (favoriteTags.includes(tag)) {
    favoriteTags = keepOld ? [...favoriteTags] : favoriteTags.filter((entry) => entry !== tag);
    if (!favoriteTags.includes(newTag)) favoriteTags.push(newTag);
  }
  return { ...settings, itemStyles, favoriteTags };
}
