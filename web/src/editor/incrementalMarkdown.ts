import type { Editor } from '@tiptap/core';
import type { Node as ProseNode } from '@tiptap/pm/model';
import { capturedSerializerState } from './serializerState';
import { listMarkerKind } from './listTightness';

// Writing a long note out as Markdown block by block, reusing what each unchanged top-level block
// wrote last time. An edit keeps every block it does not touch (the same node object), so a key
// typed in a long note costs one block's serialisation plus a join instead of the whole note.
//
// A block's text is the same whenever the serialiser reaches it in the same situation. What a block
// reads besides itself is the serialiser state it starts from (the block closed before it, which
// decides the blank lines in front of it; the end of the text written so far) and some of its
// neighbours (an empty paragraph before the footnotes, a table comment above a table, the run of
// adjacent lists whose markers alternate). All of that makes up the block's context; a
// cached text is reused only for the same node in the same context. A block that leaves anything
// else behind in the serialiser state that a later block could read, or rewrites text before its
// own, is not cached: from there the note is written in one pass, as the plain serialiser would,
// until a block leaves the state settled again.

/** The part of the serialiser state this module touches; the rest is compared generically. */
type State = {
  out: string;
  closed: ProseNode | null;
  render(node: ProseNode, parent: ProseNode, index: number): void;
};
type StateClass = new (nodes: unknown, marks: unknown, options: unknown) => State;
type Serializer = { nodes: unknown; marks: unknown; serialize(content: unknown): string };
type MarkdownStorage = { markdown: { serializer: Serializer; options: unknown } };

/** The closed block after a block that closed none of its own: whatever was closed before it. */
const KEEP_CLOSED = Symbol('keep closed');

type Segment = {
  context: string;
  /** Null when the block cannot be written on its own. */
  text: string | null;
  closed: ProseNode | null | typeof KEEP_CLOSED;
};

type Writer = {
  stateClass: StateClass;
  nodes: unknown;
  marks: unknown;
  stateOptions: unknown;
  /** The state fields between blocks, as a fresh state has them. */
  settled: Map<string, unknown>;
  optionsPrint: string;
  segments: WeakMap<ProseNode, Segment>;
  lastDoc: ProseNode | null;
  lastText: string;
  last: WriteCounts;
};

/**
 * What the last write of a note did with its top-level blocks: written on their own, reused, and
 * written in one pass with the state an earlier block left behind.
 */
export type WriteCounts = { written: number; reused: number; carried: number };

/** How much of the text written so far a block may look back on. */
const SEED_LENGTH = 8;
/** State fields that legitimately differ between blocks. */
const CARRIED = new Set(['out', 'closed', 'nodes', 'marks', 'options']);
/** Below this document size the plain serialiser is quick enough. */
export const INCREMENTAL_MIN_SIZE = 10_000;

const writers = new WeakMap<Editor, Writer>();

function storageOf(editor: Editor): MarkdownStorage['markdown'] {
  return (editor.storage as unknown as MarkdownStorage).markdown;
}

/** The serialiser as the Markdown extension runs it: the whole document (or `doc`) in one pass. */
export function fullMarkdown(editor: Editor, doc: ProseNode = editor.state.doc): string {
  return trimEnd(storageOf(editor).serializer.serialize(doc));
}

// A note never ends with a line break, though the serialiser ends some blocks with one.
function trimEnd(text: string): string {
  let end = text.length;
  while (end > 0 && text.charCodeAt(end - 1) === 10) end -= 1;
  return end === text.length ? text : text.slice(0, end);
}

function createWriter(editor: Editor): Writer {
  const { serializer, options } = storageOf(editor);
  const nodes = serializer.nodes;
  const marks = serializer.marks;
  const sample = capturedSerializerState<State & { options: unknown }>(serializer);
  const stateClass = sample.constructor as StateClass;
  const fresh = new stateClass(nodes, marks, sample.options) as unknown as Record<string, unknown>;
  const settled = new Map<string, unknown>();
  for (const [key, value] of Object.entries(fresh)) if (!CARRIED.has(key)) settled.set(key, value);
  return {
    stateClass,
    nodes,
    marks,
    stateOptions: sample.options,
    settled,
    optionsPrint: JSON.stringify(options),
    segments: new WeakMap(),
    lastDoc: null,
    lastText: '',
    last: { written: 0, reused: 0, carried: 0 },
  };
}

function writerFor(editor: Editor): Writer {
  let writer = writers.get(editor);
  // Changed Markdown options (bullet marker, HTML) change every block's text.
  if (!writer || writer.optionsPrint !== JSON.stringify(storageOf(editor).options)) {
    writer = createWriter(editor);
    writers.set(editor, writer);
  }
  return writer;
}

