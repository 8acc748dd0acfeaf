// A Markdown or text file on disk as the editor sees it, and back: which names count, how the read
// bytes become text, how the text splits into front matter, title, tags and body, and how an edited
// body becomes the file's text again without touching what the editor never showed.
import { splitFrontMatter } from '../markdown/noteMarkdown';
import { tagsFromFrontMatter } from '../notes/tags';
import { inlineTagsOf } from '../syntax/inlineTags';
import { SUGGESTED_MARKER } from '../syntax/noteLinks';
import { mapOutsideCode } from '../import/sources/markdown/shared';
import { OpenedFileError } from '../notesView/pendingOpens';

export const MARKDOWN_NAME = /\.(?:md|markdown|mdown|mkd|txt)$/i;
export const FILE_MAX_BYTES = 8_388_608;

export type EditorMode = 'rich' | 'source';

export interface AdaptedText {
  title: string;
  body: string;
  /** Everything before the body, byte for byte (markers and line breaks included). */
  frontMatterRaw: string;
  tags: string[];
  editorMode: EditorMode;
}


/** Whether a scan lists this file: a Markdown or text name that does not start with ".". */
export const isListedFile = (name: string): boolean => !name.startsWith('.') && MARKDOWN_NAME.test(name);
/** Whether a scan walks into this folder. */
export const isWalkedFolder = (name: string): boolean => !name.startsWith('.') && name !== 'node_modules';

/** The bytes as text; throws `OpenedFileError` "tooLarge" above 8 MiB and "notText" for bytes that are not UTF-8. */
export function decodeFile(bytes: Uint8Array): string {
  if (bytes.byteLength > FILE_MAX_BYTES) throw new OpenedFileError('tooLarge', 'tooLarge');
  try {
    return new TextDecoder('utf-8', { fatal: true }).decode(bytes);
  } catch {
    throw new OpenedFileError('notText', 'notText');
  }
}

const LEVEL_ONE = /^ {0,3}#[ \t]+(.*?)(?:[ \t]+#+)?[ \t]*$/;
const SOURCE_TAGS = /<\/?(?:kbd|iframe|video|audio|details|summary|abbr|object|embed|script|style|template|dialog)\b/i;
const REFERENCE_DEFINITION = /^ {0,3}\[(?!\^)[^\]\n]+\]:[ \t]/m;

const stem = (name: string): string => name.replace(/\.[^./\\]+$/, '');

/** Whether the body holds what the rich editor would drop or rewrite, so it opens as source text. */
export function needsSource(body: string): boolean {
  let found = false;
  mapOutsideCode(body.split(SUGGESTED_MARKER).join(''), (run) => {
    if (
      run.includes('<!--') ||
      run.includes('![[') ||
      run.includes('%%') ||
      SOURCE_TAGS.test(run) ||
      REFERENCE_DEFINITION.test(run)
    ) {
      found = true;
    }
    return run;
  });
  return found;
}

/** Front matter, title, tags and editor mode of a file's text. */
export function adaptText(text: string, fileName: string): AdaptedText {
  const { lines, block: frontMatterRaw, body } = splitFrontMatter(text);
  const firstLine = body.split(/\r?\n/).find((line) => line.trim() !== '');
  const heading = firstLine === undefined ? null : LEVEL_ONE.exec(firstLine);
  const title = heading && heading[1]!.trim() !== '' ? heading[1]!.trim() : stem(fileName);
  const tags: string[] = [];
  const seen = new Set<string>();
  for (const tag of [...(lines === null ? [] : tagsFromFrontMatter(lines.join('\n'))), ...inlineTagsOf(body)]) {
    const folded = tag.toLowerCase();
    if (seen.has(folded)) continue;
    seen.add(folded);
    tags.push(tag);
  }
  const editorMode: EditorMode = /\.txt$/i.test(fileName) || needsSource(body) ? 'source' : 'rich';
  return { title, body, frontMatterRaw, tags, editorMode };
}

const TRAILING_BREAKS = /(?:\r?\n)+$/;
const TRAILING_NBSP = /(?:&nbsp;|\u00a0)+$/;

/**
 * The file's new text: the front matter as read, then the edited body, its trailing line breaks
 * replaced by the line ending the read text ended with (none when it ended without one), and a
 * trailing "&nbsp;" the editor leaves removed unless the read text ended with one too.
 */
export function composeSave(raw: string, frontMatterRaw: string, body: string): string {
  const ending = /\r\n$/.test(raw) ? '\r\n' : /\n$/.test(raw) ? '\n' : '';
  let text = body.replace(TRAILING_BREAKS, '');
  if (!TRAILING_NBSP.test(raw.replace(TRAILING_BREAKS, ''))) {
    text = text.replace(TRAILING_NBSP, '');
  }
  // The editor speaks "\n"; a file written with "\r\n" throughout stays that way.
  const readBody = raw.slice(frontMatterRaw.length);
  if (readBody.includes('\r\n') && !/(?:^|[^\r])\n/.test(readBody)) text = text.replace(/\r?\n/g, '\r\n');
  return frontMatterRaw + text + ending;
}

/**
 * A picture path a file may name: not empty, relative (no leading slash, backslash or drive
 * letter, no scheme) and without a ".." segment. Answers the path with "/" separators and no
 * "./" segments, or null when refused.
 */
export function safePicturePath(path: string): string | null {
  const trimmed = path.trim();
  if (trimmed === '' || /^[\\/]/.test(trimmed) || /^[A-Za-z]:/.test(trimmed) || /^[A-Za-z][A-Za-z0-9+.-]*:/.test(trimmed)) return null;
  let decoded: string;
  try {
    decoded = decodeURIComponent(trimmed);
  } catch {
    return null;
  }
  const parts = decoded.split(/[\\/]/).filter((part) => part !== '' && part !== '.');
  if (parts.length === 0 || parts.some((part) => part === '..' || part.includes('\0'))) return null;
  return parts.join('/');
}

/** The folder part of a relative path with a trailing "/", or empty at the top. */
export function dirOf(relPath: string): string {
  const cut = relPath.lastIndexOf('/');
  return cut < 0 ? '' : relPath.slice(0, cut + 1);
}

/** A picture named in a file, relative to the file's folder in the folder (null when refused). */
export function pictureInFolder(fileRelPath: string, picture: string): string | null {
  const safe = safePicturePath(picture);
  return safe === null ? null : dirOf(fileRelPath) + safe;
}
