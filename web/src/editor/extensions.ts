import { Extension, type AnyExtension, type Editor } from '@tiptap/core';
import type { Mark as ProseMark, Node as ProseNode } from '@tiptap/pm/model';
import StarterKit from '@tiptap/starter-kit';
import Paragraph from '@tiptap/extension-paragraph';
import Text from '@tiptap/extension-text';
import Heading from '@tiptap/extension-heading';
import { Code } from '@tiptap/extension-code';
import Underline from '@tiptap/extension-underline';
import Link from '@tiptap/extension-link';
import Highlight from '@tiptap/extension-highlight';
import CodeBlockLowlight from '@tiptap/extension-code-block-lowlight';
import { TaskList } from '@tiptap/extension-list';
import { Table, TableCell, TableHeader, TableRow } from '@tiptap/extension-table';
import { Placeholder } from '@tiptap/extensions';
import { Markdown } from 'tiptap-markdown';
import { common, createLowlight } from 'lowlight';
import {
  HtmlBlock,
  RawInline,
  StyledSpan,
  CalloutTitle,
  Footnote,
  FootnoteReference,
  Footnotes,
  Spoiler,
  Subscript,
  Superscript,
  TaskDone,
  TaskPriority,
  TaskReminder,
  WikiLink,
  cellAlignment,
  escapeTableCellText,
  finishCellMarks,
  fenceMarkdown,
  markMarkdown,
  nodeMarkdown,
  renderOneLine,
  type SerializerState,
} from './nodes';
import { TaskBehaviour, type TaskOptions } from './tasks';
import { SearchHighlight } from './findReplace';
import { TypedSymbols, WikiLinkTyping } from './typing';
import { CalloutTyping, InlineTagDecorations } from './inlineTags';
import { SlashSuggestion } from './slashTrigger';
import { Suggestions, type SuggestState } from './suggestTrigger';
import { FootnoteTyping } from './footnoteTyping';
import { Folds } from './folds';
import { FoldKeys } from './foldKeys';
import type { SlashState } from './slashMenu';
import { isNoBreakSpaceLine, pairedMarkRule, installOnce } from './markdownIt';
import { codeHighlightPlugin } from './codeHighlight';
import { DeferredBlocks } from './deferredBlocks';
import { NoteTaskItem } from './taskItemView';
import { columnWidthAttribute } from './tableColumns';
import { InlineMath, MathBlock, MathEditing, escapeMathDollars } from './mathNodes';
import { SlashInserts, blockPlaceholder } from './slashCommands';
import { Boards } from './boardCommands';
import { BoardCardDrag } from './boardDrag';
import { CalloutWithViews } from './calloutViews';
import { AbcMusic, AttachmentWithView, Doodle, InlineIconWithView, PictureWithView, PlaceMap } from './mediaViews';
import { LinkModifierOpen } from './linkClicks';
import { parseNoteLink } from '../syntax/shortcutLinks';
import { PastePictures } from './pictureInsert';
import { ScrollOnFrame } from './scrollOnFrame';
import { MarkDelimiters } from './markDelimiters';
import { ListTightness, listMarkerKind, renderItemContent } from './listTightness';

function isAfterLastContent(node: ProseNode, parent: ProseNode, index: number): boolean {
  // The empty paragraph kept at the end of a note (before its footnotes) is the editor's, not the text's.
  if (parent.type.name !== 'doc') return false;
  for (let next = index + 1; next < parent.childCount; next += 1) {
    if (parent.child(next).type.name !== 'footnotes') return false;
  }
  return node.childCount === 0;
}

function opensItemBeforeBlock(parent: ProseNode, index: number): boolean {
  return index === 0 && parent.type.name === 'listItem' && parent.childCount > 1 && parent.child(1).type.name !== 'paragraph';
}

// The elements a list item may start with other than its text.
const ITEM_BLOCK = new Set(['PRE', 'H1', 'H2', 'H3', 'H4', 'H5', 'H6', 'BLOCKQUOTE', 'UL', 'OL', 'TABLE', 'DIV', 'HR']);

