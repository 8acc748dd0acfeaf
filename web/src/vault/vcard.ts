// Contacts written as vCard 3.0: one card per item, labels as TYPE lists where vCard has types and
// as grouped "item" labels where it has none, values escaped and lines folded at 75 octets.
import type { NoteRecord } from '../notes/noteRecord';
import { toBase64 } from '../crypto/encoding';
import { contactDisplayName, parseContactBody, type LabelledValue } from './contactBody';

const escapeText = (text: string): string => text.replace(/\r\n?/g, '\n').replace(/\\/g, '\\\\').replace(/\n/g, '\\n').replace(/,/g, '\\,').replace(/;/g, '\\;');

/** The UTF-8 length of one code point. */
const octets = (codePoint: number): number => (codePoint < 0x80 ? 1 : codePoint < 0x800 ? 2 : codePoint < 0x10000 ? 3 : 4);

/** The UTF-8 length of a text, counted without encoding it (an export writes many thousand lines). */
function utf8Length(text: string): number {
  let size = 0;
  for (let index = 0; index < text.length; index += 1) {
    const code = text.charCodeAt(index);
    if (code < 0x80) size += 1;
    else if (code < 0x800) size += 2;
    else if (code >= 0xd800 && code < 0xdc00 && (text.charCodeAt(index + 1) & 0xfc00) === 0xdc00) {
      size += 4;
      index += 1;
    } else size += 3;
  }
  return size;
}

/** A content line folded so that no line passes 75 octets; characters are never split. */
export function foldLine(line: string): string {
  // No UTF-16 unit takes more than 3 octets, so a line this short always fits.
  if (line.length <= 25 || utf8Length(line) <= 75) return line;
  const lines: string[] = [];
  let current = '';
  let size = 0;
  for (const char of line) {
    const width = octets(char.codePointAt(0)!);
    // Continuation lines start with a blank, which counts toward their 75.
    if (size + width > 75) {
      lines.push(current);
      current = ' ';
      size = 1;
    }
    current += char;
    size += width;
  }
  lines.push(current);
  return lines.join('\r\n');
}

const TEL_TYPES: Record<string, string> = { home: 'HOME', work: 'WORK', mobile: 'CELL', main: 'MAIN', fax: 'FAX', pager: 'PAGER', other: 'OTHER', car: 'CAR', isdn: 'ISDN', tlx: 'TLX', msg: 'MSG' };
const MAIL_TYPES: Record<string, string> = { home: 'HOME', work: 'WORK' };
const ADR_TYPES: Record<string, string> = { home: 'HOME', work: 'WORK', other: 'OTHER' };
const STANDARD_LABELS: Record<string, string> = {
  home: 'Home', work: 'Work', other: 'Other', mobile: 'Mobile', main: 'Main', homepage: 'HomePage', 'home fax': 'HomeFAX', 'work fax': 'WorkFAX',
  anniversary: 'Anniversary', mother: 'Mother', father: 'Father', parent: 'Parent', brother: 'Brother', sister: 'Sister', child: 'Child',
  friend: 'Friend', spouse: 'Spouse', partner: 'Partner', assistant: 'Assistant', 'assistant phone': 'AssistantPhone', manager: 'Manager',
};
const MESSAGING: Record<string, string> = {
  skype: 'Skype', jabber: 'Jabber', xmpp: 'Jabber', msn: 'MSN', aim: 'AIM', icq: 'ICQ', yahoo: 'Yahoo', googletalk: 'GoogleTalk', qq: 'QQ',
  gadugadu: 'GaduGadu', whatsapp: 'WhatsApp', signal: 'Signal', telegram: 'Telegram', wechat: 'WeChat', line: 'Line', viber: 'Viber',
  matrix: 'Matrix', threema: 'Threema', sip: 'SIP', irc: 'IRC',
};

function labelText(label: string): string {
  const known = STANDARD_LABELS[label.trim().toLowerCase()];
  return known ? `_$!<${known}>!$_` : escapeText(label);
}

const pad = (n: number): string => String(n).padStart(2, '0');
function revOf(iso: string): string | null {
  const date = new Date(iso);
  if (Number.isNaN(date.getTime())) return null;
  return `${date.getUTCFullYear()}${pad(date.getUTCMonth() + 1)}${pad(date.getUTCDate())}T${pad(date.getUTCHours())}${pad(date.getUTCMinutes())}${pad(date.getUTCSeconds())}Z`;
}

