// The entries of a row's context menu, chosen by what applies to the item, its section and the
// tab strip. Pure, so that which entries appear can be checked without drawing a menu.
import type { NoteRecord } from '../notes/noteRecord';
import { pdfAttachmentOf } from '../pdf/editor/fileItems';
import type { OpenTabs } from './openTabs';

export type RowMenuAction =
  | 'openInTab' | 'openSideBySide' | 'pinTab' | 'unpinTab' | 'closeTab' | 'closeOtherTabs' | 'closeAllTabs'
  | 'select' | 'deselect' | 'duplicate' | 'archive' | 'unarchive' | 'makeReadOnly' | 'makeEditable' | 'removeProtection'
  | 'saveAsContact' | 'saveAsNote' | 'restore' | 'deleteForever' | 'toggleSidebar' | 'toggleList' | 'resetPaneWidths'
  | 'editPdf' | ExportAction | 'burnShare' | 'print';

/** The item's files, in the menu's order; printing goes after them behind a separator. */
export const EXPORT_ACTIONS = ['exportMarkdown', 'exportHtml', 'exportPng', 'exportJpg', 'exportDocx'] as const;
export type ExportAction = (typeof EXPORT_ACTIONS)[number];

export interface RowMenuFacts {
  item: NoteRecord;
  section: string;
  tabs: OpenTabs;
  openId: string | null;
  selected: boolean;
  tabStrip: boolean;
  /** How many items are selected in the list; none when absent. */
  selectionSize?: number;
}

// Drawings share through their own menu; a burn link carries text.
const NO_BURN_TYPES = new Set(['drawing', 'canvas', 'doodle']);

export function rowMenuActions(facts: RowMenuFacts): RowMenuAction[] {
  const { item, tabs } = facts;
  const out: RowMenuAction[] = [];
  const inTrash = item.trashed === 1;
  if (!inTrash && facts.tabStrip) {
    const open = tabs.ids.includes(item.id);
    if (!open) out.push('openInTab');
    if (facts.openId !== null && facts.openId !== item.id) out.push('openSideBySide');
    if (item.type !== 'template') out.push(tabs.pinned.includes(item.id) ? 'unpinTab' : 'pinTab');
    if (open && !tabs.pinned.includes(item.id)) out.push('closeTab');
    if (tabs.ids.some((id) => id !== item.id && !tabs.pinned.includes(id))) out.push('closeOtherTabs');
    if (tabs.ids.some((id) => !tabs.pinned.includes(id))) out.push('closeAllTabs');
  }
  out.push(facts.selected ? 'deselect' : 'select');
  if (inTrash) {
    out.push('restore', 'deleteForever');
  } else {
    out.push('duplicate', item.archived === 1 ? 'unarchive' : 'archive', item.locked === 1 ? 'makeEditable' : 'makeReadOnly');
    if (item.pinProtected === 1) out.push('removeProtection');
    if (item.type === 'identity') out.push('saveAsContact');
    if (item.type === 'link') out.push('saveAsNote');
    if (pdfAttachmentOf(item)) out.push('editPdf');
    out.push(...EXPORT_ACTIONS);
    if (!NO_BURN_TYPES.has(item.type ?? 'note') && (facts.selectionSize ?? 0) <= 1) out.push('burnShare');
    out.push('print');
  }
  out.push('toggleSidebar', 'toggleList', 'resetPaneWidths');
  return out;
}
