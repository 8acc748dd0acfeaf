import type { MarkdownIt, StateBlock, StateCore, StateInline, Token } from 'markdown-it';
import footnotePlugin from 'markdown-it-footnote';

// The Markdown parser is set up again by its wrapper on every parse; each plugin must be added to a
// parser instance only once, or its rules would run several times per parse.
const pluginsOf = new WeakMap<MarkdownIt, Set<string>>();

export function installOnce(md: MarkdownIt, name: string, install: (md: MarkdownIt) => void): void {
  let installed = pluginsOf.get(md);
  if (!installed) {
    installed = new Set();
    pluginsOf.set(md, installed);
  }
  if (installed.has(name)) return;
  installed.add(name);
  install(md);
}

const NO_BREAK_SPACES_ONLY = /^[\u00a0\s]*$/;

/** A line of no-break spaces alone (white space around them allowed): the written form of an empty line. */
export function isNoBreakSpaceLine(text: string): boolean {
  return text.includes('\u00a0') && NO_BREAK_SPACES_ONLY.test(text);
}

export function escapeAttribute(text: string): string {
  return text.replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

/**
 * An inline token read from the source as it is, rendered as an empty element carrying the matched
 * text, so that the editor node built from it can write exactly that text back.
 */
export function rawInlineRule(
  md: MarkdownIt,
  name: string,
  opener: string,
  pattern: RegExp,
  render: (match: RegExpExecArray) => string,
): void {
  const sticky = new RegExp(pattern.source, pattern.flags.includes('y') ? pattern.flags : `${pattern.flags}y`);
  md.inline.ruler.before('link', name, (state: StateInline, silent: boolean) => {
    if (!state.src.startsWith(opener, state.pos)) return false;
    sticky.lastIndex = state.pos;
    const match = sticky.exec(state.src);
    if (!match || state.pos + match[0].length > state.posMax) return false;
    if (!silent) {
      const token = state.push('zq_html', '', 0);
      token.content = render(match);
    }
    state.pos += match[0].length;
    return true;
  });
}

// markdown-it's text rule runs on over every character it does not know as markup, so a rule for a
// delimiter outside its set (the spoiler's '||') would be tried only where some other markup ends.
const TEXT_STOPS = new Set(Array.from('\n!#$%&*+-:<=>@[\\]^_`{}~|', (char) => char.charCodeAt(0)));

/** The text rule with '|' among the characters it stops at, so that the rules for '||' get their turn. */
export function installTextStops(md: MarkdownIt): void {
  md.inline.ruler.at('text', (state: StateInline, silent: boolean) => {
    let position = state.pos;
    while (position < state.posMax && !TEXT_STOPS.has(state.src.charCodeAt(position))) position += 1;
    if (position === state.pos) return false;
    if (!silent) state.pending += state.src.slice(state.pos, position);
    state.pos = position;
    return true;
  });
}

/** A mark written as a pair of equal delimiters, such as '==text==' or '||text||'. */
export function pairedMarkRule(md: MarkdownIt, name: string, delimiter: string, openTag: string, closeTag: string): void {
  md.inline.ruler.before('emphasis', name, (state: StateInline, silent: boolean) => {
    const start = state.pos;
    if (!state.src.startsWith(delimiter, start)) return false;
    const contentStart = start + delimiter.length;
    const close = state.src.indexOf(delimiter, contentStart);
    if (close === -1 || close === contentStart || close + delimiter.length > state.posMax) return false;
    const inside = state.src.slice(contentStart, close);
    if (/^\s|\s$|\n/.test(inside)) return false;
    if (!silent) {
      state.push('zq_html', '', 0).content = openTag;
      const oldMax = state.posMax;
      state.pos = contentStart;
      state.posMax = close;
      state.md.inline.tokenize(state);
      state.posMax = oldMax;
      state.push('zq_html', '', 0).content = closeTag;
    }
    state.pos = close + delimiter.length;
    return true;
  });
}

type FootnoteEnv = { footnotes?: { refs?: Record<string, number>; list?: { label?: string; count?: number; tokens?: Token[] }[] } };

const REFERENCE_LABEL = /\[\^([^\]\s]+)\]/g;