export interface VcardPhoto {
  base64: string;
  type: string;
}

const startsWith = (bytes: Uint8Array, at: number, ascii: string): boolean => [...ascii].every((char, index) => bytes[at + index] === char.charCodeAt(0));

/** The vCard TYPE of a picture from its first bytes, or null for a kind a card does not name. */
export function photoType(bytes: Uint8Array): string | null {
  if (bytes[0] === 0xff && bytes[1] === 0xd8 && bytes[2] === 0xff) return 'JPEG';
  if (startsWith(bytes, 0, '\x89PNG')) return 'PNG';
  if (startsWith(bytes, 0, 'GIF8')) return 'GIF';
  if (startsWith(bytes, 0, 'RIFF') && startsWith(bytes, 8, 'WEBP')) return 'WEBP';
  if (startsWith(bytes, 0, 'BM')) return 'BMP';
  if (startsWith(bytes, 0, 'II*\0') || startsWith(bytes, 0, 'MM\0*')) return 'TIFF';
  if (startsWith(bytes, 4, 'ftyp') && ['heic', 'heix', 'heim', 'heis', 'hevc', 'hevx', 'mif1', 'msf1'].some((brand) => startsWith(bytes, 8, brand))) return 'HEIC';
  return null;
}

const PHOTO_REF = /^zq:img\/([0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12})$/i;

/** A contact's photo for its card: the picture's bytes when they can be loaded and their kind is known. */
export async function vcardPhoto(body: string, loadBytes: (uuid: string) => Promise<Uint8Array | null>): Promise<VcardPhoto | null> {
  const { photo } = parseContactBody(body).carried;
  const match = typeof photo === 'string' ? PHOTO_REF.exec(photo.trim()) : null;
  if (!match) return null;
  const bytes = await loadBytes(match[1]!.toLowerCase()).catch(() => null);
  const type = bytes ? photoType(bytes) : null;
  return bytes && type ? { base64: toBase64(bytes), type } : null;
}

export interface YesNoWords {
  yes: string;
  no: string;
}

/**
 * The custom sections as text for the card's note: each its title, then a line per field with
 * label and value. A section needs a text id and a field, as when it is read for the form.
 */
function sectionTexts(value: unknown, words: YesNoWords): string[] {
  if (!Array.isArray(value)) return [];
  return value.flatMap((section): string[] => {
    if (typeof section !== 'object' || section === null) return [];
    const { id, title, fields } = section as Record<string, unknown>;
    if (typeof id !== 'string' || !Array.isArray(fields)) return [];
    const lines = fields.flatMap((field): string[] => {
      if (typeof field !== 'object' || field === null) return [];
      const { label, value: text, type } = field as Record<string, unknown>;
      if (typeof label !== 'string' || typeof text !== 'string') return [];
      return [`${label}: ${type === 'yesno' ? (text === 'yes' ? words.yes : words.no) : text}`];
    });
    if (lines.length === 0) return [];
    return [[typeof title === 'string' ? title.trim() : '', ...lines].filter((line) => line !== '').join('\n')];
  });
}

