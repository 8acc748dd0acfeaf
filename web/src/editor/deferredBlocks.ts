import { Extension, type Editor } from '@tiptap/core';
import type { Node as ProseNode, Schema } from '@tiptap/pm/model';
import { Plugin, PluginKey, Selection, TextSelection, type EditorState, type Transaction } from '@tiptap/pm/state';
import { Decoration, DecorationSet, type EditorView, type NodeView, type NodeViewConstructor } from '@tiptap/pm/view';
import { headEnd, LAZY_HIGHLIGHT_MIN_SIZE, OPENING_HEAD_SIZE } from './codeHighlight';

// Drawing a long note's view is most of the cost of opening it: every node gets its elements and
// view objects, though the window shows only the first screen. A long note therefore opens with its
// top-level blocks past the head standing as empty stand-ins, and the real blocks are drawn in short
// slices once the first frame is painted, first those a scroll brings into view. Only the view waits:
// the document, the selection, saving and undo see the whole note from the start. A block is drawn at
// once when the selection comes near it, when a scroll reaches it, or when something needs its
// elements (a jump through the note, a click on a stand-in, a scroll to a match).

/** The stand-in of a block not drawn yet. */
export const DEFERRED_BLOCK_CLASS = 'zq-deferred-block';
/** Documents from this size on open with their blocks past the head drawn after the first paint. */
export const DEFERRED_DRAW_MIN_SIZE = LAZY_HIGHLIGHT_MIN_SIZE;
/** How far either side of the selection, or of the window's edges, the blocks are drawn at once. */
export const DRAWN_AROUND = 4_000;
/**
 * How long one slice of drawing after opening may hold the page: what the browser says is idle
 * before its next frame, within these bounds, or the fixed budget where it does not say.
 */
const IDLE_BUDGET_MS = { least: 4, most: 40 };
const SLICE_BUDGET_MS = 8;
const FIRST_SLICE_SIZE = 2_000;
/**
 * Each slice also costs a pass over the note's blocks (the view compares them all, and the page is
 * laid out again), which grows with the note: a slice is never so small that a very long note takes
 * more than this many of them.
 */
const MOST_SLICES = 50;
/** The drawing waits while keys come quicker than this: each slice would hold up the next key. */
const TYPING_PAUSE_MS = 400;

type DeferredState = {
  /** The top-level blocks standing in, by identity: a block an edit changes is a new node, drawn as usual. */
  waiting: ReadonlySet<ProseNode> | null;
  /**
   * Empty marks on the blocks this transaction drew. The view draws a block again only when its
   * node or its decorations change; the mark is that change, and it goes with the next transaction.
   */
  drawn: DecorationSet;
};

type DrawMeta = { ranges: readonly (readonly [from: number, to: number])[] } | { noneLeft: true };

export const deferredBlocksKey = new PluginKey<DeferredState>('zqDeferredBlocks');

const NOTHING_WAITS: DeferredState = { waiting: null, drawn: DecorationSet.empty };
const DRAWN_MARK = { zqDrawn: true };

function initialState(doc: ProseNode): DeferredState {
  if (doc.content.size < DEFERRED_DRAW_MIN_SIZE) return NOTHING_WAITS;
  const head = headEnd(doc, OPENING_HEAD_SIZE);
  const waiting = new Set<ProseNode>();
  doc.forEach((child, offset) => {
    // A leaf has no content to spare; its view is all there is to draw.
    if (offset >= head && !child.isLeaf) waiting.add(child);
  });
  return waiting.size === 0 ? NOTHING_WAITS : { waiting, drawn: DecorationSet.empty };
}

/** The waiting top-level blocks that reach into the ranges. */
function waitingWithin(doc: ProseNode, waiting: ReadonlySet<ProseNode>, ranges: readonly (readonly [number, number])[]): Set<ProseNode> {
  const size = doc.content.size;
  const found = new Set<ProseNode>();
  for (const [from, to] of ranges) {
    const start = Math.max(0, Math.min(from, size));
    const end = Math.max(start, Math.min(to, size));
    doc.nodesBetween(start, end, (node) => {
      if (waiting.has(node)) found.add(node);
      return false;
    });
  }
  return found;
}

function applyDeferred(tr: Transaction, value: DeferredState, state: EditorState): DeferredState {
  if (value.waiting === null) return value;
  const meta = tr.getMeta(deferredBlocksKey) as DrawMeta | undefined;
  if (meta && 'noneLeft' in meta) return NOTHING_WAITS;
  const ranges: (readonly [number, number])[] = meta ? [...meta.ranges] : [];
  if (tr.docChanged || tr.selectionSet) {
    const { from, to } = state.selection;
    ranges.push([from - DRAWN_AROUND, from + DRAWN_AROUND], [to - DRAWN_AROUND, to + DRAWN_AROUND]);
  }
  const found = ranges.length === 0 ? null : waitingWithin(state.doc, value.waiting, ranges);
  if (!found || found.size === 0) return value.drawn === DecorationSet.empty ? value : { waiting: value.waiting, drawn: DecorationSet.empty };
  // Each state keeps its own set: a state computed and then dropped must not take blocks from the view's.
  const waiting = new Set(value.waiting);
  for (const node of found) waiting.delete(node);
  // One block can stand at two places (a copy dropped in the note keeps the same node), and each
  // place must be drawn once the block no longer waits.
  const marks: Decoration[] = [];
  state.doc.forEach((child, offset) => {
    if (found.has(child)) marks.push(Decoration.node(offset, offset + child.nodeSize, {}, DRAWN_MARK));
  });
  return { waiting: waiting.size === 0 ? null : waiting, drawn: DecorationSet.create(state.doc, marks) };
}

