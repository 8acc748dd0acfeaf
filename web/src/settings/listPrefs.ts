// How a list of items is shown: a global set, optional per-view sets and per-folder or per-tag sets.

export type SortField = 'modified' | 'created' | 'title' | 'size';
export type GroupBy = 'none' | 'date' | 'letter' | 'type' | 'folder' | 'site';
export interface ListPrefs {
  sortField: SortField;
  sortDir: 'asc' | 'desc';
  showPreview: boolean;
  longPreview: boolean;
  showDate: boolean;
  showSize: boolean;
  showTags: boolean;
  showIcon: boolean;
  showStatus: boolean;
  showLocked: boolean;
  showProtected: boolean;
  showAttachedNotes: boolean;
  showNoteLinks: boolean;
  showNoteTasks: boolean;
  showGroups: boolean;
  groupBy: GroupBy;
  [extra: string]: unknown;
}
export const LIST_VIEWS = ['notes', 'tasks', 'journal', 'vault', 'files', 'bookmarks', 'contacts'] as const;
export type ListView = (typeof LIST_VIEWS)[number];
export type ListPrefsSet = { global: ListPrefs } & Partial<Record<ListView, ListPrefs>>;
export type ListLayout = 'list' | 'grid' | 'auto';
export interface ScopedListPrefs {
  prefs: ListPrefs;
  layout: ListLayout;
}

export const DEFAULT_LIST_PREFS: Readonly<ListPrefs> = Object.freeze({
  sortField: 'modified',
  sortDir: 'desc',
  showPreview: true,
  longPreview: false,
  showDate: true,
  showSize: true,
  showTags: true,
  showIcon: true,
  showStatus: true,
  showLocked: true,
  showProtected: true,
  showAttachedNotes: true,
  showNoteLinks: false,
  showNoteTasks: true,
  showGroups: false,
  groupBy: 'none',
});

const VIEW_OVERRIDES: Partial<Record<ListView, Partial<ListPrefs>>> = {
  bookmarks: { showDate: false, showTags: false, showNoteLinks: true },
  contacts: { showDate: false },
  files: { showPreview: false, showDate: false },
  journal: { showDate: false, sortField: 'created' },
  vault: { showDate: false },
};
const SORT_FIELDS: readonly string[] = ['modified', 'created', 'title', 'size'];
const GROUPS: readonly string[] = ['none', 'date', 'letter', 'type', 'folder', 'site'];
const FORBIDDEN = new Set(['__proto__', 'constructor', 'prototype']);
const SCOPE_MAX = 300;

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

export function normalizeListPrefs(value: unknown): ListPrefs {
  const out: ListPrefs = { ...DEFAULT_LIST_PREFS };
  if (!isRecord(value)) return out;
  for (const [key, given] of Object.entries(value)) {
    if (FORBIDDEN.has(key) || Object.hasOwn(DEFAULT_LIST_PREFS, key)) continue;
    if (typeof given === 'string' || typeof given === 'boolean' || (typeof given === 'number' && Number.isFinite(given))) out[key] = given;
  }
  if (typeof value.sortField === 'string' && SORT_FIELDS.includes(value.sortField)) out.sortField = value.sortField as SortField;
  if (value.sortDir === 'asc' || value.sortDir === 'desc') out.sortDir = value.sortDir;
  for (const key of Object.keys(DEFAULT_LIST_PREFS)) {
    if (typeof DEFAULT_LIST_PREFS[key] === 'boolean' && typeof value[key] === 'boolean') out[key] = value[key];
  }
  // Grouping last: the legacy "sort" grouping and a switched-on grouping without a valid kind both
  // become the grouping that suits the sort.
  const showGroups = value.showGroups === true;
  const groupBy = value.groupBy;
  const bySort: GroupBy = out.sortField === 'title' ? 'letter' : 'date';
  if (value.showGroups === false) {
    out.showGroups = false;
    out.groupBy = 'none';
  } else if (typeof groupBy === 'string' && GROUPS.includes(groupBy)) {
    out.groupBy = groupBy as GroupBy;
    out.showGroups = groupBy !== 'none';
  } else if (groupBy === 'sort' || showGroups) {
    out.groupBy = bySort;
    out.showGroups = true;
  } else {
    out.groupBy = 'none';
    out.showGroups = false;
  }
  return out;
}

