import type { Editor, NodeViewRendererProps } from '@tiptap/core';
import type { Node as ProseNode } from '@tiptap/pm/model';
import i18n from '../i18n';
import { CALLOUT_COLORS, columnColor, columnIsDone, columnsGap, kanbanOptions, parseColumnsStyle, type CalloutColorName } from '../syntax/blocks';
import { Callout } from './nodes';
import {
  addBoardColumn,
  doneColumnIndex,
  editBoard,
  moveBoardCard,
  moveBoardColumn,
  removeBoardColumn,
  setBoardColumnCount,
  setBoardOptions,
  setColumnColor,
  boardColors,
  setDoneColumn,
  unwrapBoard,
  MAX_BOARD_COLUMNS,
  MIN_BOARD_COLUMNS,
} from './boardCommands';
import { addLayoutColumn, editLayout, equalLayoutWidths, layoutTemplate, layoutWidths, removeLayoutColumn, resizeLayoutColumn, MIN_LAYOUT_COLUMNS } from './columnLayout';
import { boardPresets, readKanbanShape, writeKanbanShape } from './slashCommands';
import './editorBlocks.css';

// Callouts drawn by the editor. Boards and column layouts get views of their own with their controls;
// every other callout is drawn as its plain element. Controls sit outside the editable content.

const REDRAW_EVENT = 'zq-block-redraw';

type ViewKind = 'board' | 'boardColumn' | 'layout' | 'layoutColumn' | 'callout';

const t = (key: string, values?: Record<string, unknown>) => i18n.t(`editor:${key}`, values ?? {});

function kindOf(node: ProseNode, parent: ProseNode | null): ViewKind {
  const keyword = String(node.attrs.keyword).toLowerCase();
  if (keyword === 'kanban') return 'board';
  if (keyword === 'columns') return 'layout';
  const parentKeyword = parent?.type.name === 'callout' ? String(parent.attrs.keyword).toLowerCase() : '';
  if (keyword === 'column' && parentKeyword === 'kanban') return 'boardColumn';
  if (keyword === 'col' && parentKeyword === 'columns') return 'layoutColumn';
  return 'callout';
}

function button(document: Document, label: string, text: string, onClick: () => void): HTMLButtonElement {
  const element = document.createElement('button');
  element.type = 'button';
  element.className = 'zq-block-button';
  element.title = label;
  element.setAttribute('aria-label', label);
  element.textContent = text;
  element.addEventListener('mousedown', (event) => event.preventDefault());
  element.addEventListener('click', (event) => {
    event.preventDefault();
    onClick();
  });
  return element;
}

function checkbox(document: Document, label: string, checked: boolean, onChange: (checked: boolean) => void): HTMLLabelElement {
  const wrapper = document.createElement('label');
  wrapper.className = 'zq-block-option';
  const input = document.createElement('input');
  input.type = 'checkbox';
  input.checked = checked;
  input.addEventListener('change', () => onChange(input.checked));
  wrapper.append(input, document.createTextNode(label));
  return wrapper;
}

class CalloutView {
  readonly dom: HTMLElement;
  readonly contentDOM: HTMLElement;
  private readonly bar: HTMLElement | null = null;
  private node: ProseNode;
  private readonly editor: Editor;

  constructor(
    private readonly props: NodeViewRendererProps,
    readonly kind: ViewKind,
  ) {
    this.node = props.node;
    this.editor = props.editor;
    const document = props.view.dom.ownerDocument;
    this.dom = document.createElement('div');
    this.dom.setAttribute('data-type', 'callout');
    if (kind === 'callout') this.contentDOM = this.dom;
    else {
      this.bar = document.createElement('div');
      this.bar.className = 'zq-block-bar';
      this.bar.contentEditable = 'false';
      this.contentDOM = document.createElement('div');
      this.contentDOM.className = 'zq-block-body';
      // Column bars sit above the column; a layout column's width handle sits after its content.
      if (kind === 'layoutColumn') this.dom.append(this.contentDOM, this.bar);
      else this.dom.append(this.bar, this.contentDOM);
    }
    // A column's controls depend on its siblings (how many, which is done), which change without it.
    this.dom.addEventListener(REDRAW_EVENT, (event) => {
      if (event.target === this.dom && !this.destroyed) this.draw();
    });
    this.draw();
  }

