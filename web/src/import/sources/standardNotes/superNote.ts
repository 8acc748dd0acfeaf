// Standard Notes' Super notes keep their text as an editor document in JSON (a tree of root,
// paragraphs, headings, lists, quotes, code, tables and text runs with a format bit mask). This
// turns that tree into our Markdown; a tree it cannot read fails, and the caller keeps the raw text.
import { isImportableAddress } from '../../../markdown/linkSafety';

type Node = { type?: unknown; children?: unknown; [key: string]: unknown };

const BOLD = 1;
const ITALIC = 2;
const STRIKE = 4;
const UNDERLINE = 8;
const CODE = 16;
const HIGHLIGHT = 128;
/** Deeper trees than this are not written by the editor; past it only the text is kept, so a forged file cannot exhaust the stack. */
const MAX_DEPTH = 64;

export interface SuperResult {
  markdown: string;
  /** The ids of uploaded files the document showed, in order. */
  files: string[];
}

const isNode = (value: unknown): value is Node => typeof value === 'object' && value !== null && !Array.isArray(value);
const childrenOf = (node: Node): Node[] => (Array.isArray(node.children) ? node.children.filter(isNode) : []);
const escapeText = (text: string): string => text.replace(/([\\`*_[\]<])/g, '\\$1');

/** The text runs under a node, joined by spaces; walked without recursion, so any depth is safe. */
function plainText(node: Node): string {
  const parts: string[] = [];
  const stack: Node[] = [node];
  while (stack.length > 0) {
    const current = stack.pop()!;
    if (typeof current.text === 'string') parts.push(current.text);
    else stack.push(...childrenOf(current).reverse());
  }
  return parts.join(' ');
}

function run(node: Node): string {
  const text = typeof node.text === 'string' ? node.text : '';
  if (text === '') return '';
  const format = typeof node.format === 'number' ? node.format : 0;
  if (format & CODE) return `\`${text.replace(/`/g, 'ˋ')}\``;
  // Markers hug the words: spaces at the ends stay outside so the emphasis still reads as one.
  const [, lead, core, trail] = /^(\s*)([\s\S]*?)(\s*)$/.exec(text)!;
  let out = escapeText(core!);
  if (out === '') return text;
  if (format & HIGHLIGHT) out = `==${out}==`;
  if (format & UNDERLINE) out = `<u>${out}</u>`;
  if (format & STRIKE) out = `~~${out}~~`;
  if (format & ITALIC) out = `*${out}*`;
  if (format & BOLD) out = `**${out}**`;
  return `${lead}${out}${trail}`;
}

/** What stands for a picture carried inside the document (a data address): its placeholder key, or null to leave it out. */
export type EmbedPicture = (dataUrl: string) => string | null;

class Writer {
  readonly files: string[] = [];
  constructor(
    private readonly fileMarker: (id: string) => string,
    private readonly embed: EmbedPicture,
  ) {}

  private picture(node: Node): string {
    const src = typeof node.src === 'string' ? node.src : '';
    const alt = escapeText(typeof node.altText === 'string' ? node.altText.replace(/\s+/g, ' ').trim() : '');
    if (/^data:image\//i.test(src)) {
      const key = this.embed(src);
      return key === null ? '' : `![${alt}](${key})`;
    }
    return isImportableAddress(src) ? `![${alt}](${src.replace(/[()\s]/g, encodeURIComponent)})` : '';
  }

  inline(nodes: Node[], depth: number): string {
    return nodes.map((node) => this.inlineNode(node, depth)).join('');
  }

  private inlineNode(node: Node, depth: number): string {
    if (depth > MAX_DEPTH) return escapeText(plainText(node));
    switch (node.type) {
      case 'text':
      case 'code-highlight':
        return run(node);
      case 'linebreak':
        return '<br>\n';
      case 'tab':
        return '\t';
      case 'link':
      case 'autolink': {
        const inner = this.inline(childrenOf(node), depth + 1);
        const url = typeof node.url === 'string' ? node.url : '';
        return isImportableAddress(url) ? `[${inner}](${url.replace(/[()\s]/g, encodeURIComponent)})` : inner;
      }
      case 'snfile':
        return this.file(node);
      case 'image':
      case 'unencrypted-image':
        return this.picture(node);
      default:
        return typeof node.text === 'string' ? run(node) : this.inline(childrenOf(node), depth + 1);
    }
  }