const waitingOf = (state: EditorState): ReadonlySet<ProseNode> | null => deferredBlocksKey.getState(state)?.waiting ?? null;

const dispatchDraw = (view: EditorView, meta: DrawMeta) => view.dispatch(view.state.tr.setMeta(deferredBlocksKey, meta).setMeta('addToHistory', false));

/** Draws the blocks near `pos`, so that its elements can be read and scrolled to. */
export function drawBlocksAround(view: EditorView, pos: number, reach = DRAWN_AROUND): void {
  if (!view.isDestroyed && waitingOf(view.state) !== null) dispatchDraw(view, { ranges: [[pos - reach, pos + reach]] });
}

function standIn(): NodeView {
  const dom = document.createElement('div');
  dom.className = DEFERRED_BLOCK_CLASS;
  return { dom, ignoreMutation: () => true };
}

/** Every block type's view, standing in for the block while its drawing waits. */
function deferrableNodeViews(schema: Schema, nodeViews: Readonly<Record<string, NodeViewConstructor>>): Record<string, NodeViewConstructor> {
  const wrapped: Record<string, NodeViewConstructor> = { ...nodeViews };
  for (const type of Object.values(schema.nodes)) {
    if (type.isInline || type.isLeaf || type === schema.topNodeType) continue;
    const own = nodeViews[type.name];
    // Without a view of its own the block is drawn from its schema, which the view does when given none.
    wrapped[type.name] = (node, view, getPos, decorations, innerDecorations) =>
      waitingOf(view.state)?.has(node) ? standIn() : ((own?.(node, view, getPos, decorations, innerDecorations) ?? null) as NodeView);
  }
  return wrapped;
}

/** Puts the stand-ins under the views the editor is about to draw with; before it mounts. */
export function installDeferredDrawing(editor: Editor): void {
  const nodeViews = deferrableNodeViews(editor.schema, editor.extensionManager.nodeViews);
  Object.defineProperty(editor.extensionManager, 'nodeViews', { value: nodeViews, configurable: true });
}

/**
 * Draws the blocks the window shows, with those up to about a screen either side of it: a scroll
 * reaching past what is drawn draws on, before the frame that would show the stand-ins.
 */
function drawShown(view: EditorView): void {
  if (view.isDestroyed || waitingOf(view.state) === null || !view.dom.isConnected) return;
  const box = view.dom.getBoundingClientRect();
  const top = Math.max(box.top, 0);
  const bottom = Math.min(box.bottom, window.innerHeight);
  if (bottom <= top) return;
  const left = box.left + Math.min(box.width / 2, 24);
  const ranges: [number, number][] = [];
  for (const y of [top, bottom - 1]) {
    const found = view.posAtCoords({ left, top: y });
    const pos = found ? (found.inside >= 0 ? found.inside : found.pos) : null;
    if (pos !== null) ranges.push([pos - DRAWN_AROUND, pos + DRAWN_AROUND]);
  }
  if (ranges.length > 0) dispatchDraw(view, { ranges });
}

/** Runs `work` when the page is next idle, with the time it may take; answers how to call it off. */
function whenIdle(work: (budget: number) => void): () => void {
  if (typeof requestIdleCallback === 'function') {
    const handle = requestIdleCallback((deadline) => work(Math.min(Math.max(deadline.timeRemaining(), IDLE_BUDGET_MS.least), IDLE_BUDGET_MS.most)), { timeout: 500 });
    return () => cancelIdleCallback(handle);
  }
  const timer = setTimeout(() => work(SLICE_BUDGET_MS), 0);
  return () => clearTimeout(timer);
}

/** Where the next slice starts: the first waiting block at or after `cursor`, else the first one. */
function nextWaiting(doc: ProseNode, waiting: ReadonlySet<ProseNode>, cursor: number): number | null {
  let first: number | null = null;
  let found: number | null = null;
  doc.forEach((child, offset) => {
    if (found !== null || !waiting.has(child)) return;
    if (first === null) first = offset;
    if (offset >= cursor) found = offset;
  });
  return found ?? first;
}

// Keys that move the caret a screen: the browser moves it through the drawn elements, so the blocks
// it can reach must be there first.
const isPageKey = (event: KeyboardEvent) => event.key === 'PageDown' || event.key === 'PageUp';
const PAGE_REACH = 3 * DRAWN_AROUND;

