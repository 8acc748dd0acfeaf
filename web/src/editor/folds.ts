import { Extension } from '@tiptap/core';
import type { Node as ProseNode } from '@tiptap/pm/model';
import { Plugin, PluginKey, type EditorState } from '@tiptap/pm/state';
import { Decoration, DecorationSet } from '@tiptap/pm/view';
import { demoMode } from '../core/demoMode';
import { readJson, writeText } from '../core/storage';
import { utf8Bytes } from '../crypto/encoding';
import { changedTopLevel, someTopLevel, topLevelPosition } from './changedBlocks';

// Folding of headings: a folded heading hides what follows it up to the next heading of its level
// or higher. Folded headings are remembered per note on this device.

export const FOLDS_KEY = 'tessellarium.editor.folds';
export const FOLDS_NOTES_KEPT = 500;

type FoldRecord = Record<string, { k: string[]; t: number }>;

/** A heading's fold key: 8 lower-case hex digits of the FNV-1a hash of its level and text. */
export function foldKey(level: number, text: string): string {
  let hash = 0x811c9dc5;
  for (const byte of utf8Bytes(`${level}:${text}`)) {
    hash ^= byte;
    hash = Math.imul(hash, 0x01000193) >>> 0;
  }
  return hash.toString(16).padStart(8, '0');
}

function readFolds(): FoldRecord {
  const value = readJson(FOLDS_KEY);
  return value && typeof value === 'object' && !Array.isArray(value) ? (value as FoldRecord) : {};
}

export function storedFolds(noteId: string): string[] {
  const entry = readFolds()[noteId];
  return Array.isArray(entry?.k) ? entry.k.filter((key) => /^[0-9a-f]{8}$/.test(key)) : [];
}

/** Remembers the folded keys of a note; the oldest notes beyond 500 are forgotten. */
export function storeFolds(noteId: string, keys: readonly string[], trusted = true, now = Date.now()): void {
  if (demoMode || !trusted) return;
  const folds = readFolds();
  if (keys.length === 0) delete folds[noteId];
  else folds[noteId] = { k: [...keys], t: now };
  const ids = Object.keys(folds);
  if (ids.length > FOLDS_NOTES_KEPT) {
    ids.sort((left, right) => (folds[left]?.t ?? 0) - (folds[right]?.t ?? 0));
    for (const id of ids.slice(0, ids.length - FOLDS_NOTES_KEPT)) delete folds[id];
  }
  writeText(FOLDS_KEY, JSON.stringify(folds));
}

const foldsKey = new PluginKey<{ folded: Set<string>; decorations: DecorationSet }>('zqFolds');

/** The fold keys of the headings folded now. */
export const foldedKeys = (state: EditorState): ReadonlySet<string> => foldsKey.getState(state)?.folded ?? new Set<string>();

type FoldMark = 'hidden' | 'folded';
const foldDecoration = (from: number, to: number, mark: FoldMark) => Decoration.node(from, to, { class: mark === 'hidden' ? 'zq-fold-hidden' : 'zq-folded' }, { fold: mark });

/** Every folded heading and hidden block of the document. */
export function hiddenRanges(doc: ProseNode, folded: ReadonlySet<string>): Decoration[] {
  const decorations: Decoration[] = [];
  // Nothing folded hides nothing; a long note opens without hashing each of its headings.
  if (folded.size === 0) return decorations;
  let hidingBelow: number | null = null;
  doc.forEach((node, offset) => {
    const level = node.type.name === 'heading' ? Number(node.attrs.level) : null;
    if (level !== null && hidingBelow !== null && level <= hidingBelow) hidingBelow = null;
    if (hidingBelow !== null) {
      decorations.push(foldDecoration(offset, offset + node.nodeSize, 'hidden'));
      return;
    }
    if (level !== null && folded.has(foldKey(level, node.textContent))) {
      decorations.push(foldDecoration(offset, offset + node.nodeSize, 'folded'));
      hidingBelow = level;
    }
  });
  return decorations;
}

