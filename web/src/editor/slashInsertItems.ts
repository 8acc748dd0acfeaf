import type { Editor } from '@tiptap/core';
import { slashEntries } from './slashMenu';
import { readDatePhrase } from './smartDate';
import { boardPresets, readKanbanShape, taskLineAtCaret, type TaskChipKind } from './slashCommands';

// The slash entries that need more than a toolbar action: formulas, footnotes, boards and columns,
// the date a typed phrase names, templates, and the reminder and priority of the task line.

export type SlashTemplate = { id: string; title: string };
export type TaskChipRequest = { kind: TaskChipKind; itemPos: number; current: string | null };

/** What the host lends the slash menu: its templates and the task popovers. */
export type SlashHooks = {
  templates?: () => readonly SlashTemplate[];
  /** The Markdown a template inserts, with its tokens filled in by the host; null inserts nothing (its questions were cancelled). */
  templateBody?: (id: string) => string | null | Promise<string | null>;
  /** Opens the host's template picker. */
  pickTemplate?: () => void;
  /** Opens the reminder or priority popover for a task line. */
  openTaskChip?: (request: TaskChipRequest) => void;
};

type Translate = (key: string, values?: Record<string, unknown>) => string;
type Run = (editor: Editor) => unknown;
type Entry = { id: string; label: string; group: string; keywords: string[]; recordsRecency: boolean; run: (editor: Editor) => void };

/** Insert runs for registry actions that the basic table does not cover. */
export function insertRuns(translate: Translate, hooks: SlashHooks): Record<string, Run> {
  const runs: Record<string, Run> = {
    math: (editor) => editor.chain().focus().insertMath(false).run(),
    blockmath: (editor) => editor.chain().focus().insertMath(true).run(),
    footnote: (editor) => editor.chain().focus().insertFootnote().run(),
    copybox: (editor) => editor.chain().focus().insertCopyBox().run(),
    columns: (editor) => editor.chain().focus().insertColumns(2).run(),
    kanban: (editor) => {
      const shape = readKanbanShape();
      const columns = boardPresets(shape.count).map((preset, index) => ({
        title: `${preset.icon} ${translate(`kanban.columns.${preset.key}`)}`,
        color: shape.colors[index] ?? preset.color,
      }));
      return editor.chain().focus().insertKanban(columns, shape).run();
    },
  };
  const pickTemplate = hooks.pickTemplate;
  if (pickTemplate) runs.template = () => pickTemplate();
  return runs;
}

export const INSERT_GROUPS: Record<string, string> = { copybox: 'blocks', kanban: 'blocks', columns: 'blocks' };

/** The date a typed phrase names, formatted as the label, inserted as "YYYY-MM-DD". */
export function smartDateItems(query: string, translate: Translate, now: Date = new Date(), locale?: string): Entry[] {
  const day = readDatePhrase(query, now, locale);
  if (!day) return [];
  const [year, month, date] = day.split('-').map(Number);
  const shown = new Intl.DateTimeFormat(locale, { weekday: 'long', year: 'numeric', month: 'long', day: 'numeric' }).format(new Date(year!, month! - 1, date!));
  return [
    {
      id: 'smartDate',
      label: translate('slash.smartDate', { date: shown }),
      group: 'smartDate',
      keywords: [query.trim()],
      recordsRecency: false,
      run: (editor) => void editor.chain().focus().insertContent({ type: 'text', text: day }).run(),
    },
  ];
}

/** On a task line: set or edit its reminder and its priority, through the host's popovers. */
export function taskLineItems(editor: Editor, translate: Translate, hooks: SlashHooks): Entry[] {
  const open = hooks.openTaskChip;
  if (!open) return [];
  const entries: Entry[] = [];
  for (const kind of ['reminder', 'priority'] as const) {
    const line = taskLineAtCaret(editor, kind);
    if (!line) return [];
    entries.push({
      id: kind,
      label: translate(`slash.items.${kind}${line.current ? 'Edit' : 'Set'}`),
      group: 'insert',
      keywords: [kind, ...(kind === 'reminder' ? ['date', 'due'] : ['p1', 'p2', 'p3'])],
      recordsRecency: false,
      // The slash text is gone by now, so the task is found again where the caret stands.
      run: (current) => {
        const found = taskLineAtCaret(current, kind);
        if (found) open({ kind, ...found });
      },
    });
  }
  return entries;
}

/** While filtering, up to three templates whose title matches, inserting the template's text. */
export function templateItems(query: string, hooks: SlashHooks): Entry[] {
  const { templates, templateBody } = hooks;
  if (!templates || !templateBody || query.trim() === '') return [];
  const listed = templates().map((template) => ({ id: `template:${template.id}`, label: template.title, group: 'templates', template }));
  return (slashEntries(listed, query) as typeof listed).slice(0, 3).map(({ id, label, template }) => ({
    id,
    label,
    group: 'templates',
    keywords: [],
    recordsRecency: false,
    run: (editor) => {
      void Promise.resolve(templateBody(template.id)).then((markdown) => {
        if (markdown !== null && !editor.isDestroyed) editor.chain().focus().insertContent(markdown, { parseOptions: { preserveWhitespace: false } }).run();
      });
    },
  }));
}
