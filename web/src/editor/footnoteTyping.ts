import { Extension, InputRule } from '@tiptap/core';
import type { Node as ProseNode } from '@tiptap/pm/model';

// '[^LABEL]' typed right after a non-space character becomes a footnote reference, and a new
// definition is added at the end when none exists for that label.

function hasDefinition(doc: ProseNode, label: string): boolean {
  let found = false;
  doc.descendants((node) => {
    if (found) return false;
    if (node.type.name === 'footnote' && node.attrs.label === label) found = true;
    return node.type.name === 'doc' || node.type.name === 'footnotes';
  });
  return found;
}

export const FootnoteTyping = Extension.create({
  name: 'footnoteTyping',
  addInputRules() {
    return [
      new InputRule({
        find: /(\S)\[\^([^\]\s]+)\]$/,
        handler: ({ state, range, match }) => {
          const { footnoteReference, footnotes, footnote, paragraph } = state.schema.nodes;
          const $from = state.doc.resolve(range.from);
          if (!footnoteReference || !footnotes || !footnote || !paragraph || $from.parent.type.spec.code) return null;
          if ($from.marks().some((mark) => mark.type.name === 'code')) return null;
          const label = match[2] ?? '';
          const start = range.from + (match[1] ?? '').length;
          const tr = state.tr;
          tr.replaceWith(start, range.to, footnoteReference.create({ label }));
          if (hasDefinition(tr.doc, label)) return;
          const definition = footnote.create({ label }, paragraph.create());
          const last = tr.doc.lastChild;
          if (last?.type.name === 'footnotes') tr.insert(tr.doc.content.size - 1, definition);
          else tr.insert(tr.doc.content.size, footnotes.create(null, definition));
        },
      }),
    ];
  },
});
