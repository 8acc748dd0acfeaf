// The contact body: names, work, labelled lists and addresses after the vCard model. Members this
// version does not edit are carried through unchanged, except the three keys that would reach an
// object's prototype.
import { makeField, readBody, readFieldList, textOf, writeBody, type CustomField, type IdentityBody, type Json } from './bodies';

export interface LabelledValue {
  label: string;
  value: string;
}
export interface ContactAddress {
  label: string;
  street: string;
  city: string;
  region: string;
  postal: string;
  country: string;
}

export const CONTACT_TEXT_KEYS = ['first', 'last', 'middle', 'prefix', 'suffix', 'nickname', 'org', 'department', 'jobTitle', 'notes', 'uid'] as const;
export const CONTACT_LIST_KEYS = ['phones', 'emails', 'urls', 'profiles', 'dates', 'related'] as const;
type TextKey = (typeof CONTACT_TEXT_KEYS)[number];
type ListKey = (typeof CONTACT_LIST_KEYS)[number];

export type Contact = Record<TextKey, string> &
  Record<ListKey, LabelledValue[]> & {
    addresses: ContactAddress[];
    /** Everything else the stored body held, written back first. */
    carried: Json;
  };

function readList(value: unknown): LabelledValue[] {
  if (!Array.isArray(value)) return [];
  return value.flatMap((entry): LabelledValue[] => {
    if (typeof entry !== 'object' || entry === null) return [];
    const { label, value: text } = entry as Json;
    return typeof text === 'string' && text.trim() !== '' ? [{ label: textOf(label), value: text }] : [];
  });
}

const ADDRESS_PARTS = ['street', 'city', 'region', 'postal', 'country'] as const;
function readAddresses(value: unknown): ContactAddress[] {
  if (!Array.isArray(value)) return [];
  return value.flatMap((entry): ContactAddress[] => {
    if (typeof entry !== 'object' || entry === null) return [];
    const json = entry as Json;
    const address = { label: textOf(json.label), street: textOf(json.street), city: textOf(json.city), region: textOf(json.region), postal: textOf(json.postal), country: textOf(json.country) };
    return ADDRESS_PARTS.some((part) => address[part].trim() !== '') ? [address] : [];
  });
}

export function parseContactBody(text: string | undefined | null): Contact {
  const body = readBody(text);
  const carried: Json = {};
  const own = new Set<string>([...CONTACT_TEXT_KEYS, ...CONTACT_LIST_KEYS, 'addresses']);
  for (const [key, value] of Object.entries(body)) if (!own.has(key)) carried[key] = value;
  const contact = { carried, addresses: readAddresses(body.addresses) } as Contact;
  for (const key of CONTACT_TEXT_KEYS) contact[key] = textOf(body[key]);
  for (const key of CONTACT_LIST_KEYS) contact[key] = readList(body[key]);
  return contact;
}

/** The body text: carried keys first, then trimmed members, each written only when not empty. */
export function serializeContactBody(contact: Contact): string {
  const out: Json = { ...readBody(JSON.stringify(contact.carried)) };
  for (const key of CONTACT_TEXT_KEYS) {
    const value = contact[key].trim();
    if (value !== '') out[key] = value;
  }
  for (const key of CONTACT_LIST_KEYS) {
    const list = contact[key].map((entry) => ({ label: entry.label.trim(), value: entry.value.trim() })).filter((entry) => entry.value !== '');
    if (list.length > 0) out[key] = list;
  }
  const addresses = contact.addresses.map((address) => Object.fromEntries(Object.entries(address).map(([key, value]) => [key, value.trim()])) as unknown as ContactAddress).filter((address) => ADDRESS_PARTS.some((part) => address[part] !== ''));
  if (addresses.length > 0) out.addresses = addresses;
  return JSON.stringify(out);
}

/** The item title, else the names, nickname, organisation, first e-mail, phone or profile. */
export function contactDisplayName(title: string, contact: Contact): string {
  if (title.trim() !== '') return title.trim();
  const names = [contact.prefix, contact.first, contact.middle, contact.last, contact.suffix].map((part) => part.trim()).filter((part) => part !== '').join(' ');
  return names || contact.nickname.trim() || contact.org.trim() || contact.emails[0]?.value.trim() || contact.phones[0]?.value.trim() || contact.profiles[0]?.value.trim() || '';
}

/** The line under a contact's name in a list: its first phone, else organisation, else first e-mail; "" when none. */
export function contactSubtitle(contact: Contact): string {
  return contact.phones[0]?.value.trim() || contact.org.trim() || contact.emails[0]?.value.trim() || '';
}

const firstLetterOrDigit = (word: string): string => /[\p{L}\p{N}]/u.exec(word)?.[0].toUpperCase() ?? '';

/**
 * The letters on a contact's avatar: of the first and last name when either is present, else of the
 * display name (its first character when it is an address with "@", else the first letter or digit
 * of each of its first two words that have one). "" when nothing gives a letter.
 */
export function contactInitials(contact: Pick<Contact, 'first' | 'last'>, displayName: string): string {
  if (contact.first.trim() !== '' || contact.last.trim() !== '') return firstLetterOrDigit(contact.first) + firstLetterOrDigit(contact.last);
  const name = displayName.trim();
  if (name.includes('@')) return (Array.from(name)[0] ?? '').toUpperCase();
  return name.split(/\s+/).map(firstLetterOrDigit).filter((letter) => letter !== '').slice(0, 2).join('');
}

