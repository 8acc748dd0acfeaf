import { Extension, type Editor } from '@tiptap/core';
import type { Node as ProseNode, Schema } from '@tiptap/pm/model';
import { TextSelection, type Transaction } from '@tiptap/pm/state';
import { kanbanMeta, type CalloutColorName } from '../syntax/blocks';
import { nodeMarkdown } from './nodes';
import i18n from '../i18n';

// The insert commands behind the slash menu's block and notation entries, and the task-line chips
// that the reminder and priority entries edit.

export const KANBAN_SHAPE_KEY = 'tessellarium.editor.kanban';

export type BoardColumnPreset = { key: string; icon: string; color: CalloutColorName };
export type KanbanShape = { count: 3 | 4; colors: CalloutColorName[]; checkboxes: boolean; syncDone: boolean };

const PRESETS: Record<string, BoardColumnPreset> = {
  ideas: { key: 'ideas', icon: '💡', color: 'teal' },
  backlog: { key: 'backlog', icon: '📥', color: 'gray' },
  todo: { key: 'todo', icon: '📝', color: 'blue' },
  doing: { key: 'doing', icon: '⏳', color: 'yellow' },
  review: { key: 'review', icon: '👀', color: 'purple' },
  done: { key: 'done', icon: '✅', color: 'green' },
};
const PRESETS_BY_COUNT: Record<number, string[]> = {
  2: ['todo', 'done'],
  3: ['todo', 'doing', 'done'],
  4: ['backlog', 'todo', 'doing', 'done'],
  5: ['backlog', 'todo', 'doing', 'review', 'done'],
  6: ['ideas', 'backlog', 'todo', 'doing', 'review', 'done'],
};

/** The preset columns of a board with this many columns (2 to 6). */
export function boardPresets(count: number): BoardColumnPreset[] {
  return (PRESETS_BY_COUNT[Math.min(6, Math.max(2, Math.round(count)))] ?? []).map((key) => PRESETS[key]!);
}

const COLOR_NAMES = new Set(['gray', 'red', 'orange', 'yellow', 'green', 'teal', 'blue', 'purple', 'pink']);

/** The last board shape the user chose; 3 columns with the preset colours when none is kept. */
export function readKanbanShape(): KanbanShape {
  const fallback: KanbanShape = { count: 3, colors: boardPresets(3).map((preset) => preset.color), checkboxes: false, syncDone: true };
  try {
    const stored = JSON.parse(localStorage.getItem(KANBAN_SHAPE_KEY) ?? 'null') as Partial<Record<keyof KanbanShape, unknown>> | null;
    if (!stored || typeof stored !== 'object') return fallback;
    const count = stored.count === 4 ? 4 : 3;
    const presets = boardPresets(count).map((preset) => preset.color);
    const colors = Array.isArray(stored.colors) ? stored.colors : [];
    return {
      count,
      colors: presets.map((color, index) => (typeof colors[index] === 'string' && COLOR_NAMES.has(colors[index]) ? (colors[index] as CalloutColorName) : color)),
      checkboxes: stored.checkboxes === true,
      syncDone: stored.syncDone !== false,
    };
  } catch {
    return fallback;
  }
}

export function writeKanbanShape(shape: KanbanShape): void {
  try {
    localStorage.setItem(KANBAN_SHAPE_KEY, JSON.stringify(shape));
  } catch {
    // Storage refused: the next board starts from the default shape.
  }
}

export type BoardColumnSpec = { title: string; color: CalloutColorName | null; done?: boolean };

/** A board column: its title, its colour, and a task list holding one empty task. */
export function boardColumnNode(schema: Schema, column: BoardColumnSpec): ProseNode {
  const { callout, calloutTitle, taskList, taskItem, paragraph } = schema.nodes;
  const meta = [...(column.color ? [column.color] : []), ...(column.done ? ['done'] : [])].join('-') || null;
  return callout!.create({ keyword: 'column', meta }, [
    calloutTitle!.create(null, column.title ? schema.text(column.title) : null),
    taskList!.create(null, taskItem!.create({ checked: false }, paragraph!.create())),
  ]);
}

function footnoteLabels(doc: ProseNode): Set<string> {
  const labels = new Set<string>();
  doc.descendants((node) => {
    if (node.type.name === 'footnoteReference' || node.type.name === 'footnote') labels.add(String(node.attrs.label));
    return true;
  });
  return labels;
}

/** One more than the highest all-digit label, skipping labels in use. */
export function nextFootnoteLabel(labels: ReadonlySet<string>): string {
  let next = 1 + Math.max(0, ...[...labels].filter((label) => /^\d+$/.test(label)).map(Number));
  while (labels.has(String(next))) next += 1;
  return String(next);
}

