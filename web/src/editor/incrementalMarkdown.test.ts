import { afterEach, describe, expect, it } from 'vitest';
import { Editor, Node, type JSONContent } from '@tiptap/core';
import type { Node as ProseNode } from '@tiptap/pm/model';
import { TextSelection } from '@tiptap/pm/state';
import { corpus } from '../../../bench/editor/corpus';
import { createNoteEditor, editorMarkdown } from './noteEditor';
import { INCREMENTAL_MIN_SIZE, fullMarkdown, incrementalMarkdown, lastWriteCounts } from './incrementalMarkdown';
import { DOCUMENTS, EXTRA, NORMALISED, UNCHANGED } from './markdownCases';
import { noteEditorExtensions } from './extensions';
import { nodeMarkdown, type SerializerState } from './nodes';
import { seededRandom as generator } from '../testing/seededRandom';

// The block-by-block writer must give exactly what the whole-document serialiser gives, for every
// document and after every edit, with its cache warm from the documents before.

/** Neighbourhoods where one block's text depends on the blocks around it. */
const NEIGHBOURS = [
  // Adjacent ordered lists alternate their delimiter; three in a row go back to the first.
  '1. a\n\n\n2) b\n\n\n1. c\n\n\n1) d',
  // Adjacent bullet and task lists are kept apart by an extra blank line.
  '- a\n\n\n- b\n\n- [ ] t\n\n\n- [ ] u\n- plain',
  '- loose\n\n- list\n\n1. tight\n2. list\n\n- x',
  // Empty lines, the editor's own last one and the one before the footnotes.
  '&nbsp;\n\n&nbsp;\n\nText[^a]\n\n&nbsp;\n\n&nbsp;\n\n[^a]: Def\n\n    more of it',
  // The table comment stands right above its table only.
  '<!-- table-width: 50% -->\n| a |\n| --- |\n| b |\n\n<!-- table-width: 50% -->\n\npara',
  // Text starting with characters that would open a block, after other blocks.
  'x\n\n\\# not a heading\n\n\\- not a list\n\n1\\. not a list\n\n\\> not a quote\n\n!\n\n[link](https://example.com)',
  '> [!note]+ A\n> > [!tip]+ B\n> > inner\n\n> [!note]+ C\n\n---\n\n---',
  '```\ncode\n```\n```\nmore\n```\n\n$$\nx\n$$\n\n![p](zq:img/1)\n![q](zq:img/2)',
  'a **bold\\\nbroken** line and *spaced  *  emphasis ',
];

const BODIES = [...UNCHANGED.map(([, body]) => body), ...NORMALISED.map(([, body]) => body), ...EXTRA, ...NEIGHBOURS];

const editors: Editor[] = [];
afterEach(() => {
  for (const editor of editors.splice(0)) editor.destroy();
});

function open(markdown: string): Editor {
  const editor = createNoteEditor({ markdown });
  editors.push(editor);
  return editor;
}

describe('writing a note block by block', () => {
  it.each(BODIES)('writes %j as the whole-document serialiser does', (body) => {
    const editor = open(body);
    expect(incrementalMarkdown(editor)).toBe(fullMarkdown(editor));
  });

  it.each(DOCUMENTS)('writes %s as the whole-document serialiser does', (_name, content) => {
    const editor = new Editor({ extensions: noteEditorExtensions({}), content: { type: 'doc', content } });
    editors.push(editor);
    expect(incrementalMarkdown(editor)).toBe(fullMarkdown(editor));
  });

  it('writes all the bodies in one note, each block among new neighbours', () => {
    const editor = open(BODIES.join('\n\n'));
    expect(incrementalMarkdown(editor)).toBe(fullMarkdown(editor));
  });

  it.each([
    ['the long bench note', corpus(100_000)],
    // Marks that close together leave the serialiser a record it never reads again.
    ['a long note of marks closing together', 'Some ***bold italic*** and ~~**both**~~, [**linked**](https://example.com) too.\n\n'.repeat(300)],
  ])('writes %s as the whole-document serialiser does, and after a typed key only the typed block anew', (_name, body) => {
    const editor = open(body);
    expect(incrementalMarkdown(editor)).toBe(fullMarkdown(editor));
    select(editor, Math.floor(editor.state.doc.content.size / 2));
    editor.view.dispatch(editor.state.tr.insertText('typed'));
    expect(editor.state.doc.content.size).toBeGreaterThanOrEqual(INCREMENTAL_MIN_SIZE);
    const saved = editorMarkdown(editor);
    expect(saved).toContain('typed');
    expect(saved).toBe(fullMarkdown(editor));
    const counts = lastWriteCounts(editor)!;
    expect(counts.written).toBeLessThanOrEqual(2);
    expect(counts.carried).toBe(0);
    expect(counts.reused).toBeGreaterThanOrEqual(editor.state.doc.childCount - 2);
  });

  it('follows a change of the bullet marker', () => {
    const editor = open('- a\n- b\n\npara');
    expect(incrementalMarkdown(editor)).toBe('- a\n- b\n\npara');
    const storage = editor.storage as unknown as { markdown: { options: { bulletListMarker: string } } };
    storage.markdown.options.bulletListMarker = '*';
    expect(incrementalMarkdown(editor)).toBe('* a\n* b\n\npara');
  });
});

