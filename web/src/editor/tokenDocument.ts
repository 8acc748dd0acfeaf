import type { Editor } from '@tiptap/core';
import type { Mark, Node as ProseNode, Schema } from '@tiptap/pm/model';
import type { MarkdownIt, Token } from 'markdown-it';
import { CALLOUT_HEADER } from './nodes';

// A note body read straight from markdown-it's tokens into the editor's document, without the HTML
// text, the element built from it and the element parse in between: on a long note those allocate
// tens of megabytes per open. The document must be the one the element path builds, so this covers
// only constructs whose result it reproduces exactly, whitespace rules included; on anything else it
// answers null and the caller takes the element path for the whole note.

type MarkdownParserLike = { md: MarkdownIt; parse(content: string): string };

class Unsupported extends Error {}

const giveUp = (): never => {
  throw new Unsupported();
};

// Fences shown by a block of their own; their elements are rewritten before the element parse.
const OWN_FENCE_LANGUAGES = new Set(['map', 'abc', 'doodle']);
const ATOM_SPAN = /^<span data-type="(wikiLink|taskPriority|taskReminder|taskDone|inlineIcon)"((?: data-[a-z]+="[^"]*")*)><\/span>$/;
const ATTRIBUTE = / data-([a-z]+)="([^"]*)"/g;
const TASK_BOX = /^<input class="task-list-item-checkbox"( checked="")? disabled="" type="checkbox">$/;
// The whitespace the element parse collapses (form feed included).
const WHITESPACE = /[ \t\r\n\f]+/g;
const NBSP_ONLY = /^[\u00a0\s]*$/;

const unescapeAttribute = (text: string) => text.replace(/&quot;/g, '"').replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&amp;/g, '&');

// The inline part of a block as the element path would hold it: texts merged between elements.
type InlinePiece = { kind: 'text'; value: string } | { kind: 'mark'; mark: Mark; children: InlinePiece[] } | { kind: 'atom'; node: ProseNode } | { kind: 'break' };

class Builder {
  constructor(private readonly schema: Schema) {}

  private node(name: string, attrs: Record<string, unknown> | null, content: ProseNode[]): ProseNode {
    const type = this.schema.nodes[name] ?? giveUp();
    return type.createChecked(attrs, content);
  }

  private markOf(name: string): Mark {
    return (this.schema.marks[name] ?? giveUp()).create();
  }

  private atom(html: string): ProseNode {
    const match = ATOM_SPAN.exec(html) ?? giveUp();
    const attributes: Record<string, string> = {};
    for (const [, key, value] of (match[2] ?? '').matchAll(ATTRIBUTE)) attributes[key!] = unescapeAttribute(value ?? '');
    const name = match[1]!;
    if (name === 'wikiLink') {
      for (const key of Object.keys(attributes)) if (!['type', 'target', 'label', 'suggested'].includes(key)) giveUp();
      return this.node(name, { target: attributes.target ?? '', label: attributes.label ?? null, suggested: attributes.suggested === 'true' }, []);
    }
    for (const key of Object.keys(attributes)) if (key !== 'type' && key !== 'spec') giveUp();
    return this.node(name, { spec: attributes.spec ?? '' }, []);
  }

  /** The inline tokens as the element tree markdown-it's HTML would parse to. */
  private pieces(tokens: Token[]): InlinePiece[] {
    const root: InlinePiece[] = [];
    const stack: { children: InlinePiece[]; closer: string }[] = [{ children: root, closer: '' }];
    const top = () => stack[stack.length - 1]!.children;
    const addText = (value: string) => {
      if (value === '') return;
      const children = top();
      const last = children[children.length - 1];
      if (last?.kind === 'text') last.value += value;
      else children.push({ kind: 'text', value });
    };
    const open = (name: string, closer: string) => {
      const children: InlinePiece[] = [];
      top().push({ kind: 'mark', mark: this.markOf(name), children });
      stack.push({ children, closer });
    };
    const close = (closer: string) => {
      if (stack.length === 1 || stack[stack.length - 1]!.closer !== closer) giveUp();
      stack.pop();
    };
    for (const token of tokens) {
      switch (token.type) {
        case 'text':
          addText(token.content);
          break;
        case 'softbreak':
        case 'hardbreak':
          // With line breaks on, both are written as '<br>\n'.
          top().push({ kind: 'break' });
          addText('\n');
          break;
        case 'strong_open':
          open('bold', 'strong_close');
          break;
        case 'em_open':
          open('italic', 'em_close');
          break;
        case 's_open':
          open('strike', 's_close');
          break;
        case 'strong_close':
        case 'em_close':
        case 's_close':
          close(token.type);
          break;
        case 'code_inline':
          top().push({ kind: 'mark', mark: this.markOf('code'), children: token.content === '' ? [] : [{ kind: 'text', value: token.content }] });
          break;
        case 'zq_html':
          top().push({ kind: 'atom', node: this.atom(token.content) });
          break;
        default:
          giveUp();
      }
    }
    if (stack.length !== 1) giveUp();
    return root;
  }

