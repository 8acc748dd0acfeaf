// What the readers of Markdown-based exports share: finding the archive file a relative link means,
// standing placeholder keys in for those files until the writer stores them, reading each linked file
// once under the media cap, turning HTML disclosure blocks into fold callouts, recognising untitled
// pages, and the callout kind a leading emoji stands for.
import { type ArchiveEntry, type ImportArchive, type ImportBlob, placeholderKey } from '../../importTypes';
import { scanFenceLine, type OpenFence } from '../../../syntax/fence';
import { importLogTexts } from '../../importLogTexts';

export const markdownText = importLogTexts('markdown');
const { counted } = markdownText;

/** Files recognised as attachments beside Markdown files, by extension. */
export const ATTACHMENT_EXTENSIONS: ReadonlySet<string> = new Set([
  'png', 'jpg', 'jpeg', 'gif', 'webp', 'svg', 'bmp', 'avif', 'heic', 'heif', 'tif', 'tiff', 'ico', 'pdf', 'mp3', 'm4a', 'wav', 'ogg',
  'opus', 'flac', 'mp4', 'webm', 'mov', 'doc', 'docx', 'xls', 'xlsx', 'ppt', 'pptx', 'csv',
]);

export const isAttachmentName = (name: string): boolean => ATTACHMENT_EXTENSIONS.has(/\.([^./]+)$/.exec(name)?.[1]?.toLowerCase() ?? '');

// ---------------------------------------------------------------------------------------------------
// Code: links, comments and disclosure blocks inside code are the note's text, never rewritten.

/**
 * Applies `change` to every run of the text outside fenced code; fences and their content stay as
 * they are. `change` sees whole lines (with their line breaks).
 */
export function mapOutsideFences(text: string, change: (run: string) => string): string {
  const lines = text.split(/(?<=\n)/);
  let out = '';
  let run = '';
  let fence: OpenFence | null = null;
  for (const line of lines) {
    const scan = scanFenceLine(fence, line.replace(/\r?\n$/, ''));
    if (fence === null && !scan.isFence) run += line;
    else {
      if (run !== '') out += change(run);
      run = '';
      out += line;
    }
    fence = scan.fence;
  }
  if (run !== '') out += change(run);
  return out;
}

/** Applies `change` to the text outside fenced code and outside inline code spans. */
export function mapOutsideCode(text: string, change: (run: string) => string): string {
  return mapOutsideFences(text, (run) => {
    let out = '';
    let plain = '';
    let at = 0;
    while (at < run.length) {
      if (run[at] !== '`') {
        plain += run[at];
        at += 1;
        continue;
      }
      let end = at;
      while (run[end] === '`') end += 1;
      const ticks = end - at;
      // A span closes at the next run of exactly as many backticks; without one the backticks are plain text.
      let close = -1;
      for (let look = run.indexOf('`', end); look >= 0; look = run.indexOf('`', look)) {
        let stop = look;
        while (run[stop] === '`') stop += 1;
        if (stop - look === ticks) {
          close = stop;
          break;
        }
        look = stop;
      }
      if (close < 0) {
        plain += run.slice(at, end);
        at = end;
        continue;
      }
      out += change(plain) + run.slice(at, close);
      plain = '';
      at = close;
    }
    return out + (plain === '' ? '' : change(plain));
  });
}

// ---------------------------------------------------------------------------------------------------
// Links inside an archive.