  private destroyed = false;

  destroy(): void {
    this.destroyed = true;
  }

  private position(): number | null {
    const pos = typeof this.props.getPos === 'function' ? this.props.getPos() : undefined;
    return typeof pos === 'number' ? pos : null;
  }

  /** The board or layout this view belongs to (itself, or its parent for a column) and this column's place in it. */
  private container(): { pos: number; node: ProseNode; index: number } | null {
    const pos = this.position();
    if (pos === null) return null;
    if (this.kind === 'board' || this.kind === 'layout') return { pos, node: this.node, index: -1 };
    const $pos = this.editor.state.doc.resolve(pos);
    const parent = $pos.parent;
    let index = -1;
    for (let at = 0; at < $pos.index(); at += 1) if (parent.child(at).type.name === 'callout') index += 1;
    return { pos: $pos.before(), node: parent, index: index + 1 };
  }

  private board(edit: Parameters<typeof editBoard>[2]): void {
    const found = this.container();
    // The controls were drawn while editable; a note turned read-only since then is not changed.
    if (!found || !this.editor.isEditable) return;
    editBoard(this.editor.state, found.pos, edit, (tr) => this.editor.view.dispatch(tr));
  }

  private layout(edit: Parameters<typeof editLayout>[2]): void {
    const found = this.container();
    if (!found || !this.editor.isEditable) return;
    editLayout(this.editor.state, found.pos, edit, (tr) => this.editor.view.dispatch(tr));
  }

  private columnCount(node: ProseNode): number {
    let count = 0;
    node.forEach((child) => {
      if (child.type.name === 'callout') count += 1;
    });
    return count;
  }