  /** The inline nodes of a block from its pieces, with the element parse's whitespace rules. */
  private inline(pieces: InlinePiece[]): ProseNode[] {
    const content: ProseNode[] = [];
    const walk = (siblings: InlinePiece[], marks: readonly Mark[]) => {
      siblings.forEach((piece, index) => {
        const before = index > 0 ? siblings[index - 1] : undefined;
        if (piece.kind === 'mark') walk(piece.children, piece.mark.addToSet(marks));
        else if (piece.kind === 'atom') content.push(marks.length > 0 ? piece.node.mark(marks) : piece.node);
        else if (piece.kind === 'break') content.push(this.node('hardBreak', null, []).mark(marks));
        else {
          let value = piece.value;
          // The line break that starts a text after an element is dropped (every line break here follows one).
          if (before && value.startsWith('\n')) value = value.slice(1);
          if (value === '') return;
          value = value.replace(WHITESPACE, ' ');
          if (value.startsWith(' ')) {
            const nodeBefore = content[content.length - 1];
            if (!nodeBefore || before?.kind === 'break' || (nodeBefore.isText && / $/.test(nodeBefore.text ?? ''))) value = value.slice(1);
          }
          if (value !== '') content.push(this.schema.text(value, marks));
        }
      });
    };
    walk(pieces, []);
    const last = content[content.length - 1];
    if (last?.isText) {
      const trimmed = (last.text ?? '').replace(/ +$/, '');
      if (trimmed === '') content.pop();
      else if (trimmed !== last.text) content[content.length - 1] = this.schema.text(trimmed, last.marks);
    }
    return content;
  }

  private paragraph(inline: Token): ProseNode {
    const children = inline.children ?? [];
    // A paragraph of no-break spaces alone is the written form of an empty line.
    if (children.every((child) => child.type === 'text')) {
      const text = children.map((child) => child.content).join('');
      if (text.includes('\u00a0') && NBSP_ONLY.test(text)) return this.node('paragraph', null, []);
    }
    return this.node('paragraph', null, this.inline(this.pieces(children)));
  }

  /** Blocks from `tokens[start]` up to the closing token `closer` (or the end); returns the index after it. */
  blocks(tokens: Token[], start: number, closer: string | null, into: ProseNode[]): number {
    let index = start;
    while (index < tokens.length) {
      const token = tokens[index]!;
      if (closer !== null && token.type === closer) return index + 1;
      index = this.block(tokens, index, into);
    }
    if (closer !== null) giveUp();
    return index;
  }

  private block(tokens: Token[], index: number, into: ProseNode[]): number {
    const token = tokens[index]!;
    switch (token.type) {
      case 'paragraph_open': {
        const inline = tokens[index + 1];
        if (inline?.type !== 'inline' || tokens[index + 2]?.type !== 'paragraph_close') giveUp();
        into.push(this.paragraph(inline!));
        return index + 3;
      }
      case 'heading_open': {
        const inline = tokens[index + 1];
        if (inline?.type !== 'inline' || tokens[index + 2]?.type !== 'heading_close') giveUp();
        const level = Number(token.tag.slice(1));
        into.push(this.node('heading', { level }, this.inline(this.pieces(inline!.children ?? []))));
        return index + 3;
      }
      case 'hr':
        into.push(this.node('horizontalRule', null, []));
        return index + 1;
      case 'fence':
        into.push(this.fence(token));
        return index + 1;
      case 'bullet_list_open':
      case 'ordered_list_open':
        return this.list(tokens, index, into);
      case 'blockquote_open':
        return this.quote(tokens, index, into);
      case 'table_open':
        return this.table(tokens, index, into);
      default:
        return giveUp();
    }
  }

