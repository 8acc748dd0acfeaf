// Markdown checks for text written by outside writers (agents, the extension inbox): an edit may
// not add raw HTML, new pictures or new link targets, nor add, drop or move a reference to the
// note's stored pictures and files. The text is parsed as the note editor parses it, so what the
// check sees is what the app will show.
import MarkdownItParser from 'markdown-it';
import type { MarkdownIt, Token } from 'markdown-it';
import { installBlockMath, installTextStops, pairedMarkRule, rawInlineRule } from '../editor/markdownIt';
import { utf8Bytes } from '../crypto/encoding';

export const BODY_MAX_BYTES = 716_800;

const LIVE_TARGET = /^zq:(?:img|file)\/[0-9a-f-]{36}$/;
const PICTURE_TARGET = /^zq:img\/[0-9a-f-]{36}$/;
const RAW_PICTURE = /zq:img\/([0-9a-f-]{36})/g;
const RAW_FILE = /zq:file\/([0-9a-f-]{36})/g;
const ANY_INTERNAL = /zq:(?:img|file)\//i;
const CALLOUT_LINE = /^ *(?:> *)+\[![A-Za-z0-9_-]+\]?[+-]?/;
const WEB_TARGET = /^(?:https?:|mailto:)/i;
const WIKI_LINK = /\[\[([^\]|\n]+)(?:\|([^\]\n]+))?\]\](<!--suggested-->)?/;
const INLINE_MATH = /\$(?![\s$])[^$\n]*?[^\s$\\]\$(?!\d)|\$[^\s$\\]\$(?!\d)/;

function appParser(): MarkdownIt {
  const md = new MarkdownItParser({ html: true, breaks: true, linkify: false });
  md.validateLink = () => true;
  installTextStops(md);
  pairedMarkRule(md, 'spoiler', '||', '<span class="zq-spoiler">', '</span>');
  pairedMarkRule(md, 'highlight', '==', '<mark>', '</mark>');
  rawInlineRule(md, 'inlineMath', '$', INLINE_MATH, () => '<span data-type="inlineMath"></span>');
  rawInlineRule(md, 'wikiLink', '[[', WIKI_LINK, () => '<span data-type="wikiLink"></span>');
  installBlockMath(md);
  return md;
}

const parser = appParser();
const plainParser = new MarkdownItParser({ html: true, breaks: true, linkify: false });

type Reference = { href: string; title: string };
export type Analysis = {
  live: string[];
  html: Map<string, number>;
  images: Set<string>;
  links: Set<string>;
  references: Map<string, Reference>;
  pictures: Set<string>;
  files: Set<string>;
};

const attr = (token: Token, name: string): string => String(token.attrGet(name) ?? '');
const matchesOf = (text: string, pattern: RegExp) => new Set([...text.matchAll(pattern)].map((match) => match[1]!));
const byteLength = (text: string) => utf8Bytes(text).length;

