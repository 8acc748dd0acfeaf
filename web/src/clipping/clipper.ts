// The steps of clipping a web page into a note: download the page (following a quick meta
// refresh), make the clip, download its pictures within the limits, store them and write the body,
// and keep the address as a bookmark when anything fails.

import { renderMarkdown } from '../markdown/render';
import { isSafeMarkdown } from '../bridge/contentGuards';
import { ClipError, fetchClip } from './fetchClip';
import { clipHtml, type Clip } from './clipHtml';
import {
  bodyFits, CLIP_MAX_PICTURE_BYTES, CLIP_MAX_PICTURES, clipFits, clipNoteBody, countFailures, decodeClipText, pictureFileName, placePictures, refreshTarget,
  type ClipLabels, type PictureOutcome,
} from './clipRules';
import { storageRoom, storePictureQuietly } from './storePicture';

export type ClipPage = { html: string; url: string };
export type HeldPicture = { bytes: Uint8Array; contentType: string } | { failure: 'skipped' | 'limit' | 'failed' };
export type ClipDraft = { clip: Clip; source: ClipPage; held: HeldPicture[]; pictureBytes: number };
export type FinishedClip = { title: string; body: string; saved: number; storageFull: number; failed: number };
export type Progress = (done: number, total: number) => void;

/** The page at `url`, replaced once by the target of a quick meta refresh. Fails with a `ClipError`. */
export async function downloadPage(url: string): Promise<ClipPage> {
  const first = await fetchClip(url, 'page');
  const page = { html: decodeClipText(first.bytes, first.contentType), url: first.url };
  const target = refreshTarget(page.html, page.url);
  if (target === null || target === page.url) return page;
  const next = await fetchClip(target, 'page');
  return { html: decodeClipText(next.bytes, next.contentType), url: next.url };
}

// What the note renderer may draw for a clip. Beside the plain elements: the renderer's own
// inline styles on pre, and the div and hidden span it draws a task item's box with.
const ALLOWED: Record<string, readonly string[]> = {
  p: ['dir'], h1: ['dir'], h2: ['dir'], h3: ['dir'], h4: ['dir'], h5: ['dir'], h6: ['dir'],
  a: ['href', 'target', 'rel', 'title'], img: ['class', 'src', 'alt', 'width', 'height', 'style', 'onerror'], figure: ['style'], figcaption: ['dir', 'style'],
  em: [], strong: [], del: [], s: [], code: [], pre: ['style'], mark: [], br: [], hr: [], span: ['class', 'style', 'tabindex', 'aria-hidden'], div: ['style'],
  ul: ['dir', 'style'], ol: ['dir', 'style', 'start'], li: ['dir', 'style'], input: ['type', 'disabled', 'checked', 'style'], blockquote: ['dir'],
  table: ['style', 'dir'], colgroup: [], col: ['style'], thead: [], tbody: [], tr: [], th: ['style'], td: ['style'],
};

/** Whether the note renderer makes only the elements and attributes a clip may show. */
export function rendersPlainly(markdown: string): boolean {
  let html: string;
  try {
    html = renderMarkdown(markdown);
  } catch {
    return false;
  }
  const doc = new DOMParser().parseFromString(`<body>${html}</body>`, 'text/html');
  for (const element of doc.body.querySelectorAll('*')) {
    if (element.closest('math')) continue;
    const allowed = ALLOWED[element.localName];
    if (!allowed) return false;
    for (const attribute of element.attributes) if (!allowed.includes(attribute.name)) return false;
  }
  return true;
}

/** The main text of a page as a clip, or null when there is none. */
export function clipOf(page: ClipPage, mode: 'main' | 'page' = 'main'): Clip | null {
  return clipHtml(page.html, page.url, mode, rendersPlainly);
}

export const clipFitsNote = (clip: Clip): boolean => clipFits(clip);

/** The clip's pictures, fetched in order within the count and byte limits, or all skipped when pictures are off. */
export async function downloadPictures(clip: Clip, page: ClipPage, progress: Progress, picturesOn: boolean): Promise<ClipDraft> {
  const held: HeldPicture[] = [];
  let pictureBytes = 0;
  if (!picturesOn) return { clip, source: page, held: clip.images.map(() => ({ failure: 'skipped' })), pictureBytes };
  const total = Math.min(clip.images.length, CLIP_MAX_PICTURES);
  let done = 0;
  if (total > 0) progress(0, total);
  for (const [index, image] of clip.images.entries()) {
    if (index >= CLIP_MAX_PICTURES || pictureBytes >= CLIP_MAX_PICTURE_BYTES) {
      held.push({ failure: 'limit' });
      continue;
    }
    try {
      const download = await fetchClip(image.src, 'image');
      pictureBytes += download.bytes.length;
      held.push(pictureBytes > CLIP_MAX_PICTURE_BYTES ? { failure: 'limit' } : { bytes: download.bytes, contentType: download.contentType });
    } catch {
      held.push({ failure: 'failed' });
    }
    done += 1;
    progress(done, total);
  }
  return { clip, source: page, held, pictureBytes };
}

/** Stores the held pictures and writes the note body. Fails with `ClipError` "too-large" or "failed". */
export async function finishClip(draft: ClipDraft, labels: ClipLabels, progress: Progress): Promise<FinishedClip> {
  const { clip } = draft;
  const outcomes: PictureOutcome[] = [];
  const toStore = draft.held.filter((entry) => 'bytes' in entry).length;
  let storedBytes = 0;
  let done = 0;
  let full = false;
  const room = toStore > 0 ? await storageRoom() : null;
  for (const [index, entry] of draft.held.entries()) {
    if (!('bytes' in entry)) {
      outcomes.push(entry);
      continue;
    }
    if (full) {
      outcomes.push({ failure: 'storage' });
      continue;
    }
    const src = clip.images[index]?.src ?? '';
    const mime = (entry.contentType.split(';')[0] ?? '').trim().toLowerCase();
    const file = new File([entry.bytes as Uint8Array<ArrayBuffer>], pictureFileName(src, entry.contentType), { type: mime });
    const result = await storePictureQuietly(file, storedBytes, room);
    if ('uuid' in result) {
      storedBytes += result.stored;
      outcomes.push({ uuid: result.uuid });
    } else {
      if (result.failure === 'storage') full = true;
      outcomes.push({ failure: result.failure });
    }
    done += 1;
    progress(done, toStore);
  }
  const markdown = placePictures(clip.markdown, clip.images, outcomes, labels);
  const body = clipNoteBody(markdown, clip, draft.source.url, labels);
  if (!bodyFits(body)) throw new ClipError('too-large');
  if (!isSafeMarkdown(body) || !rendersPlainly(body)) throw new ClipError('failed', 'unsafe body');
  return { title: clip.title, body, ...countFailures(outcomes) };
}