export function effectiveGrouping(prefs: ListPrefs): GroupBy {
  if (prefs.groupBy !== 'none' || !prefs.showGroups) return prefs.groupBy;
  return prefs.sortField === 'title' ? 'letter' : 'date';
}

export function normalizeListPrefsSet(value: unknown): ListPrefsSet {
  const input = isRecord(value) ? value : {};
  const out: ListPrefsSet = { global: normalizeListPrefs(input.global) };
  for (const view of LIST_VIEWS) if (isRecord(input[view])) out[view] = normalizeListPrefs(input[view]);
  if (!out.vault && isRecord(input.logins)) out.vault = normalizeListPrefs(input.logins);
  return out;
}

const OWN_SET_VIEWS: readonly string[] = ['journal', 'tasks', 'vault', 'files', 'bookmarks', 'contacts'];

/** The set a view reads: six views have their own, every other view (the notes view too) the global set. */
export function viewPrefsKey(view: string): ListView | 'global' {
  return OWN_SET_VIEWS.includes(view) ? (view as ListView) : 'global';
}

export function prefsForView(set: ListPrefsSet, view: string): ListPrefs {
  const key = viewPrefsKey(view);
  if (key === 'global') return set.global;
  return set[key] ?? { ...set.global, ...VIEW_OVERRIDES[key] };
}

export function setPrefsForView(set: ListPrefsSet, view: string, prefs: ListPrefs): ListPrefsSet {
  const key = viewPrefsKey(view);
  return { ...set, [key]: normalizeListPrefs(prefs) };
}

export function isScopeKey(key: string): boolean {
  return key.length <= SCOPE_MAX && ((key.startsWith('folder:') && key.length > 7) || (key.startsWith('tag:') && key.length > 4));
}

export function normalizeScopedListPrefs(value: unknown): Record<string, ScopedListPrefs> {
  const out: Record<string, ScopedListPrefs> = {};
  if (!isRecord(value)) return out;
  for (const [key, entry] of Object.entries(value)) {
    if (!isScopeKey(key) || !isRecord(entry)) continue;
    const layout = entry.layout === 'list' || entry.layout === 'grid' ? entry.layout : 'auto';
    out[key] = { prefs: normalizeListPrefs(entry.prefs), layout };
  }
  return out;
}

export function listScopeKey(folderId: string | null | undefined, tag: string | null | undefined): string | null {
  const chosenTag = tag && tag !== '__untagged__' ? tag : null;
  if (folderId && !chosenTag) return `folder:${folderId}`;
  if (chosenTag && !folderId) return `tag:${chosenTag}`;
  return null;
}

export function scopedPrefs(map: Record<string, ScopedListPrefs>, key: string | null): ScopedListPrefs | null {
  return key !== null && Object.hasOwn(map, key) ? (map[key] ?? null) : null;
}

export function setScopedPrefs(map: Record<string, ScopedListPrefs>, key: string, value: ScopedListPrefs | null): Record<string, ScopedListPrefs> {
  const out = { ...map };
  if (value === null) delete out[key];
  else out[key] = value;
  return out;
}

export function pruneScopedPrefs(map: Record<string, ScopedListPrefs>, keep: (key: string) => boolean): Record<string, ScopedListPrefs> {
  const dropped = Object.keys(map).filter((key) => !keep(key));
  if (dropped.length === 0) return map;
  const out = { ...map };
  for (const key of dropped) delete out[key];
  return out;
}
