import { Extension } from '@tiptap/core';
import type { Node as ProseNode } from '@tiptap/pm/model';
import { NodeSelection, Plugin, PluginKey, type EditorState } from '@tiptap/pm/state';
import { Decoration, DecorationSet, type EditorView } from '@tiptap/pm/view';
import { editBoard, moveBoardCard } from './boardCommands';

// Cards of a board can be dragged: each card is marked draggable, and a card dropped on another column
// of its board moves there the way the board moves cards (ticked when it enters the done column).

type DragState = { set: DecorationSet; boards: boolean };
const dragKey = new PluginKey<DragState>('zqBoardCardDrag');

const keywordOf = (node: ProseNode) => (node.type.name === 'callout' ? String(node.attrs.keyword).toLowerCase() : '');

function cardDecorations(doc: ProseNode): DragState {
  const decorations: Decoration[] = [];
  let boards = false;
  // Boards sit at the top level or inside other callouts; nothing else is walked.
  doc.descendants((node, pos) => {
    if (keywordOf(node) !== 'kanban') return node.type.name === 'callout';
    boards = true;
    node.descendants((child, offset) => {
      if (child.type.name === 'taskItem') decorations.push(Decoration.node(pos + 1 + offset, pos + 1 + offset + child.nodeSize, { draggable: 'true' }));
      return child.type.name !== 'taskItem';
    });
    return false;
  });
  return { set: DecorationSet.create(doc, decorations), boards };
}

/** The board, column index and card index of the card at `pos` (a taskItem in a board column). */
function cardAt(state: EditorState, pos: number): { boardPos: number; column: number; card: number } | null {
  const $pos = state.doc.resolve(pos);
  if ($pos.depth < 3 || $pos.parent.type.name !== 'taskList') return null;
  const column = $pos.node(-1);
  const board = $pos.node(-2);
  if (keywordOf(column) !== 'column' || keywordOf(board) !== 'kanban') return null;
  let columnIndex = -1;
  for (let at = 0; at <= $pos.index(-2); at += 1) if (keywordOf(board.child(at)) === 'column') columnIndex += 1;
  let card = $pos.index();
  for (let at = 0; at < $pos.index(-1); at += 1) if (column.child(at).type.name === 'taskList') card += column.child(at).childCount;
  return { boardPos: $pos.before(-2), column: columnIndex, card };
}

/** The index of the board column whose element holds the drop target. */
function columnAtTarget(view: EditorView, boardPos: number, target: EventTarget | null): number | null {
  const element = target instanceof Element ? target.closest('.zq-board-column') : null;
  const board = view.state.doc.nodeAt(boardPos);
  if (!element || !board) return null;
  let found: number | null = null;
  let index = -1;
  board.forEach((child, offset) => {
    if (keywordOf(child) !== 'column') return;
    index += 1;
    if (found === null && view.nodeDOM(boardPos + 1 + offset) === element) found = index;
  });
  return found;
}

/** The start of the task item at or around a position. */
function cardPosition(doc: ProseNode, pos: number): number | null {
  if (doc.nodeAt(pos)?.type.name === 'taskItem') return pos;
  const $pos = doc.resolve(pos);
  for (let depth = $pos.depth; depth > 0; depth -= 1) if ($pos.node(depth).type.name === 'taskItem') return $pos.before(depth);
  return null;
}

export const BoardCardDrag = Extension.create({
  name: 'zqBoardCardDrag',
  addProseMirrorPlugins() {
    return [
      new Plugin<DragState>({
        key: dragKey,
        state: {
          init: (_config, state) => cardDecorations(state.doc),
          apply: (tr, old) => {
            if (!tr.docChanged) return old;
            // A note without boards is not walked again on every key, only when a board may have come in.
            const mayHaveBoards = old.boards || tr.steps.some((step) => /"kanban"/i.test(JSON.stringify(step.toJSON())));
            return mayHaveBoards ? cardDecorations(tr.doc) : { set: old.set.map(tr.mapping, tr.doc), boards: false };
          },
        },
        props: {
          decorations: (state) => dragKey.getState(state)?.set,
          handleDOMEvents: {
            // The editor drags only what is selected as a node: a card picked up is selected whole first.
            dragstart(view, event) {
              const item = event.target instanceof Element ? event.target.closest('li[draggable="true"]') : null;
              if (!item || !view.dom.contains(item)) return false;
              const pos = cardPosition(view.state.doc, view.posAtDOM(item, 0));
              if (pos !== null) view.dispatch(view.state.tr.setSelection(NodeSelection.create(view.state.doc, pos)));
              return false;
            },
          },
          handleDrop(view, event, _slice, moved) {
            const { selection } = view.state;
            if (!moved || !(selection instanceof NodeSelection) || selection.node.type.name !== 'taskItem') return false;
            const source = cardAt(view.state, selection.from);
            if (!source) return false;
            const column = columnAtTarget(view, source.boardPos, event.target);
            if (column === null || column === source.column) return false;
            event.preventDefault();
            return editBoard(view.state, source.boardPos, moveBoardCard(source.column, source.card, column), (tr) => view.dispatch(tr.scrollIntoView()));
          },
        },
      }),
    ];
  },
});