/** An item starting with a block gets the empty first line that items must have, so the block stays in it. */
export function openItemsBeforeBlocks(element: HTMLElement): void {
  const openings: [HTMLElement, ChildNode][] = [];
  for (const item of Array.from(element.querySelectorAll('li'))) {
    if (item.classList.contains('task-list-item')) continue;
    let first = item.firstChild;
    while (first && first.nodeType === Node.TEXT_NODE && (first.nodeValue ?? '').trim() === '') first = first.nextSibling;
    if (first?.nodeType === Node.ELEMENT_NODE && ITEM_BLOCK.has((first as Element).tagName)) openings.push([item, first]);
  }
  if (openings.length === 0) return;
  // A list not marked by the reader is tight when it holds no paragraph element; the added lines must not make it loose.
  for (const list of Array.from(element.querySelectorAll('ul, ol'))) {
    if (!list.hasAttribute('data-tight') && !list.querySelector('p')) list.setAttribute('data-tight', 'true');
  }
  for (const [item, first] of openings) item.insertBefore(element.ownerDocument.createElement('p'), first);
}

type ListWriter = SerializerState & { closed: ProseNode | null; flushClose(size?: number): void; renderList(node: ProseNode, delim: string, firstDelim: (index: number) => string): void };

// The list marker written just before the text being written, on its own line.
const MARKER_BEFORE = /(?:^|\n)[ \t>]*([-*+]|\d{1,9}[.)])[ \t]+$/;

/** The starter kit's nodes whose Markdown the note syntax writes its own way. */
const NOTE_KIT_MARKDOWN: Record<string, ReturnType<typeof nodeMarkdown>['markdown']['serialize']> = {
  hardBreak(state, node, parent, index) {
    // A break at the end of its block is written as nothing; in a block that must stay on one line
    // (a heading, a table cell) it is a bare HTML break, inside whatever marks surround it.
    for (let next = index + 1; next < parent.childCount; next += 1) {
      if (parent.child(next).type !== node.type) {
        state.write(state.inTable ? '<br>' : '\\\n');
        return;
      }
    }
  },
  horizontalRule(state, node) {
    state.write();
    // As the first block of an item the rule stands on the item's line, where a rule of the marker's
    // own character would read as a rule ending the list.
    const marker = MARKER_BEFORE.exec(state.out)?.[1];
    state.write(marker === '-' ? '* * *' : marker === '*' ? '- - -' : '---');
    state.closeBlock(node);
  },
  listItem(state, node) {
    renderItemContent(state, node);
  },
  orderedList(state, node, parent, index) {
    // A list may start at any number, 0 included.
    const start = Number.isInteger(node.attrs.start) ? Number(node.attrs.start) : 1;
    const widest = String(start + node.childCount - 1).length;
    // Adjacent numbered lists alternate "." and ")" so that they stay separate lists.
    let run = 0;
    while (index - run > 0 && parent.child(index - run - 1).type === node.type) run += 1;
    const separator = run % 2 === 0 ? '. ' : ') ';
    const listState = state as ListWriter;
    listState.renderList(node, ' '.repeat(widest + 2), (item) => `${String(start + item).padStart(widest)}${separator}`);
  },
};

/**
 * Writes a bullet or task list; a list right after another one takes the other marker and starts on
 * the next line, so the two stay separate lists, as adjacent numbered lists alternate "." and ")".
 */
function bulletListMarkdown(this: { editor: Editor }, state: SerializerState, node: ProseNode, parent: ProseNode, index: number): void {
  let run = 0;
  while (index - run > 0 && listMarkerKind(parent.child(index - run - 1).type.name) === 'bullet') run += 1;
  const options = (this.editor.storage as unknown as { markdown: { options: { bulletListMarker?: string } } }).markdown.options;
  const base = options.bulletListMarker || '-';
  const marker = run % 2 === 0 ? base : base === '*' ? '-' : '*';
  const listState = state as ListWriter;
  if (run > 0 && listState.closed && listMarkerKind(listState.closed.type.name) === 'bullet') listState.flushClose(1);
  listState.renderList(node, '  ', () => `${marker} `);
}

