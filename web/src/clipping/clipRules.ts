// The pure rules of web clipping: the limits, text decoding and the meta refresh, the plain-text
// fallback, the size and shortness tests, and how a finished clip's pictures and source line are
// written into the note body. No DOM here, so the rules are checked in tables.

export const CLIP_MAX_BODY_BYTES = 716_800;
export const CLIP_MAX_PICTURES = 20;
export const CLIP_MAX_PICTURE_BYTES = 10_000_000;
export const CLIP_SHORT_TEXT = 300;
export const CLIP_PREVIEW_CHARS = 900;

const REFRESH_MAX_SECONDS = 5;
const REFRESH_WINDOW = 20_000;
const SNIFF_BYTES = 2_048;
const FILE_NAME = 80;

const encoder = new TextEncoder();
export const utf8Length = (value: string): number => encoder.encode(value).length;

export const collapse = (value: string): string => value.replace(/\s+/g, ' ').trim();
export const cut = (value: string, limit: number): string => (value.length > limit ? value.slice(0, limit) : value);

/** The page's text: the Content-Type's charset, else a meta charset near the start, else UTF-8. */
export function decodeClipText(bytes: Uint8Array, contentType: string): string {
  const candidates: string[] = [];
  const given = /charset\s*=\s*["']?([^"';\s]+)/i.exec(contentType);
  if (given) candidates.push(given[1]!);
  const head = new TextDecoder('latin1').decode(bytes.subarray(0, SNIFF_BYTES));
  const meta = /<meta[^>]+charset\s*=\s*["']?([^"'\s/>;]+)/i.exec(head);
  if (meta) candidates.push(meta[1]!);
  candidates.push('utf-8');
  for (const label of candidates) {
    try {
      return new TextDecoder(label.trim()).decode(bytes);
    } catch {
      // An unknown label: the next candidate decides.
    }
  }
  return new TextDecoder('utf-8').decode(bytes);
}

/** The address a quick meta refresh (5 seconds or less) leads to, resolved against the page; else null. */
export function refreshTarget(html: string, pageUrl: string): string | null {
  const head = html.slice(0, REFRESH_WINDOW);
  for (const tag of head.matchAll(/<meta\b[^>]*>/gi)) {
    if (!/http-equiv\s*=\s*["']?refresh/i.test(tag[0])) continue;
    const content = /content\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>]+))/i.exec(tag[0]);
    const value = content ? (content[1] ?? content[2] ?? content[3] ?? '') : '';
    const parts = /^\s*(\d+(?:\.\d+)?)\s*[;,]\s*url\s*=\s*['"]?([^'"]+?)['"]?\s*$/i.exec(value);
    if (!parts || Number(parts[1]) > REFRESH_MAX_SECONDS) continue;
    try {
      const target = new URL(parts[2]!, pageUrl);
      return target.protocol === 'http:' || target.protocol === 'https:' ? target.href : null;
    } catch {
      return null;
    }
  }
  return null;
}

/** Text as escaped paragraphs: nothing in it reads as Markdown. */
export function plainMarkdown(text: string): string {
  return text
    .split(/\n[ \t]*\n/)
    .map((paragraph) => collapse(paragraph).replace(/[!-/:-@[-`{-~]/g, (char) => `\\${char}`))
    .filter((paragraph) => paragraph !== '')
    .join('\n\n');
}

const escapeBrackets = (value: string) => value.replace(/([\\[\]])/g, '\\$1');
const escapeParens = (value: string) => value.replace(/([()])/g, '\\$1');

type Pictured = { images: readonly { src: string; alt: string; caption?: string }[]; markdown: string };

/** Whether the clip's body can fit once every picture reference is written out. */
export function clipFits(clip: Pictured): boolean {
  let size = utf8Length(clip.markdown);
  for (const match of clip.markdown.matchAll(/!\[[^\]]*\]\(zq-clip:(\d+)/g)) {
    const image = clip.images[Number(match[1])];
    const label = image ? escapeBrackets(image.caption ?? image.alt) : '';
    const source = image ? escapeParens(image.src) : '';
    size += Math.max(64, utf8Length(label) + utf8Length(source) + 32);
  }
  return size <= CLIP_MAX_BODY_BYTES;
}

export const bodyFits = (body: string): boolean => utf8Length(body) <= CLIP_MAX_BODY_BYTES;

const WIDE = /[\p{Script=Han}\p{Script=Hiragana}\p{Script=Katakana}\p{Script=Hangul}]/u;

/** Whether the Markdown has so little text that the page was likely a sign-in or check page. */
export function isShortText(markdown: string): boolean {
  const bare = markdown
    .replace(/!\[([^\]]*)\]\([^)]*\)/g, '')
    .replace(/\]\([^)]*\)/g, ']')
    .replace(/[\\#*_`[\]|>~=-]|\s/g, '');
  let weight = 0;
  for (const char of bare) weight += WIDE.test(char) ? 3 : 1;
  return weight < CLIP_SHORT_TEXT;
}

/** The start of the body for the preview, cut near `budget` characters at a line end when there is one. */
export function previewOf(body: string, budget: number): string {
  if (body.length <= budget) return body;
  const head = body.slice(0, budget);
  const end = head.lastIndexOf('\n');
  return `${end > budget / 2 ? head.slice(0, end) : head}…`;
}

export const withoutPictures = (markdown: string): string => markdown.replace(/!\[(?:\\.|[^\]\\])*\]\(zq-clip:\d+(?:\s+"(?:\\.|[^"\\])*")?\)/g, '').replace(/\n{3,}/g, '\n\n').trim();

const PICTURE_TYPES: Record<string, string> = { png: 'png', gif: 'gif', webp: 'webp', bmp: 'bmp', avif: 'avif', tiff: 'tiff', heic: 'heic' };

/** The file name a downloaded picture is stored under. */
export function pictureFileName(src: string, contentType: string): string {
  let stem: string;
  try {
    const segment = new URL(src).pathname.split('/').pop() ?? '';
    stem = decodeURIComponent(segment).replace(/\.[A-Za-z0-9]+$/, '');
  } catch {
    // An address or escape that does not read gives the plain name.
    stem = '';
  }
  if (stem === '') stem = 'image';
  const subtype = /^\s*image\/([a-z0-9.+-]+)/i.exec(contentType)?.[1]?.toLowerCase() ?? '';
  return `${cut(stem, FILE_NAME)}.${PICTURE_TYPES[subtype] ?? 'jpg'}`;
}

export type PictureOutcome = { uuid: string } | { failure: 'skipped' | 'limit' | 'failed' | 'storage' };

export type ClipLabels = { source: string; image: string; formatDate: (date: Date) => string };

const escapeInline = (value: string) => value.replace(/([\\[\]])/g, '\\$1');

/** The body's picture references pointed at the stored pictures; the others become links to their source. */
export function placePictures(markdown: string, images: readonly { src: string; alt: string; caption?: string }[], outcomes: readonly PictureOutcome[], labels: Pick<ClipLabels, 'image'>): string {
  let skipped = false;
  const out = markdown.replace(/!\[((?:\\.|[^\]\\])*)\]\(zq-clip:(\d+)(\s+"(?:\\.|[^"\\])*")?\)/g, (_match, alt: string, digits: string, title: string | undefined) => {
    const index = Number(digits);
    const image = images[index];
    const outcome = outcomes[index];
    if (outcome && 'uuid' in outcome) return `![${alt}](zq:img/${outcome.uuid}${title ?? ''})`;
    if (outcome?.failure === 'skipped') {
      skipped = true;
      return '';
    }
    if (!image) return `\\[${escapeInline(labels.image)}\\]`;
    const words = image.caption ?? image.alt;
    const text = words ? `${escapeInline(labels.image)}: ${escapeInline(words)}` : escapeInline(labels.image);
    return `[${text}](${escapeParens(image.src)})`;
  });
  if (!skipped) return out;
  return out.replace(/(?<!!)\[\]\([^)]*\)/g, '').replace(/\n{3,}/g, '\n\n').trim();
}