declare module '@tiptap/core' {
  interface Commands<ReturnType> {
    slashInserts: {
      insertMath: (display: boolean) => ReturnType;
      insertFootnote: () => ReturnType;
      insertCopyBox: () => ReturnType;
      insertKanban: (columns: readonly BoardColumnSpec[], options: { checkboxes: boolean; syncDone: boolean }) => ReturnType;
      insertColumns: (count?: number) => ReturnType;
    };
  }
}

/** Replaces an empty text block under the caret, or goes after the block, so that a new block never splits words. */
function blockInsertAt(editor: Editor): { from: number; to: number } {
  const { $from } = editor.state.selection;
  const parent = $from.parent;
  if ($from.depth === 0) return { from: $from.pos, to: $from.pos };
  if (parent.isTextblock && parent.content.size === 0) return { from: $from.before(), to: $from.after() };
  return { from: $from.after(), to: $from.after() };
}

/** Puts the caret into the first text block of the first node after `from` that passes the test. */
function caretInto(tr: Transaction, from: number, test: (node: ProseNode) => boolean): void {
  let target: number | null = null;
  tr.doc.nodesBetween(from, tr.doc.content.size, (node, pos) => {
    if (target !== null) return false;
    if (test(node)) {
      node.descendants((child, offset) => {
        if (target === null && child.isTextblock) target = pos + 1 + offset + 1;
        return target === null;
      });
      return false;
    }
    return true;
  });
  if (target !== null) tr.setSelection(TextSelection.create(tr.doc, target));
}

export const SlashInserts = Extension.create({
  name: 'slashInserts',
  addStorage() {
    return nodeMarkdown({
      serialize: () => undefined,
      parse: {
        updateDOM(element) {
          // An empty task is written as '- [ ] &nbsp;' (a new board's cards); its line is empty again on reload.
          for (const item of Array.from(element.querySelectorAll('li.task-list-item'))) {
            const line = item.querySelector(':scope > p') ?? item;
            const texts = Array.from(line.childNodes).filter((child) => child.nodeType === 3);
            const rest = Array.from(line.childNodes).filter((child) => child.nodeType !== 3 && !(child instanceof HTMLInputElement) && !['UL', 'OL'].includes((child as Element).tagName));
            const text = texts.map((child) => child.textContent ?? '').join('');
            if (rest.length === 0 && text.includes('\u00a0') && /^[\s\u00a0]*$/.test(text)) for (const child of texts) child.remove();
          }
        },
      },
    });
  },
  addCommands() {
    return {
      insertMath:
        (display) =>
        ({ state, tr, dispatch, editor }) => {
          const type = state.schema.nodes[display ? 'blockMath' : 'inlineMath'];
          if (!type) return false;
          const { from, to, empty } = state.selection;
          // A selection becomes the formula's source; otherwise the new formula opens for typing.
          const latex = empty ? '' : state.doc.textBetween(from, to, ' ');
          const node = type.create(display ? { latex, form: 'line' } : { latex });
          if (!dispatch) return true;
          if (display) {
            const at = empty ? blockInsertAt(editor) : { from, to };
            tr.replaceWith(at.from, at.to, node);
          } else tr.replaceWith(from, to, node);
          return true;
        },
      insertFootnote:
        () =>
        ({ state, tr, dispatch }) => {
          const { footnoteReference, footnotes, footnote, paragraph } = state.schema.nodes;
          if (!footnoteReference || !footnotes || !footnote || !paragraph) return false;
          if (state.selection.$from.parent.type.spec.code) return false;
          if (!dispatch) return true;
          const label = nextFootnoteLabel(footnoteLabels(state.doc));
          tr.replaceSelectionWith(footnoteReference.create({ label }), false);
          const definition = footnote.create({ label }, paragraph.create());
          const last = tr.doc.lastChild;
          let inside: number;
          if (last?.type.name === 'footnotes') {
            inside = tr.doc.content.size - 1;
            tr.insert(inside, definition);
          } else {
            inside = tr.doc.content.size + 1;
            tr.insert(tr.doc.content.size, footnotes.create(null, definition));
          }
          // Into the new definition's paragraph, ready for its text.
          tr.setSelection(TextSelection.create(tr.doc, inside + 2));
          return true;
        },
      insertCopyBox:
        () =>
        ({ commands }) =>
          commands.toggleNode('codeBlock', 'paragraph', { language: 'copy', info: 'copy' }),
      insertKanban:
        (columns, options) =>
        ({ state, tr, dispatch, editor }) => {
          const { callout, calloutTitle } = state.schema.nodes;
          if (!callout || !calloutTitle) return false;
          if (!dispatch) return true;
          const board = callout.create({ keyword: 'kanban', meta: kanbanMeta(options) }, [
            calloutTitle.create(),
            ...columns.map((column) => boardColumnNode(state.schema, column)),
          ]);
          const at = blockInsertAt(editor);
          tr.replaceWith(at.from, at.to, board);
          caretInto(tr, at.from, (node) => node.type.name === 'taskItem');
          return true;
        },
      insertColumns:
        (count = 2) =>
        ({ state, tr, dispatch, editor }) => {
          const { callout, calloutTitle, paragraph } = state.schema.nodes;
          if (!callout || !calloutTitle || !paragraph) return false;
          if (!dispatch) return true;
          const columns = Array.from({ length: Math.min(6, Math.max(2, count)) }, () => callout.create({ keyword: 'col' }, [calloutTitle.create()]));
          const at = blockInsertAt(editor);
          tr.replaceWith(at.from, at.to, callout.create({ keyword: 'columns' }, [calloutTitle.create(), ...columns]));
          caretInto(tr, at.from, (node) => node.type.name === 'callout' && node.attrs.keyword === 'col');
          return true;
        },
    };
  },
});

