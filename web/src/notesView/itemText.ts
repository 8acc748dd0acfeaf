// What the list reads out of an item: its search document and its secondary line. Vault items
// offer only what may be shown without unlocking anything: passwords, card numbers, codes, keys
// and concealed fields never enter the index or a row.
import { scanAttachmentLinks } from '../syntax/media';
import { mergedTags, mergedTagsUncached } from '../syntax/inlineTags';
import { typeOf, type NoteRecord } from '../notes/noteRecord';

export interface SearchDoc {
  id: string;
  title: string;
  body: string;
  tagsText: string;
  place: string;
}

type Json = Record<string, unknown>;

export function readJsonBody(body: string | undefined): Json {
  if (!body) return {};
  try {
    const value: unknown = JSON.parse(body);
    return typeof value === 'object' && value !== null && !Array.isArray(value) ? (value as Json) : {};
  } catch {
    return {};
  }
}

const text = (value: unknown): string => (typeof value === 'string' ? value : '');
const joinLines = (parts: readonly unknown[]): string => parts.map(text).filter((part) => part.trim() !== '').join('\n');

const DRAWING_FENCE = /^(`{3,}|~{3,})\s*(?:drawing|excalidraw|doodle)\b[^\n]*\n[\s\S]*?\n\1[ \t]*$/gim;

export function withoutDrawingFences(body: string): string {
  // Most bodies have no fence at all; the index reads every body, so the pattern is spared them.
  if (!body.includes('```') && !body.includes('~~~')) return body;
  return body.replace(DRAWING_FENCE, '');
}

const CUSTOM_FIELD_KEY: Record<string, string> = { login: 'login', card: 'card', 'ssh-key': 'ssh', identity: 'identity', wifi: 'wifi', persona: 'persona' };

/** Labels of every custom field, values only of those that are not concealed. */
function customFieldText(type: string, body: Json): string[] {
  const holder = body[CUSTOM_FIELD_KEY[type] ?? ''];
  if (typeof holder !== 'object' || holder === null) return [];
  const out: string[] = [];
  const fields = (holder as Json).fields;
  if (Array.isArray(fields)) {
    for (const field of fields) {
      if (typeof field !== 'object' || field === null) continue;
      const entry = field as Json;
      out.push(text(entry.label));
      const concealed = entry.concealed === true || entry.hidden === true || entry.type === 'hidden' || entry.type === 'password';
      if (!concealed) out.push(text(entry.value));
    }
  }
  if (type === 'login' && Array.isArray((holder as Json).extraUrls)) out.push(...((holder as Json).extraUrls as unknown[]).map(text));
  return out;
}

const IDENTITY_SECRET = new Set(['ssn', 'passportNumber', 'licenseNumber', 'pin', 'password', 'files', 'avatar']);

function openText(body: Json, secret: ReadonlySet<string>): string[] {
  return Object.entries(body)
    .filter(([key, value]) => !secret.has(key) && typeof value === 'string')
    .map(([, value]) => value as string);
}

function elementText(body: Json): string[] {
  const elements = body.elements;
  if (!Array.isArray(elements)) return [];
  return elements.map((element) => (typeof element === 'object' && element !== null ? text((element as Json).text) : ''));
}

/** The searchable text of an item's body, by its type. */
export function searchableBody(item: NoteRecord): string {
  const type = typeOf(item);
  switch (type) {
    case 'link': {
      const body = readJsonBody(item.body);
      return joinLines([body.url, body.notes]);
    }
    case 'contact':
      return joinLines(openText(readJsonBody(item.body), new Set(['photo', 'files'])));
    case 'drawing':
    case 'canvas':
      return joinLines(elementText(readJsonBody(item.body)));
    case 'doodle':
      return '';
    case 'login': {
      const body = readJsonBody(item.body);
      return joinLines([body.url, body.username, body.notes, ...customFieldText(type, body)]);
    }
    case 'card': {
      const body = readJsonBody(item.body);
      return joinLines([body.cardholderName, body.notes, ...customFieldText(type, body)]);
    }
    case 'wifi': {
      const body = readJsonBody(item.body);
      return joinLines([body.ssid, body.security, body.notes, ...customFieldText(type, body)]);
    }
    case 'ssh-key': {
      const body = readJsonBody(item.body);
      return joinLines([body.label, body.host, body.publicKey, body.notes, ...customFieldText(type, body)]);
    }
    case 'identity':
    case 'persona': {
      const body = readJsonBody(item.body);
      return joinLines([...openText(body, IDENTITY_SECRET), ...customFieldText(type, body)]);
    }
    default:
      return withoutDrawingFences(item.body ?? '');
  }
}

