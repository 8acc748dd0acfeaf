import { Extension } from '@tiptap/core';
import type { Node as ProseNode } from '@tiptap/pm/model';
import type { MarkdownIt, StateBlock, Token } from 'markdown-it';
import { installOnce } from './markdownIt';
import { nodeMarkdown, type SerializerState } from './nodes';

// Whether a list is tight (its items and their blocks close together) or loose (shown with space
// between its items). Looseness belongs to the list's own items: a blank line between two of them,
// or a blank line between two blocks of one item where none was needed. Paragraphs deeper inside
// (in a quote, a sub-list) do not make the list loose. Some blocks of a tight item still need a blank
// line before them (a paragraph after a sub-list or a quote would otherwise continue it); the writer
// puts one there and the reader does not count it, so a tight list stays tight through a save.
//
// The reader marks every list it reads with "data-tight", which both ways of reading a note into the
// editor take as the list's tightness.

/**
 * The lists that share their markers: bullets and task lines ("-", "*") or numbers ("." and ")").
 * Lists of one kind side by side alternate their markers, or they would be read as one list.
 */
export function listMarkerKind(type: string): 'bullet' | 'number' | null {
  if (type === 'bulletList' || type === 'taskList') return 'bullet';
  return type === 'orderedList' ? 'number' : null;
}

/** What a block is, for the line it needs before it. */
export type BlockKind = 'paragraph' | 'heading' | 'fence' | 'rule' | 'quote' | 'list' | 'other';

const NODE_KINDS: Record<string, BlockKind> = {
  paragraph: 'paragraph',
  // Pictures and attachments are written as a paragraph of their own.
  image: 'paragraph',
  attachment: 'paragraph',
  heading: 'heading',
  codeBlock: 'fence',
  placeMap: 'fence',
  doodle: 'fence',
  abcMusic: 'fence',
  horizontalRule: 'rule',
  blockquote: 'quote',
  callout: 'quote',
  bulletList: 'list',
  orderedList: 'list',
  taskList: 'list',
};

const TOKEN_KINDS: Record<string, BlockKind> = {
  paragraph_open: 'paragraph',
  heading_open: 'heading',
  fence: 'fence',
  // Written back as a fence.
  code_block: 'fence',
  hr: 'rule',
  blockquote_open: 'quote',
  bullet_list_open: 'list',
  ordered_list_open: 'list',
};

export const nodeKind = (node: ProseNode): BlockKind => NODE_KINDS[node.type.name] ?? 'other';
const tokenKind = (token: Token): BlockKind => TOKEN_KINDS[token.type] ?? 'other';

/**
 * Whether a tight item's block `next` may stand on the line right after its block `previous`: it
 * ends the block before it (a heading, fence or quote interrupts a paragraph), or the block before
 * it ends by itself. A paragraph after a paragraph, quote or list would continue it, and an HTML
 * block or table runs on to a blank line. A sub-list's own rule decides the line before a sub-list.
 */
export function followsOnNextLine(previous: BlockKind, next: BlockKind): boolean {
  if (next === 'list') return previous !== 'list';
  if (previous === 'heading' || previous === 'fence' || previous === 'rule') return true;
  if (next === 'heading' || next === 'fence') return previous === 'paragraph' || previous === 'quote' || previous === 'list';
  if (next === 'quote') return previous === 'paragraph' || previous === 'list';
  return false;
}

/** Whether the list whose tokens run from `open` to its close is loose, by its own items. */
function isLoose(state: StateBlock, tokens: Token[], open: number): boolean {
  const itemLevel = tokens[open]!.level + 1;
  let itemCount = 0;
  let previous: Token | null = null;
  for (let index = open + 1; index < tokens.length; index += 1) {
    const token = tokens[index]!;
    if (token.level < itemLevel) break;
    if (token.level === itemLevel && token.type === 'list_item_open') {
      if (itemCount > 0 && token.map && state.isEmpty(token.map[0] - 1)) return true;
      itemCount += 1;
      previous = null;
    } else if (token.level === itemLevel + 1 && token.nesting !== -1 && token.map) {
      const blankBefore = previous?.map && token.map[0] > previous.map[0] && state.isEmpty(token.map[0] - 1);
      if (blankBefore && followsOnNextLine(tokenKind(previous!), tokenKind(token))) return true;
      previous = token;
    }
  }
  return false;
}

/** The list rule, marking each list it reads with its tightness. */
function installListTightness(md: MarkdownIt): void {
  type Rule = { name: string; fn: (state: StateBlock, start: number, end: number, silent: boolean) => boolean; alt: string[] };
  const rules = (md.block.ruler as unknown as { __rules__: Rule[] }).__rules__;
  const list = rules.find((rule) => rule.name === 'list');
  if (!list) throw new Error('the Markdown parser has no list rule');
  const read = list.fn;
  md.block.ruler.at(
    'list',
    (state, start, end, silent) => {
      const first = state.tokens.length;
      if (!read(state, start, end, silent)) return false;
      if (silent) return true;
      const open = state.tokens[first];
      if (open?.type === 'bullet_list_open' || open?.type === 'ordered_list_open') open.attrSet('data-tight', isLoose(state, state.tokens, first) ? 'false' : 'true');
      return true;
    },
    { alt: [...list.alt] },
  );
}

/** The tightness an element of a list says it has; one from elsewhere, unmarked, is tight without paragraphs. */
export function elementIsTight(element: HTMLElement): boolean {
  const marked = element.getAttribute('data-tight');
  return marked === null ? !element.querySelector('p') : marked === 'true';
}

type ListState = SerializerState & { inTightList?: boolean; closed: ProseNode | null; flushClose(size?: number): void };

/** Writes a list item's blocks: in a tight list, each on the next line wherever it can stand there. */
export function renderItemContent(state: SerializerState, item: ProseNode): void {
  const listState = state as ListState;
  item.forEach((child, _offset, index) => {
    if (index > 0 && listState.inTightList && listState.closed && nodeKind(child) !== 'list' && followsOnNextLine(nodeKind(item.child(index - 1)), nodeKind(child))) {
      listState.flushClose(1);
    }
    state.render(child, item, index);
  });
}

// The blocks that may follow the text of a tight item.
const ITEM_BLOCKS = new Set(['UL', 'OL', 'BLOCKQUOTE', 'PRE', 'TABLE', 'DIV', 'H1', 'H2', 'H3', 'H4', 'H5', 'H6', 'HR']);

/** Lists read and keep their tightness as described above. */
export const ListTightness = Extension.create({
  name: 'listTightness',
  addGlobalAttributes() {
    return [
      {
        types: ['bulletList', 'orderedList', 'taskList'],
        attributes: {
          tight: {
            default: true,
            parseHTML: elementIsTight,
            renderHTML: (attributes) => ({ 'data-tight': attributes.tight ? 'true' : null }),
          },
        },
      },
    ];
  },
  addStorage() {
    return nodeMarkdown({
      serialize: () => undefined,
      parse: {
        setup: (md) => installOnce(md, 'listTightness', installListTightness),
        updateDOM(element) {
          // A tight item's text ends with the line break before the block under it; pasted text keeps
          // its white space, where that break would become a line break at the end of the item's line.
          for (const item of Array.from(element.querySelectorAll('li'))) {
            for (const child of Array.from(item.childNodes)) {
              const next = child.nextSibling;
              if (child.nodeType === Node.TEXT_NODE && next?.nodeType === Node.ELEMENT_NODE && ITEM_BLOCKS.has((next as Element).tagName)) {
                child.nodeValue = (child.nodeValue ?? '').replace(/\n$/, '');
              }
            }
          }
        },
      },
    });
  },
});