  private draw(): void {
    const node = this.node;
    const keyword = String(node.attrs.keyword);
    const meta = node.attrs.meta as string | null;
    this.dom.setAttribute('data-keyword', keyword);
    if (meta) this.dom.setAttribute('data-meta', meta);
    else this.dom.removeAttribute('data-meta');
    this.dom.setAttribute('data-collapsed', node.attrs.collapsed ? 'true' : 'false');
    const classes = [`zq-callout`, `zq-callout-${keyword.toLowerCase()}`];
    if (this.kind === 'board') classes.push('zq-board');
    if (this.kind === 'boardColumn') classes.push('zq-board-column');
    if (this.kind === 'layout') classes.push('zq-columns');
    if (this.kind === 'layoutColumn') classes.push('zq-col');
    this.dom.className = classes.join(' ');
    if (!this.bar) return;
    const document = this.dom.ownerDocument;
    const editable = this.editor.isEditable;
    const controls: HTMLElement[] = [];
    if (this.kind === 'board') {
      const count = this.columnCount(node);
      this.contentDOM.style.setProperty('--zq-board-columns', String(Math.max(1, count)));
      const options = kanbanOptions(meta);
      this.dom.classList.toggle('zq-board-checkboxes', options.checkboxes);
      if (editable) {
        const select = document.createElement('select');
        select.className = 'zq-board-count';
        select.setAttribute('aria-label', t('kanban.columnCount'));
        for (let value = MIN_BOARD_COLUMNS; value <= MAX_BOARD_COLUMNS; value += 1) {
          const option = document.createElement('option');
          option.value = String(value);
          option.textContent = String(value);
          select.append(option);
        }
        select.value = String(count);
        select.addEventListener('change', () => {
          const next = Number(select.value);
          const presets = boardPresets(next).map((preset) => ({ title: `${preset.icon} ${t(`kanban.columns.${preset.key}`)}`, color: preset.color }));
          this.board(setBoardColumnCount(next, presets));
          this.rememberShape({ count: next });
        });
        controls.push(
          select,
          checkbox(document, t('kanban.checkboxes'), options.checkboxes, (checked) => {
            this.board(setBoardOptions({ ...options, checkboxes: checked }));
            this.rememberShape({ checkboxes: checked });
          }),
          checkbox(document, t('kanban.syncDone'), options.syncDone, (checked) => {
            this.board(setBoardOptions({ ...options, syncDone: checked }));
            this.rememberShape({ syncDone: checked });
          }),
          button(document, t('kanban.addColumn'), '+', () => this.board(addBoardColumn({ title: t('kanban.columns.review'), color: 'gray' }))),
          button(document, t('kanban.removeBoard'), '⌫', () => {
            const pos = this.position();
            if (pos !== null && this.editor.isEditable) unwrapBoard(this.editor.state, pos, (tr) => this.editor.view.dispatch(tr));
          }),
        );
      }
    } else if (this.kind === 'boardColumn') {
      const color = CALLOUT_COLORS[columnColor(meta) ?? 'gray'];
      this.dom.style.setProperty('--zq-column-color', color.color);
      this.dom.style.setProperty('--zq-column-rgb', color.rgb.replace(/ /g, ', '));
      const found = this.container();
      const columns: ProseNode[] = [];
      found?.node.forEach((child) => {
        if (child.type.name === 'callout') columns.push(child);
      });
      const index = found?.index ?? -1;
      const isDone = index >= 0 && doneColumnIndex(columns) === index;
      this.dom.classList.toggle('zq-board-done', isDone);
      if (editable && found) {
        const colors = document.createElement('select');
        colors.className = 'zq-board-color';
        colors.setAttribute('aria-label', t('kanban.columnColor'));
        for (const name of Object.keys(CALLOUT_COLORS) as CalloutColorName[]) {
          const option = document.createElement('option');
          option.value = name;
          option.textContent = t(`kanban.colors.${name}`);
          colors.append(option);
        }
        colors.value = columnColor(meta) ?? 'gray';
        colors.addEventListener('change', () => {
          this.board(setColumnColor(index, colors.value as CalloutColorName));
          const board = this.container()?.node;
          const shown = board ? boardColors(board) : [];
          if (shown.length === 3 || shown.length === 4) this.rememberShape({ count: shown.length, colors: shown });
        });
        controls.push(
          colors,
          button(document, t('kanban.moveLeft'), '←', () => this.board(moveBoardColumn(index, -1))),
          button(document, t('kanban.moveRight'), '→', () => this.board(moveBoardColumn(index, 1))),
          button(document, t('kanban.markDone'), isDone ? '✔' : '✓', () => this.board(setDoneColumn(index))),
          button(document, t('kanban.removeColumn'), '×', () => this.board(removeBoardColumn(index))),
        );
        if (columnIsDone(meta)) controls[2]!.classList.add('zq-active');
      }
    } else if (this.kind === 'layout') {
      const style = parseColumnsStyle(meta);
      this.dom.setAttribute('data-style', style.style);
      this.contentDOM.style.gridTemplateColumns = layoutTemplate(node);
      this.contentDOM.style.columnGap = columnsGap(style);
      this.dom.style.setProperty('--zq-columns-line', `${style.weight}px ${style.line}`);
      this.dom.style.setProperty('--zq-columns-color', style.color && style.color in CALLOUT_COLORS ? CALLOUT_COLORS[style.color as CalloutColorName].color : 'var(--zq-border, #d0d4d9)');
      this.dom.classList.toggle('zq-columns-tint', style.tint);
      if (editable) {
        controls.push(
          button(document, t('columns.addColumn'), '+', () => this.layout(addLayoutColumn())),
          button(document, t('columns.equalWidths'), '⇹', () => this.layout(equalLayoutWidths())),
        );
      }
    } else if (this.kind === 'layoutColumn') {
      const found = this.container();
      const index = found?.index ?? -1;
      const count = found ? this.columnCount(found.node) : 0;
      if (editable && found) {
        if (count > MIN_LAYOUT_COLUMNS) controls.push(button(document, t('columns.removeColumn'), '×', () => this.layout(removeLayoutColumn(index))));
        if (index + 1 < count) controls.push(this.resizeHandle(index, Math.round(layoutWidths(found.node)[index] ?? 0)));
      }
    }
    this.bar.replaceChildren(...controls);
  }

