// The one record every item of the workspace is stored as, the item types with what each needs
// from the editor and views, the sections of the main window, and the PIN lock over sections.

export type Flag = 0 | 1;
export type DirtyFlag = 0 | 1 | 2;

export type ItemType =
  | 'note' | 'task' | 'journal' | 'event' | 'file' | 'link' | 'contact' | 'login' | 'card' | 'ssh-key'
  | 'identity' | 'wifi' | 'persona' | 'drawing' | 'canvas' | 'doodle' | 'template';

export type Trackers = Record<string, unknown>;

export interface NoteRecord {
  id: string;
  title: string;
  body: string;
  tags: string[];
  createdAt: string;
  updatedAt: string;
  editedAt?: string;
  dirty: DirtyFlag;
  deleted: Flag;
  trashed: Flag;
  starred: Flag;
  locked: Flag;
  pinProtected: Flag;
  archived?: Flag;
  archivedUnknown?: 1;
  /** A missing type reads as "note". */
  type?: ItemType | string;
  folderId: string | null;
  trackers?: Trackers;
  syncedNonce?: string;
  syncBase?: unknown;
}

export type ItemTypeInfo = {
  body: 'markdown' | 'form';
  dated: 'schedule' | 'entry' | null;
  tagRow: boolean;
  autoPlace: 'note' | 'journal' | null;
  translate: boolean;
  titleKey: string;
  labelKey: string;
};

const TITLE = 'notes:editor.titlePlaceholder';
const entry = (
  body: ItemTypeInfo['body'], dated: ItemTypeInfo['dated'], tagRow: boolean, autoPlace: ItemTypeInfo['autoPlace'],
  translate: boolean, titleKey: string, labelKey: string,
): ItemTypeInfo => ({ body, dated, tagRow, autoPlace, translate, titleKey, labelKey });

export const ITEM_TYPES: Readonly<Record<ItemType, ItemTypeInfo>> = {
  note: entry('markdown', 'schedule', true, 'note', true, TITLE, 'notes:newMenu.note'),
  task: entry('markdown', 'schedule', true, null, true, TITLE, 'notes:newMenu.task'),
  journal: entry('markdown', 'entry', true, 'journal', true, TITLE, 'notes:newMenu.journal'),
  event: entry('markdown', 'schedule', true, null, false, TITLE, 'notes:newMenu.event'),
  file: entry('markdown', null, true, null, false, TITLE, 'shell:fileTypes.file'),
  link: entry('form', null, false, null, false, 'notes:editor.titlePlaceholderLink', 'notes:newMenu.bookmark'),
  contact: entry('form', null, false, null, false, 'shell:contacts.menuName', 'notes:newMenu.contact'),
  login: entry('form', null, false, null, false, 'notes:editor.titlePlaceholderLogin', 'notes:newMenu.login'),
  card: entry('form', null, false, null, false, 'notes:editor.titlePlaceholderCard', 'shell:vaultItem.badgeCard'),
  'ssh-key': entry('form', null, false, null, false, 'common:sshKeyForm.labelPlaceholder', 'notes:vaultNew.sshKey'),
  identity: entry('form', null, false, null, false, 'notes:editor.titlePlaceholderIdentity', 'shell:vaultItem.badgeIdentity'),
  wifi: entry('form', null, false, null, false, 'notes:editor.titlePlaceholderWifi', 'shell:vaultItem.badgeWifi'),
  persona: entry('form', null, false, null, false, 'notes:editor.titlePlaceholderPersona', 'shell:vaultItem.badgePersona'),
  drawing: entry('form', null, false, null, false, TITLE, 'notes:newMenu.drawing'),
  canvas: entry('form', null, false, null, false, TITLE, 'notes:newMenu.canvas'),
  doodle: entry('form', null, false, null, false, TITLE, 'editor:doodle.title'),
  template: entry('markdown', null, true, null, false, 'notes:templates.namePlaceholder', 'notes:templates.label'),
};

const FALLBACK = entry('form', null, false, null, false, TITLE, 'notes:newMenu.note');

export function isKnownItemType(type: unknown): type is ItemType {
  return typeof type === 'string' && Object.prototype.hasOwnProperty.call(ITEM_TYPES, type);
}

export function itemTypeInfo(type: string | null | undefined): ItemTypeInfo {
  const name = type ?? 'note';
  return isKnownItemType(name) ? ITEM_TYPES[name] : FALLBACK;
}

export function typeOf(record: Pick<NoteRecord, 'type'>): string {
  return record.type ?? 'note';
}

