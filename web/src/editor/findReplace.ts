import { Extension, type Editor } from '@tiptap/core';
import type { Node as ProseNode } from '@tiptap/pm/model';
import { Plugin, PluginKey, type EditorState } from '@tiptap/pm/state';
import { Decoration, DecorationSet } from '@tiptap/pm/view';

// Find and replace inside the open note, and the outline of its headings and callouts.

export type FindMatch = { from: number; to: number; isNode: boolean };

/** The selected text becomes the query when it is one line of at most 80 characters. */
export function queryFromSelection(selected: string): string | null {
  return selected !== '' && selected.length <= 80 && !/[\r\n]/.test(selected) ? selected : null;
}

export function findMatches(doc: ProseNode, query: string, caseSensitive = false): FindMatch[] {
  if (query === '') return [];
  const needle = caseSensitive ? query : query.toLowerCase();
  const fold = (text: string) => (caseSensitive ? text : text.toLowerCase());
  const matches: FindMatch[] = [];
  doc.descendants((node, pos) => {
    if (node.isTextblock) {
      // Runs of text between atoms; a match never spans a chip.
      let runText = '';
      let runStart = -1;
      const flush = () => {
        const haystack = fold(runText);
        for (let at = haystack.indexOf(needle); at !== -1; at = haystack.indexOf(needle, at + needle.length)) {
          matches.push({ from: runStart + at, to: runStart + at + query.length, isNode: false });
        }
        runText = '';
        runStart = -1;
      };
      node.forEach((child, offset) => {
        const childPos = pos + 1 + offset;
        if (child.isText) {
          if (runStart === -1) runStart = childPos;
          runText += child.text ?? '';
          return;
        }
        flush();
        const text = child.type.spec.atom ? String(child.attrs.spec ?? child.attrs.target ?? child.attrs.label ?? '') : '';
        if (text !== '' && fold(text).includes(needle)) matches.push({ from: childPos, to: childPos + child.nodeSize, isNode: true });
      });
      flush();
      return false;
    }
    return true;
  });
  return matches;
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

/** Highlights the matches of the in-note find; set with the meta {query, caseSensitive, active}, cleared with a null query. */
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
            const matches = findMatches(state.doc, query, caseSensitive);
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