const escapeLine = (value: string) => value.replace(/([\\`*_[\]<>#|~$=])/g, '\\$1');

function readDate(value: string): Date | null {
  const local = /^(\d{4})-(\d{2})-(\d{2})/.exec(value);
  const date = local ? new Date(Number(local[1]), Number(local[2]) - 1, Number(local[3])) : new Date(value);
  return Number.isNaN(date.getTime()) ? null : date;
}

/** The note body: a source line (link, host, byline, date), a blank line, the Markdown. */
export function clipNoteBody(markdown: string, clip: { byline: string; published: string }, url: string, labels: ClipLabels): string {
  const parts = [`[${escapeInline(labels.source)}](${escapeParens(url)})`];
  try {
    const host = new URL(url).hostname.replace(/^www\./, '');
    if (host) parts.push(escapeLine(host));
  } catch {
    // An address without a host only has its link.
  }
  if (clip.byline) parts.push(escapeLine(clip.byline));
  const date = clip.published ? readDate(clip.published) : null;
  if (date) parts.push(escapeLine(labels.formatDate(date)));
  return `${parts.join(' · ')}\n\n${markdown}`;
}

export type FailureCounts = { saved: number; storageFull: number; failed: number };

export function countFailures(outcomes: readonly PictureOutcome[]): FailureCounts {
  const counts = { saved: 0, storageFull: 0, failed: 0 };
  for (const outcome of outcomes) {
    if ('uuid' in outcome) counts.saved += 1;
    else if (outcome.failure === 'storage') counts.storageFull += 1;
    else if (outcome.failure !== 'skipped') counts.failed += 1;
  }
  return counts;
}

/** The key under which two spellings of one address meet. */
export function addressKey(url: string): string {
  try {
    return new URL(url.trim()).href;
  } catch {
    return url.trim();
  }
}

type ClippedItem = { type?: string; trashed?: number; deleted?: number; updatedAt: string; trackers?: { clipSource?: unknown } };

/** The newest clipped note of each address. */
export function clipNotesBySource<T extends ClippedItem>(notes: readonly T[]): Map<string, T> {
  const out = new Map<string, T>();
  for (const note of notes) {
    const source = note.trackers?.clipSource;
    if (typeof source !== 'string' || (note.type ?? 'note') !== 'note' || note.trashed === 1 || note.deleted === 1) continue;
    const key = addressKey(source);
    const known = out.get(key);
    if (!known || known.updatedAt < note.updatedAt) out.set(key, note);
  }
  return out;
}