  private fence(token: Token): ProseNode {
    const info = token.info.trim();
    const language = info.split(/\s+/)[0] ?? '';
    if (OWN_FENCE_LANGUAGES.has(language.toLowerCase())) giveUp();
    const code = token.content.replace(/\n$/, '');
    const attrs: Record<string, unknown> = { info };
    if (language && language !== 'fold' && !language.includes('=')) attrs.language = language;
    return this.node('codeBlock', attrs, code === '' ? [] : [this.schema.text(code)]);
  }

  private list(tokens: Token[], index: number, into: ProseNode[]): number {
    const open = tokens[index]!;
    const ordered = open.type === 'ordered_list_open';
    const closer = ordered ? 'ordered_list_close' : 'bullet_list_close';
    const isTaskList = open.attrGet('class') === 'contains-task-list';
    if (open.attrs?.some(([name]) => name !== 'class' && name !== 'start')) giveUp();
    const items: ProseNode[] = [];
    let position = index + 1;
    while (tokens[position]?.type === 'list_item_open') {
      const item = tokens[position]!;
      const isTask = item.attrGet('class') === 'task-list-item';
      if (isTask !== isTaskList) giveUp();
      const content: ProseNode[] = [];
      if (isTask) {
        // A task line: the check box, then the line's own inline content, and nothing under it.
        const [paragraphOpen, inline, paragraphClose, itemClose] = tokens.slice(position + 1, position + 5);
        if (paragraphOpen?.type !== 'paragraph_open' || !paragraphOpen.hidden || inline?.type !== 'inline' || paragraphClose?.type !== 'paragraph_close' || itemClose?.type !== 'list_item_close') giveUp();
        const [box, ...rest] = inline!.children ?? [];
        const checkbox = box?.type === 'html_inline' ? TASK_BOX.exec(box.content) : null;
        if (!checkbox) giveUp();
        // A line of no-break spaces alone is an empty task (a new board's card).
        const text = rest.every((child) => child.type === 'text') ? rest.map((child) => child.content).join('') : '';
        const empty = text.includes('\u00a0') && /^[\s\u00a0]*$/.test(text);
        content.push(this.node('paragraph', null, empty ? [] : this.inline(this.pieces(rest))));
        items.push(this.node('taskItem', { checked: checkbox![1] !== undefined }, content));
        position += 5;
        continue;
      }
      position = this.blocks(tokens, position + 1, 'list_item_close', content);
      // A loose list's items hold shown paragraphs; its attributes come from rules not reproduced here.
      if (content[0]?.type.name !== 'paragraph') giveUp();
      items.push(this.node('listItem', null, content));
    }
    if (tokens[position]?.type !== closer || items.length === 0) giveUp();
    for (let scan = index + 1; scan < position; scan += 1) {
      const token = tokens[scan]!;
      // A shown paragraph anywhere inside makes the list loose, whose form is left to the element path.
      if (token.type === 'paragraph_open' && !token.hidden) giveUp();
    }
    if (isTaskList) into.push(this.node('taskList', { tight: true }, items));
    else if (ordered) into.push(this.node('orderedList', { tight: true, start: Number(open.attrGet('start') ?? 1) }, items));
    else into.push(this.node('bulletList', { tight: true }, items));
    return position + 1;
  }