/**
 * Footnotes written in line ('^[text]') get the label of a definition: the next free number, one more
 * than the highest numeric label and skipping labels in use, as the read-only view numbers them. The
 * editor then writes them as a reference and a definition, which read back the same.
 */
function labelInlineFootnotes(state: StateCore): void {
  const notes = (state.env as FootnoteEnv).footnotes;
  if (!notes?.list?.some((note) => note.label === undefined)) return;
  notes.refs ??= {};
  const used = new Set(Object.keys(notes.refs).map((key) => key.slice(1)));
  for (const match of state.src.matchAll(REFERENCE_LABEL)) used.add(match[1]!);
  let highest = 0;
  for (const key of Object.keys(notes.refs)) if (/^:\d{1,9}$/.test(key)) highest = Math.max(highest, Number(key.slice(1)));
  const labels = new Map<number, string>();
  notes.list.forEach((note, id) => {
    if (note.label !== undefined) return;
    let next = highest + 1;
    while (used.has(String(next))) next += 1;
    highest = next;
    used.add(String(next));
    note.label = String(next);
    notes.refs![`:${next}`] = id;
    labels.set(id, note.label);
  });
  const visit = (tokens: readonly Token[]) => {
    for (const token of tokens) {
      if (token.type === 'footnote_ref' && token.meta?.label === undefined) {
        const label = labels.get(Number(token.meta?.id));
        if (label !== undefined) token.meta = { ...token.meta, label };
      }
      if (token.children) visit(token.children);
    }
  };
  visit(state.tokens);
  for (const note of notes.list) if (note.tokens) visit(note.tokens);
}

/**
 * Footnotes with their labels kept on the elements, so that the editor writes the same labels back.
 * Definitions that nothing references are kept too (the stock plugin would drop them with their text).
 */
export function installFootnotes(md: MarkdownIt): void {
  md.use(footnotePlugin as unknown as (md: MarkdownIt) => void);
  md.core.ruler.before('footnote_tail', 'zq_inline_footnote_labels', labelInlineFootnotes);
  md.core.ruler.before('footnote_tail', 'zq_unreferenced_footnotes', (state) => {
    const notes = (state.env as FootnoteEnv).footnotes;
    if (!notes?.refs) return;
    notes.list ??= [];
    for (const [key, id] of Object.entries(notes.refs)) {
      if (id >= 0) continue;
      notes.refs[key] = notes.list.length;
      notes.list.push({ label: key.slice(1), count: 0 });
    }
  });
  const rules = md.renderer.rules;
  rules.footnote_ref = (tokens, index) =>
    `<sup data-type="footnoteReference" data-label="${escapeAttribute(String(tokens[index]?.meta?.label ?? ''))}"></sup>`;
  rules.footnote_block_open = () => '<section data-type="footnotes">';
  rules.footnote_block_close = () => '</section>';
  rules.footnote_open = (tokens, index) =>
    `<div data-type="footnote" data-label="${escapeAttribute(String(tokens[index]?.meta?.label ?? ''))}">`;
  rules.footnote_close = () => '</div>';
  rules.footnote_anchor = () => '';
}

/** Code fences keep their whole info string (language, title, fold) on the element. */
export function installFences(md: MarkdownIt): void {
  md.renderer.rules.fence = (tokens, index) => {
    const token = tokens[index];
    if (!token) return '';
    const info = token.info.trim();
    const language = info.split(/\s+/)[0] ?? '';
    const code = md.utils.escapeHtml(token.content.replace(/\n$/, ''));
    const languageClass = language && language !== 'fold' && !language.includes('=') ? ` class="language-${escapeAttribute(language)}"` : '';
    return `<pre data-info="${escapeAttribute(info)}"><code${languageClass}>${code}</code></pre>`;
  };
  // Indented code is a code block too, without the line break that ends its last line: kept, it
  // would be written back as an empty last line of the block.
  md.renderer.rules.code_block = (tokens, index) => `<pre><code>${md.utils.escapeHtml((tokens[index]?.content ?? '').replace(/\n$/, ''))}</code></pre>\n`;
}

