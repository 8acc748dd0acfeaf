import { Extension, type Editor } from '@tiptap/core';
import type { Mark as ProseMark, Node as ProseNode } from '@tiptap/pm/model';
import MarkdownIt from 'markdown-it';
import { capturedSerializerState } from './serializerState';

// Where emphasis delimiters may stand. The Markdown extension writes "**", "*" and "~~" around the
// marked text and then moves each one inward, a character at a time, until Markdown reads it as an
// opening or closing delimiter (after "x" and before "(" a "**" opens nothing). It keeps the open
// marks on one stack and, on each close, takes whatever entry is on top: when two marks close on
// the same character (bold and strike ending on one word), the outer close lands on the inner
// mark's entry, the inner delimiter is moved to where the outer one stands and the outer one is
// never finished, so "x" + "(b)" in bold and strike + "y" came out as 'x**~~(b~~)~~y'.
//
// Here each close finishes its own mark's entry, every finished entry on top of the stack is
// settled after each node, and delimiters written side by side move together, outer ones first, so
// that the marks stay nested: the same text comes out as 'x(**~~b~~**)y', as "(b)" in one mark gives
// 'x(**b**)y'. A mark alone moves as the extension moves it.

// `fixed` entries are marks written as tags (underline, superscript) or links: their delimiters never
// move on their own, only along with emphasis delimiters written right beside them.
type Entry = { start: number; end?: number; delimiter: string; mark?: string; close?: number; fixed?: boolean };
type MarkInfo = { open: unknown; expelEnclosingWhitespace?: boolean; escape?: boolean };
type LibraryState = {
  out: string;
  inlines: Entry[];
  marks: Record<string, MarkInfo>;
  markString(mark: ProseMark, open: boolean, parent: ProseNode, index: number): string;
  render(node: ProseNode, parent: ProseNode, index: number): void;
};
type StateClass = new (nodes: unknown, marks: unknown, options: unknown) => LibraryState;
type Serializer = { nodes: unknown; marks: unknown; serialize(content: unknown): string };
type MarkdownStorage = { markdown?: { serializer?: Serializer } };

const inlineParser = new MarkdownIt();

function delimiterRun(text: string, position: number): { can_open: boolean; can_close: boolean } {
  const state = new inlineParser.inline.State(text, inlineParser, {}, []);
  return state.scanDelims(position, true);
}

/** Moves `text[from, to)` to `at` (before `from` or at or after `to`). */
function move(text: string, from: number, to: number, at: number): string {
  const piece = text.slice(from, to);
  if (at < from) return text.slice(0, at) + piece + text.slice(at, from) + text.slice(to);
  return text.slice(0, from) + text.slice(to, at) + piece + text.slice(at);
}

/**
 * Settles finished entries, given in the order they opened: each entry's opening delimiter, with
 * the delimiters of entries nested in it that follow it directly, moves right until it can open;
 * its closing one, with those right before it, moves left until it can close; an entry left
 * with nothing inside loses both delimiters.
 */
export function settleDelimiters(text: string, entries: Entry[]): string {
  const finished = entries as Required<Entry>[];
  const removed = new Set<Required<Entry>>();
  const closeLength = (entry: Required<Entry>) => entry.close ?? entry.delimiter.length;
  const isEmpty = (entry: Required<Entry>) => entry.end - entry.start < entry.delimiter.length + 1;
  const nested = (outer: Required<Entry>, inner: Required<Entry>) =>
    inner !== outer && !removed.has(inner) && inner.start >= outer.start && inner.end <= outer.end;
  // Takes out both delimiters of an entry with nothing left inside.
  const remove = (entry: Required<Entry>) => {
    const length = entry.end + closeLength(entry) - entry.start;
    text = text.slice(0, entry.start) + text.slice(entry.end + closeLength(entry));
    removed.add(entry);
    for (const other of finished) {
      if (other === entry) continue;
      if (other.start > entry.start) other.start -= length;
      if (other.end > entry.start) other.end -= length;
    }
  };
  const openingRun = (entry: Required<Entry>) => {
    const run = [entry];
    for (let last = entry; ; ) {
      const next = finished.find((other) => nested(entry, other) && other.start === last.start + last.delimiter.length);
      if (!next) return run;
      run.push(next);
      last = next;
    }
  };
  const closingRun = (entry: Required<Entry>) => {
    const run = [entry];
    for (let first = entry; ; ) {
      const previous = finished.find((other) => nested(entry, other) && other.end + closeLength(other) === first.end);
      if (!previous) return run;
      run.push(previous);
      first = previous;
    }
  };
  for (const entry of finished) {
    if (removed.has(entry) || entry.fixed) continue;
    while (/\s/.test(text.charAt(entry.start))) entry.start += 1;
    for (;;) {
      const run = openingRun(entry);
      const innermost = run[run.length - 1]!;
      if (innermost !== entry && isEmpty(innermost)) {
        remove(innermost);
        continue;
      }
      const runEnd = innermost.start + innermost.delimiter.length;
      if (entry.start >= entry.end || runEnd >= innermost.end || delimiterRun(text, entry.start).can_open) break;
      text = move(text, runEnd, runEnd + 1, entry.start);
      for (const member of run) member.start += 1;
    }
    for (;;) {
      const run = closingRun(entry);
      const innermost = run[run.length - 1]!;
      if (innermost !== entry && isEmpty(innermost)) {
        remove(innermost);
        continue;
      }
      if (entry.end <= entry.start || innermost.end <= innermost.start + innermost.delimiter.length || delimiterRun(text, closingRunStart(text, entry, innermost)).can_close) break;
      text = move(text, innermost.end - 1, innermost.end, entry.end + closeLength(entry));
      for (const member of run) member.end -= 1;
    }
  }
  // Inner entries first: an outer one holds the inner one's delimiters until they go.
  for (const entry of [...finished].reverse()) if (!removed.has(entry) && isEmpty(entry)) remove(entry);
  return text;
}

