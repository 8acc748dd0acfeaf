import { Extension } from '@tiptap/core';
import type { Node as ProseNode, Schema } from '@tiptap/pm/model';
import { Plugin, PluginKey, TextSelection, type EditorState, type Transaction } from '@tiptap/pm/state';
import { Mapping } from '@tiptap/pm/transform';
import { columnColor, columnIsDone, columnMeta, kanbanMeta, kanbanOptions, type CalloutColorName } from '../syntax/blocks';
import { boardColumnNode, type BoardColumnSpec } from './slashCommands';

// Kanban boards: a `kanban` callout whose body holds one `column` callout per column, each with a task
// list of cards. Every operation rebuilds the board and replaces it in one step, so it undoes as one.

export const MIN_BOARD_COLUMNS = 2;
export const MAX_BOARD_COLUMNS = 6;

const isBoard = (node: ProseNode | null | undefined): node is ProseNode => node?.type.name === 'callout' && String(node.attrs.keyword).toLowerCase() === 'kanban';
const isColumn = (node: ProseNode | null | undefined): node is ProseNode => node?.type.name === 'callout' && String(node.attrs.keyword).toLowerCase() === 'column';

export const boardSyncs = (board: ProseNode): boolean => kanbanOptions(board.attrs.meta as string | null).syncDone;

/** The board's title and its columns, in order. */
function partsOf(board: ProseNode): { title: ProseNode; columns: ProseNode[] } {
  const columns: ProseNode[] = [];
  board.forEach((child, _offset, index) => {
    if (index > 0 && isColumn(child)) columns.push(child);
  });
  return { title: board.child(0), columns };
}

/** The first column carrying "done", else the last one. */
export function doneColumnIndex(columns: readonly ProseNode[]): number {
  const marked = columns.findIndex((column) => columnIsDone(column.attrs.meta as string | null));
  return marked === -1 ? columns.length - 1 : marked;
}

function withColumns(board: ProseNode, title: ProseNode, columns: readonly ProseNode[]): ProseNode {
  return board.type.create(board.attrs, [title, ...columns]);
}

function columnWith(column: ProseNode, body: readonly ProseNode[], attrs: Record<string, unknown> = {}): ProseNode {
  return column.type.create({ ...column.attrs, ...attrs }, [column.child(0), ...body]);
}

function bodyOf(column: ProseNode): ProseNode[] {
  const body: ProseNode[] = [];
  column.forEach((child, _offset, index) => {
    if (index > 0) body.push(child);
  });
  return body;
}

const isEmptyParagraph = (node: ProseNode) => node.type.name === 'paragraph' && node.content.size === 0;
const isEmptyCard = (item: ProseNode) => item.childCount === 1 && item.textContent.trim() === '' && item.firstChild?.childCount === 0;
/** The list a new column starts with: one empty task. */
const isPlaceholderList = (node: ProseNode) => node.type.name === 'taskList' && node.childCount === 1 && isEmptyCard(node.child(0));

/** Blocks appended to a column; a task list right after a task list joins it, so the cards stay one list. */
function appendBlocks(body: readonly ProseNode[], added: readonly ProseNode[]): ProseNode[] {
  const result = [...body];
  for (const block of added) {
    const last = result[result.length - 1];
    if (last && block.type.name === 'taskList' && last.type.name === 'taskList') {
      const items: ProseNode[] = [];
      if (!isPlaceholderList(last)) last.forEach((item) => items.push(item));
      block.forEach((item) => items.push(item));
      result[result.length - 1] = last.type.create(last.attrs, items);
    } else if (last && isPlaceholderList(last) && block.type.name === 'taskList') result[result.length - 1] = block;
    else result.push(block);
  }
  return result;
}

/** When cards sync and no column carries "done", the last column becomes the done column. */
function markDoneColumn(board: ProseNode, columns: ProseNode[]): ProseNode[] {
  if (!boardSyncs(board) || columns.some((column) => columnIsDone(column.attrs.meta as string | null))) return columns;
  const lastIndex = columns.length - 1;
  return columns.map((column, index) => {
    if (index !== lastIndex) return column;
    const meta = column.attrs.meta as string | null;
    return column.type.create({ ...column.attrs, meta: columnMeta(columnColor(meta), true, meta) }, column.content);
  });
}

type BoardEdit = (board: ProseNode, schema: Schema) => ProseNode | null;

/** Runs an edit on the board at `pos`; false when there is no board there or the edit is refused. */
function editBoard(state: EditorState, pos: number, edit: BoardEdit, dispatch?: (tr: Transaction) => void): boolean {
  const board = state.doc.nodeAt(pos);
  if (!isBoard(board)) return false;
  const next = edit(board, state.schema);
  if (!next) return false;
  dispatch?.(state.tr.replaceWith(pos, pos + board.nodeSize, next));
  return true;
}

