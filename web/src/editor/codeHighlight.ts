import type { Node as ProseNode } from '@tiptap/pm/model';
import { Plugin, PluginKey, type EditorState, type Transaction } from '@tiptap/pm/state';
import { Decoration, DecorationSet } from '@tiptap/pm/view';
import { touchedTextBlocks } from './touchedBlocks';

// Syntax colours of code blocks. A long note can hold hundreds of code blocks, so opening it does not
// wait for them all: the blocks at its head, the ones the first screen can show, are coloured as it
// opens, the rest in short slices after the first paint, and an edit colours again only the code
// blocks it touched, mapping every other colour through the change.

/** The part of lowlight the colouring uses. */
export type Highlighter = {
  highlight(language: string, code: string): { children: HastNode[] };
  highlightAuto(code: string): { children: HastNode[] };
  registered(language: string): boolean;
};
type HastNode = { type: string; value?: string; properties?: { className?: string[] }; children?: HastNode[] };

type HighlightState = { decorations: DecorationSet; pendingFrom: number | null };
type SliceMeta = { from: number; to: number; decorations: Decoration[]; next: number | null };

export const codeHighlightKey = new PluginKey<HighlightState>('zqCodeHighlight');

/** How long one slice of the colouring after opening may hold the page. */
const SLICE_BUDGET_MS = 8;
/** Documents from this size on are coloured in slices after they open, all but their head. */
export const LAZY_HIGHLIGHT_MIN_SIZE = 20_000;
/**
 * How far into a long document the colouring is done as it opens: more than a tall window shows of
 * a note opened at its top, so that no code block on the first screen changes colour once painted.
 */
export const OPENING_HEAD_SIZE = 8_000;

function flatten(nodes: readonly HastNode[], classes: readonly string[], out: { length: number; classes: string[] }[]): void {
  for (const node of nodes) {
    const own = node.properties?.className ? [...classes, ...node.properties.className] : classes;
    if (node.children) flatten(node.children, own, out);
    else out.push({ length: (node.value ?? '').length, classes: own as string[] });
  }
}

/** The colour decorations of one code block whose content starts at `start`. */
export function blockDecorations(block: ProseNode, start: number, highlighter: Highlighter, defaultLanguage: string | null): Decoration[] {
  const code = block.textContent;
  const language = (block.attrs.language as string | null) || defaultLanguage;
  const tree = language && highlighter.registered(language) ? highlighter.highlight(language, code) : highlighter.highlightAuto(code);
  const runs: { length: number; classes: string[] }[] = [];
  flatten(tree.children, [], runs);
  const decorations: Decoration[] = [];
  let from = start;
  for (const run of runs) {
    const to = from + run.length;
    if (run.classes.length > 0) decorations.push(Decoration.inline(from, to, { class: run.classes.join(' ') }));
    from = to;
  }
  return decorations;
}

/** Every code block that starts before `end` coloured at once (all of them without an end). */
export function allCodeDecorations(doc: ProseNode, typeName: string, highlighter: Highlighter, defaultLanguage: string | null, end = doc.content.size): DecorationSet {
  const decorations: Decoration[] = [];
  doc.nodesBetween(0, Math.min(end, doc.content.size), (node, pos) => {
    if (node.type.name !== typeName) return !node.isTextblock;
    decorations.push(...blockDecorations(node, pos + 1, highlighter, defaultLanguage));
    return false;
  });
  return DecorationSet.create(doc, decorations);
}

/** The position after the last top-level block that starts before `end`: the head coloured as a note opens. */
export function headEnd(doc: ProseNode, end: number): number {
  let position = 0;
  for (let index = 0; index < doc.childCount && position < end; index += 1) position += doc.child(index).nodeSize;
  return position;
}

/** The text blocks an edit reached, with those whose attributes alone changed. */
function touchedBlocks(tr: Transaction): Map<number, ProseNode> {
  const touched = touchedTextBlocks(tr);
  // A change of a block's language alone (an attribute step) maps no range.
  tr.steps.forEach((step, index) => {
    const json = step.toJSON() as { stepType?: string; pos?: number };
    if (json.stepType !== 'attr' || typeof json.pos !== 'number') return;
    const pos = tr.mapping.slice(index + 1).map(json.pos);
    const node = tr.doc.nodeAt(pos);
    if (node?.isTextblock) touched.set(pos, node);
  });
  return touched;
}