// Whether the state holds nothing a later block could read but the text and the closed block.
function isSettled(writer: Writer, state: State): boolean {
  const fields = state as unknown as Record<string, unknown>;
  for (const key of Object.keys(fields)) {
    if (CARRIED.has(key)) continue;
    if (!writer.settled.has(key)) return false;
    const value = fields[key];
    const initial = writer.settled.get(key);
    if (key === 'inlines' && Array.isArray(value)) {
      if (!inertOpenMarks(value)) return false;
    } else if (Array.isArray(value) && Array.isArray(initial)) {
      if (value.length !== 0 || initial.length !== 0) return false;
    } else if (value !== initial) return false;
  }
  return true;
}

/**
 * The serialiser keeps a stack of the marks it opened, to move their delimiters where Markdown reads
 * them once they close. A mark opening at the very start of the note leaves its entry behind. Later
 * blocks push and pop only above what they find and never reach such entries; only a completed
 * entry on top would be taken by the next block, reworking text before it.
 */
function inertOpenMarks(entries: unknown[]): boolean {
  const top = entries[entries.length - 1] as { start?: number; end?: number } | undefined;
  return !(top?.start && top.end);
}

function renderBlock(writer: Writer, doc: ProseNode, index: number, seed: string, closed: ProseNode | null, context: string): Segment {
  const node = doc.child(index);
  const state = new writer.stateClass(writer.nodes, writer.marks, writer.stateOptions);
  state.out = seed;
  state.closed = closed;
  state.render(node, doc, index);
  const ownText = state.out.startsWith(seed) && isSettled(writer, state);
  return {
    context,
    text: ownText ? state.out.slice(seed.length) : null,
    closed: state.closed === closed ? KEEP_CLOSED : state.closed,
  };
}

/**
 * The document's Markdown, byte for byte what the Markdown extension's serialiser writes (with the
 * trailing line breaks trimmed), reusing the text of blocks unchanged since the last call.
 */
export function incrementalMarkdown(editor: Editor): string {
  const doc = editor.state.doc;
  const writer = writerFor(editor);
  if (writer.lastDoc === doc) return writer.lastText;
  const count = doc.childCount;
  // Whether only footnote sections follow each block: the empty paragraph kept at the end is not written.
  const onlyFootnotesAfter: boolean[] = new Array<boolean>(count);
  let tailOfFootnotes = true;
  for (let index = count - 1; index >= 0; index -= 1) {
    onlyFootnotesAfter[index] = tailOfFootnotes;
    if (doc.child(index).type.name !== 'footnotes') tailOfFootnotes = false;
  }
  const counts: WriteCounts = { written: 0, reused: 0, carried: 0 };
  writer.last = counts;
  let parts: string[] = [];
  let seed = '';
  let closed: ProseNode | null = null;
  // The state carried from a block that left some behind, until the blocks after it settle it again.
  let carrying: State | null = null;
  // Lists read how many lists sharing their markers stand right before them.
  let run = 0;
  let previousKind = '';
  for (let index = 0; index < count; index += 1) {
    const node = doc.child(index);
    const type = node.type.name;
    const markerKind = listMarkerKind(type);
    const kind = markerKind ?? type;
    run = kind === previousKind ? run + 1 : 0;
    previousKind = kind;
    let segment: Segment | undefined;
    if (!carrying) {
      const nextType = index + 1 < count ? doc.child(index + 1).type.name : '';
      const context = [
        closed ? closed.type.name : '',
        seed,
        index > 0 ? doc.child(index - 1).type.name : '',
        nextType,
        onlyFootnotesAfter[index] ? 'last' : '',
        markerKind ? run % 2 : '',
      ].join('\u0001');
      segment = writer.segments.get(node);
      if (!segment || segment.context !== context) {
        segment = renderBlock(writer, doc, index, seed, closed, context);
        writer.segments.set(node, segment);
        counts.written += 1;
      } else counts.reused += 1;
    }
    if (segment && segment.text !== null) {
      parts.push(segment.text);
      if (segment.text.length >= SEED_LENGTH) seed = segment.text.slice(-SEED_LENGTH);
      else if (segment.text.length > 0) seed = (seed + segment.text).slice(-SEED_LENGTH);
      if (segment.closed !== KEEP_CLOSED) closed = segment.closed;
      continue;
    }
    // Written in one pass with the text before it, as the whole-document serialiser would; the text
    // before may change too.
    if (!carrying) {
      carrying = new writer.stateClass(writer.nodes, writer.marks, writer.stateOptions);
      carrying.out = parts.join('');
      carrying.closed = closed;
    }
    carrying.render(node, doc, index);
    counts.carried += 1;
    if (isSettled(writer, carrying)) {
      parts = [carrying.out];
      seed = carrying.out.slice(-SEED_LENGTH);
      closed = carrying.closed;
      carrying = null;
    }
  }
  return remember(writer, doc, trimEnd(carrying ? carrying.out : parts.join('')));
}

/** Counts of the last block-by-block write of this editor's note, for checking that it reuses blocks. */
export function lastWriteCounts(editor: Editor): WriteCounts | null {
  return writers.get(editor)?.last ?? null;
}

function remember(writer: Writer, doc: ProseNode, text: string): string {
  writer.lastDoc = doc;
  writer.lastText = text;
  return text;
}
