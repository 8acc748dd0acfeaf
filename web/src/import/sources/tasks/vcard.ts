// Address books (.vcf) to contacts. Cards from phones, mail programs and address books differ in
// their line forms (folding, quoted-printable soft breaks, stray backslash continuations) and in
// where they keep labels (grouped X-ABLabel lines, TYPE lists, Android's custom rows), so the
// lines are first made whole and then each property is read by one table.
import { parseContactBody, serializeContactBody, contactDisplayName, type Contact, type LabelledValue } from '../../../vault/contactBody';
import { photoType } from '../../../vault/vcard';
import type { ImportBlob, ImportItem, ImportProgress, ParsedImport } from '../../importTypes';
import { pictureExtension } from '../../../editor/mediaStore';
import { plural } from './texts';

export const NOT_A_VCARD = 'Not a vCard file - expected at least one BEGIN:VCARD.';

export interface VcardProperty {
  group: string;
  /** Upper case. */
  name: string;
  /** The parameters as written, without the leading ";". */
  rawParams: string;
  /** Parameter names upper case; bare parameters (vCard 2.1) under TYPE unless they name an encoding. */
  params: ReadonlyMap<string, string[]>;
  /** The value as written, after quoted-printable decoding. */
  value: string;
}

const PROPERTY_START = /^(?:[A-Za-z0-9-]+\.)?[A-Za-z0-9-]+[;:]/;
const QP = /(?:^|;)(?:ENCODING=)?QUOTED-PRINTABLE(?:;|:|$)/i;

/** The index of the colon that ends the name and parameters, outside quoted parameter values; -1 when none. */
function valueColon(line: string): number {
  let quoted = false;
  for (let index = 0; index < line.length; index += 1) {
    const char = line.charCodeAt(index);
    if (char === 34) quoted = !quoted;
    else if (char === 58 && !quoted) return index;
  }
  return -1;
}

/** Ends in a backslash that is not itself escaped. */
function endsInLoneBackslash(line: string): boolean {
  let count = 0;
  for (let index = line.length - 1; index >= 0 && line.charCodeAt(index) === 92; index -= 1) count += 1;
  return count % 2 === 1;
}

/** The logical lines of the text: soft breaks joined, continuations and folds unfolded, blanks dropped. */
export function vcardLines(text: string): string[] {
  const raw = text.replace(/^\uFEFF/, '').split(/\r\r\n|\r\n|\n|\r/);
  const lines: string[] = [];
  let current: string | null = null;
  let quotedPrintable = false;
  const flush = () => {
    if (current !== null && current !== '') lines.push(current);
    current = null;
  };
  for (const line of raw) {
    if (current !== null) {
      if (quotedPrintable && current.endsWith('=')) {
        current = current.slice(0, -1) + line.replace(/^[ \t]+/, '');
        continue;
      }
      const first = line.charCodeAt(0);
      if (first === 32 || first === 9) {
        current += line.slice(1);
        continue;
      }
      if (line !== '' && endsInLoneBackslash(current) && !PROPERTY_START.test(line)) {
        current = `${current.slice(0, -1)}\n${line}`;
        continue;
      }
    }
    flush();
    if (line.trim() === '') continue;
    current = line;
    const colon = valueColon(line);
    quotedPrintable = colon > 0 && QP.test(line.slice(0, colon));
  }
  flush();
  return lines;
}

const ENCODING_WORDS = new Set(['QUOTED-PRINTABLE', 'BASE64', 'B', '8BIT', '7BIT']);

function splitOutsideQuotes(text: string, separator: string): string[] {
  const parts: string[] = [];
  let quoted = false;
  let start = 0;
  for (let index = 0; index < text.length; index += 1) {
    const char = text[index];
    if (char === '"') quoted = !quoted;
    else if (char === separator && !quoted) {
      parts.push(text.slice(start, index));
      start = index + 1;
    }
  }
  parts.push(text.slice(start));
  return parts;
}

const NO_PARAMS: ReadonlyMap<string, string[]> = new Map();