function replaceWithin(set: DecorationSet, doc: ProseNode, from: number, to: number, decorations: Decoration[]): DecorationSet {
  return set.remove(set.find(from, to)).add(doc, decorations);
}

/**
 * The plugin. A long document opens uncoloured and the colouring follows in slices of at most about
 * 8 ms each, so that the first paint and the first keys are not held up by it.
 */
export function codeHighlightPlugin(options: { typeName: string; highlighter: Highlighter; defaultLanguage: string | null; lazyFrom?: number }): Plugin<HighlightState> {
  const { typeName, highlighter, defaultLanguage, lazyFrom = LAZY_HIGHLIGHT_MIN_SIZE } = options;
  const colour = (node: ProseNode, pos: number) => blockDecorations(node, pos + 1, highlighter, defaultLanguage);

  return new Plugin<HighlightState>({
    key: codeHighlightKey,
    state: {
      init: (_config, state) => {
        if (state.doc.content.size < lazyFrom) return { decorations: allCodeDecorations(state.doc, typeName, highlighter, defaultLanguage), pendingFrom: null };
        const head = headEnd(state.doc, OPENING_HEAD_SIZE);
        return { decorations: allCodeDecorations(state.doc, typeName, highlighter, defaultLanguage, head), pendingFrom: head < state.doc.content.size ? head : null };
      },
      apply(tr, previous): HighlightState {
        const slice = tr.getMeta(codeHighlightKey) as SliceMeta | undefined;
        if (!tr.docChanged && !slice) return previous;
        let decorations = previous.decorations;
        let pendingFrom = previous.pendingFrom;
        if (tr.docChanged) {
          decorations = decorations.map(tr.mapping, tr.doc);
          if (pendingFrom !== null) pendingFrom = tr.mapping.map(pendingFrom, -1);
          // Text that left a code block (joined into a paragraph) loses its colours too.
          for (const [pos, node] of touchedBlocks(tr)) {
            decorations = replaceWithin(decorations, tr.doc, pos + 1, pos + node.nodeSize - 1, node.type.name === typeName ? colour(node, pos) : []);
          }
        }
        if (slice) {
          decorations = replaceWithin(decorations, tr.doc, slice.from, slice.to, slice.decorations);
          pendingFrom = slice.next;
        }
        return { decorations, pendingFrom };
      },
    },
    props: {
      decorations: (state) => codeHighlightKey.getState(state)?.decorations ?? null,
    },
    view(view) {
      let timer: ReturnType<typeof setTimeout> | null = null;
      // A timer set now would run before the browser paints the note, holding up its first paint; the
      // slices start once a frame has gone by.
      const pending = codeHighlightKey.getState(view.state)?.pendingFrom != null;
      let frame: number | null = pending && typeof requestAnimationFrame === 'function' ? requestAnimationFrame(() => ((frame = null), schedule())) : null;
      const schedule = () => {
        if (frame === null && timer === null && codeHighlightKey.getState(view.state)?.pendingFrom != null) timer = setTimeout(run, 0);
      };
      const run = () => {
        timer = null;
        if (view.isDestroyed) return;
        const meta = nextSlice(view.state, typeName, colour);
        if (meta) view.dispatch(view.state.tr.setMeta(codeHighlightKey, meta).setMeta('addToHistory', false));
        schedule();
      };
      schedule();
      return {
        update: schedule,
        destroy: () => {
          if (timer !== null) clearTimeout(timer);
          if (frame !== null) cancelAnimationFrame(frame);
          timer = null;
          frame = null;
        },
      };
    },
  });
}

/** Colours the code blocks after the pending position for about one time budget. */
function nextSlice(state: EditorState, typeName: string, colour: (node: ProseNode, pos: number) => Decoration[]): SliceMeta | null {
  const from = codeHighlightKey.getState(state)?.pendingFrom;
  if (from == null) return null;
  const started = performance.now();
  const decorations: Decoration[] = [];
  let next: number | null = null;
  let to = from;
  state.doc.nodesBetween(from, state.doc.content.size, (node, pos) => {
    if (next !== null) return false;
    if (pos < from) return !node.isTextblock && node.type.name !== typeName;
    if (node.type.name !== typeName) return !node.isTextblock;
    decorations.push(...colour(node, pos));
    to = pos + node.nodeSize;
    if (performance.now() - started >= SLICE_BUDGET_MS) next = to;
    return false;
  });
  return { from, to, decorations, next };
}
