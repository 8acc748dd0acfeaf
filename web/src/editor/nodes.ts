import { InputRule, Mark, Node } from '@tiptap/core';
import { mergeAttributes } from './quickRender';
import type { Node as ProseNode, Mark as ProseMark, Schema } from '@tiptap/pm/model';
import type { MarkdownIt } from 'markdown-it';
import { escapeAttribute, installBlockMath, installPictureDescriptions, installFences, installRawHtml, installFootnotes, pairedMarkRule, rawInlineRule, installOnce, installTextStops } from './markdownIt';
import { attachmentLink, cleanMime } from '../syntax/media';
import { longerFence, longerTildeFence } from '../syntax/blocks';
import { readReminder } from '../syntax/reminders';
import { readDoneStamp } from '../syntax/taskTokens';
import { SUGGESTED_MARKER } from '../syntax/noteLinks';

// The program's own nodes and marks, each with the Markdown form it is read from and written as.

/** The part of the Markdown serialiser state that the nodes use. */
export type SerializerState = {
  out: string;
  /** Set while a block that must stay on one line is written: its hard breaks are written as HTML. */
  inTable?: boolean;
  inAutolink?: boolean;
  atBlockStart?: boolean;
  write(text?: string): void;
  text(text: string, escape?: boolean): void;
  ensureNewLine(): void;
  closeBlock(node: ProseNode): void;
  renderInline(node: ProseNode): void;
  renderContent(node: ProseNode): void;
  render(node: ProseNode, parent: ProseNode, index: number): void;
  wrapBlock(delim: string, firstDelim: string | null, node: ProseNode, f: () => void): void;
  esc(text: string, startOfLine?: boolean): string;
};

type ParseSpec = { setup?: (md: MarkdownIt) => void; updateDOM?: (element: HTMLElement) => void };
type NodeMarkdown = { serialize: (state: SerializerState, node: ProseNode, parent: ProseNode, index: number) => void; parse?: ParseSpec };
type MarkMarkdown = {
  serialize: {
    open: string | ((state: SerializerState, mark: ProseMark, parent: ProseNode, index: number) => string);
    close: string | ((state: SerializerState, mark: ProseMark, parent: ProseNode, index: number) => string);
    expelEnclosingWhitespace?: boolean;
    // Whether the text inside is escaped (code is written as it stands).
    escape?: boolean;
    mixable?: boolean;
  };
  parse?: ParseSpec;
};

export const nodeMarkdown = (spec: NodeMarkdown) => ({ markdown: spec });

/** Writes a block's inline content on one line: a heading or a callout title ends at a Markdown line break. */
export function renderOneLine(state: SerializerState, node: ProseNode): void {
  const inTable = state.inTable;
  state.inTable = true;
  try {
    state.renderInline(node);
  } finally {
    state.inTable = inTable;
  }
}
export const markMarkdown = (spec: MarkMarkdown) => ({ markdown: spec });

const PRIORITY_TOKEN = /:p\[[123]\]/;
const REMINDER_TOKEN = /:remind\[[^\]\n]*\]/;
const DONE_TOKEN = /:done\[[^\]\n]*\]/;
const ICON_TOKEN = /:(?:icon|logo)\[[A-Za-z0-9:_-]+\]/;

/** An inline atom that keeps its token text as it was typed and writes it back unchanged. */
function rawTokenNode(name: string, className: string, opener: string, pattern: RegExp, isValid: (token: string) => boolean) {
  return Node.create({
    name,
    group: 'inline',
    inline: true,
    atom: true,
    selectable: true,
    addAttributes() {
      return { spec: { default: '', parseHTML: (element) => element.getAttribute('data-spec') ?? '' } };
    },
    parseHTML() {
      return [{ tag: `span[data-type="${name}"]` }];
    },
    renderHTML({ node, HTMLAttributes }) {
      return ['span', mergeAttributes(HTMLAttributes, { 'data-type': name, 'data-spec': node.attrs.spec, class: className }), String(node.attrs.spec)];
    },
    renderText({ node }) {
      return String(node.attrs.spec);
    },
    addStorage() {
      return nodeMarkdown({
        serialize(state, node) {
          state.write(String(node.attrs.spec));
        },
        parse: {
          setup(md) {
            installOnce(md, name, () =>
              rawInlineRule(md, name, opener, pattern, (match) =>
                isValid(match[0]) ? `<span data-type="${name}" data-spec="${escapeAttribute(match[0])}"></span>` : match[0].replace(/</g, '&lt;'),
              ),
            );
          },
        },
      });
    },
  });
}

