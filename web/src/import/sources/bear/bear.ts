// Bear's backup (.bear2bk) and its zipped Markdown or TextBundle exports. A note is the text of a
// TextBundle with Bear's own info.json beside it, or a loose Markdown file. Bear files notes by
// #tags, nested ones like #work/clients standing in for folders, so the deepest nested tag of a
// note becomes its folder and stays a tag.
import { HIGHLIGHT_COLORS, type PaletteColor } from '../../../editor/colorPalette';
import { splitFrontMatter } from '../../../markdown/noteMarkdown';
import { TAG_MAX_LENGTH, cleanTag, tagsFromFrontMatter } from '../../../notes/tags';
import { ImportBudget, skippedMediaWarning } from '../../importBudget';
import type { ImportItem, ImportProgress, ParsedImport } from '../../importTypes';
import { sharedTexts } from '../../sharedTexts';
import { fileByPath, openZip, type ZipEntry } from '../../zipReader';
import { ArchiveAttachments, mapOutsideCode, mapOutsideFences, restoreOverCap, rewriteLinks } from '../markdown/shared';
import { importLogTexts } from '../../importLogTexts';

const { t, counted } = importLogTexts('bear');

const MAX_TAG = 200;
// Bear's per-block state (folded headings, picture sizes): "<!-- {…} -->" alone on a line.
const STATE_COMMENT = /<!--\s{0,8}\{[^{}\n]{0,500}\}\s{0,8}-->/g;
const HIGHLIGHT_EMOJI: Readonly<Record<string, PaletteColor>> = { '🟢': 'green', '🔴': 'red', '🔵': 'blue', '🟣': 'purple' };

interface BearInfo {
  uniqueIdentifier?: unknown;
  creationDate?: unknown;
  modificationDate?: unknown;
  trashed?: unknown;
  archived?: unknown;
  pinned?: unknown;
  locked?: unknown;
}

interface Source {
  entry: ZipEntry;
  /** The folder its relative links start from: the bundle, or the file's own folder. */
  dir: string;
  info: BearInfo;
}

const dirOf = (path: string): string => path.slice(0, Math.max(0, path.lastIndexOf('/')));
const truthy = (value: unknown): boolean => value === true || value === 1 || value === '1' || value === 'true';

function dateOf(value: unknown): string | null {
  if (typeof value !== 'string' && typeof value !== 'number') return null;
  const date = new Date(value);
  return Number.isNaN(date.getTime()) ? null : date.toISOString();
}

