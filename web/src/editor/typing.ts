import { Extension, InputRule } from '@tiptap/core';
import { substringMatcher } from '../textMatching';
import { normalizeLinkTarget } from '../syntax/noteLinks';

// Typing shortcuts of the editor: note links typed in full, arrows and comparison signs, and the
// note suggestions that "[[" opens.

const SYMBOLS: Record<string, string> = { '->': '→', '<-': '←', '=>': '⇒', '!=': '≠', '>=': '≥', '<=': '≤' };

/** Whether typed symbols may be replaced at the end of this text of the current line. */
export function symbolAllowed(lineBefore: string): boolean {
  const backticks = (lineBefore.match(/`/g) ?? []).length;
  if (backticks % 2 === 1) return false;
  // A URL being typed: the last word starts with a scheme or "www.".
  const lastWord = lineBefore.split(/\s/).pop() ?? '';
  return !/^(?:[a-z][a-z0-9+.-]*:\/\/|www\.)/i.test(lastWord);
}

export const TypedSymbols = Extension.create<{ enabled: () => boolean }>({
  name: 'typedSymbols',
  addOptions() {
    return { enabled: () => false };
  },
  addInputRules() {
    const enabled = this.options.enabled;
    return [
      new InputRule({
        find: /(->|<-|=>|!=|>=|<=)$/,
        handler: ({ state, range, match }) => {
          if (!enabled()) return null;
          const $from = state.doc.resolve(range.from);
          if ($from.parent.type.spec.code) return null;
          if ($from.marks().some((mark) => mark.type.name === 'link' || mark.type.name === 'code')) return null;
          const lineBefore = $from.parent.textBetween(0, $from.parentOffset, '\n', '\ufffc').split('\n').pop() ?? '';
          if (!symbolAllowed(lineBefore)) return null;
          state.tr.insertText(SYMBOLS[match[1] ?? ''] ?? match[0], range.from, range.to);
        },
      }),
    ];
  },
});

/** '[[target]]' or '[[target|label]]' typed in full becomes a note link (not after "!"). */
export const WikiLinkTyping = Extension.create({
  name: 'wikiLinkTyping',
  addInputRules() {
    return [
      new InputRule({
        find: /\[\[([^\]|\n]+)(?:\|([^\]\n]+))?\]\]$/,
        handler: ({ state, range, match }) => {
          const type = state.schema.nodes.wikiLink;
          const $from = state.doc.resolve(range.from);
          if (!type || $from.parent.type.spec.code || $from.marks().some((mark) => mark.type.name === 'code')) return null;
          const before = range.from > $from.start() ? state.doc.textBetween(range.from - 1, range.from) : '';
          if (before === '!') return null;
          const target = (match[1] ?? '').trim();
          if (target === '') return null;
          const label = match[2]?.trim();
          state.tr.replaceWith(range.from, range.to, type.create({ target, label: label && label !== target ? label : null }));
        },
      }),
    ];
  },
});

export type LinkableNote = { id: string; title: string };
export type LinkSuggestion = { kind: 'note'; note: LinkableNote } | { kind: 'heading'; note: LinkableNote; heading: string } | { kind: 'info'; reason: 'locked' | 'none' | 'noMatch' };

/**
 * What "[[" offers: the first 20 notes without a query, else the 20 best title matches; a query with
 * "#" whose text before the last "#" names a note (and that no title starts with) lists its headings.
 */
export function noteLinkSuggestions(
  query: string,
  notes: readonly LinkableNote[],
  headingsOf: (note: LinkableNote) => string[] | 'locked',
): LinkSuggestion[] {
  const trimmed = query.trim();
  if (trimmed === '') return notes.slice(0, 20).map((note) => ({ kind: 'note', note }));
  const hash = trimmed.lastIndexOf('#');
  const lower = trimmed.toLowerCase();
  if (hash > 0 && !notes.some((note) => note.title.toLowerCase().startsWith(lower))) {
    const name = normalizeLinkTarget(trimmed.slice(0, hash)).toLowerCase();
    const note = notes.find((candidate) => normalizeLinkTarget(candidate.title).toLowerCase() === name);
    if (note) {
      const headings = headingsOf(note);
      if (headings === 'locked') return [{ kind: 'info', reason: 'locked' }];
      if (headings.length === 0) return [{ kind: 'info', reason: 'none' }];
      const filter = substringMatcher(trimmed.slice(hash + 1));
      const wanted = trimmed.slice(hash + 1).trim() === '' ? headings : headings.filter((heading) => filter(heading) !== null);
      if (wanted.length === 0) return [{ kind: 'info', reason: 'noMatch' }];
      return wanted.slice(0, 50).map((heading) => ({ kind: 'heading', note, heading }));
    }
  }
  const matcher = substringMatcher(trimmed);
  return notes
    .map((note, index) => ({ note, index, rank: matcher(note.title)?.rank ?? 0 }))
    .filter((item) => item.rank > 0)
    .sort((left, right) => right.rank - left.rank || left.index - right.index)
    .slice(0, 20)
    .map((item) => ({ kind: 'note', note: item.note }));
}

/** The link text a chosen suggestion inserts. */
export const suggestionTarget = (suggestion: LinkSuggestion): string | null =>
  suggestion.kind === 'note' ? suggestion.note.title : suggestion.kind === 'heading' ? `${suggestion.note.title}#${suggestion.heading}` : null;