export function placeLabel(item: NoteRecord): string {
  const location = item.trackers?.location;
  if (typeof location !== 'object' || location === null) return '';
  return text((location as Json).label);
}

// Tag lists are cached per record object: the same object always gives the same tags.
const tagCache = new WeakMap<NoteRecord, string[]>();

export function itemTags(item: NoteRecord): string[] {
  let tags = tagCache.get(item);
  if (!tags) {
    tags = mergedTags(item as Parameters<typeof mergedTags>[0]);
    tagCache.set(item, tags);
  }
  return tags;
}

// The index reads every item once per build: it takes tags the rows have cached but caches none of
// its own, so a build of 50,000 items leaves no weak entries behind for the page's collector.
function searchTags(item: NoteRecord): readonly string[] {
  return tagCache.get(item) ?? mergedTagsUncached(item as Parameters<typeof mergedTagsUncached>[0]);
}

export function searchDocOf(item: NoteRecord): SearchDoc {
  return { id: item.id, title: item.title ?? '', body: searchableBody(item), tagsText: searchTags(item).join(' '), place: placeLabel(item) };
}

// Row subtitles.

export type Translate = (key: string) => string;

const SHORT = { lines: 1, chars: 80 } as const;
const LONG = { lines: 8, chars: 400 } as const;

function fileKind(mime: string): string {
  const type = mime.toLowerCase();
  if (type.startsWith('audio/')) return 'Audio';
  if (type.startsWith('video/')) return 'Video';
  if (type.startsWith('image/')) return 'Image';
  if (type === 'application/pdf') return 'PDF';
  if (type === 'message/rfc822' || type === 'application/vnd.ms-outlook') return 'E-mail';
  if (/zip|tar|gzip|x-7z|x-rar|compressed|x-bzip/.test(type)) return 'Archive';
  if (/spreadsheet|excel|csv/.test(type)) return 'Spreadsheet';
  if (/word|opendocument\.text|rtf|text\/plain|msword|presentation|powerpoint/.test(type)) return 'Document';
  return 'File';
}