function readParams(raw: string): ReadonlyMap<string, string[]> {
  if (raw === '') return NO_PARAMS;
  const params = new Map<string, string[]>();
  const add = (key: string, values: string[]) => params.set(key, [...(params.get(key) ?? []), ...values]);
  for (const part of splitOutsideQuotes(raw, ';')) {
    if (part === '') continue;
    const equals = part.indexOf('=');
    if (equals < 0) {
      const word = part.trim().toUpperCase();
      if (ENCODING_WORDS.has(word)) add('ENCODING', [word]);
      else add('TYPE', [part.trim()]);
      continue;
    }
    const key = part.slice(0, equals).trim().toUpperCase();
    const values = splitOutsideQuotes(part.slice(equals + 1), ',').map((value) => value.trim().replace(/^"(.*)"$/, '$1')).filter((value) => value !== '');
    add(key, values);
  }
  return params;
}

function decodeQuotedPrintable(value: string, charset: string): string {
  const bytes: number[] = [];
  for (let index = 0; index < value.length; index += 1) {
    const char = value.charCodeAt(index);
    if (char === 61 && /^[0-9A-Fa-f]{2}$/.test(value.slice(index + 1, index + 3))) {
      bytes.push(parseInt(value.slice(index + 1, index + 3), 16));
      index += 2;
    } else if (char < 0x80) bytes.push(char);
    else for (const byte of new TextEncoder().encode(value[index]!)) bytes.push(byte);
  }
  return decodeBytes(Uint8Array.from(bytes), charset);
}

function decodeBytes(bytes: Uint8Array, charset: string): string {
  try {
    return new TextDecoder(charset || 'utf-8').decode(bytes);
  } catch {
    // A charset the decoder does not know: the bytes are most likely UTF-8 after all.
    return new TextDecoder('utf-8').decode(bytes);
  }
}

/** One logical line as a property, or null when it does not read as [group.]name[;params]:value. */
export function readProperty(line: string): VcardProperty | null {
  const colon = valueColon(line);
  if (colon <= 0) return null;
  const head = /^(?:([A-Za-z0-9-]+)\.)?([A-Za-z0-9-]+)(?:;(.*))?$/s.exec(line.slice(0, colon));
  if (!head) return null;
  const rawParams = head[3] ?? '';
  const params = readParams(rawParams);
  let value = line.slice(colon + 1);
  if ((params.get('ENCODING') ?? []).some((word) => word.toUpperCase() === 'QUOTED-PRINTABLE')) {
    value = decodeQuotedPrintable(value, params.get('CHARSET')?.[0] ?? 'utf-8');
  }
  return { group: head[1] ?? '', name: head[2]!.toUpperCase(), rawParams, params, value };
}

/**
 * Hands each card of a file's text to `onCard` as soon as it ends, so that a large address book is
 * never held as properties all at once; answers the lines that were outside a card or did not read.
 */
export function eachVcard(text: string, onCard: (card: VcardProperty[]) => void): number {
  let unread = 0;
  let card: VcardProperty[] | null = null;
  for (const line of vcardLines(text)) {
    const upper = line.length <= 14 ? line.trim().toUpperCase() : '';
    if (upper === 'BEGIN:VCARD') {
      // A card that never ended: its lines count as unread.
      if (card) unread += card.length + 1;
      card = [];
      continue;
    }
    if (upper === 'END:VCARD') {
      if (card) onCard(card);
      else unread += 1;
      card = null;
      continue;
    }
    if (!card) {
      unread += 1;
      continue;
    }
    const property = readProperty(line);
    if (property) card.push(property);
    else unread += 1;
  }
  if (card) unread += card.length + 1;
  return unread;
}

/** A text value's escapes read: "\n" a line break, "\," "\;" "\\" themselves. */
export function unescapeText(value: string): string {
  if (!value.includes('\\')) return value;
  return value.replace(/\\([\s\S])/g, (_match, char: string) => (char === 'n' || char === 'N' ? '\n' : char));
}