export type TaskChipKind = 'reminder' | 'priority';
const CHIP_NODE: Record<TaskChipKind, string> = { reminder: 'taskReminder', priority: 'taskPriority' };

/** The task item whose first line holds the caret, with the chip of the given kind it carries. */
export function taskLineAtCaret(editor: Editor, kind: TaskChipKind): { itemPos: number; current: string | null } | null {
  const { $from } = editor.state.selection;
  if ($from.depth < 2 || $from.parent.type.name !== 'paragraph') return null;
  const item = $from.node(-1);
  if (item.type.name !== 'taskItem' || $from.index(-1) !== 0) return null;
  let current: string | null = null;
  $from.parent.forEach((child) => {
    if (current === null && child.type.name === CHIP_NODE[kind]) current = String(child.attrs.spec);
  });
  return { itemPos: $from.before(-1), current };
}

/**
 * Sets or removes a task line's reminder or priority token: the first chip of that kind is replaced
 * (or removed) and any others are removed; without one, the new chip goes at the end of the line.
 */
export function setTaskChip(editor: Editor, itemPos: number, kind: TaskChipKind, token: string | null): boolean {
  const { state } = editor;
  const item = state.doc.nodeAt(itemPos);
  const paragraph = item?.firstChild;
  const chipType = state.schema.nodes[CHIP_NODE[kind]];
  if (!item || item.type.name !== 'taskItem' || !paragraph || paragraph.type.name !== 'paragraph' || !chipType) return false;
  const children: ProseNode[] = [];
  let placed = false;
  paragraph.forEach((child) => {
    if (child.type !== chipType) children.push(child);
    else if (!placed) {
      placed = true;
      if (token) children.push(chipType.create({ spec: token }));
    }
  });
  if (!placed && token) {
    const last = children[children.length - 1];
    if (last?.isText) {
      children.pop();
      const trimmed = (last.text ?? '').replace(/\s+$/, '');
      if (trimmed !== '') children.push(state.schema.text(trimmed, last.marks));
    }
    if (children.length > 0) children.push(state.schema.text(' '));
    children.push(chipType.create({ spec: token }));
  }
  const start = itemPos + 1;
  const tr = state.tr.replaceWith(start, start + paragraph.nodeSize, paragraph.type.create(paragraph.attrs, mergeSpaces(state.schema, children)));
  editor.view.dispatch(tr);
  return true;
}

/** A removed chip leaves its spaces on both sides; they become one, and none at the ends. */
function mergeSpaces(schema: Schema, children: ProseNode[]): ProseNode[] {
  const merged: ProseNode[] = [];
  for (const child of children) {
    const previous = merged[merged.length - 1];
    if (child.isText && previous?.isText && previous.sameMarkup(child)) merged[merged.length - 1] = schema.text((previous.text ?? '') + (child.text ?? ''), child.marks);
    else merged.push(child);
  }
  return merged
    .map((child, index) => {
      if (!child.isText) return child;
      let text = (child.text ?? '').replace(/[ \t]{2,}/g, ' ');
      if (index === 0) text = text.replace(/^\s+/, '');
      if (index === merged.length - 1) text = text.replace(/\s+$/, '');
      return text === '' ? null : schema.text(text, child.marks);
    })
    .filter((child): child is ProseNode => child !== null);
}

/** The hint shown in an empty block: its own for code blocks and copy boxes, else the note's. */
export function blockPlaceholder(notePlaceholder: string): (props: { node: ProseNode }) => string {
  return ({ node }) => {
    if (node.type.name !== 'codeBlock') return notePlaceholder;
    return i18n.t(node.attrs.language === 'copy' ? 'editor:copyBox.placeholder' : 'editor:codeBlock.placeholder');
  };
}
