import { Extension, InputRule } from '@tiptap/core';
import type { Node as ProseNode } from '@tiptap/pm/model';
import { Plugin, PluginKey } from '@tiptap/pm/state';
import { Decoration, DecorationSet } from '@tiptap/pm/view';
import { isInlineTag } from '../syntax/inlineTags';

// Inline tags drawn as tags, and callouts made by typing their header.

const TAG = /(^|[\s([])#([\p{L}_][\p{L}\p{N}_-]*(?:\/[\p{L}\p{N}_-]+)*)/gu;
const inlineTagKey = new PluginKey<DecorationSet>('zqInlineTags');

function tagsOfBlock(block: ProseNode, start: number, colorOf: (tag: string) => string | null): Decoration[] {
  if (block.type.name === 'heading' || block.type.spec.code) return [];
  const found: Decoration[] = [];
  block.forEach((child, offset) => {
    // Most text holds no tag; the check spares a long note's opening the pattern over all of it.
    const text = child.text ?? '';
    if (!text.includes('#') || child.marks.some((mark) => mark.type.name === 'code' || mark.type.name === 'link')) return;
    for (const match of text.matchAll(TAG)) {
      const name = match[2] ?? '';
      if (!isInlineTag(name)) continue;
      const from = start + offset + (match.index ?? 0) + (match[1] ?? '').length;
      const color = colorOf(name);
      found.push(Decoration.inline(from, from + name.length + 1, { class: 'zq-inline-tag', ...(color ? { style: `--zq-tag-color: ${color}` } : {}) }));
    }
  });
  return found;
}

function allTags(doc: ProseNode, colorOf: (tag: string) => string | null): DecorationSet {
  const decorations: Decoration[] = [];
  doc.descendants((node, pos) => {
    if (!node.isTextblock) return true;
    decorations.push(...tagsOfBlock(node, pos + 1, colorOf));
    return false;
  });
  return DecorationSet.create(doc, decorations);
}

export const InlineTagDecorations = Extension.create<{ colorOf: (tag: string) => string | null }>({
  name: 'inlineTags',
  addOptions() {
    return { colorOf: () => null };
  },
  addProseMirrorPlugins() {
    const colorOf = this.options.colorOf;
    return [
      new Plugin<DecorationSet>({
        key: inlineTagKey,
        state: {
          init: (_config, state) => allTags(state.doc, colorOf),
          apply(tr, previous) {
            if (!tr.docChanged) return previous;
            // Only the text blocks a change touched are scanned again; the rest is mapped.
            let set = previous.map(tr.mapping, tr.doc);
            const touched = new Map<number, ProseNode>();
            tr.mapping.maps.forEach((map, index) => {
              map.forEach((_oldStart, _oldEnd, newStart, newEnd) => {
                const rest = tr.mapping.slice(index + 1);
                const from = Math.max(0, Math.min(rest.map(newStart, -1), tr.doc.content.size));
                const to = Math.max(from, Math.min(rest.map(newEnd, 1), tr.doc.content.size));
                tr.doc.nodesBetween(from, to, (node, pos) => {
                  if (!node.isTextblock) return true;
                  touched.set(pos, node);
                  return false;
                });
              });
            });
            for (const [pos, node] of touched) {
              set = set.remove(set.find(pos + 1, pos + node.nodeSize - 1));
              set = set.add(tr.doc, tagsOfBlock(node, pos + 1, colorOf));
            }
            return set;
          },
        },
        props: {
          decorations: (state) => inlineTagKey.getState(state) ?? null,
        },
      }),
    ];
  },
});

/** '[!KEYWORD] ' at the start of a paragraph makes that callout ("-" collapsed); '[!columns] ' two columns. */
export const CalloutTyping = Extension.create({
  name: 'calloutTyping',
  addInputRules() {
    return [
      new InputRule({
        find: /^\[!([A-Za-z0-9_-]+)\]([+-])? $/,
        handler: ({ state, range, match }) => {
          const keyword = match[1] ?? '';
          const { callout, calloutTitle, paragraph } = state.schema.nodes;
          const $from = state.doc.resolve(range.from);
          if (!callout || !calloutTitle || !paragraph || $from.parent.type.name !== 'paragraph' || keyword.toLowerCase() === 'col') return null;
          const start = $from.before();
          const end = $from.after();
          const rest = $from.parent.content.cut(range.to - $from.start());
          const node =
            keyword.toLowerCase() === 'columns'
              ? callout.create({ keyword: 'columns' }, [
                  calloutTitle.create(),
                  callout.create({ keyword: 'col' }, [calloutTitle.create(), paragraph.create(null, rest)]),
                  callout.create({ keyword: 'col' }, [calloutTitle.create(), paragraph.create()]),
                ])
              : callout.create({ keyword, collapsed: match[2] === '-' }, [calloutTitle.create(null, rest)]);
          state.tr.replaceWith(start, end, node);
        },
      }),
    ];
  },
});