/** The start of the first top-level block holding `text`, and that block. */
function blockWith(editor: Editor, text: string): { pos: number; node: ProseNode } {
  let found: { pos: number; node: ProseNode } | null = null;
  editor.state.doc.forEach((node, pos) => {
    if (!found && node.textContent.includes(text)) found = { pos, node };
  });
  if (!found) throw new Error(`no block with "${text}"`);
  return found;
}

const paragraph = (editor: Editor, text: string): ProseNode => editor.state.schema.nodes.paragraph!.create(null, editor.state.schema.text(text));

describe('writing a note block by block after an edit next door', () => {
  // Each edit changes what a block it leaves alone must write, through a neighbour only.
  it.each<[string, string, ((editor: Editor) => void)[]]>([
    [
      'ordered lists after one that stops being a list swap their delimiters',
      '1. first long item\n\n\n1) second long item\n\n\n1. third long item',
      [
        (editor) => {
          select(editor, blockWith(editor, 'first').pos + 3);
          editor.commands.liftListItem('listItem');
        },
      ],
    ],
    [
      'bullet lists after one that stops being a list swap their markers',
      '- first long item\n* second long item\n- third long item',
      [
        (editor) => {
          select(editor, blockWith(editor, 'first').pos + 3);
          editor.commands.liftListItem('listItem');
        },
      ],
    ],
    [
      'a list after a block that writes nothing is kept apart from the list before that',
      '- bullet long item\n\n![p](zq:pending/1)\n\n- next list item',
      [
        (editor) => {
          select(editor, blockWith(editor, 'bullet').pos + 3);
          editor.commands.liftListItem('listItem');
        },
      ],
    ],
    [
      'the footnotes follow a first empty line only while something comes after them',
      '&nbsp;\n\n[^a]: Def',
      [
        (editor) => editor.view.dispatch(editor.state.tr.insert(editor.state.doc.content.size, paragraph(editor, 'after'))),
        (editor) => {
          const after = blockWith(editor, 'after');
          editor.view.dispatch(editor.state.tr.delete(after.pos, after.pos + after.node.nodeSize));
        },
      ],
    ],
    [
      'a table comment leaves its table when a paragraph comes between',
      '<!-- table-width: 50% -->\n| a |\n| --- |\n| b |',
      [(editor) => editor.view.dispatch(editor.state.tr.insert(blockWith(editor, 'ab').pos, paragraph(editor, 'between')))],
    ],
  ])('%s', (_name, body, edits) => {
    const editor = open(body);
    expect(incrementalMarkdown(editor)).toBe(fullMarkdown(editor));
    for (const edit of edits) {
      const before = fullMarkdown(editor);
      edit(editor);
      const after = fullMarkdown(editor);
      expect(after).not.toBe(before);
      expect(incrementalMarkdown(editor)).toBe(after);
    }
  });
});

// Serialisers that read or rework the text before them, or leave state for the blocks after them,
// as no note serialiser does today (the table's did, finishing its cells' marks late): the writer
// must notice and write those blocks as one pass would.
/** A block of no content whose Markdown `write` gives, closed as a block. */
const writtenBlock = (name: string, write: (state: SerializerState) => void) =>
  Node.create({
    name,
    group: 'block',
    atom: true,
    renderHTML: () => ['div'],
    addStorage() {
      return nodeMarkdown({
        serialize(state, node) {
          write(state);
          state.closeBlock(node);
        },
      });
    },
  });

const Counter = writtenBlock('counter', (state) => {
  const fields = state as SerializerState & { counted?: number };
  fields.counted = (fields.counted ?? 0) + 1;
  state.write(`count ${fields.counted}`);
});

/**
 * Writes 'x**(b)** **c**' and leaves the first bold for the next block to finish, which moves it
 * inside the brackets (the block's own end finishes only the last one).
 */
