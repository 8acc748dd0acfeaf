// What the list reads out of an item: its search document and its secondary line. Vault items
// offer only what may be shown without unlocking anything: passwords, card numbers, codes, keys
// and concealed fields never enter the index or a row.
import { scanAttachmentLinks } from '../syntax/media';
import { mergedTags, mergedTagsUncached } from '../syntax/inlineTags';
import { typeOf, type NoteRecord } from '../notes/noteRecord';
import { canvasSearchText } from '../canvases/canvasText';
import { drawingBodyText } from '../drawings/drawingScene';
import { identityFullName } from '../vault/vaultItems';
import { contactSubtitle, parseContactBody } from '../vault/contactBody';
import { IDENTITY_KEYS, PERSONA_KEYS, parseCardBody, parseIdentityBody, parseLoginBody, parsePersonaBody, parseSshKeyBody, parseWifiBody, readBody } from '../vault/bodies';

export interface SearchDoc {
  id: string;
  title: string;
  body: string;
  tagsText: string;
  place: string;
}

type Json = Record<string, unknown>;

const text = (value: unknown): string => (typeof value === 'string' ? value : '');
const joinLines = (parts: readonly unknown[]): string => parts.map(text).filter((part) => part.trim() !== '').join('\n');

// A drawing fence, also inside a quote or indented: its closing line has the same prefix and fence.
const DRAWING_FENCE = /^([ \t>]*)(`{3,}|~{3,})[ \t]*(?:drawing|excalidraw|doodle)\b[^\n]*\n[\s\S]*?\n\1\2[ \t]*$/gim;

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

/** The open members of an identity or persona, read through their parsers: numbers and PINs stay out. */
function personText(item: NoteRecord, type: 'identity' | 'persona'): string[] {
  const fields: Record<string, unknown> = type === 'identity' ? parseIdentityBody(item.body) : parsePersonaBody(item.body);
  const keys: readonly string[] = type === 'identity' ? IDENTITY_KEYS : PERSONA_KEYS;
  return keys.filter((key) => !IDENTITY_SECRET.has(key)).map((key) => text(fields[key]));
}

function openText(body: Json, secret: ReadonlySet<string>): string[] {
  return Object.entries(body)
    .filter(([key, value]) => !secret.has(key) && typeof value === 'string')
    .map(([, value]) => value as string);
}

/** The searchable text of an item's body, by its type. */
export function searchableBody(item: NoteRecord): string {
  const type = typeOf(item);
  switch (type) {
    case 'link': {
      const body = readBody(item.body);
      return joinLines([body.url, body.notes]);
    }
    case 'contact':
      return joinLines(openText(readBody(item.body), new Set(['photo', 'files'])));
    case 'drawing':
      return drawingBodyText(item.body);
    case 'canvas':
      return canvasSearchText(item.body);
    case 'doodle':
      return '';
    case 'login': {
      const login = parseLoginBody(item.body);
      return joinLines([login.url, login.username, login.notes, ...customFieldText(type, readBody(item.body))]);
    }
    case 'card': {
      const card = parseCardBody(item.body);
      return joinLines([card.cardholderName, card.notes, ...customFieldText(type, readBody(item.body))]);
    }
    case 'wifi': {
      const wifi = parseWifiBody(item.body);
      return joinLines([wifi.ssid, wifi.security, wifi.notes, ...customFieldText(type, readBody(item.body))]);
    }
    case 'ssh-key': {
      const key = parseSshKeyBody(item.body);
      return joinLines([key.label, key.host, key.publicKey, key.notes, ...customFieldText(type, readBody(item.body))]);
    }
    case 'identity':
    case 'persona':
      return joinLines([...personText(item, type), ...customFieldText(type, readBody(item.body))]);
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
  const body = withoutDrawingFences(item.body ?? '');
  for (const raw of body.split('\n')) {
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
  return cut([plainLine(body.replace(/\s+/g, ' '))], limit);
}

/** The first of the person's open lines that differs from the item's title. */
function personSubtitle(item: NoteRecord, type: 'identity' | 'persona'): string {
  const title = (item.title ?? '').trim();
  let lines: string[];
  if (type === 'identity') {
    const identity = parseIdentityBody(item.body);
    lines = [identityFullName(identity), identity.email, identity.company, identity.phone, identity.username];
  } else {
    const persona = parsePersonaBody(item.body);
    lines = [persona.email, persona.username, [persona.city, persona.state].map((part) => part.trim()).filter((part) => part !== '').join(', ')];
  }
  return lines.map((line) => line.trim()).find((line) => line !== '' && line !== title) ?? '';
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
      const user = text(readBody(item.body).username).trim();
      return user !== '' ? user : translate('notes:noteRow.noUsername');
    }
    case 'link':
      return text(readBody(item.body).url);
    case 'card': {
      const holder = text(readBody(item.body).cardholderName).trim();
      return holder !== '' ? holder : translate('notes:noteRow.noCardholder');
    }
    case 'ssh-key': {
      const body = readBody(item.body);
      const host = text(body.host).trim();
      const label = text(body.label).trim();
      return host !== '' ? host : label !== '' ? label : translate('notes:noteRow.noLabel');
    }
    case 'contact':
      return cut([contactSubtitle(parseContactBody(item.body))], limit);
    case 'identity':
    case 'persona':
      return personSubtitle(item, type);
    case 'wifi': {
      const wifi = parseWifiBody(item.body);
      const shown = wifi.security === 'none' ? translate('notes:noteRow.securityNone') : wifi.security;
      return [wifi.ssid, shown].filter((part) => part !== '').join(' · ');
    }
    case 'canvas':
      return cut(canvasSearchText(item.body).split('\n').map((line) => line.trim()).filter((line) => line !== ''), limit);
    case 'drawing':
      return cut(drawingBodyText(item.body).split('\n').map((line) => line.trim()).filter((line) => line !== ''), limit);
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
    const photo = readBody(item.body).photo;
    const photoSize = typeof photo === 'string' ? photo.length : typeof photo === 'object' && photo !== null ? Number((photo as Json).size) : 0;
    if (Number.isFinite(photoSize) && photoSize > 0) size += photoSize + 24 + 16;
  }
  sizeCache.set(item, size);
  return size;
}