export function addBoardColumn(column: BoardColumnSpec): BoardEdit {
  return (board, schema) => {
    const { title, columns } = partsOf(board);
    if (columns.length >= MAX_BOARD_COLUMNS) return null;
    return withColumns(board, title, [...markDoneColumn(board, columns), boardColumnNode(schema, column)]);
  };
}

/** Removes a column (never below two); its cards go to the column before it, or to the second when it was the first. */
export function removeBoardColumn(index: number): BoardEdit {
  return (board) => {
    const { title, columns } = partsOf(board);
    if (columns.length <= MIN_BOARD_COLUMNS || index < 0 || index >= columns.length) return null;
    const removed = columns[index]!;
    const targetIndex = index === 0 ? 1 : index - 1;
    const moved = bodyOf(removed).filter((block) => !isEmptyParagraph(block) && !isPlaceholderList(block));
    const target = columns[targetIndex]!;
    const next = columns.map((column, at) => (at === targetIndex ? columnWith(target, appendBlocks(bodyOf(target), moved)) : column));
    next.splice(index, 1);
    return withColumns(board, title, next);
  };
}

/** 2 to 6 columns: new ones go before the last column, with the presets of that count; extra ones are removed from the end. */
export function setBoardColumnCount(count: number, presets: readonly BoardColumnSpec[]): BoardEdit {
  return (board, schema) => {
    if (count < MIN_BOARD_COLUMNS || count > MAX_BOARD_COLUMNS) return null;
    let current = board;
    let columns = partsOf(current).columns;
    if (count === columns.length) return null;
    if (count > columns.length) {
      const { title } = partsOf(current);
      const marked = markDoneColumn(current, columns);
      const added = presets.slice(columns.length - 1, count - 1).map((preset) => boardColumnNode(schema, { title: preset.title, color: preset.color }));
      return withColumns(current, title, [...marked.slice(0, -1), ...added, ...marked.slice(-1)]);
    }
    while (columns.length > count) {
      current = removeBoardColumn(columns.length - 1)(current, schema)!;
      columns = partsOf(current).columns;
    }
    return current;
  };
}

/** Moves a column one place left (-1) or right (+1). */
export function moveBoardColumn(index: number, delta: -1 | 1): BoardEdit {
  return (board) => {
    const { title, columns } = partsOf(board);
    const to = index + delta;
    if (index < 0 || index >= columns.length || to < 0 || to >= columns.length) return null;
    const next = markDoneColumn(board, columns);
    [next[index], next[to]] = [next[to]!, next[index]!];
    return withColumns(board, title, next);
  };
}

/** Sets the board's check-box and sync options. */
export function setBoardOptions(options: { checkboxes: boolean; syncDone: boolean }): BoardEdit {
  return (board) => board.type.create({ ...board.attrs, meta: kanbanMeta(options, board.attrs.meta as string | null) }, board.content);
}

/** Marks one column as the done column (the others lose the mark). */
export function setDoneColumn(index: number): BoardEdit {
  return (board) => {
    const { title, columns } = partsOf(board);
    if (index < 0 || index >= columns.length) return null;
    return withColumns(
      board,
      title,
      columns.map((column, at) => {
        const meta = column.attrs.meta as string | null;
        return column.type.create({ ...column.attrs, meta: columnMeta(columnColor(meta), at === index, meta) }, column.content);
      }),
    );
  };
}

/** Sets a column's colour, keeping its other tokens and its done mark. */
export function setColumnColor(index: number, color: CalloutColorName): BoardEdit {
  return (board) => {
    const { title, columns } = partsOf(board);
    const column = columns[index];
    if (!column) return null;
    const meta = column.attrs.meta as string | null;
    const next = columns.map((candidate, at) => (at === index ? candidate.type.create({ ...candidate.attrs, meta: columnMeta(color, columnIsDone(meta), meta) }, candidate.content) : candidate));
    return withColumns(board, title, next);
  };
}

/** The colours of a board's columns, in order (gray where none is set). */
export function boardColors(board: ProseNode): CalloutColorName[] {
  return partsOf(board).columns.map((column) => columnColor(column.attrs.meta as string | null) ?? 'gray');
}

