// Which items a section shows, and the filters of the sidebar on top of it.
import { folderFilter, type Folder } from '../folders/folders';
import type { ItemStyles } from '../itemStyles/itemStyles';
import { ViewItemTypes, typeOf, type NoteRecord, type ViewName } from '../notes/noteRecord';
import { folderSpaces, itemInSpace, type SpaceOrAll } from '../spaces/spaces';
import { hasTag } from '../syntax/inlineTags';

export const ITEM_SECTIONS = Object.keys(ViewItemTypes) as ViewName[];
export const CROSS_SECTIONS = ['dashboard', 'starred', 'trash', 'markdown'] as const;
export type Section = ViewName | (typeof CROSS_SECTIONS)[number];
export const SIDEBAR_SECTIONS: readonly Section[] = ['dashboard', ...ITEM_SECTIONS, 'starred', 'trash', 'markdown'];

/**
 * The sidebar's sections in the order the user chose in the lists pane, without the views they hid
 * there. A section the order does not name (the trash) keeps its place after the section before it.
 */
export function sidebarSections(viewOrder: readonly string[], hiddenViews: readonly string[]): Section[] {
  const order = [...new Set(viewOrder.filter((id): id is Section => (SIDEBAR_SECTIONS as readonly string[]).includes(id)))];
  SIDEBAR_SECTIONS.forEach((section, index) => {
    if (order.includes(section)) return;
    const previous = SIDEBAR_SECTIONS.slice(0, index).reverse().find((before) => order.includes(before));
    order.splice(previous === undefined ? 0 : order.indexOf(previous) + 1, 0, section);
  });
  return order.filter((section) => !hiddenViews.includes(section));
}

export const isSection = (value: unknown): value is Section => typeof value === 'string' && (SIDEBAR_SECTIONS as readonly string[]).includes(value);

export function inSection(item: NoteRecord, section: Section): boolean {
  if (item.deleted === 1 || typeOf(item) === 'template') return false;
  if (section === 'trash') return item.trashed === 1;
  if (item.trashed === 1) return false;
  if (section === 'starred') return item.starred === 1;
  if (section === 'dashboard') return true;
  if (section === 'markdown') return false;
  return (ViewItemTypes[section] as readonly string[]).includes(typeOf(item));
}

export interface ListFilter {
  section: Section;
  folderId: string | null;
  tag: string | null;
  space: SpaceOrAll;
  includeSubfolders: boolean;
  folders: readonly Folder[];
  itemStyles: ItemStyles;
  spacesOn: boolean;
}

export function filterItems(items: readonly NoteRecord[], filter: ListFilter): NoteRecord[] {
  const inFolder = filter.folderId === null ? null : folderFilter(filter.folders, filter.folderId, filter.includeSubfolders);
  const spaces = filter.spacesOn && filter.space !== 'all' ? folderSpaces(filter.folders, filter.itemStyles) : null;
  return items.filter((item) => {
    if (!inSection(item, filter.section)) return false;
    if (inFolder && !inFolder(item.folderId)) return false;
    if (filter.tag !== null && !hasTag(item as Parameters<typeof hasTag>[0], filter.tag)) return false;
    if (spaces && !itemInSpace(item, spaces, filter.space)) return false;
    return true;
  });
}
