// What a notebook's table of contents (.onetoc2) says about the folder it sits in: the file names of
// its sections and section groups, in the order OneNote shows them. That order is each entry's
// ordering number, not the order the entries happen to be stored in.
import type { PropertyValue, RevisionStore, StoreObject } from './revisionStore';

const TOC_CHILDREN = 0x24001cf6;
const FOLDER_CHILD_FILENAME = 0x1c001d6b;
const ORDERING_ID = 0x14001cb9;
const ROLE_CONTENT = 1;

const wide = (value: PropertyValue | undefined): string | null => {
  if (value?.kind !== 'bytes') return null;
  let text = '';
  for (let at = 0; at + 1 < value.value.length; at += 2) text += String.fromCharCode(value.value[at]! | (value.value[at + 1]! << 8));
  return text.replace(/\0+$/, '');
};

const unsigned32 = (value: PropertyValue | undefined): number | null =>
  value?.kind === 'bytes' && value.value.length === 4 ? (value.value[0]! | (value.value[1]! << 8) | (value.value[2]! << 16) | (value.value[3]! << 24)) >>> 0 : null;

/**
 * The names (lower case, as stored: "section.one", or a section group's folder name) a table of
 * contents lists, by their ordering numbers; entries without one follow in stored order. Until the
 * store has a contents root with children: none.
 */
export function tocOrder(store: RevisionStore): string[] {
  const space = store.spaces.get(store.rootSpace);
  const root: StoreObject | undefined = space?.objects.get(space.roots.get(ROLE_CONTENT) ?? '');
  const children = root?.properties.get(TOC_CHILDREN);
  if (space === undefined || children?.kind !== 'objects') return [];
  const entries: { name: string; order: number; stored: number }[] = [];
  children.ids.forEach((id, stored) => {
    const child = id === null ? undefined : space.objects.get(id);
    const name = wide(child?.properties.get(FOLDER_CHILD_FILENAME))?.trim();
    if (name) entries.push({ name: name.toLowerCase(), order: unsigned32(child!.properties.get(ORDERING_ID)) ?? Number.MAX_SAFE_INTEGER, stored });
  });
  return entries.sort((a, b) => a.order - b.order || a.stored - b.stored).map((entry) => entry.name);
}
