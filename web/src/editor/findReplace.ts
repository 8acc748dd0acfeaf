import { Extension, type Editor } from '@tiptap/core';
import type { Node as ProseNode } from '@tiptap/pm/model';
import { Plugin, PluginKey, type EditorState, type Transaction } from '@tiptap/pm/state';
import { Decoration, DecorationSet } from '@tiptap/pm/view';
import { forEachTextRun, touchedTextBlocks } from './touchedBlocks';
import { searchTermsPlugin } from './searchTerms';
import { foldForSearch, mapFoldedRange, type TextRange } from '../textMatching';

// Find and replace inside the open note, and the outline of its headings and callouts.

export type FindMatch = { from: number; to: number; isNode: boolean };

/** The selected text becomes the query when it is one line of at most 80 characters. */
export function queryFromSelection(selected: string): string | null {
  return selected !== '' && selected.length <= 80 && !/[\r\n]/.test(selected) ? selected : null;
}

/**
 * Where `query` occurs in `text`, as ranges of `text` itself. Without case sensitivity both sides
 * are folded as searches fold them (case, accents, width, ligatures); a character whose folded form
 * has another length ("İ", "ß", "ﬁ") would shift every later offset, so hits are mapped back
 * through the folding; a hit covering only part of one such character does not count.
 */
export function textMatches(text: string, query: string, caseSensitive: boolean): TextRange[] {
  const ranges: TextRange[] = [];
  if (caseSensitive) {
    if (query === '') return ranges;
    for (let at = text.indexOf(query); at !== -1; at = text.indexOf(query, at + query.length)) ranges.push({ start: at, end: at + query.length });
    return ranges;
  }
  const needle = foldForSearch(query);
  if (needle === '') return ranges;
  const folded = foldForSearch(text);
  for (let at = folded.indexOf(needle); at !== -1; at = folded.indexOf(needle, at + needle.length)) {
    const range = mapFoldedRange(text, folded, at, at + needle.length, { widenRightToLeft: false });
    const last = ranges[ranges.length - 1];
    // Part of one character's folded form ("s" of "ß") is not a match of that character.
    if ((last && range.start < last.end) || foldForSearch(text.slice(range.start, range.end)) !== needle) continue;
    ranges.push(range);
  }
  return ranges;
}

/** The matches inside one text block that starts at `pos`. */
function blockMatches(node: ProseNode, pos: number, query: string, caseSensitive: boolean, matches: FindMatch[]): void {
  forEachTextRun(
    node,
    pos,
    (runText, runStart) => {
      for (const range of textMatches(runText, query, caseSensitive)) matches.push({ from: runStart + range.start, to: runStart + range.end, isNode: false });
    },
    (text, from, to) => {
      if (textMatches(text, query, caseSensitive).length > 0) matches.push({ from, to, isNode: true });
    },
  );
}

export function findMatches(doc: ProseNode, query: string, caseSensitive = false): FindMatch[] {
  if (query === '') return [];
  const matches: FindMatch[] = [];
  doc.descendants((node, pos) => {
    if (!node.isTextblock) return true;
    blockMatches(node, pos, query, caseSensitive, matches);
    return false;
  });
  return matches;
}

/**
 * The matches after an edit: only the text blocks the edit touched are searched again; the other
 * matches move with the text, so a key typed in a long note does not search all of it.
 */
export function matchesAfter(tr: Transaction, previous: readonly FindMatch[], query: string, caseSensitive = false): FindMatch[] {
  if (query === '') return [];
  const touched = [...touchedTextBlocks(tr)].map(([from, node]) => ({ from, to: from + node.nodeSize, node }));
  const inTouched = (at: number) => touched.some((block) => at > block.from && at < block.to);
  const matches: FindMatch[] = [];
  for (const match of previous) {
    const from = tr.mapping.mapResult(match.from, 1);
    const to = tr.mapping.mapResult(match.to, -1);
    if (from.deleted || to.deleted || to.pos <= from.pos || inTouched(from.pos)) continue;
    matches.push({ from: from.pos, to: to.pos, isNode: match.isNode });
  }
  for (const block of touched) blockMatches(block.node, block.from, query, caseSensitive, matches);
  return matches.sort((left, right) => left.from - right.from);
}