// Inline tags that the editor has marks for; any other inline HTML is kept as written in an atom.
const KNOWN_INLINE_TAG = /^<\/?(?:u|sup|sub|mark|span|br)(?:\s[^<>]*)?\/?>$/i;

/** Whether inline HTML is written out as it is (a tag the editor reads), rather than kept in an atom. */
export function keepsInlineHtml(content: string): boolean {
  return KNOWN_INLINE_TAG.test(content) || content.startsWith('<input class="task-list-item-checkbox"');
}

/**
 * Markup the editor cannot show as formatting is carried through untouched: HTML blocks and unknown
 * inline tags become atoms holding their text, so saving a note never drops any of it.
 */
export function installRawHtml(md: MarkdownIt): void {
  md.renderer.rules.zq_html = (tokens, index) => tokens[index]?.content ?? '';
  md.renderer.rules.html_inline = (tokens, index) => {
    const content = tokens[index]?.content ?? '';
    if (keepsInlineHtml(content)) return content;
    return `<span data-type="rawInline" data-html="${escapeAttribute(content)}"></span>`;
  };
  md.renderer.rules.html_block = (tokens, index) =>
    `<div data-type="htmlBlock" data-html="${escapeAttribute((tokens[index]?.content ?? '').replace(/\n+$/, ''))}"></div>`;
  md.block.ruler.before('hr', 'zq_front_matter', frontMatterRule);
  md.inline.ruler.before('link', 'zq_empty_link', emptyLinkRule);
  md.inline.ruler.before('link', 'zq_no_target', noTargetRule);
}

const isSpace = (code: number) => code === 0x20 || code === 0x0a || code === 0x09;

/**
 * Reads an inline link's "(target "title")" from `pos` (just after the opening parenthesis) as the
 * link rule reads it. `accept` decides on the target; answers the position of the closing
 * parenthesis, or -1 when there is none or `accept` refused.
 */
function linkTailEnd(state: StateInline, pos: number, accept: (target: string) => boolean): number {
  const { src, posMax: max } = state;
  while (pos < max && isSpace(src.charCodeAt(pos))) pos += 1;
  const destination = state.md.helpers.parseLinkDestination(src, pos, max);
  if (destination.ok) {
    if (!accept(destination.str)) return -1;
    const afterDestination = destination.pos;
    pos = afterDestination;
    while (pos < max && isSpace(src.charCodeAt(pos))) pos += 1;
    if (pos > afterDestination) {
      const title = state.md.helpers.parseLinkTitle(src, pos, max);
      if (title.ok) {
        pos = title.pos;
        while (pos < max && isSpace(src.charCodeAt(pos))) pos += 1;
      }
    }
  }
  return pos < max && src.charCodeAt(pos) === 0x29 ? pos : -1;
}

/**
 * A link without text ('[](https://…)') has nothing for a link mark to sit on; it is kept as written, as
 * unknown inline HTML is, instead of vanishing with its target. Its target is read as the link rule reads it.
 */
function emptyLinkRule(state: StateInline, silent: boolean): boolean {
  const start = state.pos;
  if (!state.src.startsWith('[](', start)) return false;
  // A target the link rule refuses leaves the text as text, escaped like any other.
  const end = linkTailEnd(state, start + 3, (target) => state.md.validateLink(state.md.normalizeLink(target)));
  if (end < 0) return false;
  if (!silent) state.push('html_inline', '', 0).content = state.src.slice(start, end + 1);
  state.pos = end + 1;
  return true;
}

/**
 * A link whose target is empty ('[text]()', '[text](<>)') is no link in the read-only view, which shows
 * it as written; the editor reads it as text too, so the saved note shows the same. Its opening bracket
 * is taken as text, which leaves the rest to the other rules.
 */
