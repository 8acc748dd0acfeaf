import type { Editor } from '@tiptap/core';
import type { Mark, Node as ProseNode, Schema } from '@tiptap/pm/model';
import type { MarkdownIt, Token } from 'markdown-it';
import { CALLOUT_HEADER } from './nodes';
import { isNoBreakSpaceLine, keepsInlineHtml } from './markdownIt';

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

// Fences shown by a block of their own, by language; their elements are rewritten before the element parse.
const OWN_FENCE_NODES = new Map([
  ['map', 'placeMap'],
  ['abc', 'abcMusic'],
  ['doodle', 'doodle'],
]);
const ATOM_SPAN = /^<span data-type="(wikiLink|taskPriority|taskReminder|taskDone|inlineIcon|inlineMath|attachment)"((?: data-[a-z]+="[^"]*")*)><\/span>$/;
const BLOCK_MATH = /^<div data-type="blockMath" data-latex="([^"]*)" data-form="([^"]*)"><\/div>$/;
// The size and placement written right after a picture: '{width=50 align=center}'.
const PICTURE_SUFFIX = /^\{([^}\n]*)\}/;
const PICTURE_OPTION = /(width|align|caption-align)=([A-Za-z0-9]+)/g;
// Inline tags written without attributes: the mark each opens (with the rule that reads it), or what it is.
const SIMPLE_TAGS = new Map<string, readonly [string, string] | 'close' | 'break'>([
  ['<u>', ['underline', 'u']],
  ['<sup>', ['superscript', 'sup:not([data-type])']],
  ['<sub>', ['subscript', 'sub:not([data-type])']],
  ['<mark>', ['highlight', 'mark']],
  ['</u>', 'close'],
  ['</sup>', 'close'],
  ['</sub>', 'close'],
  ['</mark>', 'close'],
  ['<br>', 'break'],
  ['<br/>', 'break'],
  ['<br />', 'break'],
]);
const ATTRIBUTE = / data-([a-z]+)="([^"]*)"/g;
const TASK_BOX = /^<input class="task-list-item-checkbox"( checked="")? disabled="" type="checkbox">$/;
// The whitespace the element parse collapses (form feed included).
const WHITESPACE = /[ \t\r\n\f]+/g;

const unescapeAttribute = (text: string) => text.replace(/&quot;/g, '"').replace(/&lt;/g, '<').replace(/&gt;/g, '>').replace(/&amp;/g, '&');

// The inline part of a block as the element path would hold it: texts merged between elements. A
// mark of null is an element no mark rule takes (a link whose address the link rule refuses): its
// content is read as if it stood outside it. A block is a picture or an attachment written inline,
// which the element path lifts out of its paragraph.
type InlinePiece =
  | { kind: 'text'; value: string; code?: true }
  | { kind: 'mark'; mark: Mark | null; children: InlinePiece[]; link?: Record<string, string> }
  | { kind: 'atom'; node: ProseNode }
  | { kind: 'block'; node: ProseNode | null; picture?: Record<string, string> }
  | { kind: 'break' };

/** An element's attributes as the parse rules read them, without building the element. */
function attributeElement(attributes: Record<string, string>): HTMLElement {
  const has = (name: string) => Object.prototype.hasOwnProperty.call(attributes, name);
  // No element here carries a style; the rules that read one find it empty, as on a real element.
  const style = new Proxy({}, { get: (_target, key) => (key === 'getPropertyValue' ? () => '' : '') });
  return { getAttribute: (name: string) => (has(name) ? attributes[name] : null), hasAttribute: has, style } as unknown as HTMLElement;
}

class Builder {
  constructor(
    private readonly schema: Schema,
    private readonly md: MarkdownIt,
    private readonly env: Record<string, unknown>,
  ) {}

  private node(name: string, attrs: Record<string, unknown> | null, content: ProseNode[]): ProseNode {
    const type = this.schema.nodes[name] ?? giveUp();
    return type.createChecked(attrs, content);
  }

  private markOf(name: string): Mark {
    return (this.schema.marks[name] ?? giveUp()).create();
  }