/** Replaces every text match (chips are left alone); answers the count. */
export function replaceAll(editor: Editor, query: string, replacement: string, caseSensitive = false): number {
  const matches = findMatches(editor.state.doc, query, caseSensitive).filter((match) => !match.isNode);
  if (matches.length === 0) return 0;
  const tr = editor.state.tr;
  for (const match of [...matches].reverse()) {
    if (replacement === '') tr.delete(match.from, match.to);
    else tr.insertText(replacement, match.from, match.to);
  }
  editor.view.dispatch(tr);
  return matches.length;
}

/** Replaces one match when it is text; answers whether it did. */
export function replaceMatch(editor: Editor, match: FindMatch, replacement: string): boolean {
  if (match.isNode) return false;
  const tr = editor.state.tr;
  if (replacement === '') tr.delete(match.from, match.to);
  else tr.insertText(replacement, match.from, match.to);
  editor.view.dispatch(tr);
  return true;
}

/** The counter text: active position "/" total, "0/0" for a query without match, nothing for no query. */
export function matchCounter(query: string, active: number, total: number): string {
  if (query === '') return '';
  return total === 0 ? '0/0' : `${active + 1}/${total}`;
}

type HighlightState = { matches: FindMatch[]; active: number; decorations: DecorationSet; query: string; caseSensitive: boolean };
const noHighlight = (): HighlightState => ({ matches: [], active: 0, decorations: DecorationSet.empty, query: '', caseSensitive: false });

export const searchHighlightKey = new PluginKey<HighlightState>('zqSearchHighlight');

function decorate(state: EditorState, matches: FindMatch[], active: number): DecorationSet {
  return DecorationSet.create(
    state.doc,
    matches.map((match, index) =>
      (match.isNode ? Decoration.node : Decoration.inline)(match.from, match.to, { class: index === active ? 'zq-search-match zq-search-active' : 'zq-search-match' }),
    ),
  );
}

/**
 * Highlights the matches of the in-note find (set with the meta {query, caseSensitive, active},
 * cleared with a null query) and, in a plugin of its own, the terms of a search that opened the note.
 */
export const SearchHighlight = Extension.create({
  name: 'zqSearchHighlight',
  addProseMirrorPlugins() {
    return [
      new Plugin<HighlightState>({
        key: searchHighlightKey,
        state: {
          init: noHighlight,
          apply(tr, previous, _old, state): HighlightState {
            const meta = tr.getMeta(searchHighlightKey) as { query: string | null; caseSensitive?: boolean; active?: number } | undefined;
            const query = meta ? meta.query : previous.query;
            if (!meta && !tr.docChanged) return previous;
            if (!query) return noHighlight();
            const caseSensitive = meta?.caseSensitive ?? previous.caseSensitive;
            const sameSearch = !meta || (meta.query === previous.query && (meta.caseSensitive ?? previous.caseSensitive) === previous.caseSensitive);
            const matches = sameSearch && previous.query ? (tr.docChanged ? matchesAfter(tr, previous.matches, query, caseSensitive) : previous.matches) : findMatches(state.doc, query, caseSensitive);
            const active = Math.min(meta?.active ?? previous.active, Math.max(0, matches.length - 1));
            return { matches, active, decorations: decorate(state, matches, active), query, caseSensitive };
          },
        },
        props: {
          decorations(state) {
            return searchHighlightKey.getState(state)?.decorations ?? null;
          },
        },
      }),
      searchTermsPlugin(),
    ];
  },
});

export type OutlineEntry = { pos: number; text: string; level: number | null; kind: string | null; children: OutlineEntry[] };

/** Headings and callouts in document order as a tree: a heading owns what follows up to the next heading of its level or higher. */
export function outlineOf(doc: ProseNode): OutlineEntry[] {
  const roots: OutlineEntry[] = [];
  const stack: OutlineEntry[] = [];
  doc.descendants((node, pos) => {
    if (node.type.name === 'heading') {
      const entry: OutlineEntry = { pos, text: node.textContent, level: Number(node.attrs.level), kind: null, children: [] };
      while (stack.length > 0 && (stack[stack.length - 1]!.level ?? 7) >= entry.level!) stack.pop();
      (stack[stack.length - 1]?.children ?? roots).push(entry);
      stack.push(entry);
      return false;
    }
    if (node.type.name === 'callout') {
      const title = node.firstChild?.type.name === 'calloutTitle' ? node.firstChild.textContent : '';
      const entry: OutlineEntry = { pos, text: title, level: null, kind: String(node.attrs.keyword), children: [] };
      (stack[stack.length - 1]?.children ?? roots).push(entry);
      return true;
    }
    return node.type.name === 'doc' || node.type.name === 'calloutTitle' ? true : node.isBlock && !node.isTextblock;
  });
  return roots;
}
