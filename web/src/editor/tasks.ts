import { Extension, InputRule } from '@tiptap/core';
import { Plugin, PluginKey, type Transaction } from '@tiptap/pm/state';
import { AttrStep, ReplaceAroundStep } from '@tiptap/pm/transform';
import type { Node as ProseNode, Schema } from '@tiptap/pm/model';
import { advanceReminder, readReminder, reminderToken } from '../syntax/reminders';
import { doneStampNow } from '../syntax/taskTokens';
import { localDay } from '../syntax/days';

// What ticking a task does, and the typing shortcuts of task lines.

export type TaskOptions = {
  /** Stamp ticked tasks with the time they were done. */
  stampDone: boolean;
  /** Move ticked tasks to the end of their list. */
  sinkTicked: boolean;
  /** The clock, replaceable so that completion can be tested on a fixed day. */
  now: () => Date;
};

const PRIORITY_WORDS: Record<string, 1 | 2 | 3> = {
  p1: 1, p2: 2, p3: 3, '!1': 1, '!2': 2, '!3': 3, '!high': 1, '!medium': 2, '!med': 2, '!low': 3,
};

const taskKey = new PluginKey('zqTaskCompletion');

type TaskEntry = { pos: number; node: ProseNode };

function taskItems(doc: ProseNode): TaskEntry[] {
  const found: TaskEntry[] = [];
  doc.descendants((node, pos) => {
    if (node.type.name === 'taskItem') found.push({ pos, node });
    return true;
  });
  return found;
}

function firstParagraph(item: ProseNode): ProseNode | null {
  const first = item.firstChild;
  return first && first.type.name === 'paragraph' ? first : null;
}

function chipOf(paragraph: ProseNode | null, name: string): ProseNode | null {
  let chip: ProseNode | null = null;
  paragraph?.forEach((child) => {
    if (!chip && child.type.name === name) chip = child;
  });
  return chip;
}

/** The first paragraph without chips of the given kinds, plus optionally a chip appended at its end. */
function withChips(schema: Schema, paragraph: ProseNode, drop: readonly string[], append: ProseNode | null): ProseNode {
  const children: ProseNode[] = [];
  paragraph.forEach((child) => {
    if (!drop.includes(child.type.name)) children.push(child);
  });
  // Trailing spaces left by a removed chip would pile up at the end of the line.
  const last = children[children.length - 1];
  if (last?.isText) {
    const trimmed = (last.text ?? '').replace(/\s+$/, '');
    children.pop();
    if (trimmed !== '') children.push(schema.text(trimmed, last.marks));
  }
  if (append) {
    if (children.length > 0) children.push(schema.text(' '));
    children.push(append);
  }
  return paragraph.type.create(paragraph.attrs, children);
}

function replaceFirstParagraph(schema: Schema, item: ProseNode, paragraph: ProseNode, checked: boolean): ProseNode {
  const rest: ProseNode[] = [];
  item.forEach((child, _offset, index) => {
    if (index > 0) rest.push(child);
  });
  return item.type.create({ ...item.attrs, checked }, [paragraph, ...rest]);
}

function doneChip(schema: Schema, now: Date): ProseNode | null {
  const type = schema.nodes.taskDone;
  if (!type) return null;
  const stamp = doneStampNow(now);
  return type.create({ spec: `:done[${stamp.day}${stamp.time ? ` ${stamp.time}` : ''}]` });
}

/** Finds the task items whose tick changed in this step of editing (same item, same text). */
function changedTicks(before: ProseNode, after: ProseNode): { entry: TaskEntry; checked: boolean }[] {
  const old = taskItems(before);
  const now = taskItems(after);
  if (old.length !== now.length) return [];
  const changed: { entry: TaskEntry; checked: boolean }[] = [];
  now.forEach((entry, index) => {
    const previous = old[index];
    if (!previous) return;
    if (Boolean(previous.node.attrs.checked) !== Boolean(entry.node.attrs.checked) && previous.node.textContent === entry.node.textContent) {
      changed.push({ entry, checked: Boolean(entry.node.attrs.checked) });
    }
  });
  return changed;
}

