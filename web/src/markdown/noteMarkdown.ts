import type { NoteRecord, Trackers } from '../notes/noteRecord';
import { cleanTag } from '../notes/tags';
import { inlineTagsOf } from '../syntax/inlineTags';
import { FRONT_MATTER_LOCATION, FRONT_MATTER_LOCATION_NAME, parseFrontMatterLocation, type Location } from '../places/noteLocation';

// A note as a Markdown file with a small line-based front matter: written in a short form for people and a
// full form for backups, read back tolerantly from anywhere or strictly from our own full-mode files.

export type { Location };

type WritableRecord = Pick<NoteRecord, 'id' | 'title' | 'body' | 'tags' | 'createdAt' | 'updatedAt' | 'editedAt' | 'starred' | 'trashed' | 'locked' | 'pinProtected' | 'archived' | 'type' | 'folderId' | 'trackers'>;

export function singleLine(text: string): string {
  if (!/[\r\n]/.test(text)) return text;
  return text.split(/\r\n|\r|\n/).map((piece) => piece.trim()).filter((piece) => piece !== '').join(' ');
}

export function trimBlankLines(text: string): string {
  return text.replace(/^(?:\r?\n)+/, '').replace(/(?:\r?\n)+$/, '');
}

export const unescapeDoubleQuoted = (text: string): string => text.replace(/\\"/g, '"');
export const unescapeSingleQuoted = (text: string): string => text.replace(/''/g, "'");

function quote(text: string): string {
  if (text.includes('\\')) return `'${text.replace(/'/g, "''")}'`;
  return `"${text.replace(/["\\]/g, (char) => `\\${char}`)}"`;
}

const NUMBER = /^-?\d+(?:\.\d+)?$/;

function folderPathText(path: readonly string[]): string {
  const joined = path.map((name) => name.replace(/[\\/]/g, (char) => `\\${char}`)).join('/');
  if (/^["'[{]/.test(joined) || joined === 'true' || joined === 'false' || NUMBER.test(joined)) return `"${joined.replace(/"/g, '\\"')}"`;
  return joined;
}

export function parseFolderPath(text: string): string[] {
  let value = text.trim();
  if (value.length >= 2 && value.startsWith('"') && value.endsWith('"')) value = unescapeDoubleQuoted(value.slice(1, -1));
  const segments: string[] = [];
  let current = '';
  for (let index = 0; index < value.length; index += 1) {
    const char = value[index]!;
    const next = value[index + 1];
    if (char === '\\' && (next === '/' || next === '\\')) {
      current += next;
      index += 1;
    } else if (char === '/') {
      segments.push(current);
      current = '';
    } else current += char;
  }
  segments.push(current);
  return segments.map((segment) => segment.trim()).filter((segment) => segment !== '');
}

export function parseTrackersJson(text: string): Trackers | undefined {
  const trimmed = text.trim();
  if (!trimmed.startsWith('{')) return undefined;
  try {
    const value: unknown = JSON.parse(trimmed);
    if (value !== null && typeof value === 'object' && !Array.isArray(value) && Object.keys(value).length > 0) return value as Trackers;
  } catch {
    // Not JSON: the file simply has no trackers.
  }
  return undefined;
}

function validLocation(value: unknown): Location | null {
  if (value === null || typeof value !== 'object') return null;
  const { lat, lng, label } = value as Record<string, unknown>;
  if (typeof lat !== 'number' || typeof lng !== 'number' || !Number.isFinite(lat) || !Number.isFinite(lng)) return null;
  if (Math.abs(lat) > 90 || Math.abs(lng) > 180) return null;
  return typeof label === 'string' && label !== '' ? { lat, lng, label } : { lat, lng };
}

const round5 = (value: number): number => Math.round(value * 1e5) / 1e5 + 0;

export function noteToMarkdown(record: WritableRecord, full = false, folderPath: readonly string[] = []): string {
  const type = record.type || 'note';
  const trackers: Trackers = { ...(record.trackers ?? {}) };
  const location = validLocation(trackers.location);
  delete trackers.location;
  if (!full) delete trackers.healthSync;
  const hasTrackers = Object.keys(trackers).length > 0;
  const lines = [
    `title: ${quote(singleLine(record.title))}`,
    `created: ${record.createdAt}`,
    `updated: ${record.editedAt || record.updatedAt}`,
  ];
  if (record.tags.length > 0) lines.push(`tags: [${record.tags.join(', ')}]`);
  if (folderPath.length > 0) lines.push(`folder: ${folderPathText(folderPath)}`);
  if (full) lines.push(`id: ${record.id}`);
  if (full || ['journal', 'task', 'event', 'template'].includes(type) || (type === 'note' && hasTrackers)) lines.push(`type: ${type}`);
  if (full) {
    for (const flag of ['starred', 'trashed', 'locked', 'pinProtected'] as const) lines.push(`${flag}: ${record[flag] ? 'true' : 'false'}`);
    if (record.archived) lines.push('archived: true');
    if (record.folderId) lines.push(`folderId: ${record.folderId}`);
  }
  if (location) {
    // A comma and a space: two whole numbers joined by a bare comma read as one number with a decimal comma.
    lines.push(`location: ${String(round5(location.lat))}, ${String(round5(location.lng))}`);
    if (location.label !== undefined) lines.push(`location_name: ${quote(singleLine(location.label))}`);
  }
  if (hasTrackers && (full || type !== 'login')) lines.push(`trackers: ${JSON.stringify(trackers)}`);
  return `---\n${lines.join('\n')}\n---\n\n${record.body}\n`;
}

const FRONT_MATTER_BLOCK = /^---\r?\n([\s\S]*?)\r?\n---(?:\r?\n|$)/;

/**
 * A text's front matter: its lines (null without a block), the block as written (fences and the
 * line break after the closing one, so a rewrite can keep it byte for byte) and the body after it.
 */
export function splitFrontMatter(text: string): { lines: string[] | null; block: string; body: string } {
  const match = FRONT_MATTER_BLOCK.exec(text);
  if (!match) return { lines: null, block: '', body: text };
  return { lines: match[1]!.split(/\r?\n/), block: match[0], body: text.slice(match[0].length) };
}

/** A front matter value without its quotes: "…" with backslash escapes, '…' with doubled quotes. */
export function unquote(value: string): string {
  if (value.length < 2) return value;
  if (value.startsWith('"') && value.endsWith('"')) return unescapeDoubleQuoted(value.slice(1, -1));
  if (value.startsWith("'") && value.endsWith("'")) return unescapeSingleQuoted(value.slice(1, -1));
  return value;
}


const LOCAL_TIME = /^(\d{4})-(\d{2})-(\d{2})(?:[ T](\d{2}):(\d{2})(?::(\d{2})(?:\.(\d+))?)?)?$/;

/** A front matter date: a day (at 12:00 local), a local date and time, or any text the date parser takes; else `fallback`. */
export function readTime(text: string | undefined, fallback: string): string {
  const value = text?.trim() ?? '';
  if (value === '') return fallback;
  const local = LOCAL_TIME.exec(value);
  let date: Date;
  if (local) {
    const [, year, month, day, hours, minutes, seconds, fraction] = local;
    const milliseconds = fraction ? Math.round(Number(`0.${fraction}`) * 1000) : 0;
    date = hours === undefined
      ? new Date(Number(year), Number(month) - 1, Number(day), 12, 0, 0)
      : new Date(Number(year), Number(month) - 1, Number(day), Number(hours), Number(minutes), Number(seconds ?? 0), milliseconds);
  } else date = new Date(value);
  return Number.isNaN(date.getTime()) ? fallback : date.toISOString();
}

export type ImportedNote = {
  title: string;
  tags: string[];
  createdAt: string;
  updatedAt: string;
  type: 'note' | 'journal' | 'task' | 'event' | 'template';
  trackers?: Trackers;
  folderPath: string[];
  body: string;
};

const FILE_EXTENSION = /\.(?:md|markdown|mdown|mkd|txt)$/i;

export type TolerantOptions = { modifiedAt?: string; now?: string; untitledNames?: readonly string[] };

/** Any Markdown file from anywhere, one item per file. */
export function readMarkdownFile(text: string, fileName: string, options: TolerantOptions = {}): ImportedNote {
  const { lines, body } = splitFrontMatter(text);
  const keys = new Map<string, string>();
  for (const line of lines ?? []) {
    const colon = line.indexOf(':');
    if (colon < 0) continue;
    keys.set(line.slice(0, colon).trim(), line.slice(colon + 1).trim());
  }
  const value = (key: string): string | undefined => {
    const raw = keys.get(key);
    return raw === undefined ? undefined : unquote(raw);
  };
  let title = value('title');
  if (title === undefined) {
    title = fileName.replace(FILE_EXTENSION, '').replace(/[-_]/g, ' ').trim();
    if ((options.untitledNames ?? []).some((name) => name.toLowerCase() === title!.toLowerCase())) title = '';
  }
  const tags: string[] = [];
  const seen = new Set<string>();
  const addTag = (tag: string) => {
    const cleaned = cleanTag(tag);
    if (cleaned === '' || seen.has(cleaned.toLowerCase())) return;
    seen.add(cleaned.toLowerCase());
    tags.push(cleaned);
  };
  const tagList = keys.get('tags');
  if (tagList !== undefined) tagList.replace(/^\[/, '').replace(/\]$/, '').split(',').forEach(addTag);
  const finalBody = trimBlankLines(body);
  inlineTagsOf(finalBody).forEach(addTag);
  const fallback = options.modifiedAt ?? options.now ?? new Date().toISOString();
  const readTrackers = parseTrackersJson(value('trackers') ?? '');
  let trackers = readTrackers;
  const location = parseFrontMatterLocation(value(FRONT_MATTER_LOCATION), value(FRONT_MATTER_LOCATION_NAME));
  if (location) trackers = { ...(trackers ?? {}), location };
  const given = value('type');
  const type = given === 'journal' || (given === undefined && readTrackers !== undefined)
    ? 'journal'
    : given === 'task' || given === 'event' || given === 'template' ? given : 'note';
  return {
    title,
    tags,
    createdAt: readTime(value('created'), fallback),
    updatedAt: readTime(value('updated'), fallback),
    type,
    ...(trackers ? { trackers } : {}),
    folderPath: parseFolderPath(keys.get('folder') ?? ''),
    body: finalBody,
  };
}

type FrontValue = string | number | boolean | string[] | Record<string, unknown> | unknown[];

function typedValue(raw: string): FrontValue {
  if (raw.length >= 2 && raw.startsWith('"') && raw.endsWith('"')) return unescapeDoubleQuoted(raw.slice(1, -1));
  if (raw.length >= 2 && raw.startsWith("'") && raw.endsWith("'")) return unescapeSingleQuoted(raw.slice(1, -1));
  if (raw.startsWith('[') && raw.endsWith(']')) return raw.slice(1, -1).split(',').map((part) => part.trim()).filter((part) => part !== '');
  if (raw === 'true' || raw === 'false') return raw === 'true';
  if (raw.startsWith('{')) {
    try {
      return JSON.parse(raw) as Record<string, unknown>;
    } catch {
      return raw;
    }
  }
  if (NUMBER.test(raw)) return Number(raw);
  return raw;
}

export type RestoredNote = {
  id?: string;
  title: string;
  tags: string[];
  createdAt: string;
  updatedAt: string;
  starred: boolean;
  trashed: boolean;
  locked: boolean;
  pinProtected: boolean;
  archived: boolean;
  type: string;
  trackers?: Trackers;
  folderId: string | null;
  folderPath: string[];
  body: string;
};

/** Our own full-mode files, as found inside a full backup. */
export function readFullMarkdown(text: string, fileName: string, now: string = new Date().toISOString()): RestoredNote {
  const { lines, body } = splitFrontMatter(text);
  const values = new Map<string, FrontValue>();
  let folder = '';
  for (const line of lines ?? []) {
    const colon = line.indexOf(':');
    if (colon < 0) continue;
    const key = line.slice(0, colon).trim();
    if (key === '') continue;
    const raw = line.slice(colon + 1).trim();
    if (key === 'folder') folder = raw;
    else values.set(key, typedValue(raw));
  }
  const textOf = (key: string): string | undefined => {
    const value = values.get(key);
    return typeof value === 'string' ? value : undefined;
  };
  const flag = (key: string): boolean => values.get(key) === true;
  const date = (key: string): string => {
    const value = values.get(key);
    const parsed = typeof value === 'string' ? new Date(value) : null;
    return parsed && !Number.isNaN(parsed.getTime()) ? parsed.toISOString() : now;
  };
  const tags: string[] = [];
  const seen = new Set<string>();
  const tagValue = values.get('tags');
  for (const tag of Array.isArray(tagValue) ? tagValue : []) {
    if (typeof tag !== 'string' && typeof tag !== 'number') continue;
    const cleaned = cleanTag(String(tag));
    if (cleaned === '' || seen.has(cleaned.toLowerCase())) continue;
    seen.add(cleaned.toLowerCase());
    tags.push(cleaned);
  }
  const trackerValue = values.get('trackers');
  let trackers = trackerValue !== null && typeof trackerValue === 'object' && !Array.isArray(trackerValue) ? { ...trackerValue } : undefined;
  const location = parseFrontMatterLocation(values.get(FRONT_MATTER_LOCATION), textOf(FRONT_MATTER_LOCATION_NAME));
  if (location) trackers = { ...(trackers ?? {}), location };
  const titleValue = values.get('title');
  const id = textOf('id');
  return {
    ...(id ? { id } : {}),
    title: values.has('title') ? String(titleValue) : fileName.replace(/\.md$/i, ''),
    tags,
    createdAt: date('created'),
    updatedAt: date('updated'),
    starred: flag('starred'),
    trashed: flag('trashed'),
    locked: flag('locked'),
    pinProtected: flag('pinProtected'),
    archived: flag('archived'),
    type: textOf('type') || 'note',
    ...(trackers ? { trackers } : {}),
    folderId: textOf('folderId') || null,
    folderPath: parseFolderPath(folder),
    body: trimBlankLines(body),
  };
}
