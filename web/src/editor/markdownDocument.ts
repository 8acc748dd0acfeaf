import { createDocument, type Editor } from '@tiptap/core';
import type { Node as ProseNode } from '@tiptap/pm/model';
import { tagIndexedParser } from './tagIndexedParser';
import { tokenDocument } from './tokenDocument';

// A note body straight from Markdown to the editor's document. The Markdown extension turns the body
// into an element (its parser rules and every extension's element fixes included), then writes that
// element out as HTML, which the editor reads back into a second element before building the
// document from it. For a long note that detour costs as much as the rest of the parse, so here the
// document is built from the first element. The element is the same one either way, so the documents
// are too (a test compares both over the round-trip corpus).

type MarkdownParserLike = {
  parse(content: string, options?: { inline?: boolean }): string;
  normalizeDOM(node: HTMLElement, options: { inline?: boolean; content: string }): HTMLElement;
  normalizeBlocks?(node: HTMLElement): void;
};
type MarkdownStorage = { markdown?: { parser?: MarkdownParserLike } };

const parserOf = (editor: Editor): MarkdownParserLike => {
  const parser = (editor.storage as unknown as MarkdownStorage).markdown?.parser;
  if (!parser) throw new Error('the Markdown extension is not set up on this editor');
  return parser;
};

// The same clean-up the editor applies to HTML content: line-break-only text between elements goes.
// Code keeps its text: a block of a blank line and an indented blank line is that text, not spacing.
function removeWhitespaces(root: HTMLElement): void {
  const walker = root.ownerDocument.createTreeWalker(root, NodeFilter.SHOW_TEXT);
  const doomed: Node[] = [];
  for (let text = walker.nextNode(); text; text = walker.nextNode()) {
    if (text.nodeValue && /^(\n\s\s|\n)$/.test(text.nodeValue) && !text.parentElement?.closest('pre')) doomed.push(text);
  }
  for (const text of doomed) text.parentNode?.removeChild(text);
}

// The Markdown extension's own fix of a whole body: blocks out of paragraphs, and the line break
// that starts the text after an element (outside code) dropped. Its version rewrote every text node
// that follows an element and searched for a code ancestor of each, which on a long note costs
// several milliseconds for the few texts that change.
function normalizeBody(parser: MarkdownParserLike, node: HTMLElement): void {
  parser.normalizeBlocks!(node);
  for (const element of Array.from(node.querySelectorAll('*'))) {
    const next = element.nextSibling;
    if (next?.nodeType !== Node.TEXT_NODE || !next.nodeValue?.startsWith('\n')) continue;
    if (!element.closest('pre')) next.nodeValue = next.nodeValue.slice(1);
  }
}

/** The element the Markdown extension builds for `markdown`, after all its fixes. */
export function markdownElement(editor: Editor, markdown: string): HTMLElement {
  const parser = parserOf(editor);
  const own = Object.prototype.hasOwnProperty.call(parser, 'normalizeDOM') ? parser.normalizeDOM : null;
  const normalize = parser.normalizeDOM;
  let taken: HTMLElement | null = null;
  // The fixed element is taken away before the parser writes it out, which leaves it nothing to write.
  parser.normalizeDOM = function (node, options) {
    const result = !options.inline && this.normalizeBlocks ? (normalizeBody(this, node), node) : normalize.call(this, node, options);
    taken = node.ownerDocument.createElement('body');
    while (node.firstChild) taken.appendChild(node.firstChild);
    return result;
  };
  try {
    parser.parse(markdown);
  } finally {
    if (own) parser.normalizeDOM = own;
    else delete (parser as Partial<MarkdownParserLike>).normalizeDOM;
  }
  if (!taken) throw new Error('the Markdown parser built no element');
  const element: HTMLElement = taken;
  // Written out and read back, neighbouring text pieces would have become one.
  element.normalize();
  removeWhitespaces(element);
  return element;
}

/** The editor document read from such an element. */
export function elementDocument(editor: Editor, element: HTMLElement): ProseNode {
  return tagIndexedParser(editor.schema).parse(element, editor.options.parseOptions);
}

/** The editor document of a Markdown body: from its tokens where they are enough, else through the element. */
export function markdownDocument(editor: Editor, markdown: string): ProseNode {
  return tokenDocument(editor, markdown) ?? elementDocument(editor, markdownElement(editor, markdown));
}

/** The same document by the longer way through HTML text, as the Markdown extension does it alone. */
export function markdownDocumentThroughHtml(editor: Editor, markdown: string): ProseNode {
  return createDocument(parserOf(editor).parse(markdown), editor.schema, editor.options.parseOptions);
}