const UnfinishedBold = writtenBlock('unfinishedBold', (state) => {
  state.write('x**(b)** **c**');
  const base = state.out.length - 14;
  (state as SerializerState & { inlines: object[] }).inlines.push(
    { start: base + 1, end: base + 6, delimiter: '**' },
    { start: base + 9, end: base + 12, delimiter: '**' },
  );
});

/** Capitalises the last letter written before it. */
const Capitaliser = writtenBlock('capitaliser', (state) => {
  state.out = state.out.replace(/\p{L}(?=\P{L}*$)/u, (letter) => letter.toUpperCase());
  state.write('^');
});

/** Repeats the last letter written before it. */
const Echo = writtenBlock('echo', (state) => state.write(`echo ${/\p{L}(?=\P{L}*$)/u.exec(state.out)?.[0] ?? ''}`));

describe('writing a note block by block where a block reads or reworks the text before it or leaves state behind', () => {
  const paragraphJson = (text: string): JSONContent => ({ type: 'paragraph', content: [{ type: 'text', text }] });

  it.each<[string, JSONContent[], (editor: Editor) => void, string[]]>([
    [
      'a count kept in the serialiser',
      [paragraphJson('a'), { type: 'counter' }, paragraphJson('b'), { type: 'counter' }],
      (editor) => editor.view.dispatch(editor.state.tr.insert(0, editor.state.schema.nodes.counter!.create())),
      ['a\n\ncount 1\n\nb\n\ncount 2', 'count 1\n\na\n\ncount 2\n\nb\n\ncount 3'],
    ],
    [
      'a mark left for the next block to finish',
      [paragraphJson('a'), { type: 'unfinishedBold' }, paragraphJson('next')],
      (editor) => editor.view.dispatch(editor.state.tr.insertText('typed ', editor.state.doc.content.size - 5)),
      ['a\n\nx(**b)** **c**\n\nnext', 'a\n\nx(**b)** **c**\n\ntyped next'],
    ],
    [
      'text before the block rewritten by it',
      [paragraphJson('a'), paragraphJson('bc'), { type: 'capitaliser' }, paragraphJson('d')],
      (editor) => editor.view.dispatch(editor.state.tr.insertText('typed ', editor.state.doc.content.size - 2)),
      ['a\n\nbC\n\n^\n\nd', 'a\n\nbC\n\n^\n\ntyped d'],
    ],
    [
      'the end of the text before read by the block',
      [paragraphJson('ab'), { type: 'echo' }, paragraphJson('x')],
      (editor) => editor.view.dispatch(editor.state.tr.insertText('z', 3)),
      ['ab\n\necho b\n\nx', 'abz\n\necho z\n\nx'],
    ],
  ])('%s', (_name, content, edit, expected) => {
    const editor = new Editor({ extensions: [...noteEditorExtensions({}), Counter, UnfinishedBold, Capitaliser, Echo], content: { type: 'doc', content } });
    editors.push(editor);
    const written = [incrementalMarkdown(editor)];
    edit(editor);
    written.push(incrementalMarkdown(editor));
    expect(written).toEqual(expected);
    expect(written[1]).toBe(fullMarkdown(editor));
  });
});

// Edits a user makes, chosen by a seeded generator so that a failure can be replayed.

type Edit = (editor: Editor, random: () => number) => void;

const pick = <T,>(random: () => number, items: readonly T[]): T => items[Math.floor(random() * items.length)]!;

/** A position inside some text block. */
function textPosition(doc: ProseNode, random: () => number): number {
  const positions: number[] = [];
  doc.descendants((node, pos) => {
    if (node.isTextblock && !node.type.spec.code) positions.push(pos + 1 + Math.floor(random() * (node.content.size + 1)));
    return !node.isTextblock;
  });
  return positions.length ? pick(random, positions) : 1;
}

function select(editor: Editor, from: number, to = from): void {
  const doc = editor.state.doc;
  const clamp = (pos: number) => Math.max(0, Math.min(pos, doc.content.size));
  editor.view.dispatch(editor.state.tr.setSelection(TextSelection.between(doc.resolve(clamp(from)), doc.resolve(clamp(to)))));
}

const TYPED = ['a', 'word ', ' ', '*', '_', '!', '[', ']', '#', '# ', '1. ', '- ', '> ', '`', '~', '|', '\\', '$', '==', '&nbsp;', 'é'];