export const hasMarkdownBody = (type: string | null | undefined): boolean => itemTypeInfo(type).body === 'markdown';
export const markdownItemTypes: readonly ItemType[] = ['note', 'task', 'journal', 'event', 'file'];
export const isLineMergeable = (type: string | null | undefined): boolean => hasMarkdownBody(type) && (type ?? 'note') !== 'file';
export const isWritingType = (type: string | null | undefined): boolean => hasMarkdownBody(type) && type !== 'template';
export const datedWritingTypes: readonly ItemType[] = ['note', 'task', 'journal', 'event'];

export type ViewName = 'all' | 'tasks' | 'journal' | 'files' | 'vault' | 'bookmarks' | 'contacts' | 'calendar' | 'drawings';

export const ViewItemTypes: Readonly<Record<ViewName, readonly ItemType[]>> = {
  all: ['note'],
  tasks: ['task'],
  journal: ['journal'],
  files: ['file'],
  vault: ['login', 'card', 'identity', 'ssh-key', 'wifi', 'persona'],
  bookmarks: ['link'],
  contacts: ['contact'],
  calendar: ['event'],
  drawings: ['drawing', 'canvas', 'doodle'],
};

/** Start views that are not sections of their own count as home. */
export const HOME_VIEWS: readonly string[] = ['trash', 'dashboard', 'calendar', 'starred', 'markdown'];

/** The patch for changing an item's type; the date is today's local "YYYY-MM-DD". */
export function changeTypeFields(trackers: Trackers | undefined, type: ItemType, date: string): { type: ItemType; trackers?: Trackers } {
  if (type !== 'journal' && type !== 'event') return { type };
  let next: Trackers = trackers ?? {};
  let changed = false;
  if (typeof next.journalDate !== 'string') {
    next = { ...next, journalDate: date };
    changed = true;
  }
  if (type === 'journal' && 'repeat' in next) {
    next = { ...next };
    delete next.repeat;
    changed = true;
  }
  return changed ? { type, trackers: next } : { type };
}

// Section lock.

export type LockableSection = ViewName | 'trash';
export const lockableSections: readonly LockableSection[] = [...(Object.keys(ViewItemTypes) as ViewName[]), 'trash'];

export function isLockableSection(name: unknown): name is LockableSection {
  return typeof name === 'string' && (lockableSections as readonly string[]).includes(name);
}

export function sectionOf(record: Pick<NoteRecord, 'type'>): ViewName | null {
  const type = typeOf(record);
  for (const [view, types] of Object.entries(ViewItemTypes) as [ViewName, readonly string[]][]) {
    if (types.includes(type)) return view;
  }
  return null;
}

type LockRecord = Pick<NoteRecord, 'type' | 'trashed'>;

export function isInLockedSection(record: LockRecord, locked: readonly string[]): boolean {
  const section = sectionOf(record);
  if (section !== null && locked.includes(section)) return true;
  return record.trashed === 1 && locked.includes('trash');
}

export function isStillLocked(section: string | null, record: LockRecord | null, locked: readonly string[], unlocked: ReadonlySet<string>): boolean {
  if (section !== null && locked.includes(section) && !unlocked.has(section)) return true;
  if (!record) return false;
  return isInLockedSection(record, locked.filter((name) => !unlocked.has(name)));
}

export function firstLockedSection(records: readonly LockRecord[], locked: readonly string[]): LockableSection | null {
  const first = records.find((record) => isInLockedSection(record, locked));
  if (!first) return null;
  const section = sectionOf(first);
  return section !== null && locked.includes(section) ? section : 'trash';
}

export function newItemTypeForSection(section: string, vaultType: ItemType = 'login'): ItemType {
  switch (section) {
    case 'vault':
      return vaultType;
    case 'contacts':
      return 'contact';
    case 'tasks':
      return 'task';
    case 'journal':
      return 'journal';
    case 'calendar':
      return 'event';
    case 'drawings':
      return 'canvas';
    default:
      return 'note';
  }
}

export type DeleteGuard = 'none' | 'explain' | 'pin' | 'trash';

export function deleteGuard(record: Pick<NoteRecord, 'locked'> | null | undefined, asksForPin: (record: Pick<NoteRecord, 'locked'>) => boolean): DeleteGuard {
  if (!record) return 'none';
  if (record.locked === 1) return 'explain';
  if (asksForPin(record)) return 'pin';
  return 'trash';
}

export function cleanLockedSections(list: unknown): LockableSection[] {
  return Array.isArray(list) ? list.filter(isLockableSection) : [];
}