const NoteStarterKit = StarterKit.extend({
  addExtensions() {
    return (this.parent?.() ?? []).map((extension) => {
      if (extension.name === 'bulletList') return extension.extend({ addStorage: () => nodeMarkdown({ serialize: bulletListMarkdown }) });
      const serialize = NOTE_KIT_MARKDOWN[extension.name];
      return serialize ? extension.extend({ addStorage: () => nodeMarkdown({ serialize }) }) : extension;
    });
  },
});

const NoteParagraph = Paragraph.extend({
  addStorage() {
    return nodeMarkdown({
      serialize(state, node, parent, index) {
        if (node.childCount === 0) {
          if (isAfterLastContent(node, parent, index)) return;
          // An item that starts with another block holds an empty line only because items must start
          // with one: the block is written on the item's own line, where it is read back from.
          if (opensItemBeforeBlock(parent, index)) return;
          // An empty item is its marker alone; a no-break space there would be read back as its text.
          if (parent.type.name === 'listItem' && parent.childCount === 1) {
            state.write();
            state.closeBlock(node);
            return;
          }
          const next = index + 1 < parent.childCount ? parent.child(index + 1) : null;
          if (next?.type.name !== 'footnotes') state.write('&nbsp;');
          // Written as nothing at the very start, it has nothing to be kept apart from: closed, it would
          // start the note with a line break.
          else if (state.out === '') return;
          state.closeBlock(node);
          return;
        }
        state.renderInline(node);
        state.closeBlock(node);
      },
      parse: {
        updateDOM(element) {
          openItemsBeforeBlocks(element);
          // Paragraphs that hold only no-break spaces are the written form of empty lines.
          for (const paragraph of Array.from(element.querySelectorAll('p'))) {
            if (paragraph.children.length === 0 && isNoBreakSpaceLine(paragraph.textContent ?? '')) {
              paragraph.textContent = '';
            }
          }
        },
      },
    });
  },
});

/**
 * Plain text is escaped only where it would otherwise read as markup: a "<" that could open a tag, an
 * "&" that could start an entity, and the Markdown characters the serialiser escapes; a backslash
 * before a letter, digit or space is literal in Markdown and stays single (Windows paths).
 */
