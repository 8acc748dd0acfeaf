import type { Node as ProseNode } from '@tiptap/pm/model';
import type { Transaction } from '@tiptap/pm/state';

/**
 * The text blocks of `tr.doc` that the ranges changed by `tr` reach, by position: what an edit asks
 * per-block work (colours, find matches) to redo, so that a key typed in a long note does not redo
 * it for every block.
 */
export function touchedTextBlocks(tr: Transaction): Map<number, ProseNode> {
  const touched = new Map<number, ProseNode>();
  const size = tr.doc.content.size;
  tr.mapping.maps.forEach((map, index) => {
    map.forEach((_oldStart, _oldEnd, newStart, newEnd) => {
      const rest = tr.mapping.slice(index + 1);
      const from = Math.max(0, Math.min(rest.map(newStart, -1), size));
      const to = Math.max(from, Math.min(rest.map(newEnd, 1), size));
      tr.doc.nodesBetween(from, to, (node, pos) => {
        if (!node.isTextblock) return true;
        touched.set(pos, node);
        return false;
      });
    });
  });
  return touched;
}