  /** The border after a layout column: dragged with the pointer, or moved 5 % at a time with the arrow keys. */
  private resizeHandle(index: number, width: number): HTMLElement {
    const handle = this.dom.ownerDocument.createElement('div');
    handle.className = 'zq-col-resize';
    handle.tabIndex = 0;
    handle.setAttribute('role', 'separator');
    handle.setAttribute('aria-orientation', 'vertical');
    handle.setAttribute('aria-label', t('columns.width'));
    handle.setAttribute('aria-valuenow', String(width));
    handle.addEventListener('keydown', (event) => {
      const step = event.key === 'ArrowLeft' ? -5 : event.key === 'ArrowRight' ? 5 : 0;
      if (step === 0) return;
      event.preventDefault();
      this.layout(resizeLayoutColumn(index, step));
    });
    handle.addEventListener('pointerdown', (event) => {
      const grid = this.dom.parentElement;
      const total = grid?.getBoundingClientRect().width ?? 0;
      if (!grid || total <= 0) return;
      event.preventDefault();
      const startX = event.clientX;
      const finish = (up: PointerEvent) => {
        window.removeEventListener('pointerup', finish);
        const delta = ((up.clientX - startX) / total) * 100;
        if (Math.abs(delta) >= 0.5) this.layout(resizeLayoutColumn(index, delta));
      };
      window.addEventListener('pointerup', finish);
    });
    return handle;
  }

  private rememberShape(change: Partial<{ count: number; colors: CalloutColorName[]; checkboxes: boolean; syncDone: boolean }>): void {
    const shape = readKanbanShape();
    const count = change.count === 3 || change.count === 4 ? change.count : shape.count;
    const colors = change.colors ?? (change.count === 3 || change.count === 4 ? boardPresets(count).map((preset) => preset.color) : shape.colors);
    writeKanbanShape({ count, colors, checkboxes: change.checkboxes ?? shape.checkboxes, syncDone: change.syncDone ?? shape.syncDone });
  }

  update(node: ProseNode): boolean {
    if (node.type !== this.node.type) return false;
    // Only a column's kind depends on its parent; finding the parent walks the siblings before it.
    const keyword = String(node.attrs.keyword).toLowerCase();
    const pos = keyword === 'column' || keyword === 'col' ? this.position() : null;
    const parent = pos === null ? null : this.editor.state.doc.resolve(Math.min(pos, this.editor.state.doc.content.size)).parent;
    if (kindOf(node, parent) !== this.kind) return false;
    this.node = node;
    this.draw();
    if (this.kind === 'board' || this.kind === 'layout') {
      queueMicrotask(() => {
        for (const child of Array.from(this.contentDOM.children)) child.dispatchEvent(new CustomEvent(REDRAW_EVENT));
      });
    }
    return true;
  }

  stopEvent(event: Event): boolean {
    return this.bar !== null && event.target instanceof globalThis.Node && this.bar.contains(event.target);
  }

  ignoreMutation(mutation: { target: globalThis.Node; type: string }): boolean {
    if (mutation.type === 'selection') return false;
    // The callout's own element and its body carry attributes this view writes (kind, classes,
    // layout variables), never note content: read as a change, each redraw would be read again.
    if (mutation.type === 'attributes' && (mutation.target === this.dom || mutation.target === this.contentDOM)) return true;
    if (this.kind !== 'callout' && mutation.target === this.dom) return true;
    return this.bar !== null && this.bar.contains(mutation.target);
  }
}

