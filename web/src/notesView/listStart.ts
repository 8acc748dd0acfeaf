// Which list the notes view shows at start, and the key under which each list keeps its place
// (scroll and rows revealed) while the app runs.
import type { Folder } from '../folders/folders';
import type { ListPlace } from '../settings/panes/listPlace';
import { shownStartView } from '../settings/panes/paneRules';
import { isSection, type Section } from './sections';

export interface StartList {
  section: Section;
  folderId: string | null;
}

const FIRST_LIST: StartList = { section: 'all', folderId: null };

/**
 * The last list (`last`, null while reopening is off) when its view is still offered and, unless it
 * is the dashboard, its folder still exists. With reopening on and no such list, the notes list;
 * with reopening off, the chosen start view ("home" is the dashboard).
 */
export function startList(
  last: ListPlace | null,
  reopening: boolean,
  settings: { startView: string; hiddenViews: readonly string[]; folders: readonly Pick<Folder, 'id'>[] },
): StartList {
  if (reopening) {
    if (last === null || !isSection(last.view)) return FIRST_LIST;
    if (last.view === 'dashboard') return { section: 'dashboard', folderId: null };
    if (last.folder !== null && !settings.folders.some((folder) => folder.id === last.folder)) return FIRST_LIST;
    return { section: last.view, folderId: last.folder };
  }
  const view = shownStartView({ startView: settings.startView, hiddenViews: [...settings.hiddenViews] });
  return { section: isSection(view) ? view : 'dashboard', folderId: null };
}

/** One key per list the sidebar can show: view, folder and tag. */
export function listKey(section: Section, folderId: string | null, tag: string | null): string {
  return JSON.stringify([section, folderId, tag]);
}