export const TaskPriority = rawTokenNode('taskPriority', 'zq-task-priority', ':p[', PRIORITY_TOKEN, () => true);
// A reminder typed out in full becomes its chip as its closing bracket is typed; left as text it would
// be written back with escaped brackets and never read as a reminder.
export const TaskReminder = rawTokenNode('taskReminder', 'zq-task-reminder', ':remind[', REMINDER_TOKEN, (token) => readReminder(token) !== null).extend({
  addInputRules() {
    return [
      new InputRule({
        find: /:remind\[[a-z0-9: +,.@-]{10,96}\]$/,
        handler: ({ state, range, match }) => {
          if (readReminder(match[0]) === null) return null;
          state.tr.replaceWith(range.from, range.to, this.type.create({ spec: match[0] }));
        },
      }),
    ];
  },
});
export const TaskDone = rawTokenNode('taskDone', 'zq-task-done-stamp', ':done[', DONE_TOKEN, (token) => readDoneStamp(token) !== null);
export const InlineIcon = rawTokenNode('inlineIcon', 'zq-inline-icon', ':', ICON_TOKEN, () => true);

const WIKI_LINK = /\[\[([^\]|\n]+)(?:\|([^\]\n]+))?\]\](<!--suggested-->)?/;

export const WikiLink = Node.create({
  name: 'wikiLink',
  group: 'inline',
  inline: true,
  atom: true,
  addAttributes() {
    return {
      target: { default: '', parseHTML: (element) => element.getAttribute('data-target') ?? '' },
      label: { default: null, parseHTML: (element) => element.getAttribute('data-label') },
      suggested: { default: false, parseHTML: (element) => element.getAttribute('data-suggested') === 'true' },
    };
  },
  parseHTML() {
    return [{ tag: 'span[data-type="wikiLink"]' }];
  },
  renderHTML({ node, HTMLAttributes }) {
    return [
      'span',
      mergeAttributes(HTMLAttributes, {
        'data-type': 'wikiLink',
        'data-target': node.attrs.target,
        'data-label': node.attrs.label,
        'data-suggested': node.attrs.suggested ? 'true' : null,
        class: 'zq-note-link',
      }),
      String(node.attrs.label ?? node.attrs.target),
    ];
  },
  renderText({ node }) {
    return wikiLinkText(node);
  },
  addStorage() {
    return nodeMarkdown({
      serialize(state, node) {
        state.write(wikiLinkText(node));
      },
      parse: {
        setup(md) {
          installOnce(md, 'wikiLink', () =>
            rawInlineRule(md, 'wikiLink', '[[', WIKI_LINK, (match) => {
              const attributes = [`data-type="wikiLink"`, `data-target="${escapeAttribute(match[1] ?? '')}"`];
              if (match[2] !== undefined) attributes.push(`data-label="${escapeAttribute(match[2])}"`);
              if (match[3]) attributes.push('data-suggested="true"');
              return `<span ${attributes.join(' ')}></span>`;
            }),
          );
        },
      },
    });
  },
});

function wikiLinkText(node: ProseNode): string {
  const target = String(node.attrs.target);
  const label = node.attrs.label as string | null;
  const inner = label !== null && label !== target ? `${target}|${label}` : target;
  return `[[${inner}]]${node.attrs.suggested ? SUGGESTED_MARKER : ''}`;
}

const ATTACHMENT = /\[((?:\\.|[^\]|\\\n])+)\|([^|\]\n]*)\|([^|\]\n]*)\]\(zq:file\/([0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12})\)/;