  private file(node: Node): string {
    const id = typeof node.fileUuid === 'string' ? node.fileUuid : '';
    this.files.push(id);
    return this.fileMarker(id);
  }

  blocks(nodes: Node[], depth: number): string[] {
    return nodes.flatMap((node) => this.block(node, depth));
  }

  private block(node: Node, depth: number): string[] {
    if (depth > MAX_DEPTH) return [escapeText(plainText(node))];
    const children = childrenOf(node);
    switch (node.type) {
      case 'paragraph':
        return [this.inline(children, depth + 1)];
      case 'heading': {
        const level = /^h([1-6])$/.exec(String(node.tag ?? ''))?.[1] ?? '1';
        return [`${'#'.repeat(Number(level))} ${this.inline(children, depth + 1).replace(/<br>\n/g, ' ')}`];
      }
      case 'quote':
        return [this.inline(children, depth + 1).split('\n').map((line) => `> ${line}`).join('\n')];
      case 'code': {
        const language = typeof node.language === 'string' ? node.language.replace(/[^\w+#.-]/g, '') : '';
        const text = children.map((child) => (child.type === 'linebreak' ? '\n' : typeof child.text === 'string' ? child.text : plainText(child))).join('');
        const fence = '`'.repeat(Math.max(3, ...[...text.matchAll(/`+/g)].map((match) => match[0].length + 1)));
        return [`${fence}${language}\n${text}\n${fence}`];
      }
      case 'list':
        return [this.list(node, depth, '')];
      case 'horizontalrule':
        return ['---'];
      case 'table':
        return [this.table(children, depth)];
      case 'snfile':
        return [this.file(node)];
      case 'image':
      case 'unencrypted-image':
        return [this.picture(node)];
      default:
        if (typeof node.text === 'string') return [run(node)];
        return children.length > 0 ? this.blocks(children, depth + 1) : [];
    }
  }

  private list(node: Node, depth: number, indent: string): string {
    const kind = node.listType;
    let number = typeof node.start === 'number' && node.start > 0 ? node.start : 1;
    const lines: string[] = [];
    for (const item of childrenOf(node)) {
      const nested = childrenOf(item).filter((child) => child.type === 'list');
      const own = childrenOf(item).filter((child) => child.type !== 'list');
      if (own.length === 0 && nested.length > 0) {
        for (const list of nested) lines.push(this.list(list, depth + 1, `${indent}  `));
        continue;
      }
      const marker = kind === 'check' ? (item.checked === true ? '- [x] ' : '- [ ] ') : kind === 'number' ? `${number++}. ` : '- ';
      lines.push(`${indent}${marker}${this.inline(own, depth + 1).replace(/<br>\n/g, ' ')}`);
      for (const list of nested) lines.push(this.list(list, depth + 1, `${indent}${' '.repeat(Math.min(marker.length, 3))}`));
    }
    return lines.join('\n');
  }

  private table(rows: Node[], depth: number): string {
    const cells = rows.map((row) =>
      childrenOf(row).map((cell) => this.blocks(childrenOf(cell), depth + 2).join(' ').replace(/<br>\n/g, ' ').replace(/\n/g, ' ').replace(/\|/g, '\\|').trim() || ' '),
    );
    const width = Math.max(1, ...cells.map((row) => row.length));
    const line = (row: string[]): string => `| ${[...row, ...Array<string>(width - row.length).fill(' ')].join(' | ')} |`;
    const [header = [], ...body] = cells;
    return [line(header), line(Array<string>(width).fill('---')), ...body.map(line)].join('\n');
  }
}

/**
 * The Markdown of a Super note's JSON. Fails when the text is not JSON or holds no root node;
 * `fileMarker` gives what stands where an uploaded file was shown, `embed` the key of a picture
 * the document carries itself.
 */
export function superToMarkdown(json: string, fileMarker: (id: string) => string, embed: EmbedPicture = () => null): SuperResult {
  const parsed: unknown = JSON.parse(json);
  if (!isNode(parsed) || !isNode(parsed.root)) throw new Error('not a Super document');
  const writer = new Writer(fileMarker, embed);
  const markdown = writer
    .blocks(childrenOf(parsed.root), 0)
    .filter((block) => block.trim() !== '')
    .join('\n\n');
  return { markdown, files: writer.files };
}