export function escapePlainText(text: string): string {
  return text.replace(/&(?=#?[A-Za-z0-9]+;)/g, '&amp;').replace(/<(?=[A-Za-z/!?])/g, '&lt;');
}

/**
 * What the serialiser's own escaping leaves that still starts a block at the start of a line: an
 * ordered item with ")", a "+" bullet before a tab, a bar that could open a table row, and, on a line
 * after a hard break, a run of "=" that would make the line before it a heading.
 */
export function escapeLineStart(line: string, afterBreak: boolean): string {
  const escaped = line.replace(/^(\s*\d{1,9})\)(?=\s|$)/, '$1\\)').replace(/^(\s*)\+(?=\t)/, '$1\\+').replace(/^(\s*)\|/, '$1\\|');
  return afterBreak ? escaped.replace(/^( {0,3})=/, '$1\\=') : escaped;
}

const NoteText = Text.extend({
  addStorage() {
    return nodeMarkdown({
      serialize(state, node) {
        const text = node.text ?? '';
        // An autolink is written as its address between angle brackets, where an escape would be part of it.
        if (state.inAutolink) {
          state.text(text, false);
          return;
        }
        // A text right after a hard break starts a line of its own, which must not start a block.
        const afterBreak = state.out.endsWith('\\\n');
        const lineStart = afterBreak || state.atBlockStart === true;
        state.write();
        const before = state.out.length;
        if (afterBreak) state.atBlockStart = true;
        state.text(escapePlainText(text));
        let written = state.out.slice(before);
        if (lineStart) written = escapeLineStart(written, afterBreak);
        state.out = state.out.slice(0, before) + escapeMathDollars(written.replace(/\\\\(?=[\p{L}\p{N} ])/gu, '\\'));
      },
    });
  },
});

const NoteHeading = Heading.extend({
  addStorage() {
    return nodeMarkdown({
      serialize(state, node) {
        state.write(`${'#'.repeat(Number(node.attrs.level))} `);
        const before = state.out.length;
        renderOneLine(state, node);
        const written = state.out.slice(before);
        // A trailing run of "#" would read as the heading's closing sequence.
        const trailing = /(?<!\\)(#+)$/.exec(written);
        if (trailing) state.out = state.out.slice(0, state.out.length - trailing[1]!.length) + '\\' + trailing[1];
        state.closeBlock(node);
      },
    });
  },
  addKeyboardShortcuts() {
    const shortcuts: Record<string, () => boolean> = {};
    for (const level of [1, 2, 3, 4, 5, 6] as const) {
      shortcuts[`Mod-Shift-${level}`] = () => this.editor.commands.toggleHeading({ level });
    }
    return shortcuts;
  },
});

/**
 * Inline code that other marks may surround: a link whose text is code, or code in bold, stays so. It
 * comes last among the marks, so the serialiser writes it innermost, where its text is not escaped.
 */
const NoteCode = Code.extend({
  priority: 1,
  excludes: '',
  addStorage() {
    return markMarkdown({
      serialize: {
        // Each text piece is written as a span of its own.
        open: (_state, _mark, parent, index) => codeTicks(parent.child(index).text ?? '', 'open'),
        close: (_state, _mark, parent, index) => codeTicks(parent.child(index - 1).text ?? '', 'close'),
        escape: false,
      },
    });
  },
});

/**
 * The backticks around a code text: one more than its longest run of backticks, with a space inside
 * each end where the reader would take them off the text: a text with backticks (one at an end would
 * join the fence) and one that starts and ends with a space, of which the reader drops one each side.
 */
export function codeTicks(text: string, side: 'open' | 'close'): string {
  const longest = Math.max(0, ...(text.match(/`+/g) ?? []).map((run) => run.length));
  const ticks = '`'.repeat(longest + 1);
  if (longest === 0 && !/^ .+ $/.test(text)) return ticks;
  return side === 'open' ? `${ticks} ` : ` ${ticks}`;
}

/** Whether a link is written as an autolink: its text is its address, or its mail address alone. */
function isAutolink(mark: ProseMark, parent: ProseNode, index: number): boolean {
  const href = String(mark.attrs.href ?? '');
  if (mark.attrs.title || !/^\w+:/.test(href)) return false;
  const content = parent.child(index);
  if (!content.isText || (content.text !== href && `mailto:${content.text ?? ''}` !== href) || content.marks[content.marks.length - 1] !== mark) return false;
  return index === parent.childCount - 1 || !mark.isInSet(parent.child(index + 1).marks);
}

// A target is written as it is when its parentheses pair up, as in 'https://example.com/a_(b)'.
const PLAIN_TARGET = /^(?:[^()\s"\\]|\([^()\s"\\]*\))*$/;

const linkMarkdown = {
  open(state: SerializerState, mark: ProseMark, parent: ProseNode, index: number) {
    state.inAutolink = isAutolink(mark, parent, index);
    return state.inAutolink ? '<' : '[';
  },
  close(state: SerializerState, mark: ProseMark) {
    const autolink = state.inAutolink;
    state.inAutolink = undefined;
    if (autolink) return '>';
    const href = String(mark.attrs.href ?? '');
    const title = mark.attrs.title ? ` "${String(mark.attrs.title).replace(/"/g, '\\"')}"` : '';
    return `](${PLAIN_TARGET.test(href) ? href : href.replace(/[()"]/g, '\\$&')}${title})`;
  },
  mixable: true,
};

const NoteUnderline = Underline.extend({
  addStorage() {
    return markMarkdown({ serialize: { open: '<u>', close: '</u>', mixable: true } });
  },
});

const NoteHighlight = Highlight.configure({ multicolor: true }).extend({
  addStorage() {
    return markMarkdown({
      serialize: {
        open: (_state, mark) => (mark.attrs.color ? `<mark style="background-color: ${String(mark.attrs.color).replace(/[<>"]/g, '')}">` : '=='),
        close: (_state, mark) => (mark.attrs.color ? '</mark>' : '=='),
        mixable: true,
      },
      parse: { setup: (md) => installOnce(md, 'highlight', () => pairedMarkRule(md, 'highlight', '==', '<mark>', '</mark>')) },
    });
  },
});

const lowlight = createLowlight(common);

/** The languages the code blocks highlight, for the language menu. */
export const codeLanguages = (): string[] => lowlight.listLanguages().sort();

const NoteCodeBlock = CodeBlockLowlight.configure({ lowlight, defaultLanguage: 'plaintext' }).extend({
  addAttributes() {
    return {
      ...this.parent?.(),
      info: { default: '', parseHTML: (element) => element.getAttribute('data-info') ?? '', renderHTML: () => ({}) },
    };
  },
  addStorage() {
    return fenceMarkdown;
  },
  addProseMirrorPlugins() {
    // The library's colouring scans the whole document on every change; ours colours what changed.
    const inherited = (this.parent?.() ?? []).filter((plugin) => !(plugin as unknown as { key: string }).key.startsWith('lowlight$'));
    return [...inherited, codeHighlightPlugin({ typeName: this.name, highlighter: lowlight, defaultLanguage: 'plaintext' })];
  },
});

const alignAttribute = {
  align: { default: null, parseHTML: (element: HTMLElement) => cellAlignment(element), renderHTML: (attributes: Record<string, unknown>) => (attributes.align ? { style: `text-align: ${String(attributes.align)}` } : {}) },
};
const NoteTableHeader = TableHeader.extend({ addAttributes: () => ({ ...TableHeader.config.addAttributes?.call(undefined as never), ...alignAttribute, ...columnWidthAttribute }) });
const NoteTableCell = TableCell.extend({ addAttributes: () => ({ ...TableCell.config.addAttributes?.call(undefined as never), ...alignAttribute, ...columnWidthAttribute }) });

function delimiterFor(align: unknown): string {
  return align === 'center' ? ':---:' : align === 'right' ? '---:' : align === 'left' ? ':---' : '---';
}

const NoteTable = Table.configure({ resizable: false, HTMLAttributes: { class: 'zq-table' } }).extend({
  addStorage() {
    return nodeMarkdown({
      serialize(state: SerializerState, node) {
        state.inTable = true;
        node.forEach((row, _offset, rowIndex) => {
          state.write('| ');
          row.forEach((cell, _cellOffset, cellIndex) => {
            if (cellIndex) state.write(' | ');
            const content = cell.firstChild;
            if (content && content.textContent.trim() !== '') {
              const before = state.out.length;
              cell.forEach((block, _blockOffset, blockIndex) => {
                if (blockIndex > 0) state.write('<br>');
                state.renderInline(block);
                finishCellMarks(state, block.type.schema);
              });
              state.out = state.out.slice(0, before) + escapeTableCellText(state.out.slice(before));
            }
          });
          state.write(' |');
          state.ensureNewLine();
          if (rowIndex === 0) {
            const delimiters: string[] = [];
            row.forEach((cell) => delimiters.push(delimiterFor(cell.attrs.align)));
            state.write(`| ${delimiters.join(' | ')} |`);
            state.ensureNewLine();
          }
        });
        state.closeBlock(node);
        state.inTable = false;
      },
    });
  },
});

const MixedListSplitter = Extension.create({
  name: 'mixedListSplitter',
  addStorage() {
    return nodeMarkdown({
      serialize: () => undefined,
      parse: {
        updateDOM(element) {
          // A list mixing task items and plain items becomes one list per run of the same kind.
          for (const list of Array.from(element.querySelectorAll('ul.contains-task-list'))) {
            const items = Array.from(list.children);
            const isTask = (item: Element) => item.classList.contains('task-list-item');
            if (items.every(isTask)) continue;
            let current: Element | null = null;
            let currentIsTask: boolean | null = null;
            const lists: Element[] = [];
            for (const item of items) {
              if (current === null || currentIsTask !== isTask(item)) {
                current = list.cloneNode(false) as Element;
                if (!isTask(item)) {
                  current.classList.remove('contains-task-list');
                  current.removeAttribute('data-type');
                }
                currentIsTask = isTask(item);
                lists.push(current);
              }
              current.appendChild(item);
            }
            list.replaceWith(...lists);
          }
        },
      },
    });
  },
});

export type NoteExtensionOptions = { placeholder?: string; task?: Partial<TaskOptions>; typedSymbols?: () => boolean; onSlash?: (state: SlashState) => void; onSuggest?: (state: SuggestState) => void; noteId?: string | null; openNoteLink?: (target: string) => void };

export function noteEditorExtensions(options: NoteExtensionOptions = {}): AnyExtension[] {
  return [
    NoteStarterKit.configure({
      code: false,
      codeBlock: false,
      link: false,
      underline: false,
      trailingNode: false,
      listKeymap: false,
      paragraph: false,
      text: false,
      heading: false,
      dropcursor: { color: 'var(--zq-accent, #4263eb)', width: 2 },
    }),
    NoteParagraph,
    NoteText,
    NoteHeading,
    NoteCode,
    NoteUnderline,
    Link.configure({
      openOnClick: false,
      autolink: true,
      linkOnPaste: true,
      HTMLAttributes: { rel: 'noopener noreferrer nofollow', target: '_blank' },
      // The program's own note links stay links; every other unknown scheme is refused as before.
      isAllowedUri: (url, context) => context.defaultValidate(url) || parseNoteLink(url) !== null,
    }).extend({
      inclusive: false,
      addStorage() {
        return markMarkdown({ serialize: linkMarkdown });
      },
      addPasteRules() {
        // Code may carry a link; an address-like word in pasted code ('Exporter.run') is no link of its own.
        const rules = this.parent?.() ?? [];
        for (const rule of rules) {
          const handler = rule.handler;
          rule.handler = (props) => {
            const code = props.state.schema.marks.code;
            return code && props.state.doc.rangeHasMark(props.range.from, props.range.to, code) ? null : handler(props);
          };
        }
        return rules;
      },
    }),
    TaskList.extend({ addStorage: () => nodeMarkdown({ serialize: bulletListMarkdown }) }),
    NoteTaskItem.extend({
      addStorage() {
        return nodeMarkdown({
          serialize(state, node) {
            state.write(node.attrs.checked ? '[x] ' : '[ ] ');
            renderItemContent(state, node);
          },
        });
      },
    }).configure({ nested: true }),
    TaskBehaviour.configure(options.task ?? {}),
    MixedListSplitter,
    NoteTable,
    TableRow,
    NoteTableHeader,
    NoteTableCell,
    PictureWithView,
    AttachmentWithView,
    PastePictures,
    LinkModifierOpen.configure({ openNote: options.openNoteLink ?? null }),
    WikiLink,
    WikiLinkTyping,
    SlashSuggestion.configure({ onChange: options.onSlash ?? (() => undefined) }),
    Suggestions.configure({ onChange: options.onSuggest ?? (() => undefined) }),
    TypedSymbols.configure({ enabled: options.typedSymbols ?? (() => false) }),
    InlineIconWithView,
    TaskReminder,
    TaskPriority,
    TaskDone,
    CalloutTitle,
    CalloutWithViews,
    CalloutTyping,
    InlineTagDecorations,
    FootnoteReference,
    Footnotes,
    Footnote,
    FootnoteTyping,
    PlaceMap,
    Doodle,
    AbcMusic,
    NoteCodeBlock,
    NoteHighlight,
    Spoiler,
    Superscript,
    Subscript,
    StyledSpan,
    SearchHighlight,
    Folds.configure({ noteId: options.noteId ?? null }),
    FoldKeys,
    RawInline,
    HtmlBlock,
    MathBlock,
    InlineMath,
    MathEditing,
    SlashInserts,
    Boards,
    DeferredBlocks,
    BoardCardDrag,
    ScrollOnFrame,
    Placeholder.configure({ placeholder: blockPlaceholder(options.placeholder ?? '') }),
    Markdown.configure({
      html: true,
      breaks: true,
      tightLists: true,
      tightListClass: 'tight',
      bulletListMarker: '-',
      transformPastedText: true,
      transformCopiedText: true,
    }),
    MarkDelimiters,
    ListTightness,
  ];
}
