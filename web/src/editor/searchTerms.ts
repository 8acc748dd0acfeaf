import type { Node as ProseNode } from '@tiptap/pm/model';
import { Plugin, PluginKey, type EditorState, type Transaction } from '@tiptap/pm/state';
import { Decoration, DecorationSet } from '@tiptap/pm/view';
import { foldForSearch, mapFoldedRange, mergeRanges, parseQueryTerms, type QueryTerm, type TextRange } from '../textMatching';
import { forEachTextRun, touchedTextBlocks } from './touchedBlocks';

// The words of the list search that opened a note, marked in its editor. They are matched as the
// list matches them (folded case, width and accents, so "resume" marks "Résumé"), and kept apart
// from the in-note find so that opening and closing find leaves them in place.

export type SearchTermsOptions = {
  /** A term written with "#" marks only that whole tag: "#idea" leaves "#ideas" and "#idea/sub" alone. */
  exactTag?: boolean;
};

type TermsState = { terms: QueryTerm[]; exactTag: boolean; decorations: DecorationSet };
type TermsMeta = { query: string | null; exactTag?: boolean };

const cleared = (): TermsState => ({ terms: [], exactTag: false, decorations: DecorationSet.empty });

export const searchTermsKey = new PluginKey<TermsState>('zqSearchTerms');

export const SEARCH_TERM_CLASS = 'zq-search-term';

// What may follow a tag's name and still be part of it (the name rules of inline tags).
const TAG_GOES_ON = /^(?:[\p{L}\p{N}\p{M}_-]|\/[\p{L}\p{N}_-])/u;
const WORD_BEFORE = /[\p{L}\p{N}\p{M}_]$/u;

const isTagTerm = (term: QueryTerm) => term.raw.startsWith('#') && term.folded.length > 1;

/** Every place in `text` where a term occurs, as ranges of the unfolded text, merged where they overlap. */
export function searchTermRanges(text: string, terms: readonly QueryTerm[], exactTag = false): TextRange[] {
  if (terms.length === 0 || text === '') return [];
  const folded = foldForSearch(text);
  const ranges: TextRange[] = [];
  for (const term of terms) {
    const needle = term.folded;
    const wholeTag = exactTag && isTagTerm(term);
    for (let at = folded.indexOf(needle); at !== -1; at = folded.indexOf(needle, at + needle.length)) {
      const range = mapFoldedRange(text, folded, at, at + needle.length);
      if (wholeTag && (TAG_GOES_ON.test(text.slice(range.end, range.end + 2)) || WORD_BEFORE.test(text.slice(0, range.start)))) continue;
      ranges.push(range);
    }
  }
  return mergeRanges(ranges);
}

/** The marks of one text block at `pos`: its runs of text between chips, and chips whose text holds a term. */
function blockDecorations(node: ProseNode, pos: number, state: TermsState, into: Decoration[]): void {
  forEachTextRun(
    node,
    pos,
    (runText, runStart) => {
      for (const range of searchTermRanges(runText, state.terms, state.exactTag)) {
        into.push(Decoration.inline(runStart + range.start, runStart + range.end, { class: SEARCH_TERM_CLASS }));
      }
    },
    (text, from, to) => {
      if (searchTermRanges(text, state.terms, state.exactTag).length > 0) into.push(Decoration.node(from, to, { class: SEARCH_TERM_CLASS }));
    },
  );
}

function decorateAll(doc: ProseNode, state: TermsState): DecorationSet {
  const found: Decoration[] = [];
  doc.descendants((node, pos) => {
    if (!node.isTextblock) return true;
    blockDecorations(node, pos, state, found);
    return false;
  });
  return DecorationSet.create(doc, found);
}

/** After an edit only the touched blocks are searched again; the other marks move with the text. */
function decorateAfter(tr: Transaction, state: TermsState): DecorationSet {
  let decorations = state.decorations.map(tr.mapping, tr.doc);
  for (const [pos, node] of touchedTextBlocks(tr)) {
    decorations = decorations.remove(decorations.find(pos, pos + node.nodeSize));
    const fresh: Decoration[] = [];
    blockDecorations(node, pos, state, fresh);
    decorations = decorations.add(tr.doc, fresh);
  }
  return decorations;
}

export function searchTermsPlugin(): Plugin<TermsState> {
  return new Plugin<TermsState>({
    key: searchTermsKey,
    state: {
      init: cleared,
      apply(tr, previous, _old, state: EditorState): TermsState {
        const meta = tr.getMeta(searchTermsKey) as TermsMeta | undefined;
        if (meta) {
          const terms = meta.query ? parseQueryTerms(meta.query) : [];
          if (terms.length === 0) return cleared();
          const next = { terms, exactTag: meta.exactTag === true, decorations: DecorationSet.empty };
          return { ...next, decorations: decorateAll(state.doc, next) };
        }
        if (!tr.docChanged || previous.terms.length === 0) return previous;
        return { ...previous, decorations: decorateAfter(tr, previous) };
      },
    },
    props: {
      decorations: (state) => searchTermsKey.getState(state)?.decorations ?? null,
    },
  });
}

/** Marks the terms of a list search; answers how many places are marked. */
export function highlightSearchTerms(view: { state: EditorState; dispatch(tr: Transaction): void }, query: string, options: SearchTermsOptions = {}): number {
  const meta: TermsMeta = { query, exactTag: options.exactTag === true };
  view.dispatch(view.state.tr.setMeta(searchTermsKey, meta).setMeta('addToHistory', false));
  return searchTermsKey.getState(view.state)?.decorations.find().length ?? 0;
}

/** Where the first marked place starts; null when nothing is marked. */
export function firstSearchTerm(state: EditorState): number | null {
  let first: number | null = null;
  for (const decoration of searchTermsKey.getState(state)?.decorations.find() ?? []) if (first === null || decoration.from < first) first = decoration.from;
  return first;
}

export function clearSearchHighlight(view: { state: EditorState; dispatch(tr: Transaction): void }): void {
  if ((searchTermsKey.getState(view.state)?.terms.length ?? 0) === 0) return;
  const meta: TermsMeta = { query: null };
  view.dispatch(view.state.tr.setMeta(searchTermsKey, meta).setMeta('addToHistory', false));
}
