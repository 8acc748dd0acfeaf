import type { Node as ProseNode } from '@tiptap/pm/model';

/**
 * The run of top-level blocks in which two versions of a document differ: blocks `start` to
 * `oldEnd` of `before` became blocks `start` to `newEnd` of `after`. An edit shares every block it
 * leaves alone with the document before it, so comparing blocks by identity finds the run in one
 * pass of pointer checks, however long the note, and never reads a block's content.
 */
export type TopLevelChange = { start: number; oldEnd: number; newEnd: number };

export function changedTopLevel(before: ProseNode, after: ProseNode): TopLevelChange | null {
  if (before === after) return null;
  const oldCount = before.childCount;
  const newCount = after.childCount;
  let start = 0;
  while (start < oldCount && start < newCount && before.child(start) === after.child(start)) start += 1;
  if (start === oldCount && start === newCount) return null;
  let oldEnd = oldCount;
  let newEnd = newCount;
  while (oldEnd > start && newEnd > start && before.child(oldEnd - 1) === after.child(newEnd - 1)) {
    oldEnd -= 1;
    newEnd -= 1;
  }
  return { start, oldEnd, newEnd };
}

/** Where top-level block `index` of `doc` starts. */
export function topLevelPosition(doc: ProseNode, index: number): number {
  let position = 0;
  for (let at = 0; at < index; at += 1) position += doc.child(at).nodeSize;
  return position;
}

/** Whether any top-level block from `from` to `to` of `doc` passes `test`. */
export function someTopLevel(doc: ProseNode, from: number, to: number, test: (node: ProseNode) => boolean): boolean {
  for (let at = from; at < to; at += 1) if (test(doc.child(at))) return true;
  return false;
}