// A leading inline icon, or a pictographic emoji (with its modifiers, a flag pair or a keycap), then a space or nothing.
const LEADING_EMOJI = /^(?:\p{Regional_Indicator}{2}|[0-9#*]\uFE0F?\u20E3|\p{Extended_Pictographic}(?:\uFE0F|\p{Emoji_Modifier})?(?:\u200D\p{Extended_Pictographic}(?:\uFE0F|\p{Emoji_Modifier})?)*) ?/u;

/** Replaces the icon that leads a column's title (an inline icon or an emoji), or adds one; null removes it. */
export function setColumnIcon(index: number, icon: string | null): BoardEdit {
  return (board, schema) => {
    const { title, columns } = partsOf(board);
    const column = columns[index];
    if (!column) return null;
    const heading = column.child(0);
    const rest: ProseNode[] = [];
    heading.forEach((child, _offset, at) => {
      if (at === 0 && child.type.name === 'inlineIcon') return;
      if (at === 0 && child.isText) {
        const text = (child.text ?? '').replace(LEADING_EMOJI, '');
        if (text !== '') rest.push(schema.text(text, child.marks));
        return;
      }
      if (at === 1 && heading.child(0).type.name === 'inlineIcon' && child.isText) {
        const text = (child.text ?? '').replace(/^ /, '');
        if (text !== '') rest.push(schema.text(text, child.marks));
        return;
      }
      rest.push(child);
    });
    const lead: ProseNode[] = [];
    if (icon) {
      const token = /^:(?:icon|logo)\[[a-z0-9][a-z0-9-]*\]$/.exec(icon);
      if (token && schema.nodes.inlineIcon) lead.push(schema.nodes.inlineIcon.create({ spec: icon }), schema.text(' '));
      else lead.push(schema.text(`${icon} `));
    }
    const newHeading = heading.type.create(heading.attrs, [...lead, ...rest]);
    const next = columns.map((candidate, at) => (at === index ? candidate.type.create(candidate.attrs, [newHeading, ...bodyOf(candidate)]) : candidate));
    return withColumns(board, title, next);
  };
}

function cardsOf(column: ProseNode): ProseNode[] {
  const cards: ProseNode[] = [];
  for (const block of bodyOf(column)) if (block.type.name === 'taskList') block.forEach((item) => cards.push(item));
  return cards;
}

function withoutCard(column: ProseNode, cardIndex: number): ProseNode {
  let seen = 0;
  const body: ProseNode[] = [];
  for (const block of bodyOf(column)) {
    if (block.type.name !== 'taskList') {
      body.push(block);
      continue;
    }
    const items: ProseNode[] = [];
    block.forEach((item) => {
      if (seen++ !== cardIndex) items.push(item);
    });
    if (items.length > 0) body.push(block.type.create(block.attrs, items));
  }
  return columnWith(column, body);
}

/**
 * Moves a card (by its place among the column's cards) to the end of another column. On a board whose
 * cards sync, entering the done column ticks the card and leaving it unticks it.
 */
export function moveBoardCard(fromColumn: number, cardIndex: number, toColumn: number): BoardEdit {
  return (board, schema) => {
    const { title, columns } = partsOf(board);
    const source = columns[fromColumn];
    const target = columns[toColumn];
    const card = source ? cardsOf(source)[cardIndex] : undefined;
    if (!source || !target || !card || fromColumn === toColumn) return null;
    const done = doneColumnIndex(columns);
    let moved = card;
    if (boardSyncs(board) && (toColumn === done || fromColumn === done)) moved = card.type.create({ ...card.attrs, checked: toColumn === done }, card.content);
    const list = schema.nodes.taskList!.create(null, moved);
    const next = columns.map((column, at) => (at === fromColumn ? withoutCard(column, cardIndex) : column));
    next[toColumn] = columnWith(target, appendBlocks(bodyOf(target), [list]));
    return withColumns(board, title, next);
  };
}

/** Unwraps the board: its title (when not empty) becomes a paragraph, then each column's title and content. */
export function unwrapBoard(state: EditorState, pos: number, dispatch?: (tr: Transaction) => void): boolean {
  const board = state.doc.nodeAt(pos);
  if (!isBoard(board)) return false;
  const paragraph = state.schema.nodes.paragraph!;
  const blocks: ProseNode[] = [];
  const { title } = partsOf(board);
  if (title.content.size > 0) blocks.push(paragraph.create(null, title.content));
  board.forEach((child, _offset, index) => {
    if (index === 0) return;
    if (!isColumn(child)) return void blocks.push(child);
    if (child.child(0).content.size > 0) blocks.push(paragraph.create(null, child.child(0).content));
    blocks.push(...bodyOf(child));
  });
  dispatch?.(state.tr.replaceWith(pos, pos + board.nodeSize, blocks.length > 0 ? blocks : [paragraph.create()]));
  return true;
}

/** Content outside any column goes into the first column; a board without columns gets one holding it all. */
export function tidyBoard(board: ProseNode, schema: Schema): ProseNode | null {
  const stray: ProseNode[] = [];
  const columns: ProseNode[] = [];
  board.forEach((child, _offset, index) => {
    if (index === 0) return;
    if (isColumn(child)) columns.push(child);
    else stray.push(child);
  });
  if (stray.length === 0 && columns.length > 0) return null;
  const { title } = partsOf(board);
  if (columns.length === 0) {
    const column = schema.nodes.callout!.create({ keyword: 'column', meta: null }, [schema.nodes.calloutTitle!.create(), ...stray]);
    return withColumns(board, title, [column]);
  }
  const first = columns[0]!;
  columns[0] = columnWith(first, appendBlocks(bodyOf(first), stray.filter((block) => !isEmptyParagraph(block))));
  return withColumns(board, title, columns);
}

export { editBoard };

const boardKey = new PluginKey('zqBoards');

type CardAt = { pos: number; node: ProseNode; board: ProseNode; boardPos: number; column: number; card: number };

function cardsOfBoard(board: ProseNode, boardPos: number): CardAt[] {
  const found: CardAt[] = [];
  let column = -1;
  board.forEach((child, offset, index) => {
    if (index === 0 || !isColumn(child)) return;
    column += 1;
    let card = 0;
    const columnPos = boardPos + 1 + offset;
    child.forEach((block, blockOffset) => {
      if (block.type.name !== 'taskList') return;
      block.forEach((item, itemOffset) => {
        found.push({ pos: columnPos + 1 + blockOffset + 1 + itemOffset, node: item, board, boardPos, column, card: card++ });
      });
    });
  });
  return found;
}

/** The boards that hold a changed range, outermost position first; a long note is not walked on every key. */
function touchedBoards(transactions: readonly Transaction[], doc: ProseNode): number[] {
  const maps = transactions.flatMap((tr) => tr.mapping.maps);
  const positions: number[] = [];
  maps.forEach((map, index) => {
    map.forEach((_oldStart, _oldEnd, newStart, newEnd) => {
      let from = newStart;
      let to = newEnd;
      for (const later of maps.slice(index + 1)) {
        from = later.map(from, -1);
        to = later.map(to, 1);
      }
      positions.push(from, to);
    });
  });
  const boards = new Set<number>();
  for (const position of positions) {
    const $pos = doc.resolve(Math.max(0, Math.min(position, doc.content.size)));
    for (let depth = $pos.depth; depth > 0; depth -= 1) if (isBoard($pos.node(depth))) boards.add($pos.before(depth));
    // A board inserted whole starts right at the changed position.
    const after = $pos.nodeAfter;
    if (isBoard(after)) boards.add($pos.pos);
  }
  return [...boards].sort((left, right) => left - right);
}

/**
 * Keeps boards in shape after every change: stray content goes into a column, and on boards whose
 * cards sync, ticking a card moves it to the done column and unticking moves it out.
 */
export const Boards = Extension.create({
  name: 'zqBoards',
  addProseMirrorPlugins() {
    return [
      new Plugin({
        key: boardKey,
        appendTransaction(transactions, before, after) {
          if (!transactions.some((tr) => tr.docChanged) || transactions.some((tr) => tr.getMeta(boardKey))) return null;
          const boards = touchedBoards(transactions, after.doc);
          if (boards.length === 0) return null;
          const mapping = new Mapping();
          for (const tr of transactions) mapping.appendMapping(tr.mapping);
          const back = mapping.invert();
          const tr = after.tr;
          // From the last board back, so that earlier positions stay valid.
          for (const boardPos of boards.reverse()) {
            let board = tr.doc.nodeAt(boardPos);
            if (!isBoard(board)) continue;
            if (boardSyncs(board)) {
              for (const entry of cardsOfBoard(board, boardPos)) {
                const old = before.doc.nodeAt(back.map(entry.pos, 1));
                const checked = Boolean(entry.node.attrs.checked);
                if (!old || old.type.name !== 'taskItem' || Boolean(old.attrs.checked) === checked || old.textContent !== entry.node.textContent) continue;
                const done = doneColumnIndex(partsOf(board).columns);
                const target = checked ? done : done === 0 ? 1 : 0;
                if (checked === (entry.column === done)) continue;
                const moved = moveBoardCard(entry.column, entry.card, target)(board, tr.doc.type.schema);
                if (moved) {
                  tr.replaceWith(boardPos, boardPos + board.nodeSize, moved);
                  board = moved;
                }
                break;
              }
            }
            const tidy = tidyBoard(board, tr.doc.type.schema);
            if (tidy) {
              // The board is replaced whole; a caret in its title (the same in both) stays where it was.
              const head = tr.selection.head - boardPos;
              const inTitle = head >= 2 && head <= 2 + board.child(0).content.size;
              tr.replaceWith(boardPos, boardPos + board.nodeSize, tidy);
              if (inTitle) tr.setSelection(TextSelection.create(tr.doc, boardPos + head));
            }
          }
          if (!tr.docChanged) return null;
          return tr.setMeta(boardKey, true);
        },
      }),
    ];
  },
});
