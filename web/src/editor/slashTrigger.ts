import { Extension } from '@tiptap/core';
import { Plugin, PluginKey } from '@tiptap/pm/state';
import { closedSlash, slashTrigger, type SlashState } from './slashMenu';

// Tells the host when the slash menu should show and what was typed after "/"; the host draws the
// menu, runs the chosen action and removes the typed text with `removeSlashQuery`.

export const slashKey = new PluginKey<SlashState>('zqSlash');

declare module '@tiptap/core' {
  interface Commands<ReturnType> {
    slashSuggestion: { removeSlashQuery: () => ReturnType; closeSlashMenu: () => ReturnType };
  }
}

export const SlashSuggestion = Extension.create<{ onChange: (state: SlashState) => void }>({
  name: 'slashSuggestion',
  addOptions() {
    return { onChange: () => undefined };
  },
  addCommands() {
    return {
      removeSlashQuery:
        () =>
        ({ state, tr, dispatch }) => {
          const slash = slashKey.getState(state);
          if (!slash?.active) return false;
          if (dispatch) tr.delete(slash.from, slash.to).setMeta(slashKey, 'close');
          return true;
        },
      closeSlashMenu:
        () =>
        ({ state, tr, dispatch }) => {
          if (!slashKey.getState(state)?.active) return false;
          if (dispatch) tr.setMeta(slashKey, 'close');
          return true;
        },
    };
  },
  addKeyboardShortcuts() {
    return { Escape: () => this.editor.commands.closeSlashMenu() };
  },
  addProseMirrorPlugins() {
    const onChange = this.options.onChange;
    return [
      new Plugin<SlashState>({
        key: slashKey,
        state: {
          init: () => closedSlash,
          apply(tr, previous, _old, state) {
            if (tr.getMeta(slashKey) === 'close') return closedSlash;
            if (!tr.docChanged && !tr.selectionSet) return previous;
            // Only typing opens the menu; once open, moving or typing keeps it in step.
            const typed = tr.docChanged && tr.getMeta('uiEvent') !== 'paste';
            if (!typed && !previous.active) return closedSlash;
            const { $from, empty } = state.selection;
            if (!empty || !$from.parent.isTextblock || $from.parent.type.spec.code) return closedSlash;
            if ($from.marks().some((mark) => mark.type.name === 'code')) return closedSlash;
            const textBefore = $from.parent.textBetween(0, $from.parentOffset, '\n', '\ufffc');
            return slashTrigger(textBefore, $from.start());
          },
        },
        view: () => {
          let last: SlashState = closedSlash;
          return {
            update(view) {
              const next = slashKey.getState(view.state) ?? closedSlash;
              if (next.active !== last.active || next.query !== last.query || next.from !== last.from) onChange(next);
              last = next;
            },
          };
        },
      }),
    ];
  },
});