/** Which of the eight avatar colours a display name gets: a 31-multiplier hash over its code points, kept to 32 bits. */
export const CONTACT_COLOR_SLOTS = 8;
export function contactColorSlot(displayName: string): number {
  let hash = 0;
  for (const char of displayName.trim().toLowerCase()) hash = (Math.imul(hash, 31) + char.codePointAt(0)!) >>> 0;
  return hash % CONTACT_COLOR_SLOTS;
}

/**
 * The address a phone link opens: "tel:" or "sms:" and the number's digits, "+", "*", "#", "," and
 * ";", nothing else, so a stored value can never carry a scheme or a control character of its own.
 * "#" is written %23 so it stays part of the number rather than start a fragment. null when no such
 * character is left.
 */
export function contactPhoneLink(scheme: 'tel' | 'sms', value: string): string | null {
  const kept = value.replace(/[^0-9+*#,;]/g, '');
  return kept === '' ? null : `${scheme}:${kept.replace(/#/g, '%23')}`;
}

/** A new contact holding an identity's person: names, work, e-mail, phone, one postal address and the birth date. */
export function contactFromIdentity(identity: IdentityBody): Contact {
  const contact = parseContactBody('');
  const list = (label: string, value: string): LabelledValue[] => (value.trim() === '' ? [] : [{ label, value: value.trim() }]);
  Object.assign(contact, {
    prefix: identity.title, first: identity.firstName, middle: identity.middleName, last: identity.lastName, suffix: identity.suffix,
    org: identity.company, jobTitle: identity.jobTitle,
    emails: list('home', identity.email), phones: list('mobile', identity.phone), dates: list('birthday', identity.birthDate),
  });
  const street = [identity.address1, identity.address2, identity.address3].map((line) => line.trim()).filter((line) => line !== '').join('\n');
  const address = { label: 'home', street, city: identity.city, region: identity.state, postal: identity.postalCode, country: identity.country };
  if (ADDRESS_PARTS.some((part) => address[part].trim() !== '')) contact.addresses = [address];
  return contact;
}

export type ContactDate = { year: number | null; month: number; day: number };

/**
 * A contact date: yyyy-mm-dd or yyyymmdd, or --mm-dd or --mmdd without a year. Year 1604 stands
 * for "no year" (the address-book convention); null when month or day are out of range.
 */
export function parseContactDate(text: string): ContactDate | null {
  const value = text.trim();
  const match = /^(?:(\d{4})-?|--)(\d{2})-?(\d{2})$/.exec(value);
  if (!match) return null;
  const month = Number(match[2]);
  const day = Number(match[3]);
  if (month < 1 || month > 12 || day < 1 || day > 31) return null;
  const year = match[1] === undefined || match[1] === '1604' ? null : Number(match[1]);
  return { year, month, day };
}

const pad = (value: number, width: number) => String(value).padStart(width, '0');

/**
 * A contact date as "yyyy-mm-dd" ("mm-dd" without a year); given a language, as its day and long
 * month name, with the year when known. Read in UTC so the day never moves with the clock's zone.
 */
export function formatContactDate(date: ContactDate, language?: string): string {
  if (language === undefined) return `${date.year === null ? '' : `${pad(date.year, 4)}-`}${pad(date.month, 2)}-${pad(date.day, 2)}`;
  // A leap year stands in for a missing one, so 29 February still names its day.
  const at = new Date(Date.UTC(2000, date.month - 1, date.day));
  if (date.year !== null) at.setUTCFullYear(date.year);
  const options: Intl.DateTimeFormatOptions = { day: 'numeric', month: 'long', timeZone: 'UTC', ...(date.year === null ? {} : { year: 'numeric' }) };
  try {
    return new Intl.DateTimeFormat(language, options).format(at);
  } catch {
    // A language tag the web view does not know falls back to its own.
    return new Intl.DateTimeFormat(undefined, options).format(at);
  }
}

/** The first date labelled "birthday", when it reads. */
export function contactBirthday(contact: Pick<Contact, 'dates'>): ContactDate | null {
  const entry = contact.dates.find((date) => date.label.trim().toLowerCase() === 'birthday');
  return entry ? parseContactDate(entry.value) : null;
}

// Custom sections: a titled group of fields of the contact's own.

export type SectionFieldType = 'text' | 'number' | 'yesno' | 'hidden';
export const SECTION_FIELD_TYPES: readonly SectionFieldType[] = ['text', 'number', 'yesno', 'hidden'];

export interface ContactSection {
  id: string;
  title: string;
  fields: CustomField[];
}

/** The sections of a stored body: each needs a text id and at least one whole field. */
export function readContactSections(value: unknown): ContactSection[] {
  if (!Array.isArray(value)) return [];
  return value.flatMap((entry): ContactSection[] => {
    if (typeof entry !== 'object' || entry === null) return [];
    const { id, title, fields } = entry as Json;
    const list = readFieldList(fields);
    return typeof id === 'string' && list.length > 0 ? [{ id, title: textOf(title), fields: list }] : [];
  });
}

export const newContactSection = (): ContactSection => ({ id: crypto.randomUUID(), title: '', fields: [makeField('text')] });

/**
 * The body with these sections; a section left without fields goes, and the key goes with the last
 * one. Members of a stored section this version does not know stay with it.
 */
export function withContactSections(body: string, sections: readonly ContactSection[]): string {
  const stored = readBody(body).sections;
  const known = new Map<string, Json>();
  if (Array.isArray(stored)) for (const entry of stored) if (typeof entry === 'object' && entry !== null && typeof (entry as Json).id === 'string') known.set((entry as Json).id as string, entry as Json);
  const kept = sections.filter((section) => section.fields.length > 0).map((section) => ({ ...known.get(section.id), id: section.id, title: section.title.trim(), fields: section.fields }));
  return writeBody(body, { sections: kept.length > 0 ? kept : undefined });
}