function oneCard(item: Pick<NoteRecord, 'title' | 'body' | 'tags' | 'updatedAt'>, words: YesNoWords, photo: VcardPhoto | null): string[] {
  const contact = parseContactBody(item.body);
  const lines: string[] = ['BEGIN:VCARD', 'VERSION:3.0', 'PRODID:-//Tessellarium//EN'];
  const extras = Array.isArray(contact.carried.extras) ? (contact.carried.extras as unknown[]) : [];
  const extraLines = extras.flatMap((entry) => {
    if (typeof entry !== 'object' || entry === null) return [];
    const { name, params, value } = entry as Record<string, unknown>;
    if (typeof name !== 'string' || name === '') return [];
    return [`${name}${typeof params === 'string' && params !== '' ? `;${params}` : ''}:${typeof value === 'string' ? value : ''}`];
  });
  let group = extraLines.reduce((top, line) => Math.max(top, Number(/^item(\d+)\./i.exec(line)?.[1] ?? 0)), 0);
  const labelled = (property: string, types: Record<string, string> | null, label: string, value: string) => {
    const words = label.trim().toLowerCase().split(/\s+/).filter((word) => word !== '');
    if (words.length === 0) return lines.push(`${property}:${value}`);
    if (types && words.every((word) => word in types)) return lines.push(`${property}${words.map((word) => `;TYPE=${types[word]}`).join('')}:${value}`);
    group += 1;
    lines.push(`item${group}.${property}:${value}`, `item${group}.X-ABLabel:${labelText(label)}`);
  };

  const name = contactDisplayName(item.title, contact);
  if (name) lines.push(`FN:${escapeText(name)}`);
  lines.push(`N:${[contact.last, contact.first, contact.middle, contact.prefix, contact.suffix].map(escapeText).join(';')}`);
  if (contact.nickname) lines.push(`NICKNAME:${escapeText(contact.nickname)}`);
  if (contact.org) lines.push(`ORG:${escapeText(contact.org)}${contact.department ? `;${escapeText(contact.department)}` : ''}`);
  if (contact.jobTitle) lines.push(`TITLE:${escapeText(contact.jobTitle)}`);
  const phonetic = contact.carried.phonetic;
  if (typeof phonetic === 'object' && phonetic !== null) {
    for (const [key, property] of [['first', 'X-PHONETIC-FIRST-NAME'], ['middle', 'X-PHONETIC-MIDDLE-NAME'], ['last', 'X-PHONETIC-LAST-NAME']] as const) {
      const value = (phonetic as Record<string, unknown>)[key];
      if (typeof value === 'string' && value.trim() !== '') lines.push(`${property}:${escapeText(value.trim())}`);
    }
  }
  if (photo) lines.push(`PHOTO;ENCODING=b;TYPE=${photo.type}:${photo.base64}`);
  const each = (list: LabelledValue[], property: string, types: Record<string, string> | null) => list.forEach((entry) => labelled(property, types, entry.label, escapeText(entry.value)));
  each(contact.phones, 'TEL', TEL_TYPES);
  each(contact.emails, 'EMAIL', MAIL_TYPES);
  each(contact.urls, 'URL', MAIL_TYPES);
  for (const address of contact.addresses) {
    const value = ['', '', address.street, address.city, address.region, address.postal, address.country].map(escapeText).join(';');
    labelled('ADR', ADR_TYPES, address.label, value);
  }
  const birthday = contact.dates.find((entry) => entry.label.trim().toLowerCase() === 'birthday');
  if (birthday) lines.push(`BDAY:${escapeText(birthday.value)}`);
  for (const entry of contact.dates) if (entry !== birthday) labelled('X-ABDATE', null, entry.label, escapeText(entry.value));
  for (const entry of contact.related) labelled('X-ABRELATEDNAMES', null, entry.label, escapeText(entry.value));
  for (const entry of contact.profiles) {
    const label = entry.label.trim();
    const service = MESSAGING[label.toLowerCase()];
    if (service) lines.push(`IMPP;X-SERVICE-TYPE=${service}:${escapeText(entry.value)}`);
    else if (label === '') lines.push(`X-SOCIALPROFILE:${escapeText(entry.value)}`);
    else {
      const bare = label.replace(/["\r\n]/g, '');
      lines.push(`X-SOCIALPROFILE;type=${/[;:,]/.test(bare) ? `"${bare}"` : bare}:${escapeText(entry.value)}`);
    }
  }
  const note = [contact.notes.trim(), ...sectionTexts(contact.carried.sections, words)].filter((part) => part !== '').join('\n\n');
  if (note !== '') lines.push(`NOTE:${escapeText(note)}`);
  if (item.tags.length > 0) lines.push(`CATEGORIES:${item.tags.map(escapeText).join(',')}`);
  const rev = revOf(item.updatedAt);
  if (rev) lines.push(`REV:${rev}`);
  if (contact.uid) lines.push(`UID:${escapeText(contact.uid)}`);
  lines.push(...extraLines, 'END:VCARD');
  return lines;
}

/** The cards of the given contacts, CRLF line ends, each card ending in CRLF. */
export function buildVcardFile(
  items: readonly Pick<NoteRecord, 'title' | 'body' | 'tags' | 'updatedAt'>[],
  words: YesNoWords = { yes: 'Yes', no: 'No' },
  /** The photos of the items, by position. */
  photos: readonly (VcardPhoto | null)[] = [],
): string {
  return items.map((item, index) => `${oneCard(item, words, photos[index] ?? null).map(foldLine).join('\r\n')}\r\n`).join('');
}