/** The references, raw HTML and targets of a text, or null when the text hides a reference. */
export function analyze(text: string): Analysis | null {
  const env: { references?: Record<string, Reference> } = {};
  let tokens: Token[];
  try {
    tokens = parser.parse(text, env);
  } catch {
    return null;
  }
  const references = new Map(Object.entries(env.references ?? {}));
  for (const line of text.split(/\r\n|\r|\n/)) {
    const callout = CALLOUT_LINE.exec(line);
    if (!callout) continue;
    if (ANY_INTERNAL.test(line)) return null;
    const inline = parser.parseInline(line.slice(callout[0].length), { references: env.references });
    let hidden = false;
    walk(inline, (token) => {
      const target = token.type === 'image' ? attr(token, 'src') : token.type === 'link_open' ? attr(token, 'href') : null;
      if (target !== null && /^zq:(?:img|file)\//i.test(target)) hidden = true;
    });
    if (hidden) return null;
  }
  const analysis: Analysis = {
    live: [], html: new Map(), images: new Set(), links: new Set(), references,
    pictures: matchesOf(text, RAW_PICTURE), files: matchesOf(text, RAW_FILE),
  };
  let valid = true;
  const internalLinks: boolean[] = [];
  walk(tokens, (token) => {
    if (token.type === 'html_block' || token.type === 'html_inline') {
      analysis.html.set(token.content, (analysis.html.get(token.content) ?? 0) + 1);
      for (const match of token.content.matchAll(/zq:(?:img|file)\/[0-9a-f-]{36}/g)) analysis.live.push(`html:${match[0]}`);
    } else if (token.type === 'image') {
      const target = attr(token, 'src');
      analysis.images.add(target);
      if (LIVE_TARGET.test(target)) analysis.live.push(`image:${target}`);
      if (internalLinks.includes(true)) valid = false;
    } else if (token.type === 'link_open') {
      const target = attr(token, 'href');
      analysis.links.add(target);
      const internal = LIVE_TARGET.test(target);
      if (internal) analysis.live.push(`link:${target}`);
      internalLinks.push(internal);
    } else if (token.type === 'link_close') {
      internalLinks.pop();
    }
  });
  if (!valid) return null;
  analysis.live.sort();
  return analysis;
}

function walk(tokens: readonly Token[], visit: (token: Token) => void): void {
  for (const token of tokens) {
    visit(token);
    if (token.children) walk(token.children, visit);
  }
}

const sameList = (a: readonly string[], b: readonly string[]) => a.length === b.length && a.every((item, index) => item === b[index]);
const sameSet = (a: ReadonlySet<string>, b: ReadonlySet<string>) => a.size === b.size && [...a].every((item) => b.has(item));

function keepsDefinitionsAndHtml(before: Analysis, after: Analysis): boolean {
  for (const [label, reference] of after.references) {
    const old = before.references.get(label);
    if (!old || old.href !== reference.href || old.title !== reference.title) return false;
  }
  for (const [chunk, count] of after.html) if (count > (before.html.get(chunk) ?? 0)) return false;
  return true;
}

/** Whether `next` may replace `previous`: no reference moved, no new HTML, picture or relative link. */
export function editKeeps(previous: string, next: string): boolean {
  if (byteLength(next) > BODY_MAX_BYTES) return false;
  const before = analyze(previous);
  const after = analyze(next);
  if (!before || !after) return false;
  if (!sameList(before.live, after.live) || !sameSet(before.pictures, after.pictures) || !sameSet(before.files, after.files)) return false;
  if (!keepsDefinitionsAndHtml(before, after)) return false;
  for (const target of after.images) if (!before.images.has(target)) return false;
  for (const target of after.links) if (!before.links.has(target) && !WEB_TARGET.test(target)) return false;
  return true;
}

export function joinBlock(body: string, block: string): string {
  return body.trim() === '' ? block : `${body.trimEnd()}\n\n${block}`;
}

/** The joined body when the added text is safe and keeps the old body's references, else null. */
export function appendKeeps(previous: string, added: string): string | null {
  if (!isSafeMarkdown(added)) return null;
  const env: { references?: Record<string, Reference> } = {};
  let hasImage = false;
  walk(plainParser.parse(added, env), (token) => {
    if (token.type === 'image') hasImage = true;
  });
  if (hasImage || Object.keys(env.references ?? {}).length > 0) return null;
  const joined = previous === '' ? added : `${previous}\n\n${added}`;
  return editKeeps(previous, joined) ? joined : null;
}

/** Whether `next` is `previous` with the one picture `ref` added and nothing else moved. */
export function attachKeeps(previous: string, next: string, ref: string): boolean {
  if (!PICTURE_TARGET.test(ref) || byteLength(next) > BODY_MAX_BYTES) return false;
  const before = analyze(previous);
  const after = analyze(next);
  if (!before || !after) return false;
  if (!sameList([...before.live, `image:${ref}`].sort(), after.live)) return false;
  const id = ref.slice('zq:img/'.length);
  if (!sameSet(new Set([...before.pictures, id]), after.pictures) || !sameSet(before.files, after.files)) return false;
  if (!keepsDefinitionsAndHtml(before, after)) return false;
  for (const target of after.images) if (target !== ref && !before.images.has(target)) return false;
  for (const target of after.links) if (!before.links.has(target)) return false;
  return true;
}

/** No raw HTML, pictures only from a clip or the picture store, links only to the web or mail. */
export function isSafeMarkdown(text: string): boolean {
  let tokens: Token[];
  try {
    tokens = plainParser.parse(text, {});
  } catch {
    return false;
  }
  let safe = true;
  walk(tokens, (token) => {
    if (token.type === 'html_block' || token.type === 'html_inline') safe = false;
    else if (token.type === 'image') {
      const target = attr(token, 'src');
      if (!/^zq-clip:\d+$/.test(target) && !PICTURE_TARGET.test(target)) safe = false;
    } else if (token.type === 'link_open' && !WEB_TARGET.test(attr(token, 'href'))) safe = false;
  });
  return safe;
}

function isSafeInboxMarkdown(text: string): boolean {
  if (!isSafeMarkdown(text)) return false;
  const analysis = analyze(text);
  return analysis !== null && analysis.images.size === 0 && analysis.live.length === 0 && analysis.pictures.size === 0 && analysis.files.size === 0;
}

const fits = (text: string) => byteLength(text) <= BODY_MAX_BYTES;

/** The text as a note body from an outside writer: as it is when safe, else escaped, else fenced; null when nothing fits. */
export function inboxNoteBody(text: string): string | null {
  if (isSafeInboxMarkdown(text)) return fits(text) ? text : null;
  const plain = text
    .split(/\n[ \t]*\n/)
    .map((paragraph) => paragraph.replace(/\s+/g, ' ').trim().replace(/[!-/:-@[-`{-~]/g, (char) => `\\${char}`))
    .filter((paragraph) => paragraph !== '')
    .join('\n\n');
  if (fits(plain)) return plain;
  const longest = Math.max(0, ...[...text.matchAll(/`+/g)].map((match) => match[0].length));
  const fence = '`'.repeat(Math.max(3, longest + 1));
  const fenced = `${fence}\n${text}\n${fence}`;
  return fits(fenced) ? fenced : null;
}

export type LiveImage = { id: string; alt: string };

/** The distinct stored pictures shown by the body, in order. */
export function extractLiveImages(body: string): LiveImage[] {
  const out: LiveImage[] = [];
  const seen = new Set<string>();
  let tokens: Token[];
  try {
    tokens = parser.parse(body, {});
  } catch {
    return out;
  }
  walk(tokens, (token) => {
    if (token.type !== 'image') return;
    const target = attr(token, 'src');
    if (!PICTURE_TARGET.test(target) || seen.has(target)) return;
    seen.add(target);
    out.push({ id: target.slice('zq:img/'.length), alt: token.content });
  });
  return out;
}