function noTargetRule(state: StateInline, silent: boolean): boolean {
  const start = state.pos;
  if (state.src.charCodeAt(start) !== 0x5b) return false;
  const labelEnd = state.md.helpers.parseLinkLabel(state, start, true);
  if (labelEnd < 0 || state.src.charCodeAt(labelEnd + 1) !== 0x28) return false;
  if (linkTailEnd(state, labelEnd + 2, (target) => target === '') < 0) return false;
  if (!silent) state.pending += '[';
  state.pos = start + 1;
  return true;
}

const FRONT_MATTER_FENCE = /^---[ \t]*$/;
const FRONT_MATTER_KEY = /^[A-Za-z0-9_-]+[ \t]*:/;

/**
 * Front matter ('---', 'key: value' lines, '---' or '...') at the very top of a note is kept as it is
 * written, as raw blocks are: read as Markdown it would be a rule and a heading.
 */
function frontMatterRule(state: StateBlock, startLine: number, endLine: number, silent: boolean): boolean {
  if (startLine !== 0 || state.bMarks[0] !== 0 || state.tShift[0] !== 0) return false;
  const lineText = (line: number) => state.src.slice(state.bMarks[line]!, state.eMarks[line]);
  if (!FRONT_MATTER_FENCE.test(lineText(0)) || startLine + 1 >= endLine || !FRONT_MATTER_KEY.test(lineText(1))) return false;
  let line = 2;
  for (; line < endLine; line += 1) {
    const text = lineText(line);
    if (FRONT_MATTER_FENCE.test(text) || /^\.\.\.[ \t]*$/.test(text)) break;
    // A blank line ends what could be front matter: the text is a rule and paragraphs after all.
    if (text.trim() === '') return false;
  }
  if (line >= endLine) return false;
  if (silent) return true;
  const token = state.push('html_block', '', 0);
  token.content = state.getLines(0, line + 1, 0, true);
  token.map = [0, line + 1];
  state.line = line + 1;
  return true;
}

/** '$$' on its own line opens a block of mathematics closed by the next '$$' line. */
export function installBlockMath(md: MarkdownIt): void {
  md.block.ruler.before('fence', 'zq_block_math', (state: StateBlock, startLine: number, endLine: number, silent: boolean) => {
    const lineText = (line: number) => state.src.slice(state.bMarks[line]! + state.tShift[line]!, state.eMarks[line]);
    if (state.sCount[startLine]! - state.blkIndent >= 4) return false;
    const first = lineText(startLine);
    if (!first.startsWith('$$')) return false;
    const oneLine = /^\$\$(.+)\$\$\s*$/.exec(first);
    let latex: string;
    let last = startLine;
    if (oneLine) latex = oneLine[1] ?? '';
    else {
      if (first.trim() !== '$$') return false;
      let line = startLine + 1;
      while (line < endLine && lineText(line).trim() !== '$$') line += 1;
      if (line >= endLine) return false;
      latex = state.getLines(startLine + 1, line, state.sCount[startLine]!, false).replace(/\n$/, '');
      last = line;
    }
    if (silent) return true;
    const token = state.push('zq_html', '', 0);
    token.content = `<div data-type="blockMath" data-latex="${escapeAttribute(latex)}" data-form="${oneLine ? 'line' : 'block'}"></div>`;
    token.block = true;
    token.map = [startLine, last + 1];
    state.line = last + 1;
    return true;
  });
}

/**
 * A picture's description keeps the characters written escaped in it ('![a \[draft\]](x.png)'): the
 * parser joins escaped characters into the text of a block's inline content, but not into the
 * content of the pictures in it, whose description is then read without them.
 */
export function installPictureDescriptions(md: MarkdownIt): void {
  const join = (tokens: Token[]) => {
    for (const token of tokens) {
      if (token.type === 'text_special') token.type = 'text';
      if (token.children) join(token.children);
    }
  };
  md.core.ruler.after('text_join', 'picture_descriptions', (state: StateCore) => {
    for (const block of state.tokens) {
      if (block.type !== 'inline' || !block.children) continue;
      for (const child of block.children) if (child.type === 'image' && child.children) join(child.children);
    }
  });
}
