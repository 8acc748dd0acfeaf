// Browser bookmark files (the Netscape format every browser writes) and Raindrop's CSV to bookmark
// items. The HTML is never given to a parser that could load or run anything: one pass over its
// tags is enough for headings, links, descriptions and the nesting of lists.
import { serializeLinkBody } from '../../../vault/bodies';
import { ImportBudget } from '../../importBudget';
import type { ImportItem, ImportProgress, ParsedImport } from '../../importTypes';
import { openZip } from '../../zipReader';
import { fileByPath } from '../../zipReader';
import { plural } from './texts';

export const NOT_BOOKMARKS = 'Not a bookmarks export - expected the bookmarks .html file a browser exports.';
export const NO_BOOKMARKS = 'No bookmarks found in this file.';
export const NO_PAGE_IN_ZIP = 'No Bookmarks.html inside this zip.';
export const SEVERAL_PAGES_IN_ZIP = 'This zip holds more than one file that could be it, and none is named Bookmarks.html. Unzip it and drop Bookmarks.html in on its own.';
const TOP_FOLDER = 'Bookmarks';

const NAMED: Record<string, string> = { lt: '<', gt: '>', quot: '"', apos: "'", amp: '&' };

/** Entities read: the five named ones and numeric ones up to U+10FFFF (surrogates excluded); unknown names stay as written. */
export function decodeEntities(text: string): string {
  if (!text.includes('&')) return text;
  return text.replace(/&(?:#(\d+)|#[xX]([0-9a-fA-F]+)|([A-Za-z]+));/g, (whole, decimal?: string, hex?: string, name?: string) => {
    if (name !== undefined) return NAMED[name.toLowerCase()] ?? whole;
    const code = decimal !== undefined ? Number(decimal) : parseInt(hex!, 16);
    if (!Number.isFinite(code) || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff) || code === 0) return whole;
    return String.fromCodePoint(code);
  });
}