/** A structured value's components (split at unescaped ";"), each unescaped. */
export function components(value: string, separator = ';'): string[] {
  const parts: string[] = [];
  let current = '';
  for (let index = 0; index < value.length; index += 1) {
    const char = value[index]!;
    if (char === '\\' && index + 1 < value.length) {
      current += char + value[index + 1];
      index += 1;
    } else if (char === separator) {
      parts.push(unescapeText(current));
      current = '';
    } else current += char;
  }
  parts.push(unescapeText(current));
  return parts;
}

/** An address-book label: "_$!<HomeFAX>!$_" reads "home fax", "WORK_FAX" "work fax", others as written. */
export function readAbLabel(label: string): string {
  const text = unescapeText(label).trim();
  const standard = /^_\$!<(.*)>!\$_$/.exec(text);
  if (standard) return standard[1]!.replace(/([a-z0-9])([A-Z])/g, '$1 $2').replace(/([A-Z]+)([A-Z][a-z])/g, '$1 $2').replace(/[_\s]+/g, ' ').trim().toLowerCase();
  if (/^[A-Z0-9]+(?:_[A-Z0-9]+)+$/.test(text)) return text.replace(/_/g, ' ').toLowerCase();
  return text;
}

const TYPE_WORDS: Record<string, string> = { cell: 'mobile', voice: '', pref: '', internet: '', x400: '' };

function typeLabel(property: VcardProperty): string {
  return (property.params.get('TYPE') ?? [])
    .flatMap((value) => value.split(','))
    .map((value) => value.trim().toLowerCase())
    .map((value) => TYPE_WORDS[value] ?? value)
    .filter((value) => value !== '')
    .join(' ');
}

const MESSENGERS: Record<string, string> = {
  'X-AIM': 'aim', 'X-MSN': 'msn', 'X-ICQ': 'icq', 'X-JABBER': 'jabber', 'X-YAHOO': 'yahoo', 'X-QQ': 'qq', 'X-SKYPE': 'skype',
  'X-SKYPE-USERNAME': 'skype', 'X-GTALK': 'googletalk', 'X-GOOGLE-TALK': 'googletalk', 'X-SIP': 'sip', 'X-WHATSAPP': 'whatsapp',
};
const ANDROID_EVENTS = ['', 'anniversary', 'other', 'birthday'];
const ANDROID_RELATIONS = ['', 'assistant', 'brother', 'child', 'domestic partner', 'father', 'friend', 'manager', 'mother', 'parent', 'partner', 'referred by', 'relative', 'sister', 'spouse'];
const DROPPED = new Set(['BEGIN', 'END', 'VERSION', 'PRODID', 'X-ABADR', 'X-ABLABEL']);

export type CardPhoto = { data: Uint8Array; mime: string };

export interface CardResult {
  title: string;
  contact: Contact;
  tags: string[];
  /** The card's REV as an ISO time, or null. */
  revised: string | null;
  photo: CardPhoto | null;
  badPhotos: number;
  webPhotos: number;
}

const MIME_OF: Record<string, string> = { JPEG: 'image/jpeg', PNG: 'image/png', GIF: 'image/gif', WEBP: 'image/webp', BMP: 'image/bmp', TIFF: 'image/tiff', HEIC: 'image/heic' };

function decodeBase64(text: string): Uint8Array | null {
  const clean = text.replace(/[\s\\]+/g, '').replace(/-/g, '+').replace(/_/g, '/');
  if (clean === '' || !/^[A-Za-z0-9+/]*={0,2}$/.test(clean)) return null;
  try {
    const binary = atob(clean.padEnd(Math.ceil(clean.length / 4) * 4, '='));
    const bytes = new Uint8Array(binary.length);
    for (let index = 0; index < binary.length; index += 1) bytes[index] = binary.charCodeAt(index);
    return bytes;
  } catch {
    return null;
  }
}