const MARKUP_ONLY = /^\s*(?:[-*_]{3,}|`{3,}.*|~{3,}.*|>+|[-*+]|\d+[.)]|#{1,6}|\|[-:| ]+\||<!--.*-->|\[[ xX]\])?\s*$/;

/** One line of Markdown reduced to what a reader sees. */
export function plainLine(line: string): string {
  return line
    .replace(/^\s{0,3}#{1,6}\s+/, '')
    .replace(/^\s*>+\s?/, '')
    .replace(/^\s*(?:[-*+]|\d+[.)])\s+(?:\[[ xX]\]\s+)?/, '')
    .replace(/!\[([^\]]*)\]\([^)]*\)/g, '$1')
    .replace(/\[([^\]]*)\]\([^)]*\)/g, '$1')
    .replace(/\[\[([^\]|]*)(?:\|([^\]]*))?\]\]/g, (_match, target: string, label?: string) => label ?? target)
    .replace(/(\*\*|__|~~|==)(.+?)\1/g, '$2')
    .replace(/(^|[^\w*])[*_]([^*_\s][^*_]*?)[*_](?=[^\w*]|$)/g, '$1$2')
    .replace(/`([^`]*)`/g, '$1')
    .replace(/<[^>]+>/g, '')
    .replace(/\s+/g, ' ')
    .trim();
}

function cut(lines: string[], limit: { lines: number; chars: number }): string {
  const joined = lines.slice(0, limit.lines).join('\n');
  return joined.length > limit.chars ? `${joined.slice(0, limit.chars - 1).trimEnd()}…` : joined;
}

function bodyLines(item: NoteRecord, long: boolean): string {
  const limit = long ? LONG : SHORT;
  const title = (item.title ?? '').trim();
  const skipTitle = title !== '' && title !== 'Untitled';
  const lines: string[] = [];
  let inFence = false;
  for (const raw of withoutDrawingFences(item.body ?? '').split('\n')) {
    if (/^\s*(`{3,}|~{3,})/.test(raw)) {
      inFence = !inFence;
      continue;
    }
    if (inFence || raw.trim() === '' || MARKUP_ONLY.test(raw)) continue;
    const plain = plainLine(raw);
    if (plain === '') continue;
    if (skipTitle && lines.length === 0 && plain === title) continue;
    lines.push(plain);
    if (lines.length >= limit.lines) break;
  }
  if (lines.length > 0) return cut(lines, limit);
  return cut([plainLine((item.body ?? '').replace(/\s+/g, ' '))], limit);
}

export function itemSubtitle(item: NoteRecord, long: boolean, translate: Translate): string {
  const type = typeOf(item);
  const limit = long ? LONG : SHORT;
  switch (type) {
    case 'file': {
      const files = scanAttachmentLinks(item.body ?? '');
      if (files.length === 1) return fileKind(files[0]!.mime);
      if (files.length > 1) return String(files.length);
      return bodyLines(item, long);
    }
    case 'login': {
      const user = text(readJsonBody(item.body).username).trim();
      return user !== '' ? user : translate('notes:noteRow.noUsername');
    }
    case 'link':
      return text(readJsonBody(item.body).url);
    case 'card': {
      const holder = text(readJsonBody(item.body).cardholderName).trim();
      return holder !== '' ? holder : translate('notes:noteRow.noCardholder');
    }
    case 'ssh-key': {
      const body = readJsonBody(item.body);
      const host = text(body.host).trim();
      const label = text(body.label).trim();
      return host !== '' ? host : label !== '' ? label : translate('notes:noteRow.noLabel');
    }
    case 'contact':
    case 'identity':
    case 'persona': {
      const body = readJsonBody(item.body);
      const secret = type === 'contact' ? new Set(['photo', 'files', 'notes']) : new Set([...IDENTITY_SECRET, 'notes', 'title']);
      return cut([openText(body, secret).filter((part) => part.trim() !== '').slice(0, 3).join(' · ')], limit);
    }
    case 'wifi': {
      const body = readJsonBody(item.body);
      const security = text(body.security);
      const shown = security === 'none' ? translate('notes:noteRow.securityNone') : security;
      return [text(body.ssid), shown].filter((part) => part !== '').join(' · ');
    }
    case 'drawing':
    case 'canvas': {
      const lines = elementText(readJsonBody(item.body)).flatMap((part) => part.split('\n')).map((line) => line.trim()).filter((line) => line !== '');
      return cut(lines, limit);
    }
    case 'doodle':
      return '';
    default:
      return bodyLines(item, long);
  }
}

// Size estimate used by the size sort and shown beside rows in that sort.

export const NEW_NOTE_ID = '00000000-0000-4000-8000-000000000000';
const sizeCache = new WeakMap<NoteRecord, number>();
const encoder = new TextEncoder();

export function itemStoredSize(item: NoteRecord): number {
  const cached = sizeCache.get(item);
  if (cached !== undefined) return cached;
  const shape: Record<string, unknown> = {
    title: item.title,
    body: item.body,
    tags: item.tags,
    trashed: item.trashed,
    starred: item.starred,
    locked: item.locked,
    pinProtected: item.pinProtected,
    type: item.type ?? 'note',
  };
  if (item.trackers !== undefined) shape.trackers = item.trackers;
  if (item.folderId !== undefined && item.folderId !== null) shape.folderId = item.folderId;
  shape.archived = item.archived;
  if (item.editedAt !== undefined) shape.editedAt = item.editedAt;
  shape.bind = { id: item.id || NEW_NOTE_ID, kind: 'note', at: '2026-01-01T00:00:00.000Z' };
  const n = encoder.encode(JSON.stringify(shape)).byteLength;
  let size = Math.ceil((n + 16) / 3) * 4;
  for (const link of scanAttachmentLinks(item.body ?? '')) {
    const stated = Number(link.size);
    if (Number.isFinite(stated) && stated > 0) size += stated + 24 + 16;
  }
  if (typeOf(item) === 'contact') {
    const photo = readJsonBody(item.body).photo;
    const photoSize = typeof photo === 'string' ? photo.length : typeof photo === 'object' && photo !== null ? Number((photo as Json).size) : 0;
    if (Number.isFinite(photoSize) && photoSize > 0) size += photoSize + 24 + 16;
  }
  sizeCache.set(item, size);
  return size;
}