/**
 * Where Markdown starts reading the delimiter run that closes `entry`: a run of one character is read as
 * a whole ("***" closing bold and italic together), so a closer of the same character as the marks
 * closed inside it is read from the first of them.
 */
function closingRunStart(text: string, entry: Required<Entry>, innermost: Required<Entry>): number {
  const char = text.charAt(entry.end);
  let start = entry.end;
  while (start > innermost.end && text.charAt(start - 1) === char) start -= 1;
  return start;
}

const fixedClasses = new WeakMap<StateClass, StateClass>();

function fixedStateClass(library: StateClass): StateClass {
  const known = fixedClasses.get(library);
  if (known) return known;
  const base = Object.getPrototypeOf(library.prototype) as LibraryState;
  class FixedState extends library {
    override markString(mark: ProseMark, open: boolean, parent: ProseNode, index: number): string {
      const info = this.marks[mark.type.name];
      const written = base.markString.call(this, mark, open, parent, index);
      // Code is written with its text in one piece and takes no part.
      if (!info || info.escape === false) return written;
      const fixed = !info.expelEnclosingWhitespace;
      if (open) {
        this.inlines.push({ start: this.out.length, delimiter: fixed ? written : String(info.open), mark: mark.type.name, ...(fixed ? { fixed } : {}) });
        return written;
      }
      for (let at = this.inlines.length - 1; at >= 0; at -= 1) {
        const entry = this.inlines[at]!;
        if (entry.end === undefined && (entry.mark === undefined || entry.mark === mark.type.name)) {
          entry.end = this.out.length;
          if (fixed) entry.close = written.length;
          break;
        }
      }
      return written;
    }

    override render(node: ProseNode, parent: ProseNode, index: number): void {
      base.render.call(this, node, parent, index);
      // Finished marks wait for the open mark around them, so that delimiters they share a side with
      // move together.
      let first = this.inlines.length;
      while (first > 0 && this.inlines[first - 1]!.end !== undefined) first -= 1;
      if (first === this.inlines.length || first > 0) return;
      // An entry opened at the very start of the text is never moved, as by the extension.
      const kept = this.inlines.filter((entry) => !entry.start);
      const finished = this.inlines.filter((entry) => entry.start);
      this.inlines = kept;
      this.out = settleDelimiters(this.out, finished);
    }
  }
  fixedClasses.set(library, FixedState);
  return FixedState;
}

/** Makes the editor's Markdown serialiser write emphasis that closes together with the fixed state. */
export function installMarkDelimiters(editor: Editor): void {
  const serializer = (editor.storage as unknown as MarkdownStorage).markdown?.serializer;
  if (!serializer) throw new Error('the Markdown extension is not set up on this editor');
  // The extension builds its state class privately, with the options it gives every state.
  const sample = capturedSerializerState<LibraryState & { options: unknown }>(serializer);
  const stateClass = fixedStateClass(sample.constructor as StateClass);
  const options = sample.options;
  serializer.serialize = function (this: Serializer, content: unknown): string {
    const state = new stateClass(this.nodes, this.marks, options) as LibraryState & { renderContent(content: unknown): void };
    state.renderContent(content);
    return state.out;
  };
}

/** Runs after the Markdown extension has set up its serialiser. */
export const MarkDelimiters = Extension.create({
  name: 'markDelimiters',
  priority: 40,
  onBeforeCreate() {
    installMarkDelimiters(this.editor);
  },
});