  /**
   * The attributes the element parse gives the element `selector` names, from the same rule, or false
   * when the rule refuses the element. Rules that would need more of the element than its attributes
   * leave the note to the element path.
   */
  private ruleAttrs(kind: 'nodes' | 'marks', name: string, selector: string, attributes: Record<string, string>): Record<string, unknown> | false {
    const type = this.schema[kind][name] ?? giveUp();
    const rule = (type.spec.parseDOM ?? []).find((candidate) => 'tag' in candidate && candidate.tag === selector) ?? giveUp();
    if (!('tag' in rule)) return giveUp();
    if (!rule.getAttrs) return rule.attrs ?? {};
    const getAttrs = rule.getAttrs as (element: HTMLElement) => Record<string, unknown> | false | null | undefined;
    let attrs: Record<string, unknown> | false | null | undefined;
    try {
      attrs = getAttrs(attributeElement(attributes));
    } catch {
      return giveUp();
    }
    return attrs === false ? false : (attrs ?? {});
  }

  private markFromRule(name: string, selector: string, attributes: Record<string, string>): Mark | null {
    const attrs = this.ruleAttrs('marks', name, selector, attributes);
    return attrs === false ? null : (this.schema.marks[name] ?? giveUp()).create(attrs);
  }

  private atom(html: string): InlinePiece {
    const match = ATOM_SPAN.exec(html) ?? giveUp();
    const attributes: Record<string, string> = {};
    for (const [, key, value] of (match[2] ?? '').matchAll(ATTRIBUTE)) attributes[key!] = unescapeAttribute(value ?? '');
    const name = match[1]!;
    const allow = (keys: string[]) => {
      for (const key of Object.keys(attributes)) if (key !== 'type' && !keys.includes(key)) giveUp();
    };
    if (name === 'attachment') {
      allow(['src', 'filename', 'filesize', 'mimetype']);
      const attrs = { src: attributes.src ?? '', filename: attributes.filename ?? '', filesize: attributes.filesize ?? '', mimetype: attributes.mimetype ?? '' };
      return { kind: 'block', node: this.node(name, attrs, []) };
    }
    return { kind: 'atom', node: this.inlineAtom(name, attributes) };
  }