export const Attachment = Node.create({
  name: 'attachment',
  group: 'block',
  atom: true,
  addAttributes() {
    const fromData = (key: string) => ({ default: '', parseHTML: (element: HTMLElement) => element.getAttribute(`data-${key}`) ?? '' });
    return { src: fromData('src'), filename: fromData('filename'), filesize: fromData('filesize'), mimetype: fromData('mimetype') };
  },
  parseHTML() {
    return [{ tag: 'span[data-type="attachment"]' }];
  },
  renderHTML({ node }) {
    return [
      'div',
      { 'data-type': 'attachment', class: 'zq-attachment-chip', 'data-src': node.attrs.src },
      `${node.attrs.filename} (${node.attrs.filesize})`,
    ];
  },
  addStorage() {
    return nodeMarkdown({
      serialize(state, node) {
        const uuid = String(node.attrs.src).replace(/^zq:file\//, '');
        state.write(attachmentLink(String(node.attrs.filename), String(node.attrs.filesize), String(node.attrs.mimetype), uuid));
        state.closeBlock(node);
      },
      parse: {
        setup(md) {
          installOnce(md, 'attachment', () =>
            rawInlineRule(md, 'attachment', '[', ATTACHMENT, (match) => {
              const name = (match[1] ?? '').replace(/\\([`*\\~[\]_])/g, '$1');
              return (
                `<span data-type="attachment" data-src="zq:file/${match[4]}" data-filename="${escapeAttribute(name)}"` +
                ` data-filesize="${escapeAttribute(match[2] ?? '')}" data-mimetype="${escapeAttribute(cleanMime(match[3] ?? ''))}"></span>`
              );
            }),
          );
        },
      },
    });
  },
});

const PICTURE_SUFFIX = /^\{([^}\n]*)\}/;

export const Picture = Node.create({
  name: 'image',
  group: 'block',
  atom: true,
  draggable: true,
  addAttributes() {
    return {
      src: { default: '' },
      alt: { default: '' },
      title: { default: null },
      width: { default: 100, parseHTML: (element) => Number(element.getAttribute('data-width') ?? 100) || 100 },
      align: { default: 'left', parseHTML: (element) => element.getAttribute('data-align') ?? 'left' },
      captionAlign: { default: 'left', parseHTML: (element) => element.getAttribute('data-caption-align') ?? 'left' },
    };
  },
  parseHTML() {
    return [{ tag: 'img[src]' }];
  },
  renderHTML({ HTMLAttributes }) {
    return ['img', mergeAttributes(HTMLAttributes)];
  },
  addStorage() {
    return nodeMarkdown({
      serialize(state, node) {
        const src = String(node.attrs.src);
        // A picture still being stored has no reference yet; writing its temporary source would lose it later.
        if (src.startsWith('zq:pending/')) return;
        const alt = String(node.attrs.alt ?? '').replace(/([\\[\]])/g, '\\$1');
        const title = node.attrs.title ? ` "${String(node.attrs.title).replace(/"/g, '\\"')}"` : '';
        const options: string[] = [];
        if (Number(node.attrs.width) !== 100) options.push(`width=${node.attrs.width}`);
        if (node.attrs.align && node.attrs.align !== 'left') options.push(`align=${node.attrs.align}`);
        if (node.attrs.title && (node.attrs.captionAlign === 'center' || node.attrs.captionAlign === 'right')) options.push(`caption-align=${node.attrs.captionAlign}`);
        state.write(`![${alt}](${src.replace(/[()\s]/g, (char) => encodeURIComponent(char))}${title})${options.length > 0 ? `{${options.join(' ')}}` : ''}`);
        state.closeBlock(node);
      },
      parse: {
        setup: (md) => installOnce(md, 'pictureDescriptions', installPictureDescriptions),
        updateDOM(element) {
          for (const image of Array.from(element.querySelectorAll('img'))) {
            const next = image.nextSibling;
            if (next?.nodeType !== 3) continue;
            const suffix = PICTURE_SUFFIX.exec(next.textContent ?? '');
            if (!suffix) continue;
            for (const [, key, value] of (suffix[1] ?? '').matchAll(/(width|align|caption-align)=([A-Za-z0-9]+)/g)) {
              image.setAttribute(`data-${key}`, value ?? '');
            }
            next.textContent = (next.textContent ?? '').slice(suffix[0].length);
          }
        },
      },
    });
  },
});

export const Spoiler = Mark.create({
  name: 'spoiler',
  // Ranked outside bold and italic, so that '||**bold** secret||' is written back with one spoiler around both.
  priority: 101,
  parseHTML() {
    return [{ tag: 'span.zq-spoiler' }];
  },
  renderHTML() {
    return ['span', { class: 'zq-spoiler' }, 0];
  },
  addCommands() {
    return { toggleSpoiler: () => ({ commands }) => commands.toggleMark(this.name) };
  },
  addStorage() {
    return markMarkdown({
      serialize: { open: '||', close: '||', mixable: true, expelEnclosingWhitespace: true },
      parse: {
        setup: (md) =>
          installOnce(md, 'spoiler', () => {
            installTextStops(md);
            pairedMarkRule(md, 'spoiler', '||', '<span class="zq-spoiler">', '</span>');
          }),
      },
    });
  },
});

declare module '@tiptap/core' {
  interface Commands<ReturnType> {
    spoiler: { toggleSpoiler: () => ReturnType };
    callout: {
      insertCallout: (kind?: string) => ReturnType;
      setCalloutType: (kind: string) => ReturnType;
      removeCallout: () => ReturnType;
    };
  }
}

function htmlMark(name: string, tag: string) {
  return Mark.create({
    name,
    excludes: name === 'superscript' ? 'subscript' : name === 'subscript' ? 'superscript' : undefined,
    parseHTML() {
      return [{ tag: `${tag}:not([data-type])` }];
    },
    renderHTML() {
      return [tag, 0];
    },
    addStorage() {
      return markMarkdown({ serialize: { open: `<${tag}>`, close: `</${tag}>`, mixable: true } });
    },
  });
}

export const Superscript = htmlMark('superscript', 'sup');
export const Subscript = htmlMark('subscript', 'sub');

/** Code fences: the whole info string is kept, and the fence grows past any fence line in the code. */
export const fenceMarkdown = nodeMarkdown({
  serialize(state, node) {
    const code = node.textContent;
    const info = String(node.attrs.info ?? node.attrs.language ?? '');
    // A backtick fence cannot carry a backtick in its info string: such a block is fenced with tildes.
    const fence = info.includes('`') ? longerTildeFence(code) : longerFence(code);
    state.write(`${fence}${info}\n`);
    // An empty block has no line between its fences: in a quote, one would be a line of its text.
    if (code !== '') state.text(code, false);
    state.ensureNewLine();
    state.write(fence);
    state.closeBlock(node);
  },
  parse: {
    setup: (md) => installOnce(md, 'fences', installFences),
  },
});

export const CALLOUT_HEADER = /^\[!([A-Za-z0-9_-]+)(?:\|([A-Za-z0-9_-]+))?\]([+-])?(?: |$|(?=<br))/;

export const CalloutTitle = Node.create({
  name: 'calloutTitle',
  content: 'inline*',
  defining: true,
  parseHTML() {
    return [{ tag: 'div[data-type="calloutTitle"]' }];
  },
  renderHTML() {
    return ['div', { 'data-type': 'calloutTitle', class: 'zq-callout-summary' }, 0];
  },
  addStorage() {
    // Written by the callout itself.
    return nodeMarkdown({ serialize: (state, node) => state.renderInline(node) });
  },
});

export const Callout = Node.create({
  name: 'callout',
  group: 'block',
  content: 'calloutTitle block*',
  defining: true,
  addKeyboardShortcuts() {
    const inTitle = () => {
      const { $from, empty } = this.editor.state.selection;
      return empty && $from.parent.type.name === 'calloutTitle' ? $from : null;
    };
    return {
      // Enter in the title moves into the body, opening a collapsed callout's first line.
      Enter: () => {
        const $from = inTitle();
        if (!$from) return false;
        const callout = $from.node(-1);
        const bodyStart = $from.after();
        return this.editor
          .chain()
          .command(({ tr }) => {
            if (callout.childCount === 1 || callout.attrs.collapsed || callout.child(1).type.name !== 'paragraph') {
              tr.insert(bodyStart, this.editor.schema.nodes.paragraph!.create());
            }
            return true;
          })
          .setTextSelection(bodyStart + 1)
          .run();
      },
      // Backspace at the start of an empty title unwraps the callout (boards and columns keep theirs).
      Backspace: () => {
        const $from = inTitle();
        if (!$from || $from.parent.content.size > 0) return false;
        const keyword = String($from.node(-1).attrs.keyword).toLowerCase();
        if (['kanban', 'column', 'columns', 'col'].includes(keyword)) return false;
        return this.editor.commands.removeCallout();
      },
    };
  },
  addAttributes() {
    return {
      keyword: { default: 'info', parseHTML: (element) => element.getAttribute('data-keyword') ?? 'info' },
      meta: { default: null, parseHTML: (element) => element.getAttribute('data-meta') },
      collapsed: { default: false, parseHTML: (element) => element.getAttribute('data-collapsed') === 'true' },
    };
  },
  parseHTML() {
    return [{ tag: 'div[data-type="callout"]' }];
  },
  renderHTML({ node }) {
    return [
      'div',
      {
        'data-type': 'callout',
        'data-keyword': node.attrs.keyword,
        'data-meta': node.attrs.meta,
        'data-collapsed': node.attrs.collapsed ? 'true' : 'false',
        class: `zq-callout zq-callout-${String(node.attrs.keyword).toLowerCase()}`,
      },
      0,
    ];
  },
  addCommands() {
    return {
      insertCallout:
        (kind = 'info') =>
        ({ state, chain }) => {
          const { from, to, empty } = state.selection;
          const text = empty ? '' : state.doc.textBetween(from, to, '\n');
          const [first = '', ...rest] = text.split('\n');
          const titleFits = first.length > 0 && first.length <= 80 && rest.length > 0;
          const title = titleFits ? first : '';
          const bodyLines = titleFits ? rest : text === '' ? [''] : [text];
          return chain()
            .insertContentAt(
              { from, to },
              {
                type: 'callout',
                attrs: { keyword: kind },
                content: [
                  { type: 'calloutTitle', content: title ? [{ type: 'text', text: title }] : [] },
                  ...bodyLines.map((line) => ({ type: 'paragraph', content: line ? [{ type: 'text', text: line }] : [] })),
                ],
              },
            )
            .run();
        },
      setCalloutType:
        (kind) =>
        ({ commands }) =>
          commands.updateAttributes('callout', { keyword: kind }),
      removeCallout:
        () =>
        ({ state, tr, dispatch }) => {
          const { $from } = state.selection;
          for (let depth = $from.depth; depth > 0; depth -= 1) {
            const node = $from.node(depth);
            if (node.type.name !== 'callout') continue;
            const start = $from.before(depth);
            const children: ProseNode[] = [];
            node.forEach((child) => {
              if (child.type.name === 'calloutTitle') {
                if (child.content.size > 0) children.push(state.schema.nodes.paragraph!.create(null, child.content));
              } else children.push(child);
            });
            if (dispatch) tr.replaceWith(start, start + node.nodeSize, children.length > 0 ? children : [state.schema.nodes.paragraph!.create()]);
            return true;
          }
          return false;
        },
    };
  },
  addStorage() {
    return nodeMarkdown({
      serialize(state, node) {
        const { keyword, meta, collapsed } = node.attrs as { keyword: string; meta: string | null; collapsed: boolean };
        state.wrapBlock('> ', null, node, () => {
          state.write(`[!${keyword}${meta ? `|${meta}` : ''}]${collapsed ? '-' : '+'}`);
          const title = node.firstChild;
          if (title && title.type.name === 'calloutTitle' && title.content.size > 0) {
            state.write(' ');
            renderOneLine(state, title);
          }
          if (node.childCount > 1) state.ensureNewLine();
          node.forEach((child, _offset, index) => {
            if (index > 0) state.render(child, node, index);
          });
        });
      },
      parse: {
        updateDOM(element) {
          for (const quote of Array.from(element.querySelectorAll('blockquote')).reverse()) {
            const first = quote.firstElementChild;
            if (!first || first.tagName !== 'P') continue;
            const header = CALLOUT_HEADER.exec(first.innerHTML);
            if (!header) continue;
            const html = first.innerHTML.slice(header[0].length);
            const breakAt = html.search(/<br\s*\/?>/i);
            const titleHtml = breakAt === -1 ? html : html.slice(0, breakAt);
            const restHtml = breakAt === -1 ? '' : html.slice(breakAt).replace(/^<br\s*\/?>\n?/i, '');
            const callout = element.ownerDocument.createElement('div');
            callout.setAttribute('data-type', 'callout');
            callout.setAttribute('data-keyword', header[1] ?? 'info');
            if (header[2]) callout.setAttribute('data-meta', header[2]);
            callout.setAttribute('data-collapsed', header[3] === '-' ? 'true' : 'false');
            const title = element.ownerDocument.createElement('div');
            title.setAttribute('data-type', 'calloutTitle');
            title.innerHTML = titleHtml;
            callout.appendChild(title);
            if (restHtml !== '') {
              const paragraph = element.ownerDocument.createElement('p');
              paragraph.innerHTML = restHtml;
              callout.appendChild(paragraph);
            }
            first.remove();
            while (quote.firstChild) callout.appendChild(quote.firstChild);
            quote.replaceWith(callout);
          }
        },
      },
    });
  },
});

export const FootnoteReference = Node.create({
  name: 'footnoteReference',
  group: 'inline',
  inline: true,
  atom: true,
  addAttributes() {
    return { label: { default: '', parseHTML: (element) => element.getAttribute('data-label') ?? '' } };
  },
  parseHTML() {
    return [{ tag: 'sup[data-type="footnoteReference"]', priority: 200 }];
  },
  renderHTML({ node }) {
    return ['sup', { 'data-type': 'footnoteReference', 'data-label': node.attrs.label, class: 'zq-footnote-ref' }, `[${node.attrs.label}]`];
  },
  addStorage() {
    return nodeMarkdown({
      serialize(state, node) {
        state.write(`[^${node.attrs.label}]`);
      },
      parse: { setup: (md) => installOnce(md, 'footnotes', installFootnotes) },
    });
  },
});

export const Footnotes = Node.create({
  name: 'footnotes',
  group: 'block',
  content: 'footnote+',
  isolating: true,
  parseHTML() {
    return [{ tag: 'section[data-type="footnotes"]' }];
  },
  renderHTML() {
    return ['section', { 'data-type': 'footnotes', class: 'zq-footnotes' }, 0];
  },
  addStorage() {
    return nodeMarkdown({
      serialize(state, node) {
        state.renderContent(node);
      },
    });
  },
});

export const Footnote = Node.create({
  name: 'footnote',
  content: 'block+',
  defining: true,
  addAttributes() {
    return { label: { default: '', parseHTML: (element) => element.getAttribute('data-label') ?? '' } };
  },
  parseHTML() {
    return [{ tag: 'div[data-type="footnote"]' }];
  },
  renderHTML({ node }) {
    return ['div', { 'data-type': 'footnote', 'data-label': node.attrs.label }, 0];
  },
  addStorage() {
    return nodeMarkdown({
      serialize(state, node) {
        state.wrapBlock('    ', `[^${node.attrs.label}]: `, node, () => state.renderContent(node));
      },
    });
  },
});

/** Table cells keep their column alignment so that the delimiter row can be written back. */
export function cellAlignment(element: HTMLElement): string | null {
  const align = element.style?.textAlign || element.getAttribute('align');
  return align === 'left' || align === 'center' || align === 'right' ? align : null;
}

/**
 * Lets the serialiser finish the mark that closed last in a cell's text, as it does at the end of a
 * paragraph: it moves the mark's delimiters past spaces by their positions in the text, so it has to
 * happen before the cell's bars are escaped, which shifts those positions (finished later, it cut
 * the marked text out). Rendering a lone hard break writes nothing and ends in that step.
 */
export function finishCellMarks(state: SerializerState, schema: Schema): void {
  const { paragraph, hardBreak } = schema.nodes;
  if (!paragraph || !hardBreak) return;
  const holder = paragraph.create(null, hardBreak.create());
  state.render(holder.firstChild!, holder, 0);
}

export function escapeTableCellText(written: string): string {
  // A bar in a cell is a literal bar only when escaped; an unescaped one would cut the cell on reload.
  return written.replace(/(\\*)\|/g, (whole, slashes: string) => (slashes.length % 2 === 0 ? `${slashes}\\|` : whole));
}

function rawAtom(name: string, inline: boolean, attribute: string) {
  return Node.create({
    name,
    group: inline ? 'inline' : 'block',
    inline,
    atom: true,
    addAttributes() {
      return { [attribute]: { default: '', parseHTML: (element: HTMLElement) => element.getAttribute(`data-${attribute}`) ?? '' } };
    },
    parseHTML() {
      return [{ tag: `${inline ? 'span' : 'div'}[data-type="${name}"]`, priority: 200 }];
    },
    renderHTML({ node }) {
      return [inline ? 'span' : 'div', { 'data-type': name, [`data-${attribute}`]: node.attrs[attribute], class: `zq-${name}` }, String(node.attrs[attribute])];
    },
  });
}

export const RawInline = rawAtom('rawInline', true, 'html').extend({
  addStorage() {
    return nodeMarkdown({
      serialize: (state, node) => state.write(String(node.attrs.html)),
      parse: { setup: (md) => installOnce(md, 'rawHtml', installRawHtml) },
    });
  },
});

export const HtmlBlock = rawAtom('htmlBlock', false, 'html').extend({
  addStorage() {
    return nodeMarkdown({
      serialize(state, node, parent, index) {
        const html = String(node.attrs.html);
        // Each line behind the prefix of the block holding it (a quote's '>', an item's indentation).
        state.text(html, false);
        // The comments that carry a table's width and colours stand on the line right above it.
        const next = index + 1 < parent.childCount ? parent.child(index + 1) : null;
        if (next?.type.name === 'table' && /^<!--\s*table-[a-z]+:[^\n]*-->$/.test(html)) state.ensureNewLine();
        else state.closeBlock(node);
      },
    });
  },
});

export const BlockMath = rawAtom('blockMath', false, 'latex').extend({
  addAttributes() {
    return {
      latex: { default: '', parseHTML: (element: HTMLElement) => element.getAttribute('data-latex') ?? '' },
      form: { default: 'block', parseHTML: (element: HTMLElement) => element.getAttribute('data-form') ?? 'block' },
    };
  },
  addStorage() {
    return nodeMarkdown({
      serialize(state, node) {
        const latex = String(node.attrs.latex);
        state.write(node.attrs.form === 'line' && !latex.includes('\n') ? `$$${latex}$$` : `$$\n${latex}\n$$`);
        state.closeBlock(node);
      },
      parse: { setup: (md) => installOnce(md, 'blockMath', installBlockMath) },
    });
  },
});

const ALLOWED_STYLE = /^(?:color|font-size|font-family)$/i;

/** Keeps only the colour, size and family declarations of a span's style. */
export function filterSpanStyle(style: string): string {
  return style
    .split(';')
    .map((declaration) => declaration.trim())
    .filter((declaration) => {
      const [property = '', ...value] = declaration.split(':');
      const text = value.join(':');
      return ALLOWED_STYLE.test(property.trim()) && text.trim() !== '' && !/[<>"{}]|url\(/i.test(text);
    })
    .join('; ');
}

export const StyledSpan = Mark.create({
  name: 'textStyle',
  addAttributes() {
    return { style: { default: '', parseHTML: (element) => filterSpanStyle(element.getAttribute('style') ?? '') } };
  },
  parseHTML() {
    return [{ tag: 'span[style]:not([data-type])', getAttrs: (element) => (filterSpanStyle((element as HTMLElement).getAttribute('style') ?? '') ? null : false) }];
  },
  renderHTML({ HTMLAttributes }) {
    return ['span', { style: HTMLAttributes.style }, 0];
  },
  addStorage() {
    return markMarkdown({
      serialize: { open: (_state, mark) => `<span style="${String(mark.attrs.style)}">`, close: '</span>', mixable: true },
    });
  },
});