const markAt = (set: DecorationSet, from: number, to: number): FoldMark | null =>
  (set.find(from, to, (spec: { fold?: FoldMark }) => spec.fold !== undefined).find((decoration) => decoration.from === from && decoration.to === to)?.spec as { fold: FoldMark } | undefined)?.fold ?? null;

/**
 * The fold decorations after a change of the document, from those before it. Only a heading coming,
 * going or changing moves where a fold ends; without one, the blocks the change touched are hidden
 * exactly when the block before them leaves what follows hidden, and the rest keep their marks.
 */
export function nextFoldDecorations(previous: DecorationSet, before: ProseNode, after: ProseNode, mapped: DecorationSet, folded: ReadonlySet<string>): DecorationSet {
  const change = changedTopLevel(before, after);
  if (!change) return mapped;
  const { start, oldEnd, newEnd } = change;
  const isHeading = (node: ProseNode) => node.type.name === 'heading';
  if (someTopLevel(before, start, oldEnd, isHeading) || someTopLevel(after, start, newEnd, isHeading)) {
    return DecorationSet.create(after, hiddenRanges(after, folded));
  }
  let hidden = false;
  if (start > 0) {
    // Block start - 1 is the same in both documents.
    const beforeRun = topLevelPosition(before, start - 1);
    hidden = markAt(previous, beforeRun, beforeRun + before.child(start - 1).nodeSize) !== null;
  }
  const from = topLevelPosition(after, start);
  let to = from;
  const added: Decoration[] = [];
  for (let at = start; at < newEnd; at += 1) {
    const size = after.child(at).nodeSize;
    if (hidden) added.push(foldDecoration(to, to + size, 'hidden'));
    to += size;
  }
  const stale = mapped.find(from, to).filter((decoration) => decoration.from >= from && decoration.to <= to);
  return mapped.remove(stale).add(after, added);
}

declare module '@tiptap/core' {
  interface Commands<ReturnType> {
    folds: { toggleFold: (pos: number) => ReturnType };
  }
}

export const Folds = Extension.create<{ noteId: string | null; trusted: boolean }>({
  name: 'zqFolds',
  addOptions() {
    return { noteId: null, trusted: true };
  },
  addCommands() {
    return {
      toggleFold:
        (pos) =>
        ({ state, tr, dispatch }) => {
          const node = state.doc.nodeAt(pos);
          if (!node || node.type.name !== 'heading') return false;
          const current = foldsKey.getState(state)?.folded ?? new Set<string>();
          const key = foldKey(Number(node.attrs.level), node.textContent);
          const next = new Set(current);
          if (!next.delete(key)) next.add(key);
          if (dispatch) tr.setMeta(foldsKey, next);
          return true;
        },
    };
  },
  addProseMirrorPlugins() {
    const { noteId, trusted } = this.options;
    return [
      new Plugin({
        key: foldsKey,
        state: {
          init: (_config, state) => {
            const folded = new Set(noteId ? storedFolds(noteId) : []);
            return { folded, decorations: DecorationSet.create(state.doc, hiddenRanges(state.doc, folded)) };
          },
          apply(tr, previous, _old, state) {
            const meta = tr.getMeta(foldsKey) as Set<string> | undefined;
            if (!meta && !tr.docChanged) return previous;
            const folded = meta ?? previous.folded;
            if (meta && noteId) storeFolds(noteId, [...meta], trusted);
            // With nothing folded there is nothing to hide, whatever the change.
            if (folded.size === 0) return { folded, decorations: DecorationSet.empty };
            if (meta) return { folded, decorations: DecorationSet.create(state.doc, hiddenRanges(state.doc, folded)) };
            const mapped = previous.decorations.map(tr.mapping, tr.doc);
            return { folded, decorations: nextFoldDecorations(previous.decorations, tr.before, tr.doc, mapped, folded) };
          },
        },
        props: { decorations: (state) => foldsKey.getState(state)?.decorations ?? null },
      }),
    ];
  },
});