const EDITS: Record<string, Edit> = {
  typing: (editor, random) => {
    const at = textPosition(editor.state.doc, random);
    editor.view.dispatch(editor.state.tr.insertText(pick(random, TYPED), at));
  },
  deletingAcrossBlocks: (editor, random) => {
    const from = textPosition(editor.state.doc, random);
    const to = Math.min(from + 1 + Math.floor(random() * 80), editor.state.doc.content.size);
    select(editor, from, to);
    editor.commands.deleteSelection();
  },
  splitting: (editor, random) => {
    select(editor, textPosition(editor.state.doc, random));
    if (!editor.commands.splitListItem(editor.state.schema.nodes.listItem!) && !editor.commands.splitListItem(editor.state.schema.nodes.taskItem!)) editor.commands.splitBlock();
  },
  joining: (editor, random) => {
    // Backspace at the start of a block, or Delete at its end.
    const starts: number[] = [];
    editor.state.doc.descendants((node, pos) => {
      if (node.isTextblock) starts.push(random() < 0.5 ? pos + 1 : pos + 1 + node.content.size);
      return !node.isTextblock;
    });
    select(editor, pick(random, starts));
    if (!editor.commands.joinBackward()) editor.commands.joinForward();
  },
  changingListKind: (editor, random) => {
    select(editor, textPosition(editor.state.doc, random));
    const chain = editor.chain();
    pick(random, [() => chain.toggleOrderedList(), () => chain.toggleBulletList(), () => chain.toggleTaskList(), () => chain.liftListItem('listItem'), () => chain.sinkListItem('listItem')])().run();
  },
  changingBlockKind: (editor, random) => {
    select(editor, textPosition(editor.state.doc, random));
    pick(random, [() => editor.commands.setParagraph(), () => editor.commands.setHeading({ level: 2 }), () => editor.commands.toggleBlockquote(), () => editor.commands.clearNodes()])();
  },
  addingFootnote: (editor, random) => {
    select(editor, textPosition(editor.state.doc, random));
    (editor.commands as unknown as { insertFootnote(): boolean }).insertFootnote();
    editor.view.dispatch(editor.state.tr.insertText(pick(random, ['def', '', 'x *y*'])));
  },
  removingFootnote: (editor, random) => {
    const found: { pos: number; size: number }[] = [];
    editor.state.doc.descendants((node, pos) => {
      if (node.type.name === 'footnoteReference' || node.type.name === 'footnote' || node.type.name === 'footnotes') found.push({ pos, size: node.nodeSize });
      return true;
    });
    if (!found.length) return;
    const { pos, size } = pick(random, found);
    editor.view.dispatch(editor.state.tr.delete(pos, pos + size));
  },
  togglingMarksAcrossBlocks: (editor, random) => {
    const from = textPosition(editor.state.doc, random);
    select(editor, from, from + Math.floor(random() * 120));
    const chain = editor.chain();
    pick(random, [() => chain.toggleBold(), () => chain.toggleItalic(), () => chain.toggleStrike(), () => chain.toggleCode(), () => chain.toggleUnderline(), () => chain.setLink({ href: 'https://example.com' })])().run();
  },
  addingEmptyLine: (editor, random) => {
    const doc = editor.state.doc;
    let at = 0;
    const stop = Math.floor(random() * (doc.childCount + 1));
    for (let index = 0; index < stop; index += 1) at += doc.child(index).nodeSize;
    editor.view.dispatch(editor.state.tr.insert(at, editor.state.schema.nodes.paragraph!.create()));
  },
};

const START = [
  '# Plan\n\nIntro with **bold** text.\n\n1. one\n2. two\n\n- a\n- b\n\n- [ ] task :p[1]\n\n> [!note]+ Title\n> body\n\nEnd[^1] of it.\n\n[^1]: The note.',
  NEIGHBOURS.join('\n\n'),
  corpus(3_000),
];

describe('writing a note block by block while it is edited', () => {
  it.each([1, 2, 3, 4, 5, 6])('stays equal to the whole-document serialiser after every edit (seed %i)', (seed) => {
    const random = generator(seed);
    const editor = open(START[seed % START.length]!);
    const names = Object.keys(EDITS);
    let changed = 0;
    const blocks = { written: 0, reused: 0, carried: 0 };
    for (let step = 0; step < 120; step += 1) {
      const name = pick(random, names);
      const before = editor.state.doc;
      EDITS[name]!(editor, random);
      if (editor.state.doc !== before) changed += 1;
      const expected = fullMarkdown(editor);
      const written = incrementalMarkdown(editor);
      if (written !== expected) expect({ seed, step, edit: name, written }).toEqual({ seed, step, edit: name, written: expected });
      const counts = lastWriteCounts(editor)!;
      blocks.written += counts.written;
      blocks.reused += counts.reused;
      blocks.carried += counts.carried;
    }
    // The edits must have reached the document, and the writes reused blocks, for the comparisons to mean anything.
    expect(changed).toBeGreaterThan(60);
    expect(blocks.reused).toBeGreaterThan(blocks.written);
  });
});
