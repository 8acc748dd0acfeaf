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

/**
 * Walks one text block at `pos` as find and search marking read it: each run of text between inline
 * atoms with the position where it starts (a match never spans a chip), and each atom with the text
 * it stands for (its spec, target or label), so a chip whose text matches can be marked whole.
 */
export function forEachTextRun(
  node: ProseNode,
  pos: number,
  onRun: (text: string, start: number) => void,
  onAtom: (text: string, from: number, to: number) => void,
): void {
  let runText = '';
  let runStart = -1;
  const flush = () => {
    if (runStart !== -1) onRun(runText, runStart);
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
    if (text !== '') onAtom(text, childPos, childPos + child.nodeSize);
  });
  flush();
}
