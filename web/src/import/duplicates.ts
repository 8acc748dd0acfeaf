// What makes an incoming bookmark, contact or event one the library already holds. Bookmarks also
// meet the earlier ones of the same file; events only meet the library, since one calendar file
// may hold several occurrences under one UID.

import { deployment } from '../boot/config';

/** Host of the UIDs the calendar export writes ("<item id>@" this host): such an event came from here. */
export const CALENDAR_UID_HOST = deployment.calendarUidDomain;

const UUID_AT_HOST = new RegExp(`^([0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12})@${CALENDAR_UID_HOST.replace(/\./g, '\\.')}$`, 'i');

const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value);

function parseBody(body: unknown): Record<string, unknown> {
  if (typeof body !== 'string') return {};
  try {
    const value: unknown = JSON.parse(body);
    return isRecord(value) ? value : {};
  } catch {
    return {};
  }
}

/** A bookmark's address key: its URL as the URL parser writes it, else the trimmed text; null without one. */
export function linkAddressKey(body: unknown): string | null {
  const url = parseBody(body).url;
  if (typeof url !== 'string' || url.trim() === '') return null;
  try {
    return new URL(url.trim()).href;
  } catch {
    return url.trim();
  }
}

/** The calendar UID an event keeps in its `ics` entry, or null. */
export function eventUid(trackers: unknown): string | null {
  if (!isRecord(trackers) || !isRecord(trackers.ics)) return null;
  const uid = trackers.ics.uid;
  return typeof uid === 'string' && uid.trim() !== '' ? uid.trim() : null;
}

/** The item id inside a UID of the program's own calendar export, or null. */
export function ownCalendarItemId(uid: string): string | null {
  return UUID_AT_HOST.exec(uid)?.[1]?.toLowerCase() ?? null;
}

const fold = (text: string): string =>
  text.normalize('NFD').replace(/\p{M}/gu, '').toLowerCase().replace(/\s+/g, ' ').trim();

/** Texts of a list whose entries are texts or objects with a `value`. */
function values(list: unknown): string[] {
  if (!Array.isArray(list)) return [];
  return list
    .map((entry) => (typeof entry === 'string' ? entry : isRecord(entry) && typeof entry.value === 'string' ? entry.value : ''))
    .filter((entry) => entry.trim() !== '');
}

const text = (value: unknown): string => (typeof value === 'string' ? value.trim() : '');

type ContactKeys = { uid: string; name: string; phones: string[]; emails: string[] };

function contactKeys(title: string, body: unknown): ContactKeys {
  const contact = parseBody(body);
  const emails = values(contact.emails).map((email) => email.trim().toLowerCase());
  const phones = values(contact.phones).map((phone) => phone.replace(/\D/g, '')).filter((digits) => digits.length >= 4);
  const names = isRecord(contact.names) ? contact.names : {};
  const name =
    text(title) || text(names.formatted) || text(contact.formattedName) || text(contact.nickname) || text(contact.organization) ||
    emails[0] || values(contact.phones)[0] || values(contact.profiles)[0] || '';
  return { uid: text(contact.uid), name: fold(name), phones, emails };
}

/** The library's and the import's contacts: one is known by UID, by name where neither has a phone or a phone is shared, or by an e-mail address. */
export class ContactIndex {
  private readonly uids = new Set<string>();
  private readonly emails = new Set<string>();
  private readonly names = new Map<string, string[][]>();

  add(title: string, body: unknown): void {
    const keys = contactKeys(title, body);
    if (keys.uid) this.uids.add(keys.uid);
    for (const email of keys.emails) this.emails.add(email);
    if (keys.name) this.names.set(keys.name, [...(this.names.get(keys.name) ?? []), keys.phones]);
  }

  has(title: string, body: unknown): boolean {
    const keys = contactKeys(title, body);
    if (keys.uid && this.uids.has(keys.uid)) return true;
    if (keys.emails.some((email) => this.emails.has(email))) return true;
    const known = keys.name ? this.names.get(keys.name) : undefined;
    if (!known) return false;
    return known.some((phones) => (phones.length === 0 && keys.phones.length === 0) || phones.some((phone) => keys.phones.includes(phone)));
  }
}