const MAX_TARGET = 2_048;
// The link text may hold escaped brackets; the target is either in angle brackets or a run without
// white space whose parentheses balance one level deep; a quoted title may follow.
const LINK = /(!?)\[((?:[^\]\\\n]|\\.)*)\]\(\s*(<[^<>\n]*>|(?:[^\s()]|\([^\s()]*\))+)(\s+(?:"[^"\n]*"|'[^'\n]*'))?\s*\)/g;
const HAS_SCHEME = /^[a-z][a-z0-9+.-]*:/i;

/** Each Markdown link and picture of the text outside code, its target replaced where `replace` answers one. */
export function rewriteLinks(text: string, replace: (target: string, picture: boolean) => string | null): string {
  return mapOutsideCode(text, (run) =>
    run.replace(LINK, (whole, bang: string, label: string, rawTarget: string) => {
      const target = rawTarget.startsWith('<') ? rawTarget.slice(1, -1) : rawTarget;
      if (target.length > MAX_TARGET) return whole;
      const next = replace(target, bang === '!');
      return next === null ? whole : `${bang}[${label}](${next})`;
    }),
  );
}

/** A path written in a link: in angle brackets when white space, parentheses or angle brackets would end it early. */
export const linkTarget = (path: string): string => (/[\s()<>]/.test(path) ? `<${path.replace(/[<>]/g, encodeURIComponent)}>` : path);

function decoded(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

/** `path` joined to `base` with "." and ".." applied; null when ".." climbs above the top. */
export function joinPath(base: string, path: string): string | null {
  const parts = base === '' ? [] : base.split('/');
  for (const segment of path.replace(/\\/g, '/').split('/')) {
    if (segment === '' || segment === '.') continue;
    if (segment === '..') {
      if (parts.length === 0) return null;
      parts.pop();
    } else parts.push(segment);
  }
  return parts.join('/');
}

const dirOf = (path: string): string => path.slice(0, Math.max(0, path.lastIndexOf('/')));

function sharedDepth(first: string, second: string): number {
  const a = first === '' ? [] : first.split('/');
  const b = second === '' ? [] : second.split('/');
  let depth = 0;
  while (depth < a.length && depth < b.length && a[depth] === b[depth]) depth += 1;
  return depth;
}

/**
 * The files of an archive a link may name, by their path from the archive's top (its shared root
 * dropped). `resolve` answers the path a note's link means, or null when the link names no file here.
 */
export class ArchiveFiles {
  private readonly paths: ReadonlySet<string>;
  private readonly byName = new Map<string, string[]>();

  constructor(paths: Iterable<string>) {
    this.paths = new Set(paths);
    for (const path of [...this.paths].sort()) {
      const name = path.slice(path.lastIndexOf('/') + 1);
      const list = this.byName.get(name);
      if (list) list.push(path);
      else this.byName.set(name, [path]);
    }
  }

  resolve(target: string, noteDir: string): string | null {
    if (target === '' || target.startsWith('#') || HAS_SCHEME.test(target) || target.length > MAX_TARGET) return null;
    const forms = [...new Set([target, decoded(target)])];
    for (const base of [noteDir, '']) {
      for (const form of forms) {
        const path = joinPath(base, form);
        if (path !== null && this.paths.has(path)) return path;
      }
    }
    // Exports often flatten or move folders: then the file name decides, the copy nearest the note winning.
    for (const form of forms) {
      const wanted = form.replace(/\\/g, '/').split('/').filter((segment) => segment !== '' && segment !== '.' && segment !== '..');
      const name = wanted[wanted.length - 1];
      if (name === undefined) continue;
      const tail = wanted.join('/');
      let best: string | null = null;
      let bestDepth = -1;
      for (const path of this.byName.get(name) ?? []) {
        if (path !== tail && !path.endsWith(`/${tail}`)) continue;
        const depth = sharedDepth(dirOf(path), noteDir);
        if (depth > bestDepth) {
          best = path;
          bestDepth = depth;
        }
      }
      if (best !== null) return best;
    }
    return null;
  }
}

/** Placeholder keys: `<prefix>:` and a six-digit counter from 000001, one key per file. */
export class PlaceholderKeys {
  private readonly keys = new Map<string, string>();

  constructor(private readonly prefix: string) {}

  keyFor(path: string): string {
    let key = this.keys.get(path);
    if (key === undefined) {
      key = placeholderKey(this.prefix, this.keys.size + 1);
      this.keys.set(path, key);
    }
    return key;
  }

  /** Every file given a key so far, with its key, in the order they were first linked. */
  entries(): IterableIterator<[string, string]> {
    return this.keys.entries();
  }

  get size(): number {
    return this.keys.size;
  }
}

/**
 * The attachments of one archive: `link` points a note's links at placeholder keys, `read` then
 * reads every linked file once and answers the blobs, plus the paths that stay links because their
 * file passed the media cap.
 */
export class ArchiveAttachments {
  readonly keys: PlaceholderKeys;
  private readonly files: ArchiveFiles;
  // Files some note shows as a picture; the others stay files even when they hold one, as linked.
  private readonly shown = new Set<string>();

  /** `entries` maps each attachment's path (root dropped) to its archive entry. */
  constructor(prefix: string, private readonly entries: ReadonlyMap<string, ArchiveEntry>) {
    this.keys = new PlaceholderKeys(prefix);
    this.files = new ArchiveFiles(entries.keys());
  }

  /** The note's body with every link to an attachment of the archive pointing at that file's key. */
  link(body: string, noteDir: string): string {
    return rewriteLinks(body, (target, picture) => {
      const path = this.files.resolve(target, noteDir);
      if (path === null) return null;
      if (picture) this.shown.add(path);
      return this.keys.keyFor(path);
    });
  }

  /** The key of the file at `path` when the archive holds it, else null (for links found by other means). */
  keyOf(path: string, noteDir: string, picture: boolean): string | null {
    const found = this.files.resolve(path, noteDir);
    if (found === null) return null;
    if (picture) this.shown.add(found);
    return this.keys.keyFor(found);
  }

  async read(archive: ImportArchive, progress?: (done: number, total: number) => void): Promise<LinkedFiles> {
    const blobs = new Map<string, ImportBlob>();
    const overCap = new Map<string, string>();
    const linked = [...this.keys.entries()];
    for (const [index, [path, key]] of linked.entries()) {
      const entry = this.entries.get(path)!;
      const data = await archive.media(entry);
      if (data === null) overCap.set(key, linkTarget(path));
      else blobs.set(key, { name: entry.name, data, ...(this.shown.has(path) ? {} : { file: true }) });
      if (progress && ((index + 1) % 10 === 0 || index + 1 === linked.length)) progress(index + 1, linked.length);
    }
    return { blobs, overCap, unlinked: this.entries.size - linked.length };
  }
}

export interface LinkedFiles {
  /** Placeholder key → the file's bytes, for the result's `blobs`. */
  blobs: Map<string, ImportBlob>;
  /** Placeholder key → the path its links point at instead, the file being over the media cap. */
  overCap: Map<string, string>;
  /** Attachment files no note links to. */
  unlinked: number;
}

/** The body with the keys of files over the media cap turned back into links to their paths. */
export function restoreOverCap(body: string, overCap: ReadonlyMap<string, string>): string {
  if (overCap.size === 0) return body;
  return body.replace(/\]\(([a-z]+:\d{6})\)/g, (whole, key: string) => {
    const path = overCap.get(key);
    return path === undefined ? whole : `](${path})`;
  });
}

/** The warning for attachment files no note links to. */
export const unlinkedAttachmentsWarning = (count: number): string =>
  counted('unlinked', count, 'Skipped {{count}} attachment that none of your notes link to.', 'Skipped {{count}} attachments that none of your notes link to.');

// ---------------------------------------------------------------------------------------------------
// Disclosure blocks.

const MAX_FOLDS = 200;
const MAX_FOLD_DEPTH = 16;
const DETAILS_TAG = /<(\/?)details\b[^>]*>/gi;

function nestingDepth(run: string): number {
  let depth = 0;
  let deepest = 0;
  for (const match of run.matchAll(DETAILS_TAG)) {
    depth = match[1] === '/' ? Math.max(0, depth - 1) : depth + 1;
    deepest = Math.max(deepest, depth);
  }
  return deepest;
}

const quoteLines = (text: string): string =>
  text
    .split('\n')
    .map((line) => (line.trim() === '' ? '>' : `> ${line}`))
    .join('\n');

const stripTags = (html: string): string => html.replace(/<[^>]*>/g, '').replace(/\s+/g, ' ').trim();

const OPEN_DETAILS = /<details(\s[^>]*)?>/gi;
const CLOSE_DETAILS = /<\/details\s*>/i;
const SUMMARY = /^\s*<summary\b[^>]*>([\s\S]*?)<\/summary\s*>/i;

/** The innermost disclosure block: the last opening tag before the first closing one. */
function innermost(text: string): { start: number; end: number; open: boolean; summary: string; content: string } | null {
  const close = CLOSE_DETAILS.exec(text);
  if (!close) return null;
  let opening: RegExpExecArray | null = null;
  for (const match of text.slice(0, close.index).matchAll(OPEN_DETAILS)) opening = match;
  if (!opening) return null;
  const inner = text.slice(opening.index + opening[0].length, close.index);
  const summary = SUMMARY.exec(inner);
  return {
    start: opening.index,
    end: close.index + close[0].length,
    open: /\bopen\b/i.test(opening[1] ?? ''),
    summary: summary ? stripTags(summary[1]!) : '',
    content: (summary ? inner.slice(summary[0].length) : inner).trim(),
  };
}

/**
 * HTML disclosure blocks as fold callouts: "> [!fold]+ " (open) or "> [!fold]- " with the summary's
 * text, the content quoted. At most 200 per run of text outside code fences, none where they nest
 * deeper than 16.
 */
export function detailsToFolds(text: string): string {
  if (!/<details\b/i.test(text)) return text;
  return mapOutsideFences(text, (run) => {
    if (nestingDepth(run) > MAX_FOLD_DEPTH) return run;
    let out = run;
    for (let converted = 0; converted < MAX_FOLDS; converted += 1) {
      const block = innermost(out);
      if (!block) break;
      const head = `> [!fold]${block.open ? '+' : '-'} ${block.summary}`.trimEnd();
      const callout = block.content === '' ? head : `${head}\n${quoteLines(block.content)}`;
      // The callout is its own block: blank lines part it from the text around.
      const before = out.slice(0, block.start);
      const after = out.slice(block.end);
      const lead = before === '' || before.endsWith('\n\n') ? '' : before.endsWith('\n') ? '\n' : '\n\n';
      const trail = after === '' || after.startsWith('\n\n') ? '' : after.startsWith('\n') ? '\n' : '\n\n';
      out = `${before}${lead}${callout}${trail}${after}`;
    }
    return out;
  });
}

// ---------------------------------------------------------------------------------------------------
// Untitled pages and emoji callouts.

const UNTITLED = /^untitled(?:[\s_\-.]*\d+)?[\s_\-.]*$/i;

/** True for a name that carries no title: empty, or "Untitled" with at most separators and digits after it. */
export const isUntitledName = (name: string): boolean => name.trim() === '' || UNTITLED.test(name.trim());

/** The title a file or page name gives: the name itself, or empty when it is untitled. */
export const titleFromName = (name: string): string => (isUntitledName(name) ? '' : name.trim());

const EMOJI_KINDS: ReadonlyArray<readonly [string, readonly string[]]> = [
  ['tip', ['💡']],
  ['warning', ['⚠️', '⚠']],
  ['info', ['ℹ️', 'ℹ']],
  ['important', ['❗', '‼️', '⭐', '🌟']],
  ['danger', ['🚨', '🛑', '🔥']],
  ['success', ['✅', '✔️', '✔']],
  ['failure', ['❌', '✖️', '🚫']],
  ['bug', ['🐛']],
  ['question', ['❓', '❔']],
  ['note', ['📝', '📌']],
];

/** The callout kind a leading emoji stands for, and the text after it; any other start is a note. */
export function calloutKind(text: string): { kind: string; rest: string } {
  const trimmed = text.trimStart();
  for (const [kind, emojis] of EMOJI_KINDS) {
    // Longer forms first, so a variation selector leaves with its emoji.
    for (const emoji of emojis) if (trimmed.startsWith(emoji)) return { kind, rest: trimmed.slice(emoji.length).replace(/^\uFE0F/, '').trimStart() };
  }
  return { kind: 'note', rest: text };
}