/** The first non-blank line as the title (its "#" marks and state comments left out), and the body after it and one blank line. */
export function bearTitle(text: string): { title: string; body: string } {
  const lines = text.split('\n');
  const first = lines.findIndex((line) => line.replace(STATE_COMMENT, '').trim() !== '');
  if (first < 0) return { title: '', body: '' };
  const title = lines[first]!.replace(STATE_COMMENT, '').replace(/^\s*#{1,6}\s+/, '').trim();
  const rest = lines.slice(first + 1);
  if (rest.length > 0 && rest[0]!.trim() === '') rest.shift();
  return { title, body: rest.join('\n') };
}

export interface BearTags {
  tags: string[];
  /** The deepest nested tag path, ties by name; empty when the note has none. */
  folder: string[];
  shortened: number;
  body: string;
}

// A link, an angle-bracket address or a bare address is passed over whole; then a multi-word tag
// "#two words#" (its closing "#" followed by white space or the line's end), then a plain "#tag".
const TAG_SCAN = /(\[[^\]\n]*\]\([^)\n]*\)|\[\[[^\]\n]*\]\]|<[^>\n]*>|https?:\/\/\S+)|(?<![^\s(])#([^\s#](?:[^#\n]*[^\s#])?)#(?=\s|$)|(?<![^\s(])#([^\s#]+)/gu;

/** Reads Bear's #tags from the body outside code, headings and links; multi-word tags lose their closing "#". */
export function readBearTags(body: string): BearTags {
  const found: string[] = [];
  const rewritten = mapOutsideCode(body, (run) =>
    run
      .split('\n')
      .map((line) => {
        if (/^\s{0,3}#{1,6}(?:\s|$)/.test(line)) return line;
        return line.replace(TAG_SCAN, (whole, skipped: string | undefined, multi: string | undefined, single: string | undefined) => {
          if (skipped !== undefined) return whole;
          const name = multi ?? single!.replace(/[.,;:!?)\]}'"]+$/, '');
          if (name.length > MAX_TAG || !/\p{L}/u.test(name)) return whole;
          found.push(name);
          return multi !== undefined ? `#${multi}` : whole;
        });
      })
      .join('\n'),
  );
  const tags: string[] = [];
  const seen = new Set<string>();
  let folder: string[] = [];
  let shortened = 0;
  const add = (tag: string) => {
    const key = tag.toLowerCase();
    if (tag === '' || seen.has(key)) return;
    seen.add(key);
    tags.push(tag);
  };
  for (const name of found) {
    const path = name.split('/').map((segment) => segment.trim()).filter((segment) => segment !== '');
    if (path.length === 0) continue;
    if (path.length > 1) {
      if (path.length > folder.length || (path.length === folder.length && path.join('/') < folder.join('/'))) folder = path;
      const whole = path.join('/');
      if (whole.length > TAG_MAX_LENGTH) {
        shortened += 1;
        add(cleanTag(path[path.length - 1]!));
      } else add(whole);
    } else add(cleanTag(path[0]!));
  }
  return { tags, folder, shortened, body: rewritten };
}

interface BodyCounts {
  highlights: number;
  underlines: number;
  headingLinks: number;
  state: number;
}

/** Bear's own Markdown in ours: coloured highlights, ~underline~, state comments gone, blocks set apart. */
export function bearBody(body: string, counts: BodyCounts): string {
  const withoutState = mapOutsideFences(body, (run) =>
    run.replace(/^[^\n]*$/gm, (line) => {
      if (!STATE_COMMENT.test(line)) return line;
      STATE_COMMENT.lastIndex = 0;
      const matches = line.match(STATE_COMMENT) ?? [];
      counts.state += matches.length;
      return line.replace(STATE_COMMENT, '').trimEnd();
    }),
  );
  const inline = mapOutsideCode(withoutState, (run) =>
    run
      .replace(/==(🟢|🔴|🔵|🟣|🟡|🟠|🟤|⚫|⚪)([^=\n]+)==/gu, (_, emoji: string, text: string) => {
        const color = HIGHLIGHT_EMOJI[emoji];
        const value = color ? HIGHLIGHT_COLORS[color] : null;
        if (!value) return `==${text}==`;
        counts.highlights += 1;
        return `<mark style="background-color: ${value}">${text}</mark>`;
      })
      .replace(/(?<![~\\])~(?![~\s])([^~\n]*?[^~\s\\])~(?!~)/g, (_, text: string) => {
        counts.underlines += 1;
        return `<u>${text}</u>`;
      }),
  );
  // A table or a maths block straight after a line of text would read as part of that paragraph.
  const lines = inline.split('\n');
  const out: string[] = [];
  for (const [index, line] of lines.entries()) {
    const previous = index > 0 ? lines[index - 1]! : '';
    const startsBlock = /^\s*(?:\||\$\$)/.test(line);
    const afterText = previous.trim() !== '' && !/^\s*(?:\||\$\$)/.test(previous);
    if (startsBlock && afterText) out.push('');
    out.push(line);
  }
  return out.join('\n');
}

function noteSources(entries: readonly ZipEntry[]): ZipEntry[] {
  const markdown = new Set(entries.filter((entry) => /\.(?:md|markdown)$/i.test(entry.name)).map((entry) => entry.path.replace(/\.(?:md|markdown)$/i, '')));
  return entries.filter((entry) => {
    const bundle = /^(.*\.textbundle)\/text\.(?:md|markdown|txt)$/i.exec(entry.path);
    if (bundle) return true;
    if (!/\.(?:md|markdown)$/i.test(entry.name) || /\.textbundle\//i.test(entry.path)) return false;
    // A folder named like a Markdown file holds that file's assets, not notes of its own.
    const parts = entry.path.split('/');
    for (let depth = 1; depth < parts.length; depth += 1) if (markdown.has(parts.slice(0, depth).join('/'))) return false;
    return true;
  });
}

export async function readBear(file: File, progress: ImportProgress): Promise<ParsedImport> {
  progress(t('readingNotes'));
  const archive = await openZip(file, new ImportBudget());
  const infos = new Map(archive.entries.filter((entry) => /\.textbundle\/info\.json$/i.test(entry.path)).map((entry) => [dirOf(entry.path), entry]));
  const found = noteSources(archive.entries);
  if (found.length === 0) throw new Error(t('noNotes'));

  const sources: Source[] = [];
  for (const entry of found) {
    const bundle = /^(.*\.textbundle)\//i.exec(entry.path)?.[1];
    let info: BearInfo = {};
    const infoEntry = bundle !== undefined ? infos.get(bundle) : undefined;
    if (infoEntry) {
      try {
        const parsed = JSON.parse(await archive.text(infoEntry)) as Record<string, unknown>;
        const own = parsed['net.shinyfrog.bear'];
        if (typeof own === 'object' && own !== null) info = own as BearInfo;
      } catch {
        // an unreadable info.json: the note keeps the entry's date and no state
      }
    }
    sources.push({ entry, dir: bundle ?? dirOf(entry.path), info });
  }

  const noteFiles = new Set(found.map((entry) => entry.path));
  const attachments = new ArchiveAttachments('bearatt', new Map(archive.entries.filter((entry) => !noteFiles.has(entry.path) && !/\.textbundle\/info\.json$/i.test(entry.path)).map((entry) => [entry.path, entry])));

  // Titles first, so links by identifier or to a heading find notes read later.
  const read = [];
  for (const source of sources) {
    const raw = (await archive.text(source.entry)).replace(/^\uFEFF/, '').replace(/\r\n?/g, '\n');
    const { lines, body } = splitFrontMatter(raw);
    read.push({ source, front: lines, ...bearTitle(body) });
  }
  const byId = new Map<string, string>();
  const titles = new Map<string, string>();
  for (const note of read) {
    if (typeof note.source.info.uniqueIdentifier === 'string') byId.set(note.source.info.uniqueIdentifier.toLowerCase(), note.title);
    titles.set(note.title.toLowerCase(), note.title);
  }

  const now = new Date().toISOString();
  const notes: ImportItem[] = [];
  const counts: BodyCounts = { highlights: 0, underlines: 0, headingLinks: 0, state: 0 };
  let tagged = 0;
  let shortened = 0;
  let missing = 0;
  for (const note of read) {
    const frontTags = note.front ? tagsFromFrontMatter(note.front.join('\n')) : [];
    const scanned = readBearTags(note.body);
    shortened += scanned.shortened;
    if (scanned.tags.length > 0) tagged += 1;
    let body = bearBody(scanned.body, counts);
    body = mapOutsideCode(body, (run) =>
      run
        .replace(/\[\[([^\]|\n]+)\/([^\]|\n]+?)(\|[^\]\n]*)?\]\]/g, (whole, target: string, heading: string, label: string | undefined) => {
          const title = titles.get(target.trim().toLowerCase()) ?? byId.get(target.trim().toLowerCase());
          if (title === undefined) return whole;
          counts.headingLinks += 1;
          return `[[${title}#${heading.trim()}${label ?? ''}]]`;
        })
        .replace(/\[\[([^\]|#\n]+)((?:#[^\]|\n]*)?)(\|[^\]\n]*)?\]\]/g, (whole, target: string, heading: string, label: string | undefined) => {
          const title = byId.get(target.trim().toLowerCase());
          return title === undefined ? whole : `[[${title}${heading}${label ?? ''}]]`;
        })
        .replace(/\[([^\]\n]*)\]\(bear:\/\/x-callback-url\/open-note\?([^)\s]*)\)/g, (whole, text: string, query: string) => {
          const id = new URLSearchParams(query).get('id');
          const title = id !== null ? byId.get(id.toLowerCase()) : undefined;
          if (title === undefined) return whole;
          return text.trim() === '' || text.trim() === title ? `[[${title}]]` : `[[${title}|${text.trim()}]]`;
        }),
    );
    body = rewriteLinks(body, (target, picture) => {
      const key = attachments.keyOf(target, note.source.dir, picture);
      if (key !== null) return key;
      if (!/^[a-z][a-z0-9+.-]*:/i.test(target) && !target.startsWith('#') && /\.[A-Za-z0-9]{1,5}$/.test(target) && !/\.(?:md|markdown)$/i.test(target)) missing += 1;
      return null;
    });
    const { info, entry } = note.source;
    const fallback = entry.modified !== null ? new Date(entry.modified).toISOString() : now;
    const tags: string[] = [];
    for (const tag of [...frontTags, ...scanned.tags]) if (!tags.some((known) => known.toLowerCase() === tag.toLowerCase())) tags.push(tag);
    notes.push({
      title: note.title,
      body: body.replace(/\n{3,}/g, '\n\n').trim(),
      tags,
      createdAt: dateOf(info.creationDate) ?? fallback,
      updatedAt: dateOf(info.modificationDate) ?? dateOf(info.creationDate) ?? fallback,
      folderPath: scanned.folder,
      starred: truthy(info.pinned) ? 1 : 0,
      trashed: truthy(info.trashed) ? 1 : 0,
      archived: truthy(info.archived) ? 1 : 0,
      locked: truthy(info.locked) ? 1 : 0,
    });
  }

  progress(t('readingAttachments'));
  const { blobs, overCap } = await attachments.read(archive);
  for (const note of notes) note.body = restoreOverCap(note.body, overCap);
  const { folders } = fileByPath(notes);

  const transforms: string[] = [];
  const warnings: string[] = [];
  if (tagged > 0) transforms.push(counted('tags', tagged, "Read Bear's #tags in {{count}} note, nested tags included.", "Read Bear's #tags in {{count}} notes, nested tags included."));
  if (folders.length > 0) transforms.push(counted('folders', folders.length, 'Rebuilt your nested tags as {{count}} folder, and kept them as tags too.', 'Rebuilt your nested tags as {{count}} folders, and kept them as tags too.'));
  if (counts.highlights > 0) transforms.push(counted('highlights', counts.highlights, 'Kept {{count}} highlight with its Bear color.', 'Kept {{count}} highlights with their Bear color.'));
  if (counts.underlines > 0) transforms.push(counted('underlines', counts.underlines, 'Turned {{count}} Bear underline into underlined text.', 'Turned {{count}} Bear underlines into underlined text.'));
  if (counts.headingLinks > 0) transforms.push(counted('headingLinks', counts.headingLinks, 'Pointed {{count}} note-link at its heading.', 'Pointed {{count}} note-links at their heading.'));
  if (blobs.size > 0) transforms.push(sharedTexts.attachments(blobs.size));
  if (shortened > 0) warnings.push(counted('shortened', shortened, '{{count}} nested tag had a path too long for a tag and kept its own name. The folder shows the full path.', '{{count}} nested tags had a path too long for a tag and kept their own name. The folder shows the full path.'));
  if (counts.state > 0) warnings.push(counted('state', counts.state, "Bear's folded headings and custom image sizes do not carry over: {{count}} of them opens in full.", "Bear's folded headings and custom image sizes do not carry over: {{count}} of them open in full."));
  if (missing > 0) warnings.push(counted('missing', missing, '{{count}} link points at a file that is not in the export. It stays as a link.', '{{count}} links point at a file that is not in the export. They stay as a link.'));
  if (overCap.size > 0) warnings.push(skippedMediaWarning(overCap.size));
  return { notes, warnings, transforms, source: 'bear', folders, blobs };
}