/** Callouts with views: boards and column layouts get their own, the others their plain element. */
export const CalloutWithViews = Callout.extend({
  addNodeView() {
    return (props: NodeViewRendererProps) => {
      // Finding a node's place walks its preceding siblings, so over a long note only the callouts
      // whose kind can depend on their parent look for it.
      const keyword = String(props.node.attrs.keyword).toLowerCase();
      const pos = (keyword === 'column' || keyword === 'col') && typeof props.getPos === 'function' ? props.getPos() : undefined;
      const parent = typeof pos === 'number' ? props.editor.state.doc.resolve(pos).parent : null;
      return new CalloutView(props, kindOf(props.node, parent));
    };
  },
  addKeyboardShortcuts() {
    const parentShortcuts = this.parent?.() ?? {};
    /** Moves the card under the caret to the next or previous column of its board. */
    const moveCard = (delta: -1 | 1) => () => {
      const { $from } = this.editor.state.selection;
      for (let depth = $from.depth; depth > 2; depth -= 1) {
        if ($from.node(depth).type.name !== 'taskItem') continue;
        const list = $from.node(depth - 1);
        const column = $from.node(depth - 2);
        const board = $from.node(depth - 3);
        if (list.type.name !== 'taskList' || kindOf(column, board) !== 'boardColumn') return false;
        let columnIndex = -1;
        let card = 0;
        for (let at = 0, seen = -1; at < board.childCount; at += 1) {
          if (board.child(at).type.name === 'callout') seen += 1;
          if (at === $from.index(depth - 3)) columnIndex = seen;
        }
        const listIndex = $from.index(depth - 2);
        for (let at = 0; at < listIndex; at += 1) if (column.child(at).type.name === 'taskList') card += column.child(at).childCount;
        card += $from.index(depth - 1);
        const text = $from.node(depth).textContent;
        const boardPos = $from.before(depth - 3);
        const moved = editBoard(this.editor.state, boardPos, moveBoardCard(columnIndex, card, columnIndex + delta), (tr) => this.editor.view.dispatch(tr));
        if (moved) this.editor.commands.focus(findCardEnd(this.editor.state.doc, boardPos, columnIndex + delta, text));
        return moved;
      }
      return false;
    };
    // Enter in a board's title goes to its first card: the board body holds nothing but columns.
    const boardTitleEnter = () => {
      const { $from, empty } = this.editor.state.selection;
      if (!empty || $from.parent.type.name !== 'calloutTitle' || kindOf($from.node(-1), null) !== 'board') return false;
      const board = $from.node(-1);
      const boardStart = $from.start(-1);
      let target: number | null = null;
      board.descendants((node, pos) => {
        if (target === null && node.type.name === 'taskItem') target = boardStart + pos + 2;
        return target === null;
      });
      if (target === null) return false;
      return this.editor.commands.setTextSelection(target);
    };
    const enter = parentShortcuts.Enter;
    return {
      ...parentShortcuts,
      Enter: (props) => boardTitleEnter() || (enter ? enter(props) : false),
      'Alt-Shift-ArrowRight': moveCard(1),
      'Alt-Shift-ArrowLeft': moveCard(-1),
    };
  },
});

/** The end of the last card with this text in a board column: where the caret goes after a move. */
function findCardEnd(doc: ProseNode, boardPos: number, columnIndex: number, text: string): number {
  const board = doc.nodeAt(boardPos);
  let end = boardPos + 1;
  let seen = -1;
  board?.forEach((column, offset) => {
    if (column.type.name !== 'callout') return;
    seen += 1;
    if (seen !== columnIndex) return;
    column.descendants((node, pos) => {
      if (node.type.name === 'taskItem' && node.textContent === text) end = boardPos + 1 + offset + 1 + pos + 1 + (node.firstChild?.nodeSize ?? 2) - 1;
      return true;
    });
  });
  return end;
}