export function completionTransaction(tr: Transaction, before: ProseNode, options: TaskOptions): Transaction | null {
  const ticks = changedTicks(before, tr.doc);
  if (ticks.length === 0) return null;
  const schema = tr.doc.type.schema;
  const now = options.now();
  let changed = false;
  // From the end, so earlier positions stay valid.
  for (const { entry, checked } of ticks.reverse()) {
    const { pos, node } = entry;
    const paragraph = firstParagraph(node);
    if (!paragraph) continue;
    const reminderChip = chipOf(paragraph, 'taskReminder');
    const reminder = reminderChip ? readReminder(String(reminderChip.attrs.spec)) : null;
    if (checked && reminder?.repeat && reminderChip) {
      const next = advanceReminder(reminder, localDay(now));
      const openParagraph = withChips(schema, paragraph, ['taskReminder'], reminderChip.type.create({ spec: reminderToken(next) }));
      const doneParagraph = withChips(schema, paragraph, ['taskReminder', 'taskDone'], options.stampDone ? doneChip(schema, now) : null);
      const openItem = replaceFirstParagraph(schema, node, openParagraph, false);
      const doneItem = replaceFirstParagraph(schema, node, doneParagraph, true);
      tr.replaceWith(pos, pos + node.nodeSize, [openItem, doneItem]);
      changed = true;
      continue;
    }
    if (options.stampDone) {
      const stamped = withChips(schema, paragraph, ['taskDone'], checked ? doneChip(schema, now) : null);
      tr.replaceWith(pos, pos + node.nodeSize, replaceFirstParagraph(schema, node, stamped, checked));
      changed = true;
    }
    if (checked && options.sinkTicked) {
      const $pos = tr.doc.resolve(pos);
      const list = $pos.parent;
      const index = $pos.index();
      if (index < list.childCount - 1) {
        const item = list.child(index);
        const listEnd = $pos.end();
        tr.insert(listEnd, item);
        tr.delete(pos, pos + item.nodeSize);
        changed = true;
      }
    }
  }
  return changed ? tr : null;
}

function isTickStep(tr: Transaction): boolean {
  return tr.steps.some((step) => step instanceof ReplaceAroundStep || step instanceof AttrStep);
}

export const TaskBehaviour = Extension.create<TaskOptions>({
  name: 'taskBehaviour',
  addOptions() {
    return { stampDone: false, sinkTicked: false, now: () => new Date() };
  },
  addProseMirrorPlugins() {
    const options = this.options;
    const editor = this.editor;
    return [
      new Plugin({
        key: taskKey,
        appendTransaction(transactions, oldState, newState) {
          if (!editor.options.editable) return null;
          if (!transactions.some((tr) => tr.docChanged && isTickStep(tr)) || transactions.some((tr) => tr.getMeta(taskKey))) return null;
          const tr = newState.tr;
          tr.setMeta(taskKey, true);
          return completionTransaction(tr, oldState.doc, options);
        },
      }),
    ];
  },
  addInputRules() {
    return [
      new InputRule({
        find: /(?:^|\s)(p[123]|![123]|!high|!medium|!med|!low) $/,
        handler: ({ state, range, match }) => {
          const $from = state.doc.resolve(range.from);
          let inTask = false;
          for (let depth = $from.depth; depth > 0; depth -= 1) if ($from.node(depth).type.name === 'taskItem') inTask = true;
          const level = PRIORITY_WORDS[(match[1] ?? '').toLowerCase()];
          const type = state.schema.nodes.taskPriority;
          if (!inTask || !level || !type) return null;
          const word = match[1] ?? '';
          const start = range.to - word.length - 1;
          state.tr.replaceWith(start, range.to, [type.create({ spec: `:p[${level}]` }), state.schema.text(' ')]);
        },
      }),
    ];
  },
});
