import type { Node as ProseNode } from '@tiptap/pm/model';
import { outlineOf, type OutlineEntry } from './findReplace';
import { changedTopLevel, someTopLevel } from './changedBlocks';

/** Whether two outlines show the same entries, wherever they now stand in the text. */
export function sameOutline(left: readonly OutlineEntry[], right: readonly OutlineEntry[]): boolean {
  return (
    left.length === right.length &&
    left.every((entry, index) => {
      const other = right[index]!;
      return entry.text === other.text && entry.level === other.level && entry.kind === other.kind && sameOutline(entry.children, other.children);
    })
  );
}

const isEntry = (node: ProseNode) => node.type.name === 'heading' || node.type.name === 'callout';

/** Whether a block is, or holds where the outline looks, a heading or a callout. */
function holdsEntry(node: ProseNode): boolean {
  if (isEntry(node)) return true;
  if (node.isTextblock || node.isLeaf) return false;
  let found = false;
  node.descendants((child) => {
    if (found) return false;
    if (isEntry(child)) found = true;
    return !found && child.isBlock && !child.isTextblock;
  });
  return found;
}

/**
 * The outline after a change of the note: the one shown before when the blocks the change touched
 * held no heading or callout before it or after it (typing in a paragraph, the common key), else
 * the outline read afresh, kept as before when it shows the same entries.
 */
export function nextOutline(previous: OutlineEntry[], before: ProseNode, after: ProseNode): OutlineEntry[] {
  const change = changedTopLevel(before, after);
  if (!change) return previous;
  if (!someTopLevel(before, change.start, change.oldEnd, holdsEntry) && !someTopLevel(after, change.start, change.newEnd, holdsEntry)) return previous;
  const next = outlineOf(after);
  return sameOutline(previous, next) ? previous : next;
}