  private quote(tokens: Token[], index: number, into: ProseNode[]): number {
    const paragraphOpen = tokens[index + 1];
    const inline = tokens[index + 2];
    const header = paragraphOpen?.type === 'paragraph_open' && inline?.type === 'inline' ? this.calloutHeader(inline) : null;
    if (!header) {
      const content: ProseNode[] = [];
      const after = this.blocks(tokens, index + 1, 'blockquote_close', content);
      if (content.length === 0) giveUp();
      into.push(this.node('blockquote', null, content));
      return after;
    }
    if (tokens[index + 3]?.type !== 'paragraph_close') giveUp();
    const children = inline!.children!;
    const first = children[0]!;
    const titleTokens: Token[] = [];
    const restTokens: Token[] = [];
    const afterHeader = first.content.slice(header.length);
    const lead = afterHeader === '' ? [] : [Object.assign(Object.create(Object.getPrototypeOf(first) as object) as Token, first, { content: afterHeader })];
    let depth = 0;
    let broken = false;
    for (const child of [...lead, ...children.slice(1)]) {
      if (!broken && (child.type === 'softbreak' || child.type === 'hardbreak')) {
        // The title ends at the first line break; one inside a mark would cut the mark in two.
        if (depth !== 0) giveUp();
        broken = true;
        continue;
      }
      if (child.nesting === 1) depth += 1;
      if (child.nesting === -1) depth -= 1;
      (broken ? restTokens : titleTokens).push(child);
    }
    const [, keyword, meta, fold] = CALLOUT_HEADER.exec(first.content)!;
    const content: ProseNode[] = [this.node('calloutTitle', null, this.inline(this.pieces(titleTokens)))];
    if (restTokens.length > 0) content.push(this.node('paragraph', null, this.inline(this.pieces(restTokens))));
    const after = this.blocks(tokens, index + 4, 'blockquote_close', content);
    into.push(this.node('callout', { keyword: keyword ?? 'info', meta: meta ?? null, collapsed: fold === '-' }, content));
    return after;
  }

  /** The header text opening a callout's first line, or null when the quote is not a callout. */
  private calloutHeader(inline: Token): string | null {
    const children = inline.children ?? [];
    const first = children[0];
    if (first?.type !== 'text') return null;
    const header = CALLOUT_HEADER.exec(first.content);
    if (!header) return null;
    // The header is matched on the line's HTML, where a text stops at the next element.
    if (header[0].endsWith(' ')) return header[0];
    if (header[0].length < first.content.length) return null;
    const next = children[1];
    if (next === undefined || next.type === 'softbreak' || next.type === 'hardbreak') return header[0];
    return giveUp();
  }

  private table(tokens: Token[], index: number, into: ProseNode[]): number {
    const rows: ProseNode[] = [];
    let position = index + 1;
    for (; tokens[position]?.type !== 'table_close'; position += 1) {
      const token = tokens[position] ?? giveUp();
      if (['thead_open', 'thead_close', 'tbody_open', 'tbody_close'].includes(token.type)) continue;
      if (token.type !== 'tr_open') giveUp();
      const cells: ProseNode[] = [];
      position += 1;
      while (tokens[position]?.type === 'th_open' || tokens[position]?.type === 'td_open') {
        const open = tokens[position]!;
        const inline = tokens[position + 1];
        if (inline?.type !== 'inline' || tokens[position + 2]?.type !== open.type.replace('_open', '_close')) giveUp();
        const style = open.attrGet('style');
        if (open.attrs?.some(([name]) => name !== 'style')) giveUp();
        const align = style === null ? null : (/^text-align:(left|center|right)$/.exec(String(style)) ?? giveUp())[1];
        const paragraph = this.node('paragraph', null, this.inline(this.pieces(inline!.children ?? [])));
        cells.push(this.node(open.type === 'th_open' ? 'tableHeader' : 'tableCell', { align }, [paragraph]));
        position += 3;
      }
      if (tokens[position]?.type !== 'tr_close' || cells.length === 0) giveUp();
      rows.push(this.node('tableRow', null, cells));
    }
    into.push(this.node('table', null, rows));
    return position + 1;
  }
}

/** The document of a Markdown body built from its tokens, or null when the element path must build it. */
export function tokenDocument(editor: Editor, markdown: string): ProseNode | null {
  const parser = (editor.storage as unknown as { markdown?: { parser?: MarkdownParserLike } }).markdown?.parser;
  if (!parser?.md) return null;
  // The Markdown extension adds its extensions' rules to the parser when it first parses.
  parser.parse('');
  try {
    const tokens = parser.md.parse(markdown, {});
    const blocks: ProseNode[] = [];
    const builder = new Builder(editor.schema);
    builder.blocks(tokens, 0, null, blocks);
    if (blocks.length === 0) return null;
    return editor.schema.topNodeType.createChecked(null, blocks);
  } catch (error) {
    if (error instanceof Unsupported) return null;
    if (error instanceof RangeError) return null;
    throw error;
  }
}