/** A REV value (YYYYMMDD or YYYY-MM-DD, optional time and zone) as an ISO time, or null. */
export function revisionTime(value: string): string | null {
  const match = /^(\d{4})-?(\d{2})-?(\d{2})(?:T(\d{2}):?(\d{2})(?::?(\d{2}))?(?:[.,]\d+)?(Z|[+-]\d{2}(?::?\d{2})?)?)?$/i.exec(value.trim());
  if (!match) return null;
  const [, year, month, day, hour = '00', minute = '00', second = '00', zone] = match;
  let offset = 0;
  if (zone && zone.toUpperCase() !== 'Z') {
    const sign = zone.startsWith('-') ? -1 : 1;
    const digits = zone.slice(1).replace(':', '');
    offset = sign * (Number(digits.slice(0, 2)) * 60 + Number(digits.slice(2, 4) || '0'));
  }
  if (Number(month) < 1 || Number(month) > 12 || Number(day) < 1 || Number(day) > 31 || Number(hour) > 23 || Number(minute) > 59 || Number(second) > 60) return null;
  const ms = Date.UTC(Number(year), Number(month) - 1, Number(day), Number(hour), Number(minute), Number(second)) - offset * 60_000;
  return Number.isNaN(ms) ? null : new Date(ms).toISOString();
}

function pushUnique(list: LabelledValue[], label: string, value: string): void {
  const text = value.trim();
  if (text === '') return;
  if (!list.some((entry) => entry.label === label && entry.value === text)) list.push({ label, value: text });
}

