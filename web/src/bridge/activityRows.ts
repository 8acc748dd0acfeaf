// The rows of the local-access activity list: the command-line verb of each method, the client,
// and what the entry touched (a note title, a folder path, a short id or a count).
import { folderPath } from './bridgePolicy';
import { capBridgeLog, type BridgeLogEntry } from './bridgeStore';
import type { TFunction } from 'i18next';
import type { Folder } from '../folders/folders';

export const METHOD_VERBS: Readonly<Record<string, string>> = {
  status: 'status',
  'notes.list': 'ls',
  'notes.search': 'search',
  'notes.read': 'cat',
  'folders.list': 'folders',
  'folders.create': 'folders create',
  'folders.rename': 'folders rename',
  'folders.delete': 'folders rm',
  'tags.list': 'tags',
  'notes.create': 'save',
  'notes.move': 'mv',
  'notes.tag': 'tag',
  'notes.edit': 'edit',
  'notes.trash': 'rm',
  'notes.restore': 'restore',
  'notes.readImage': 'image',
  'notes.attachImage': 'attach',
};

export const SHOWN_ENTRIES = 50;
export const SHOWN_WRITES = 25;

export type ActivityRow = { key: string; verb: string; client: string | null; subject: string; at: string };

/**
 * The newest entries as rows; `titleOf` gives a note's title, or null when no such note is known.
 * The verbs stay the commands a person types; `t` words the rest in the shown language.
 */
export function activityRows(
  log: readonly BridgeLogEntry[],
  folders: readonly Folder[],
  titleOf: (id: string) => string | null | undefined,
  t: TFunction,
): ActivityRow[] {
  return capBridgeLog(log, SHOWN_ENTRIES, SHOWN_WRITES).map((entry, index) => {
    let subject = '';
    if (entry.ids.length === 1) {
      const id = entry.ids[0]!;
      const title = titleOf(id);
      if (title !== null && title !== undefined) subject = title.trim() === '' ? t('commandLine.activity.untitled') : title;
      else if (folders.some((folder) => folder.id === id)) subject = folderPath(folders, id);
      else subject = id.slice(0, 8);
    } else if (entry.ids.length > 1) subject = t('commandLine.activity.notes', { count: entry.ids.length });
    else if (entry.count !== undefined) subject = t('commandLine.activity.notes', { count: entry.count });
    return { key: `${entry.at}-${index}`, verb: METHOD_VERBS[entry.method] ?? entry.method, client: entry.client, subject, at: entry.at };
  });
}
