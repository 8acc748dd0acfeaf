import type { Node as ProseNode, Schema } from '@tiptap/pm/model';
import type { EditorState, Transaction } from '@tiptap/pm/state';
import { normalizeColumnWidths } from '../syntax/blocks';

// Column layouts: a `columns` callout holding one `col` callout per column, each column's width (in
// percent) kept in its META. Widths are always stored normalised, or not at all when they are equal.

export const MIN_LAYOUT_COLUMNS = 2;
export const MAX_LAYOUT_COLUMNS = 6;

export const isLayout = (node: ProseNode | null | undefined): node is ProseNode => node?.type.name === 'callout' && String(node.attrs.keyword).toLowerCase() === 'columns';
export const isLayoutColumn = (node: ProseNode | null | undefined): node is ProseNode => node?.type.name === 'callout' && String(node.attrs.keyword).toLowerCase() === 'col';

export function columnWidth(column: ProseNode): number | null {
  const width = /^\d{1,2}$/.test(String(column.attrs.meta ?? '')) ? Number(column.attrs.meta) : 0;
  return width >= 1 && width <= 99 ? width : null;
}

function columnsOf(layout: ProseNode): ProseNode[] {
  const columns: ProseNode[] = [];
  layout.forEach((child) => {
    if (isLayoutColumn(child)) columns.push(child);
  });
  return columns;
}

/** The widths a layout shows: the stored ones when every column has one, else equal shares. */
export function layoutWidths(layout: ProseNode): number[] {
  const columns = columnsOf(layout);
  const stored = columns.map(columnWidth);
  if (columns.length > 0 && stored.every((width) => width !== null)) return stored as number[];
  return columns.map(() => 100 / Math.max(1, columns.length));
}

/** The grid columns of a layout: one 'minmax(0,Wfr)' per column when all have widths, else equal shares. */
export function layoutTemplate(layout: ProseNode): string {
  const stored = columnsOf(layout).map(columnWidth);
  if (stored.length > 0 && stored.every((width) => width !== null)) return stored.map((width) => `minmax(0,${width}fr)`).join(' ');
  return `repeat(${Math.max(1, stored.length)}, minmax(0,1fr))`;
}

type LayoutEdit = (layout: ProseNode, schema: Schema) => ProseNode | null;

function rebuild(layout: ProseNode, columns: readonly ProseNode[], widths: readonly (number | null)[] | null): ProseNode {
  const normal = widths ? normalizeColumnWidths(widths) : null;
  const children: ProseNode[] = [];
  let index = 0;
  layout.forEach((child) => {
    if (!isLayoutColumn(child)) children.push(child);
  });
  for (const column of columns) {
    const width = normal?.[index] ?? null;
    children.push(column.type.create({ ...column.attrs, meta: width === null ? null : String(width) }, column.content));
    index += 1;
  }
  return layout.type.create(layout.attrs, children);
}

export function editLayout(state: EditorState, pos: number, edit: LayoutEdit, dispatch?: (tr: Transaction) => void): boolean {
  const layout = state.doc.nodeAt(pos);
  if (!isLayout(layout)) return false;
  const next = edit(layout, state.schema);
  if (!next) return false;
  if (next.eq(layout)) return true;
  dispatch?.(state.tr.replaceWith(pos, pos + layout.nodeSize, next));
  return true;
}

/** Stores these widths, normalised; equal widths are stored as none. */
export const setLayoutWidths =
  (widths: readonly (number | null)[]): LayoutEdit =>
  (layout) => {
    const columns = columnsOf(layout);
    return widths.length === columns.length ? rebuild(layout, columns, widths) : null;
  };

/** Moves the border after column `index` by `delta` percent, between that column and the next. */
export const resizeLayoutColumn =
  (index: number, delta: number): LayoutEdit =>
  (layout) => {
    const columns = columnsOf(layout);
    if (index < 0 || index + 1 >= columns.length) return null;
    const widths = layoutWidths(layout);
    const minimum = Math.ceil(Math.min(10, 50 / columns.length));
    const pair = widths[index]! + widths[index + 1]!;
    const left = Math.min(pair - minimum, Math.max(minimum, widths[index]! + delta));
    widths[index] = left;
    widths[index + 1] = pair - left;
    return rebuild(layout, columns, widths);
  };

export const equalLayoutWidths = (): LayoutEdit => (layout) => rebuild(layout, columnsOf(layout), null);

/** A new empty column at the end, taking an equal share when widths are stored. */
export const addLayoutColumn = (): LayoutEdit => (layout, schema) => {
  const columns = columnsOf(layout);
  if (columns.length >= MAX_LAYOUT_COLUMNS) return null;
  const widths = columns.every((column) => columnWidth(column) !== null) ? [...layoutWidths(layout), 100 / (columns.length + 1)] : null;
  const column = schema.nodes.callout!.create({ keyword: 'col' }, [schema.nodes.calloutTitle!.create()]);
  return rebuild(layout, [...columns, column], widths);
};

/** Removes a column (never below two); its content joins the column before it (the next one for the first). */
export const removeLayoutColumn =
  (index: number): LayoutEdit =>
  (layout, schema) => {
    const columns = columnsOf(layout);
    if (columns.length <= MIN_LAYOUT_COLUMNS || index < 0 || index >= columns.length) return null;
    const removed = columns[index]!;
    const targetIndex = index === 0 ? 1 : index - 1;
    const target = columns[targetIndex]!;
    const moved: ProseNode[] = [];
    removed.forEach((child, _offset, at) => {
      // The column's first line is its title node; it moves as a paragraph.
      if (at === 0) {
        if (child.content.size > 0) moved.push(schema.nodes.paragraph!.create(null, child.content));
      } else if (!(child.type.name === 'paragraph' && child.content.size === 0)) moved.push(child);
    });
    const merged = target.type.create(target.attrs, [...Array.from({ length: target.childCount }, (_, at) => target.child(at)), ...moved]);
    const widths = columns.every((column) => columnWidth(column) !== null) ? layoutWidths(layout) : null;
    if (widths) {
      widths[targetIndex] = widths[targetIndex]! + widths[index]!;
      widths.splice(index, 1);
    }
    const next = columns.map((column, at) => (at === targetIndex ? merged : column));
    next.splice(index, 1);
    return rebuild(layout, next, widths);
  };
