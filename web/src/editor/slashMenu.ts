import { matchRank } from '../textMatching';
import { foldForSearch } from '../textMatching';

// The editor's action registry as far as the slash menu reads it, and the menu's filtering.

export type ToolbarHome = 'bar' | 'end' | 'menu' | 'attachMenu' | 'hidden';
export type ActionGroup = 'format' | 'insert' | 'blocks' | 'notation';
export type SlashAction = {
  key: string;
  home: ToolbarHome;
  group: ActionGroup;
  menuAllowed: boolean;
  attachAllowed: boolean;
  /** Offered as "editor:" + key in the command palette while a note is open. */
  palette: boolean;
  slash: boolean;
  /** Offered inside table cells. */
  inline?: boolean;
};

type Row = [keys: string, home: ToolbarHome, group: ActionGroup, menu: boolean, attach: boolean, palette: boolean, slash: boolean];

const ROWS: Row[] = [
  ['undo redo bold italic underline strike', 'bar', 'format', true, false, false, false],
  ['tasks notelink', 'bar', 'format', true, false, false, true],
  ['heading color align font highlight', 'bar', 'format', false, false, false, false],
  ['link', 'bar', 'format', false, false, false, true],
  ['callout', 'bar', 'format', false, false, true, true],
  ['foldAll', 'bar', 'blocks', true, false, true, false],
  ['table hr bullets numbered icon location doodle', 'menu', 'insert', true, false, true, true],
  ['indent outdent', 'menu', 'insert', true, false, false, false],
  ['date dateTime template lorem', 'menu', 'insert', true, false, false, true],
  ['quote codeblock copybox kanban columns', 'menu', 'blocks', true, false, true, true],
  ['inlinecode math blockmath music superscript subscript spoiler footnote', 'menu', 'notation', true, false, true, true],
  ['image fromFiles attach scan', 'attachMenu', 'insert', true, true, true, true],
  ['audio', 'attachMenu', 'insert', false, true, true, true],
  ['attachMenu', 'end', 'insert', false, false, false, false],
  ['customize markdownView', 'end', 'insert', true, false, false, false],
  ['splitView', 'end', 'insert', true, false, true, false],
  ['copyAsPlain copyAsMarkdown', 'hidden', 'notation', true, false, true, false],
  ['clearFormatting', 'hidden', 'format', true, false, true, false],
];

const INLINE_KEYS = new Set(['notelink', 'link', 'date', 'dateTime', 'icon', 'lorem', 'inlinecode', 'math', 'superscript', 'subscript', 'spoiler']);

/** The catalogue order, which also decides where missing items are inserted into a stored layout. */
export const ACTION_ORDER =
  'undo redo bold italic underline heading tasks link notelink color align font highlight callout foldAll strike table hr bullets numbered indent outdent date dateTime template icon location doodle lorem quote codeblock copybox kanban columns inlinecode math blockmath music superscript subscript spoiler footnote image fromFiles attach scan audio attachMenu customize splitView markdownView copyAsPlain copyAsMarkdown clearFormatting'.split(' ');

const byKey = new Map<string, SlashAction>();
for (const [keys, home, group, menuAllowed, attachAllowed, palette, slash] of ROWS) {
  for (const key of keys.split(' ')) byKey.set(key, { key, home, group, menuAllowed, attachAllowed, palette, slash, ...(INLINE_KEYS.has(key) ? { inline: true } : {}) });
}
export const SLASH_ACTIONS: readonly SlashAction[] = ACTION_ORDER.map((key) => byKey.get(key)!);

export type SlashEntry = { id: string; label: string; keywords?: readonly string[]; group: string };

/** The menu closes on these queries (Escape closes it too). */
export function slashMenuClosed(query: string, onlyAskMatches: boolean): boolean {
  if (/\n/.test(query) || /^\s/.test(query) || query.includes('/') || query.includes('  ')) return true;
  return onlyAskMatches && (/\s$/.test(query) || query.length > 6);
}

function rankOf(query: string, text: string): number {
  const folded = foldForSearch(text);
  const at = folded.indexOf(query);
  return at === -1 ? 0 : matchRank(folded, at);
}

/** Ranks the label and, at 0.9 weight, each keyword; drops zero ranks; sorts by rank, then by the given order. */
export function slashEntries(entries: readonly SlashEntry[], query: string): SlashEntry[] {
  const needle = foldForSearch(query).trim();
  if (needle === '') return [...entries];
  const ranked = entries.map((entry, index) => {
    const rank = Math.max(rankOf(needle, entry.label), ...(entry.keywords ?? []).map((keyword) => rankOf(needle, keyword) * 0.9));
    return { entry, index, rank };
  });
  return ranked
    .filter((item) => item.rank > 0)
    .sort((left, right) => right.rank - left.rank || left.index - right.index)
    .map((item) => item.entry);
}

export type SlashState = { active: boolean; query: string; from: number; to: number };
export const closedSlash: SlashState = { active: false, query: '', from: 0, to: 0 };

/**
 * Where the slash menu stands for the text of the current block before the caret: "/" at the
 * start of the block or after white space, outside code and outside an unclosed "[[".
 */
export function slashTrigger(textBefore: string, blockStart: number): SlashState {
  const match = /(^|\s)\/([^/\n]*)$/.exec(textBefore);
  if (!match) return closedSlash;
  const slashAt = match.index + (match[1] ?? '').length;
  const before = textBefore.slice(0, slashAt);
  if (before.lastIndexOf('[[') > before.lastIndexOf(']]')) return closedSlash;
  const query = match[2] ?? '';
  if (slashMenuClosed(query, false)) return closedSlash;
  return { active: true, query, from: blockStart + slashAt, to: blockStart + textBefore.length };
}
