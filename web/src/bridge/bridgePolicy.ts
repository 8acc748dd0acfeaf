// What agents may see and do: the settings normalised against the folder list, the shared folder
// set, the visible-note rule, the rights of each method and the fixed limits. Pure functions; the
// host applies them to every request.
import { folderAndDescendants, folderPathNames, type Folder } from '../folders/folders';
import { isInLockedSection, type NoteRecord } from '../notes/noteRecord';
import type { BridgeRights, BridgeSettings } from './bridgeStore';

export const LIMITS = {
  bodyBytes: 716_800,
  titleChars: 200,
  tags: 20,
  idsMax: 100,
  listMax: 200,
  listDefault: 50,
  pictureBytes: 10_000_000,
  pictureBase64: 13_333_398,
  pictureSide: 16_384,
  pictureArea: 64_000_000,
  folders: 1_000,
  folderDepth: 16,
  altChars: 200,
  previewChars: 200,
} as const;

export type Need = 'none' | 'read' | keyof BridgeRights;

/** Every method and the right it needs. */
export const METHOD_NEEDS: Readonly<Record<string, Need>> = {
  status: 'none',
  'folders.list': 'read',
  'tags.list': 'read',
  'notes.read': 'read',
  'notes.list': 'read',
  'notes.search': 'read',
  'notes.create': 'add',
  'notes.move': 'organize',
  'notes.tag': 'organize',
  'notes.edit': 'edit',
  'notes.trash': 'trash',
  'notes.restore': 'trash',
  'folders.create': 'organize',
  'folders.rename': 'organize',
  'folders.delete': 'organize',
  'notes.readImage': 'pictures',
  'notes.attachImage': 'pictures',
};

/** Checks a route table against the method list; throws on the first mismatch. */
export function checkRoutes(routes: readonly { method: string; needs: Need }[]): void {
  const seen = new Set<string>();
  for (const route of routes) {
    const expected = METHOD_NEEDS[route.method];
    if (expected === undefined) throw new Error(`bridgePolicy: unknown method ${route.method}`);
    if (route.needs !== expected) throw new Error(`bridgePolicy: method ${route.method} declares needs=${route.needs}, expected ${expected}`);
    if (seen.has(route.method)) throw new Error(`bridgePolicy: duplicate route ${route.method}`);
    seen.add(route.method);
  }
  for (const method of Object.keys(METHOD_NEEDS)) if (!seen.has(method)) throw new Error(`bridgePolicy: missing route ${method}`);
}

export function allows(settings: BridgeSettings, needs: Need): boolean {
  if (needs === 'none') return true;
  if (!settings.on) return false;
  if (needs === 'read') return true;
  return settings.can[needs];
}

/** The settings as they apply now: off when the Agent folder is gone, shared folders that exist, home first. */
export function normalizeBridgeSettings(settings: BridgeSettings, folders: readonly Folder[]): BridgeSettings {
  const exists = new Set(folders.map((folder) => folder.id));
  const shared = settings.scope.folders.filter((id) => exists.has(id));
  const homeExists = settings.home !== null && exists.has(settings.home);
  if (!settings.on || !homeExists) {
    return { ...settings, on: false, home: homeExists ? settings.home : null, scope: { ...settings.scope, folders: shared }, can: { ...settings.can } };
  }
  const home = settings.home as string;
  return { ...settings, scope: { ...settings.scope, folders: shared.includes(home) ? shared : [home, ...shared] }, can: { ...settings.can } };
}

/** The shared folders with all their descendants (every folder with `scope.all`). */
export function scopeSet(settings: BridgeSettings, folders: readonly Folder[]): Set<string> {
  if (settings.scope.all) return new Set(folders.map((folder) => folder.id));
  const out = new Set<string>();
  for (const id of settings.scope.folders) {
    if (!folders.some((folder) => folder.id === id)) continue;
    for (const inner of folderAndDescendants(folders, id)) out.add(inner);
  }
  return out;
}

export const unfiledShared = (settings: BridgeSettings) => settings.scope.all || settings.scope.unfiled;

export function folderInScope(settings: BridgeSettings, scope: ReadonlySet<string>, folderId: string | null): boolean {
  return folderId === null ? unfiledShared(settings) : scope.has(folderId);
}

export const VISIBLE_TYPES: ReadonlySet<string> = new Set(['note', 'task', 'journal']);

export type Visibility = { settings: BridgeSettings; scope: ReadonlySet<string>; folderIds: ReadonlySet<string>; protectedViews: readonly string[] };

/** An ordinary note, task or journal entry in a shared folder, behind no PIN and no section lock. */
export function isVisible(note: NoteRecord | undefined, context: Visibility): note is NoteRecord {
  if (!note || note.deleted === 1) return false;
  if (!VISIBLE_TYPES.has(note.type ?? 'note')) return false;
  if (note.pinProtected === 1) return false;
  if (isInLockedSection(note, context.protectedViews)) return false;
  const folderId = note.folderId !== null && note.folderId !== undefined && context.folderIds.has(note.folderId) ? note.folderId : null;
  return folderInScope(context.settings, context.scope, folderId);
}

export const isLiveVisible = (note: NoteRecord | undefined, context: Visibility): note is NoteRecord => isVisible(note, context) && note.trashed !== 1;
export const isTrashedVisible = (note: NoteRecord | undefined, context: Visibility): note is NoteRecord => isVisible(note, context) && note.trashed === 1;

export function folderPath(folders: readonly Folder[], id: string): string {
  return folderPathNames(folders, id).join('/');
}