const TAG = /<(\/?)([A-Za-z][A-Za-z0-9]*)((?:[^>"']|"[^"]*"|'[^']*')*)>|<!--[\s\S]*?-->/g;
const ATTRIBUTE = /([A-Za-z_:][-A-Za-z0-9_:.]*)(?:\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s"'>]+)))?/g;

function attributes(text: string): Map<string, string> {
  const out = new Map<string, string>();
  for (const match of text.matchAll(ATTRIBUTE)) {
    const key = match[1]!.toUpperCase();
    if (!out.has(key)) out.set(key, decodeEntities(match[2] ?? match[3] ?? match[4] ?? ''));
  }
  return out;
}

export interface ScannedBookmark {
  href: string;
  title: string;
  attributes: Map<string, string>;
  path: string[];
  notes: string;
}

/** Every link of a bookmark file with the folder names above it; null when the text holds neither a link with an address nor a list. */
export function scanBookmarks(html: string): ScannedBookmark[] | null {
  const links: ScannedBookmark[] = [];
  // Each open list: the folder name it adds, or null when it adds no level.
  const levels: (string | null)[] = [];
  let pending: string | null | undefined;
  let sawList = false;
  let sawLink = false;
  let capture: { kind: 'h3' | 'a' | 'dd'; text: string; attributes: Map<string, string> } | null = null;
  let last: ScannedBookmark | null = null;
  const path = () => levels.filter((name): name is string => name !== null);
  const finish = () => {
    if (!capture) return;
    const text = decodeEntities(capture.text.replace(/\s+/g, ' ')).trim();
    if (capture.kind === 'h3') {
      const marked = ['PERSONAL_TOOLBAR_FOLDER', 'UNFILED_BOOKMARKS_FOLDER'].some((key) => capture!.attributes.get(key)?.toLowerCase() === 'true');
      pending = marked || text === '' ? null : text.replace(/\//g, '-');
      last = null;
    } else if (capture.kind === 'a') {
      const href = capture.attributes.get('HREF');
      if (href !== undefined) {
        sawLink = true;
        last = { href: href.trim(), title: text, attributes: capture.attributes, path: path(), notes: '' };
        links.push(last);
      }
    } else if (last && text !== '') {
      last.notes = text;
      last = null;
    }
    capture = null;
  };
  let at = 0;
  for (const match of html.matchAll(TAG)) {
    if (capture && match.index > at) capture.text += html.slice(at, match.index);
    at = match.index + match[0].length;
    const name = match[2]?.toUpperCase();
    if (name === undefined) continue;
    const closing = match[1] === '/';
    if (capture?.kind === 'h3' && !(closing && name === 'H3')) continue;
    if (capture?.kind === 'a' && !(closing && name === 'A')) continue;
    if (capture?.kind === 'dd' && !['DT', 'DL', 'DD', 'H3', 'A'].includes(name)) continue;
    finish();
    if (closing) {
      if (name === 'DL' && levels.length > 0) levels.pop();
      continue;
    }
    if (name === 'H3') capture = { kind: 'h3', text: '', attributes: attributes(match[3] ?? '') };
    else if (name === 'A') capture = { kind: 'a', text: '', attributes: attributes(match[3] ?? '') };
    else if (name === 'DD') capture = { kind: 'dd', text: '', attributes: new Map() };
    else if (name === 'DL') {
      sawList = true;
      levels.push(pending ?? null);
      pending = undefined;
      last = null;
    } else if (name === 'DT') last = null;
  }
  if (capture) {
    (capture as { text: string }).text += html.slice(at);
    finish();
  }
  return sawLink || sawList ? links : null;
}

/** When a number of the ADD_DATE kind (seconds, or milliseconds or microseconds when that large) names a valid time: its ISO text. */
export function addDateTime(value: string | undefined): string | null {
  if (value === undefined || !/^\d{1,17}$/.test(value.trim())) return null;
  const number = Number(value.trim());
  const ms = number > 1e14 ? number / 1000 : number > 1e11 ? number : number * 1000;
  if (ms <= 0 || ms > 8.64e15) return null;
  return new Date(Math.floor(ms)).toISOString();
}

/** An http(s) address that the URL parser reads, or null. */
export function webAddress(text: string): URL | null {
  if (!/^https?:\/\//i.test(text.trim())) return null;
  try {
    return new URL(text.trim());
  } catch {
    return null;
  }
}

/** A title that only repeats its address (as written, as the parser writes it, or without its scheme) is no title. */
export function bookmarkTitle(title: string, address: string, url: URL): string {
  const text = title.trim();
  const bare = (form: string) => form.replace(/^https?:\/\//i, '').replace(/\/$/, '');
  const forms = new Set([address, url.href, bare(address), bare(url.href), url.hostname.replace(/^www\./, '')]);
  return forms.has(text) ? '' : text;
}

const normaliseTag = (tag: string): string => tag.trim().replace(/\s+/g, ' ').toLowerCase();

function uniqueTags(tags: readonly string[]): string[] {
  return [...new Set(tags.map(normaliseTag).filter((tag) => tag !== ''))];
}

export async function bookmarksText(file: Blob): Promise<string> {
  const head = new Uint8Array(await file.slice(0, 2).arrayBuffer());
  if (head[0] !== 0x50 || head[1] !== 0x4b) return new TextDecoder('utf-8').decode(await file.arrayBuffer());
  const archive = await openZip(file, new ImportBudget());
  // Safari's zip holds Bookmarks.html beside its other exports; a zip of one page is that page.
  const pages = archive.entries.filter((candidate) => /\.html?$/i.test(candidate.name));
  const entry = pages.find((candidate) => /^bookmarks\.html?$/i.test(candidate.name)) ?? (pages.length === 1 ? pages[0] : undefined);
  if (!entry) throw new Error(pages.length === 0 ? NO_PAGE_IN_ZIP : SEVERAL_PAGES_IN_ZIP);
  return (await archive.text(entry)).replace(/^\uFEFF/, '');
}

/** The bookmarks of a browser's bookmark file. */
export function bookmarksImport(html: string, now: Date = new Date()): ParsedImport {
  const scanned = scanBookmarks(html);
  if (scanned === null) throw new Error(NOT_BOOKMARKS);
  const notes: ImportItem[] = [];
  let shortcuts = 0;
  for (const link of scanned) {
    const url = webAddress(link.href);
    if (!url) {
      shortcuts += 1;
      continue;
    }
    const at = addDateTime(link.attributes.get('ADD_DATE')) ?? now.toISOString();
    const keyword = (link.attributes.get('SHORTCUTURL') ?? '').trim();
    const tags = uniqueTags((link.attributes.get('TAGS') ?? '').split(','));
    const keywordTag = keyword !== '' && tags.includes(normaliseTag(keyword));
    const browserTags = uniqueTags([...tags, keyword]);
    const item: ImportItem = {
      title: bookmarkTitle(link.title, link.href, url),
      body: serializeLinkBody({ url: link.href, keyword, keywordTag, notes: link.notes }, ''),
      tags: [], createdAt: at, updatedAt: at, type: 'link', folderPath: [TOP_FOLDER, ...link.path],
    };
    if (browserTags.length > 0) item.browserTags = browserTags;
    notes.push(item);
  }
  if (notes.length === 0) throw new Error(NO_BOOKMARKS);
  const warnings = shortcuts > 0
    ? [plural(shortcuts, '{{count}} browser-only shortcut was left out. It is something like Most Visited, which works only inside the browser.', '{{count}} browser-only shortcuts were left out. They are things like Most Visited, which work only inside the browser.')]
    : [];
  return { notes, warnings, transforms: [], source: 'browser-bookmarks', folders: fileByPath(notes).folders };
}

export async function readBookmarksFile(file: Blob, progress: ImportProgress): Promise<ParsedImport> {
  progress('Reading bookmarks…');
  return bookmarksImport(await bookmarksText(file));
}