function deferredBlocksPlugin(): Plugin<DeferredState> {
  let lastKey = -Infinity;
  return new Plugin<DeferredState>({
    key: deferredBlocksKey,
    state: {
      init: (_config, state) => initialState(state.doc),
      apply: (tr, value, _old, state) => applyDeferred(tr, value, state),
    },
    props: {
      decorations: (state) => deferredBlocksKey.getState(state)?.drawn ?? null,
      handleKeyDown: (view, event) => {
        lastKey = performance.now();
        if (isPageKey(event)) drawBlocksAround(view, view.state.selection.head, PAGE_REACH);
        return false;
      },
      handleDOMEvents: {
        // A scroll draws what it brings into view before that is shown, so a stand-in is seldom
        // there to be pressed; if one is, the blocks around it are drawn at once.
        mousedown: (view, event) => {
          const standing = event.target instanceof Element ? event.target.closest(`.${DEFERRED_BLOCK_CLASS}`) : null;
          if (standing && view.dom.contains(standing)) drawBlocksAround(view, view.posAtDOM(standing, 0));
          return false;
        },
      },
    },
    view(view) {
      let cancelSlice: (() => void) | null = null;
      let frame: number | null = null;
      let shownFrame: number | null = null;
      let cursor = 0;
      // Positions drawn per millisecond, as the last slice went.
      let rate = FIRST_SLICE_SIZE / SLICE_BUDGET_MS;
      const run = (budget: number) => {
        cancelSlice = null;
        const waiting = view.isDestroyed ? null : waitingOf(view.state);
        if (waiting === null) return;
        const sinceKey = performance.now() - lastKey;
        if (sinceKey < TYPING_PAUSE_MS) {
          const timer = setTimeout(() => {
            cancelSlice = null;
            schedule();
          }, TYPING_PAUSE_MS - sinceKey);
          cancelSlice = () => clearTimeout(timer);
          return;
        }
        const { doc } = view.state;
        const span = Math.round(Math.min(Math.max(rate * budget, doc.content.size / MOST_SLICES, 500), 100_000));
        const from = nextWaiting(doc, waiting, cursor);
        const started = performance.now();
        // Blocks an edit replaced are no longer in the note; when none of those waiting is, all are drawn.
        dispatchDraw(view, from === null ? { noneLeft: true } : { ranges: [[from, from + span]] });
        rate = span / Math.max(performance.now() - started, 0.5);
        cursor = (from ?? 0) + span;
        schedule();
      };
      const schedule = () => {
        if (frame === null && cancelSlice === null && !view.isDestroyed && waitingOf(view.state) !== null) cancelSlice = whenIdle(run);
      };
      // Scrolls of any element holding the editor reach the document's capturing listener.
      const onScroll = () => {
        if (shownFrame !== null) return;
        shownFrame = requestAnimationFrame(() => {
          shownFrame = null;
          drawShown(view);
        });
      };
      let listening = waitingOf(view.state) !== null && typeof requestAnimationFrame === 'function';
      const stopListening = () => {
        if (listening) document.removeEventListener('scroll', onScroll, { capture: true });
        listening = false;
        if (shownFrame !== null) cancelAnimationFrame(shownFrame);
        shownFrame = null;
      };
      if (listening) {
        document.addEventListener('scroll', onScroll, { capture: true, passive: true });
        // The drawing starts once the note's first frame is painted: a timer set before would run
        // ahead of that paint, and one set in the first frame ahead of the page's own work after it.
        frame = requestAnimationFrame(() => {
          frame = requestAnimationFrame(() => {
            frame = null;
            schedule();
          });
        });
      } else schedule();
      return {
        // Called on every transaction: once the whole note is drawn there is nothing left to do.
        update: () => {
          if (waitingOf(view.state) !== null) schedule();
          else if (listening) stopListening();
        },
        destroy: () => {
          cancelSlice?.();
          if (frame !== null) cancelAnimationFrame(frame);
          stopListening();
        },
      };
    },
  });
}

/** The selection moved to the note's start or end; `extend` keeps its anchor. */
function toEdge(state: EditorState, end: boolean, extend: boolean): Transaction {
  const edge = end ? Selection.atEnd(state.doc) : Selection.atStart(state.doc);
  const selection = extend ? TextSelection.between(state.selection.$anchor, edge.$head) : edge;
  return state.tr.setSelection(selection).scrollIntoView();
}

/**
 * Long notes open drawing their first screen; the rest follows in slices after the first paint.
 * The keys to the note's start and end are the editor's own: the browser moves the caret there only
 * through blocks that are laid out, and the blocks of a long note far from the window are not (they
 * skip layout until shown, or still stand in), so the browser left it at the start of the last one.
 */
export const DeferredBlocks = Extension.create({
  name: 'deferredBlocks',
  addProseMirrorPlugins() {
    return [deferredBlocksPlugin()];
  },
  addKeyboardShortcuts() {
    const go = (end: boolean, extend: boolean) => () => {
      this.editor.view.dispatch(toEdge(this.editor.state, end, extend));
      return true;
    };
    return { 'Mod-End': go(true, false), 'Mod-Home': go(false, false), 'Shift-Mod-End': go(true, true), 'Shift-Mod-Home': go(false, true) };
  },
});