/** One card as a contact, its tags, revision time and photo. */
export function cardToContact(card: readonly VcardProperty[]): CardResult {
  const contact = parseContactBody('');
  const labels = new Map<string, string>();
  for (const property of card) if (property.name === 'X-ABLABEL' && property.group !== '') labels.set(property.group.toLowerCase(), readAbLabel(property.value));
  const labelOf = (property: VcardProperty): string => (property.group !== '' ? labels.get(property.group.toLowerCase()) : undefined) ?? typeLabel(property);
  const phonetic: Record<string, string> = {};
  const extras: { name: string; params: string; value: string }[] = [];
  const nicknames: string[] = [];
  const notes: string[] = [];
  const tags: string[] = [];
  let title = '';
  let roleTitle = '';
  let revised: string | null = null;
  let photo: CardPhoto | null = null;
  let badPhotos = 0;
  let webPhotos = 0;

  for (const property of card) {
    const { name, value } = property;
    if (DROPPED.has(name)) continue;
    const messenger = MESSENGERS[name];
    if (messenger) {
      pushUnique(contact.profiles, messenger, unescapeText(value));
      continue;
    }
    switch (name) {
      case 'FN':
        if (title === '') title = unescapeText(value).trim();
        break;
      case 'N': {
        const [last = '', first = '', middle = '', prefix = '', suffix = ''] = components(value);
        Object.assign(contact, { last, first, middle, prefix, suffix });
        break;
      }
      case 'NICKNAME':
        nicknames.push(...components(value, ',').map((part) => part.trim()).filter((part) => part !== ''));
        break;
      case 'ORG': {
        const [org = '', ...departments] = components(value);
        contact.org = org;
        contact.department = departments.map((part) => part.trim()).filter((part) => part !== '').join(', ');
        break;
      }
      case 'TITLE':
        contact.jobTitle = unescapeText(value);
        break;
      case 'ROLE':
        roleTitle = unescapeText(value);
        break;
      case 'X-PHONETIC-FIRST-NAME':
        phonetic.first = unescapeText(value);
        break;
      case 'X-PHONETIC-MIDDLE-NAME':
        phonetic.middle = unescapeText(value);
        break;
      case 'X-PHONETIC-LAST-NAME':
        phonetic.last = unescapeText(value);
        break;
      case 'SOUND':
        if ((property.params.get('TYPE') ?? []).some((type) => type.toUpperCase() === 'X-IRMC-N')) {
          const [last = '', first = ''] = components(value);
          phonetic.last ??= last;
          phonetic.first ??= first;
        } else extras.push({ name: fullName(property), params: property.rawParams, value });
        break;
      case 'TEL':
        pushUnique(contact.phones, labelOf(property), unescapeText(value).replace(/^tel:/i, ''));
        break;
      case 'EMAIL':
        pushUnique(contact.emails, labelOf(property), unescapeText(value).replace(/^mailto:/i, ''));
        break;
      case 'URL':
        pushUnique(contact.urls, labelOf(property), unescapeText(value).replace(/(?:\\n|\r?\n|=0D=0A|=0A)+$/i, ''));
        break;
      case 'ADR': {
        const [box = '', extended = '', street = '', city = '', region = '', postal = '', country = ''] = components(value);
        const address = { label: labelOf(property), street: [box, extended, street].map((part) => part.trim()).filter((part) => part !== '').join('\n'), city, region, postal, country };
        if ([address.street, city, region, postal, country].some((part) => part.trim() !== '')) contact.addresses.push(address);
        break;
      }
      case 'BDAY':
        pushUnique(contact.dates, 'birthday', unescapeText(value));
        break;
      case 'ANNIVERSARY':
        pushUnique(contact.dates, 'anniversary', unescapeText(value));
        break;
      case 'X-ABDATE':
        pushUnique(contact.dates, labelOf(property), unescapeText(value));
        break;
      case 'X-ABRELATEDNAMES':
      case 'RELATED':
        pushUnique(contact.related, labelOf(property), unescapeText(value));
        break;
      case 'IMPP': {
        const text = unescapeText(value);
        const service = property.params.get('X-SERVICE-TYPE')?.[0]?.trim().toLowerCase();
        const label = service || (property.group !== '' ? labels.get(property.group.toLowerCase()) : undefined) || (/^([a-z][a-z0-9+.-]*):/i.exec(text)?.[1]?.toLowerCase() ?? '');
        pushUnique(contact.profiles, label, text);
        break;
      }
      case 'X-SOCIALPROFILE': {
        const type = (property.params.get('TYPE') ?? []).find((entry) => entry.toUpperCase() !== 'PREF');
        pushUnique(contact.profiles, type?.toLowerCase() ?? '', unescapeText(value));
        break;
      }
      case 'X-ANDROID-CUSTOM':
        readAndroidRow(components(value), contact, nicknames);
        break;
      case 'NOTE':
        notes.push(unescapeText(value));
        break;
      case 'CATEGORIES':
        for (const tag of components(value, ',')) if (tag.trim() !== '' && !tags.includes(tag.trim())) tags.push(tag.trim());
        break;
      case 'UID':
        contact.uid = unescapeText(value);
        break;
      case 'REV':
        revised = revisionTime(value);
        break;
      case 'PHOTO': {
        const result = readPhoto(property);
        if (result === 'web') {
          webPhotos += 1;
          pushUnique(contact.urls, 'photo', value.trim());
        } else if (result === null) badPhotos += 1;
        else if (photo === null) photo = result;
        break;
      }
      default:
        extras.push({ name: fullName(property), params: property.rawParams, value });
    }
  }
  if (contact.jobTitle.trim() === '') contact.jobTitle = roleTitle;
  contact.nickname = nicknames.join(', ');
  contact.notes = notes.join('\n');
  if (Object.values(phonetic).some((part) => part.trim() !== '')) contact.carried.phonetic = phonetic;
  if (extras.length > 0) contact.carried.extras = extras;
  return { title: title || contactDisplayName('', contact), contact, tags, revised, photo, badPhotos, webPhotos };
}

const fullName = (property: VcardProperty): string => (property.group === '' ? property.name : `${property.group}.${property.name}`);

function readAndroidRow(parts: string[], contact: Contact, nicknames: string[]): void {
  const [kind = '', value = '', type = '', custom = ''] = parts;
  const label = (names: readonly string[]) => (type === '0' || type === '' ? custom.trim() : (names[Number(type)] ?? custom.trim()));
  switch (kind.trim().toLowerCase()) {
    case 'vnd.android.cursor.item/nickname':
      if (value.trim() !== '') nicknames.push(value.trim());
      break;
    case 'vnd.android.cursor.item/contact_event':
      pushUnique(contact.dates, label(ANDROID_EVENTS), value);
      break;
    case 'vnd.android.cursor.item/relation':
      pushUnique(contact.related, label(ANDROID_RELATIONS), value);
      break;
  }
}