  private inlineAtom(name: string, attributes: Record<string, string>): ProseNode {
    if (name === 'inlineMath') {
      for (const key of Object.keys(attributes)) if (key !== 'type' && key !== 'latex') giveUp();
      return this.node(name, { latex: attributes.latex ?? '' }, []);
    }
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
    type Open = { children: InlinePiece[]; closer: string; piece: InlinePiece | null; parent: InlinePiece[] };
    const stack: Open[] = [{ children: root, closer: '', piece: null, parent: root }];
    const top = () => stack[stack.length - 1]!.children;
    const addText = (value: string) => {
      if (value === '') return;
      const children = top();
      const last = children[children.length - 1];
      if (last?.kind === 'text') last.value += value;
      else children.push({ kind: 'text', value });
    };
    const openMark = (mark: Mark | null, closer: string, link?: Record<string, string>) => {
      const children: InlinePiece[] = [];
      const piece: InlinePiece = { kind: 'mark', mark, children, ...(link ? { link } : {}) };
      const parent = top();
      parent.push(piece);
      stack.push({ children, closer, piece, parent });
    };
    const open = (name: string, closer: string) => openMark(this.markOf(name), closer);
    const close = (closer: string) => {
      if (stack.length === 1 || stack[stack.length - 1]!.closer !== closer) giveUp();
      const { piece, parent } = stack.pop()!;
      // A link around nothing but a picture becomes the picture's own link.
      if (piece?.kind === 'mark' && piece.link && piece.children.length === 1) {
        const only = piece.children[0]!;
        if (only.kind === 'block' && only.picture) {
          only.picture['data-link-href'] = piece.link.href ?? '';
          if (piece.link.title !== undefined) only.picture['data-link-title'] = piece.link.title;
          parent[parent.length - 1] = only;
        }
      }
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
        case 'link_close':
          close(token.type);
          break;
        case 'link_open': {
          // A link inside a link is cut short by the HTML parser; its tree is left to it.
          if (stack.some((entry) => entry.closer === 'link_close')) giveUp();
          const link: Record<string, string> = {};
          for (const [name, value] of token.attrs ?? []) {
            if (name !== 'href' && name !== 'title') giveUp();
            link[name] = String(value);
          }
          openMark(this.markFromRule('link', 'a[href]', link), 'link_close', link);
          break;
        }
        case 'image': {
          const picture: Record<string, string> = {};
          for (const [name, value] of token.attrs ?? []) {
            if (name !== 'src' && name !== 'alt' && name !== 'title') giveUp();
            picture[name] = String(value);
          }
          // The renderer writes the description as the plain text of its tokens.
          picture.alt = this.md.renderer.renderInlineAsText(token.children ?? [], this.md.options, this.env);
          top().push({ kind: 'block', node: null, picture });
          break;
        }
        case 'code_inline':
          top().push({ kind: 'mark', mark: this.markOf('code'), children: token.content === '' ? [] : [{ kind: 'text', value: token.content, code: true }] });
          break;
        case 'html_inline': {
          const content = token.content;
          if (!keepsInlineHtml(content)) {
            top().push({ kind: 'atom', node: this.node('rawInline', { html: content }, []) });
            break;
          }
          // Of the tags the editor reads, the bare ones; a tag with attributes is left to the browser's HTML parser.
          const simple = SIMPLE_TAGS.get(content);
          if (simple === undefined) giveUp();
          if (simple === 'break') top().push({ kind: 'break' });
          else if (simple === 'close') close(content);
          else openMark(this.markFromRule(simple![0], simple![1], {}), `</${content.slice(1)}`);
          break;
        }
        case 'footnote_ref': {
          const label: unknown = token.meta?.label;
          // A footnote written in line has no label to write back; the element path keeps those.
          if (typeof label !== 'string') giveUp();
          top().push({ kind: 'atom', node: this.node('footnoteReference', { label }, []) });
          break;
        }
        case 'zq_html':
          switch (token.content) {
            case '<mark>':
              openMark(this.markFromRule('highlight', 'mark', {}), '</mark>');
              break;
            case '<span class="zq-spoiler">':
              openMark(this.markFromRule('spoiler', 'span.zq-spoiler', { class: 'zq-spoiler' }), '</span>');
              break;
            case '</mark>':
            case '</span>':
              close(token.content);
              break;
            default:
              top().push(this.atom(token.content));
          }
          break;
        default:
          giveUp();
      }
    }
    if (stack.length !== 1) giveUp();
    this.finishPictures(root);
    return root;
  }

  /** Pictures take the options written right after them, as the element fix reads them. */
  private finishPictures(siblings: InlinePiece[]): void {
    for (let index = 0; index < siblings.length; index += 1) {
      const piece = siblings[index]!;
      if (piece.kind === 'mark') this.finishPictures(piece.children);
      if (piece.kind !== 'block' || !piece.picture) continue;
      const next = siblings[index + 1];
      const suffix = next?.kind === 'text' ? PICTURE_SUFFIX.exec(next.value) : null;
      if (next?.kind === 'text' && suffix) {
        for (const [, key, value] of (suffix[1] ?? '').matchAll(PICTURE_OPTION)) piece.picture[`data-${key}`] = value ?? '';
        next.value = next.value.slice(suffix[0].length);
        if (next.value === '') siblings.splice(index + 1, 1);
      }
      const attrs = this.ruleAttrs('nodes', 'image', 'img[src]', piece.picture);
      if (attrs === false) giveUp();
      piece.node = this.node('image', attrs as Record<string, unknown>, []);
    }
  }

  /** The inline nodes of a block from its pieces, with the element parse's whitespace rules. */
  private inline(pieces: InlinePiece[]): ProseNode[] {
    const content: ProseNode[] = [];
    // Code keeps its white space as written: none of it is dropped, nor the space of the text after it.
    const code = new Set<ProseNode>();
    const walk = (siblings: InlinePiece[], marks: readonly Mark[]) => {
      siblings.forEach((piece, index) => {
        const before = index > 0 ? siblings[index - 1] : undefined;
        if (piece.kind === 'mark' && piece.mark === null) walk(piece.children, marks);
        else if (piece.kind === 'mark') walk(piece.children, piece.mark!.addToSet(marks));
        else if (piece.kind === 'atom') content.push(marks.length > 0 ? piece.node.mark(marks) : piece.node);
        // A picture or attachment inside a mark or a block other than a shown paragraph stays where it is.
        else if (piece.kind === 'block') giveUp();
        else if (piece.kind === 'break') content.push(this.node('hardBreak', null, []).mark(marks));
        else if (piece.code) {
          const node = this.schema.text(piece.value, marks);
          code.add(node);
          content.push(node);
        } else {
          let value = piece.value;
          // The line break that starts a text after an element is dropped (every line break here follows one).
          if (before && value.startsWith('\n')) value = value.slice(1);
          if (value === '') return;
          value = value.replace(WHITESPACE, ' ');
          if (value.startsWith(' ')) {
            const nodeBefore = content[content.length - 1];
            if (!nodeBefore || before?.kind === 'break' || (nodeBefore.isText && !code.has(nodeBefore) && / $/.test(nodeBefore.text ?? ''))) value = value.slice(1);
          }
          if (value !== '') content.push(this.schema.text(value, marks));
        }
      });
    };
    walk(pieces, []);
    const last = content[content.length - 1];
    if (last?.isText && !code.has(last)) {
      const trimmed = (last.text ?? '').replace(/ +$/, '');
      if (trimmed === '') content.pop();
      else if (trimmed !== last.text) content[content.length - 1] = this.schema.text(trimmed, last.marks);
    }
    return content;
  }

  /** A paragraph's nodes: itself, or the pieces it is cut into by the pictures and attachments lifted out of it. */
  private paragraph(inline: Token, shown: boolean, into: ProseNode[]): void {
    const children = inline.children ?? [];
    // A paragraph of no-break spaces alone is the written form of an empty line (a shown one: the
    // element fix looks for paragraph elements).
    if (shown && children.every((child) => child.type === 'text')) {
      const text = children.map((child) => child.content).join('');
      if (isNoBreakSpaceLine(text)) {
        into.push(this.node('paragraph', null, []));
        return;
      }
    }
    const pieces = this.pieces(children);
    if (!shown || !pieces.some((piece) => piece.kind === 'block')) {
      into.push(this.node('paragraph', null, this.inline(pieces)));
      return;
    }
    // Each block moves out before the paragraph, after what came before it; an emptied paragraph goes.
    let run: InlinePiece[] = [];
    for (const piece of pieces) {
      if (piece.kind !== 'block') {
        run.push(piece);
        continue;
      }
      if (run.length > 0) {
        into.push(this.node('paragraph', null, this.inline(run)));
      }
      into.push(piece.node ?? giveUp());
      run = [];
    }
    if (run.length > 0) {
      into.push(this.node('paragraph', null, this.inline(run)));
    }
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
        if (inline?.type !== 'inline') giveUp();
        // A footnote's back links stand at the end of its last paragraph and are written as nothing.
        let close = index + 2;
        while (tokens[close]?.type === 'footnote_anchor') close += 1;
        if (tokens[close]?.type !== 'paragraph_close') giveUp();
        this.paragraph(inline!, !token.hidden, into);
        return close + 1;
      }
      case 'footnote_anchor':
        return index + 1;
      case 'html_block':
        into.push(this.node('htmlBlock', { html: token.content.replace(/\n+$/, '') }, []));
        return index + 1;
      case 'footnote_block_open':
        return this.footnotes(tokens, index, into);
      case 'zq_html': {
        const math = BLOCK_MATH.exec(token.content) ?? giveUp();
        into.push(this.node('blockMath', { latex: unescapeAttribute(math[1] ?? ''), form: unescapeAttribute(math[2] ?? '') }, []));
        return index + 1;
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
    const code = token.content.replace(/\n$/, '');
    const own = OWN_FENCE_NODES.get(language.toLowerCase());
    if (own) return this.node(own, { info, code }, []);
    const attrs: Record<string, unknown> = { info };
    if (language && language !== 'fold' && !language.includes('=')) attrs.language = language;
    return this.node('codeBlock', attrs, code === '' ? [] : [this.schema.text(code)]);
  }

  private list(tokens: Token[], index: number, into: ProseNode[]): number {
    const open = tokens[index]!;
    const ordered = open.type === 'ordered_list_open';
    const closer = ordered ? 'ordered_list_close' : 'bullet_list_close';
    const isTaskList = open.attrGet('class') === 'contains-task-list';
    // A numbered list of tasks is read by rules not reproduced here.
    if (ordered && isTaskList) giveUp();
    if (open.attrs?.some(([name]) => name !== 'class' && name !== 'start' && name !== 'data-tight')) giveUp();
    // A list mixing task lines and plain items is read as one list per run of the same kind, each as tight as the list.
    const runs: { task: boolean; items: ProseNode[] }[] = [];
    // Every list the reader reads is marked; the element parse reads the same mark.
    const marked = open.attrGet('data-tight') ?? giveUp();
    const tight = marked === 'true';
    let position = index + 1;
    while (tokens[position]?.type === 'list_item_open') {
      const item = tokens[position]!;
      const isTask = item.attrGet('class') === 'task-list-item';
      if (isTask && !isTaskList) giveUp();
      const content: ProseNode[] = [];
      let node: ProseNode;
      if (isTask) {
        // A task line: the check box, then the line's own inline content, then any blocks under it.
        const [paragraphOpen, inline, paragraphClose] = tokens.slice(position + 1, position + 4);
        if (paragraphOpen?.type !== 'paragraph_open' || inline?.type !== 'inline' || paragraphClose?.type !== 'paragraph_close') giveUp();
        const [box, ...rest] = inline!.children ?? [];
        const checkbox = box?.type === 'html_inline' ? TASK_BOX.exec(box.content) : null;
        if (!checkbox) giveUp();
        // A line of no-break spaces alone is an empty task (a new board's card).
        const text = rest.every((child) => child.type === 'text') ? rest.map((child) => child.content).join('') : '';
        const empty = isNoBreakSpaceLine(text);
        // In a loose list the line is a paragraph element, which other element fixes also read.
        if (!paragraphOpen!.hidden && empty) giveUp();
        content.push(this.node('paragraph', null, empty ? [] : this.inline(this.pieces(rest))));
        position = this.blocks(tokens, position + 4, 'list_item_close', content);
        node = this.node('taskItem', { checked: checkbox![1] !== undefined }, content);
      } else {
        position = this.blocks(tokens, position + 1, 'list_item_close', content);
        // An empty item, or one starting with another block, gets the empty first line its content needs.
        if (content[0]?.type.name !== 'paragraph') content.unshift(this.node('paragraph', null, []));
        node = this.node('listItem', null, content);
      }
      const last = runs[runs.length - 1];
      const run = last?.task === isTask ? last : { task: isTask, items: [] };
      if (run !== last) runs.push(run);
      run.items.push(node);
    }
    if (tokens[position]?.type !== closer || runs.length === 0) giveUp();
    for (const run of runs) {
      if (run.task) into.push(this.node('taskList', { tight }, run.items));
      else if (ordered) into.push(this.node('orderedList', { tight, start: Number(open.attrGet('start') ?? 1) }, run.items));
      else into.push(this.node('bulletList', { tight }, run.items));
    }
    return position + 1;
  }

  /** The footnote definitions gathered at the end of the note. */
  private footnotes(tokens: Token[], index: number, into: ProseNode[]): number {
    const notes: ProseNode[] = [];
    let position = index + 1;
    while (tokens[position]?.type === 'footnote_open') {
      const label: unknown = tokens[position]!.meta?.label;
      if (typeof label !== 'string') giveUp();
      const content: ProseNode[] = [];
      position = this.blocks(tokens, position + 1, 'footnote_close', content);
      // A definition with nothing in it is filled by the element parse's own rules.
      if (content.length === 0) giveUp();
      notes.push(this.node('footnote', { label }, content));
    }
    if (tokens[position]?.type !== 'footnote_block_close' || notes.length === 0) giveUp();
    into.push(this.node('footnotes', null, notes));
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
    // The header line is cut at its first line break in the line's HTML text, where some browsers
    // write an attribute's '<' as it is: raw HTML holding a line break, or a link or picture carrying
    // a '<', is left to that cut.
    for (const child of children) {
      if (child.type === 'html_inline' && /<br/i.test(child.content)) giveUp();
      if ((child.type === 'link_open' || child.type === 'image') && [child.content, ...(child.attrs ?? []).map(([, value]) => value)].some((text) => /[<>]/.test(String(text)))) giveUp();
    }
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
    if (restTokens.length > 0) {
      content.push(this.node('paragraph', null, this.inline(this.pieces(restTokens))));
    }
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
    const env: Record<string, unknown> = {};
    const tokens = parser.md.parse(markdown, env);
    const blocks: ProseNode[] = [];
    const builder = new Builder(editor.schema, parser.md, env);
    builder.blocks(tokens, 0, null, blocks);
    if (blocks.length === 0) return null;
    return editor.schema.topNodeType.createChecked(null, blocks);
  } catch (error) {
    if (error instanceof Unsupported) return null;
    if (error instanceof RangeError) return null;
    throw error;
  }
}
