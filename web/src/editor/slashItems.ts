import type { Editor } from '@tiptap/core';
import { CALLOUT_KINDS } from '../syntax/blocks';
import { foldForSearch } from '../textMatching';
import { slashEntries, SLASH_ACTIONS, type SlashAction, type SlashEntry } from './slashMenu';
import { SLASH_TOOLBAR_KEYS } from './toolbarLayout';
import { infoWithLanguage, lastCodeLanguage } from './codeLanguage';
import { INSERT_GROUPS, insertRuns, smartDateItems, taskLineItems, templateItems, type SlashHooks } from './slashInsertItems';
import { MEDIA_SLASH_RUNS, mediaEntryApplies } from './mediaSlash';

// The entries of the slash menu and what each does to the document.

export const SLASH_RECENT_KEY = 'tessellarium.editor.slashRecent';

export type SlashItem = SlashEntry & { run: (editor: Editor) => void; recordsRecency: boolean };
export type SlashContext = {
  inTable: boolean;
  recent: readonly string[];
  translate: (key: string, values?: Record<string, unknown>) => string;
  /** The editor the menu is open in, for entries that depend on the caret's line. */
  editor?: Editor;
  hooks?: SlashHooks;
  now?: Date;
  locale?: string;
};

const pad = (value: number) => String(value).padStart(2, '0');
const today = (withTime: boolean) => {
  const now = new Date();
  const date = `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
  return withTime ? `${date} ${pad(now.getHours())}:${pad(now.getMinutes())}` : date;
};

const insertText = (text: string) => (editor: Editor) => editor.chain().focus().insertContent({ type: 'text', text }).run();

/** What each registry action does when chosen in the slash menu; actions without a way here are not offered. */
const ACTION_RUNS: Record<string, (editor: Editor) => unknown> = {
  tasks: (editor) => editor.chain().focus().toggleTaskList().run(),
  bullets: (editor) => editor.chain().focus().toggleBulletList().run(),
  numbered: (editor) => editor.chain().focus().toggleOrderedList().run(),
  table: (editor) => editor.chain().focus().insertTable({ rows: 3, cols: 3, withHeaderRow: true }).run(),
  hr: (editor) => editor.chain().focus().setHorizontalRule().run(),
  callout: (editor) => editor.chain().focus().insertCallout('info').run(),
  quote: (editor) => editor.chain().focus().toggleBlockquote().run(),
  codeblock: (editor) => {
    const language = lastCodeLanguage();
    // The fence is written from the info string, so the language goes there too.
    return editor.chain().focus().toggleNode('codeBlock', 'paragraph', { language, info: infoWithLanguage('', language) }).run();
  },
  // Typing the opening brackets opens the note suggestions.
  notelink: insertText('[['),
  date: (editor) => insertText(today(false))(editor),
  dateTime: (editor) => insertText(today(true))(editor),
  inlinecode: (editor) => editor.chain().focus().toggleCode().run(),
  superscript: (editor) => editor.chain().focus().toggleMark('superscript').run(),
  subscript: (editor) => editor.chain().focus().toggleMark('subscript').run(),
  spoiler: (editor) => editor.chain().focus().toggleSpoiler().run(),
  ...MEDIA_SLASH_RUNS,
};

const GROUP_OF: Record<string, string> = { tasks: 'basic', bullets: 'basic', numbered: 'basic', table: 'basic', hr: 'basic', callout: 'blocks', quote: 'blocks', codeblock: 'blocks', ...INSERT_GROUPS };

const GROUP_ORDER = ['recent', 'smartDate', 'lorem', 'basic', 'blocks', 'insert', 'notation', 'templates'];

/** Every entry for this query, in menu order, filtered and ranked; the recent ones lead an empty query. */
export function slashItems(query: string, context: SlashContext): SlashItem[] {
  const { inTable, recent, translate, editor, hooks = {} } = context;
  const filtering = query.trim() !== '';
  const extraRuns = insertRuns(translate, hooks);
  const label = (key: string) => translate(`slash.items.${key}`);
  const all: SlashItem[] = [];
  const add = (id: string, group: string, run: (editor: Editor) => unknown, keywords: string[] = [], recordsRecency = true) =>
    all.push({ id, label: label(id), group, keywords, recordsRecency, run: (editor) => void run(editor) });

  if (filtering && !inTable) all.push(...smartDateItems(query, translate, context.now, context.locale));
  if (!inTable) {
    if (filtering) add('paragraph', 'basic', (editor) => editor.chain().focus().setParagraph().run(), ['text', 'paragraph']);
    for (const level of [1, 2, 3, 4, 5, 6] as const) {
      if (level > 3 && !filtering) break;
      add(`heading${level}`, 'basic', (editor) => editor.chain().focus().setHeading({ level }).run(), [`h${level}`, 'heading', 'title']);
    }
  }
  if (editor && !inTable) all.push(...taskLineItems(editor, translate, hooks));
  // The toolbar's slash keys, whatever their place in the user's toolbar layout.
  for (const action of SLASH_TOOLBAR_KEYS.map((key) => SLASH_ACTIONS.find((entry) => entry.key === key)).filter((entry): entry is SlashAction => entry !== undefined)) {
    const run = ACTION_RUNS[action.key] ?? extraRuns[action.key];
    if (!run || !mediaEntryApplies(action.key)) continue;
    if (inTable && !action.inline) continue;
    add(action.key, GROUP_OF[action.key] ?? (action.group === 'notation' ? 'notation' : 'insert'), run, [action.key]);
  }
  if (!inTable && filtering) {
    // Up to four callout kinds whose own or translated name matches, inserting that kind.
    const needle = foldForSearch(query).trim();
    // Boards and their columns have a shape of their own; they are not plain callout kinds here.
    const kinds = (Object.entries(CALLOUT_KINDS) as [string, { title: string; aliases: string[] }][]).filter(([kind]) => kind !== 'kanban' && kind !== 'column');
    const matching = kinds.filter(([kind, entry]) => [kind, entry.title, ...entry.aliases].some((name) => foldForSearch(name).includes(needle))).slice(0, 4);
    for (const [kind, entry] of matching) {
      all.push({
        id: `callout:${kind}`,
        label: translate('slash.calloutKind', { kind: entry.title }),
        group: 'blocks',
        keywords: [kind, 'callout'],
        recordsRecency: false,
        run: (editor) => void editor.chain().focus().insertCallout(kind).run(),
      });
    }
  }
  if (inTable) add('formula', 'insert', insertText('='), ['formula', '='], false);
  if (!inTable) all.push(...templateItems(query, hooks));

  // Entries keep the menu's group order, so each group shows once and ties in rank follow it.
  all.sort((left, right) => GROUP_ORDER.indexOf(left.group) - GROUP_ORDER.indexOf(right.group));
  if (filtering) return slashEntries(all, query) as SlashItem[];
  const recentItems = recent
    .map((id) => all.find((item) => item.id === id))
    .filter((item): item is SlashItem => item !== undefined)
    .slice(0, 3)
    .map((item) => ({ ...item, id: `recent:${item.id}`, group: 'recent' }));
  return [...recentItems, ...all];
}

export function readSlashRecent(): string[] {
  try {
    const parsed: unknown = JSON.parse(localStorage.getItem(SLASH_RECENT_KEY) ?? '[]');
    return Array.isArray(parsed) ? parsed.filter((entry): entry is string => typeof entry === 'string') : [];
  } catch {
    return [];
  }
}

/** Moves a chosen entry to the front of the recent list. */
export function recordSlashRecent(id: string): void {
  const next = [id, ...readSlashRecent().filter((entry) => entry !== id)].slice(0, 3);
  try {
    localStorage.setItem(SLASH_RECENT_KEY, JSON.stringify(next));
  } catch {
    // Storage refused: the menu simply shows no recent entries.
  }
}
