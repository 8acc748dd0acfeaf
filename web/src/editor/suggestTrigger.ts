import { Extension } from '@tiptap/core';
import { Plugin, PluginKey } from '@tiptap/pm/state';

// Tells the host when typing asks for note suggestions ("[[" not yet closed) or tag suggestions
// ("#" after white space, "(" or "["), with the text typed so far; the host draws the list.

export type SuggestKind = 'link' | 'tag';
export type SuggestState = { kind: SuggestKind | null; query: string; from: number; to: number };
export const closedSuggest: SuggestState = { kind: null, query: '', from: 0, to: 0 };

const TAG_BEFORE_CARET = /(^|[\s([])#([\p{L}\p{N}_/-]*)$/u;

/** What the text of the current block before the caret asks for. */
export function suggestTrigger(textBefore: string, blockStart: number, allowTags: boolean): SuggestState {
  const open = textBefore.lastIndexOf('[[');
  if (open !== -1 && textBefore.indexOf(']]', open) === -1) {
    const query = textBefore.slice(open + 2);
    // Spaces are allowed in the query; a label, a closing bracket or a picture's "!" are not links being typed.
    if (/[\]|\n\ufffc]/.test(query) || textBefore[open - 1] === '!') return closedSuggest;
    return { kind: 'link', query, from: blockStart + open, to: blockStart + textBefore.length };
  }
  if (!allowTags || open !== -1) return closedSuggest;
  const match = TAG_BEFORE_CARET.exec(textBefore);
  if (!match) return closedSuggest;
  const at = match.index + (match[1] ?? '').length;
  return { kind: 'tag', query: match[2] ?? '', from: blockStart + at, to: blockStart + textBefore.length };
}

export const suggestKey = new PluginKey<SuggestState>('zqSuggest');

declare module '@tiptap/core' {
  interface Commands<ReturnType> {
    suggestions: { closeSuggestions: () => ReturnType };
  }
}

export const Suggestions = Extension.create<{ onChange: (state: SuggestState) => void }>({
  name: 'suggestions',
  addOptions() {
    return { onChange: () => undefined };
  },
  addCommands() {
    return {
      closeSuggestions:
        () =>
        ({ state, tr, dispatch }) => {
          if (!suggestKey.getState(state)?.kind) return false;
          if (dispatch) tr.setMeta(suggestKey, 'close');
          return true;
        },
    };
  },
  addProseMirrorPlugins() {
    const onChange = this.options.onChange;
    return [
      new Plugin<SuggestState>({
        key: suggestKey,
        state: {
          init: () => closedSuggest,
          apply(tr, previous, _old, state) {
            if (tr.getMeta(suggestKey) === 'close') return closedSuggest;
            if (!tr.docChanged && !tr.selectionSet) return previous;
            const typed = tr.docChanged && tr.getMeta('uiEvent') !== 'paste';
            if (!typed && !previous.kind) return closedSuggest;
            const { $from, empty } = state.selection;
            if (!empty || !$from.parent.isTextblock || $from.parent.type.spec.code) return closedSuggest;
            const marks = $from.marks().map((mark) => mark.type.name);
            if (marks.includes('code')) return closedSuggest;
            const allowTags = $from.parent.type.name !== 'heading' && !marks.includes('link');
            const textBefore = $from.parent.textBetween(0, $from.parentOffset, '\n', '\ufffc');
            return suggestTrigger(textBefore, $from.start(), allowTags);
          },
        },
        view: () => {
          let last: SuggestState = closedSuggest;
          return {
            update(view) {
              const next = suggestKey.getState(view.state) ?? closedSuggest;
              if (next.kind !== last.kind || next.query !== last.query || next.from !== last.from) onChange(next);
              last = next;
            },
          };
        },
      }),
    ];
  },
  addKeyboardShortcuts() {
    return { Escape: () => this.editor.commands.closeSuggestions() };
  },
});