/** An inline picture, 'web' for a photo given by address, null for one that does not decode into a known picture kind. */
function readPhoto(property: VcardProperty): CardPhoto | 'web' | null {
  const value = property.value.trim();
  if (/^https?:\/\//i.test(value)) return 'web';
  const dataUrl = /^data:([^;,]*)(;base64)?,(.*)$/is.exec(value);
  const encoding = (property.params.get('ENCODING') ?? []).map((word) => word.toUpperCase());
  let bytes: Uint8Array | null;
  if (dataUrl) bytes = dataUrl[2] ? decodeBase64(dataUrl[3]!) : null;
  else if (encoding.includes('B') || encoding.includes('BASE64')) bytes = decodeBase64(value);
  else if ((property.params.get('VALUE') ?? []).some((word) => word.toLowerCase() === 'uri')) return /^[a-z][a-z0-9+.-]*:\/\//i.test(value) ? 'web' : null;
  else bytes = decodeBase64(value);
  const type = bytes ? photoType(bytes) : null;
  return bytes && type ? { data: bytes, mime: MIME_OF[type]! } : null;
}


/** The contacts of a vCard file's text; the reading behind the import card. */
export function vcardImport(text: string, progress: ImportProgress, now: Date = new Date()): ParsedImport {
  const total = text.match(/^[ \t]*BEGIN:VCARD[ \t]*$/gim)?.length ?? 0;
  const notes: ImportItem[] = [];
  const blobs = new Map<string, ImportBlob>();
  let badPhotos = 0;
  let webPhotos = 0;
  const stamp = now.toISOString();
  const unread = eachVcard(text, (card) => {
    if (notes.length % 200 === 0) progress(`Reading contacts… ${notes.length + 1} of ${Math.max(total, notes.length + 1)}`);
    const result = cardToContact(card);
    badPhotos += result.badPhotos;
    webPhotos += result.webPhotos;
    if (result.photo) {
      const key = `contact-photo:${blobs.size + 1}`;
      blobs.set(key, { name: `contact-photo-${blobs.size + 1}.${pictureExtension(result.photo.mime) ?? 'jpg'}`, mime: result.photo.mime, data: result.photo.data, ceiling: 'contact' });
      result.contact.carried.photo = key;
    }
    const at = result.revised ?? stamp;
    notes.push({ title: result.title, body: serializeContactBody(result.contact), tags: result.tags, createdAt: at, updatedAt: at, type: 'contact' });
  });
  if (notes.length === 0) throw new Error(NOT_A_VCARD);
  const transforms = blobs.size > 0 ? [plural(blobs.size, '{{count}} contact photo decoded from the file.', '{{count}} contact photos decoded from the file.')] : [];
  const warnings: string[] = [];
  if (unread > 0) warnings.push(plural(unread, '{{count}} line could not be read and was skipped.', '{{count}} lines could not be read and were skipped.'));
  if (badPhotos > 0) warnings.push(plural(badPhotos, '{{count}} photo could not be decoded and was left out.', '{{count}} photos could not be decoded and were left out.'));
  if (webPhotos > 0) {
    warnings.push(plural(webPhotos, '{{count}} photo was a web link, not a picture. Nothing was downloaded; the link stays with the contact.', '{{count}} photos were web links, not a picture. Nothing was downloaded; the link stays with the contact.'));
  }
  return { notes, warnings, transforms, source: 'vcard', ...(blobs.size > 0 ? { blobs } : {}) };
}

/** The import card's reader: the file as UTF-8. */
export async function readVcardFile(file: Blob, progress: ImportProgress): Promise<ParsedImport> {
  progress('Reading contacts…');
  return vcardImport(decodeBytes(new Uint8Array(await file.arrayBuffer()), 'utf-8'), progress);
}
