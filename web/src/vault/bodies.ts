// The JSON bodies of vault items, bookmarks and their shared pieces: reading a body never fails (what
// does not parse reads as empty), and writing starts from the stored object so that keys another
// version wrote survive every edit.
import { attachmentLink, cleanAttachmentName, scanAttachmentLinks } from '../syntax/media';
import { parseSitePasskeys, type SitePasskey } from './passkeys';

export type Json = Record<string, unknown>;

export const VAULT_TYPES = ['login', 'card', 'identity', 'ssh-key', 'wifi', 'persona'] as const;
export type VaultType = (typeof VAULT_TYPES)[number];
export const isVaultType = (type: unknown): type is VaultType => (VAULT_TYPES as readonly unknown[]).includes(type);

const FORBIDDEN_KEYS = new Set(['__proto__', 'constructor', 'prototype']);

/** The body as an object; anything but the text of a JSON object reads as {}. */
export function readBody(text: string | undefined | null): Json {
  if (!text) return {};
  try {
    const value: unknown = JSON.parse(text);
    if (typeof value !== 'object' || value === null || Array.isArray(value)) return {};
    const out: Json = {};
    for (const [key, entry] of Object.entries(value as Json)) if (!FORBIDDEN_KEYS.has(key)) out[key] = entry;
    return out;
  } catch {
    return {};
  }
}

/** The current body with the given members written over it; a member given as undefined is removed. */
export function writeBody(current: string | undefined | null, members: Json): string {
  const out = readBody(current);
  for (const [key, value] of Object.entries(members)) {
    if (FORBIDDEN_KEYS.has(key)) continue;
    if (value === undefined) delete out[key];
    else out[key] = value;
  }
  return JSON.stringify(out);
}

export const textOf = (value: unknown): string => (typeof value === 'string' ? value : '');
const nonBlank = (value: string): string | undefined => (value.trim() === '' ? undefined : value);

// Custom fields.

export type CustomFieldType = 'text' | 'number' | 'yesno' | 'date';
export interface CustomField {
  id: string;
  label: string;
  value: string;
  type: CustomFieldType | string;
}

export const CUSTOM_FIELD_KEY: Readonly<Record<VaultType, string>> = { login: 'login', card: 'card', identity: 'identity', 'ssh-key': 'ssh', wifi: 'wifi', persona: 'persona' };

export function readFieldList(value: unknown): CustomField[] {
  if (!Array.isArray(value)) return [];
  return value.flatMap((entry): CustomField[] => {
    if (typeof entry !== 'object' || entry === null) return [];
    const { id, label, value: text, type } = entry as Json;
    if (typeof id !== 'string' || typeof label !== 'string' || typeof text !== 'string' || typeof type !== 'string') return [];
    return [{ id, label, value: text, type }];
  });
}

export interface Extras {
  fields: CustomField[];
  /** Logins only. */
  extraUrls: string[];
}

/** The custom fields (and a login's extra addresses) of a body. */
export function readExtras(type: VaultType, body: Json): Extras {
  const holder = body[CUSTOM_FIELD_KEY[type]];
  if (typeof holder !== 'object' || holder === null || Array.isArray(holder)) return { fields: [], extraUrls: [] };
  const fields = readFieldList((holder as Json).fields);
  const urls = type === 'login' && Array.isArray((holder as Json).extraUrls) ? ((holder as Json).extraUrls as unknown[]).filter((url): url is string => typeof url === 'string') : [];
  return { fields, extraUrls: urls };
}

/** The members that store the extras; the key is removed when nothing is left. */
export function extrasMembers(type: VaultType, body: Json, extras: Extras): Json {
  const key = CUSTOM_FIELD_KEY[type];
  const urls = type === 'login' ? extras.extraUrls.filter((url) => url.trim() !== '') : [];
  if (extras.fields.length === 0 && urls.length === 0) return { [key]: undefined };
  const previous = body[key];
  const holder: Json = typeof previous === 'object' && previous !== null && !Array.isArray(previous) ? { ...(previous as Json) } : {};
  holder.fields = extras.fields;
  if (type === 'login') {
    if (urls.length > 0) holder.extraUrls = urls;
    else delete holder.extraUrls;
  }
  return { [key]: holder };
}

export function makeField(type: CustomFieldType | 'hidden', label = '', value?: string): CustomField {
  return { id: crypto.randomUUID(), label, value: value ?? (type === 'yesno' ? 'no' : ''), type };
}

/** The list with `id` moved before or after `targetId`; unknown ids leave it as it was. */
export function moveField(fields: readonly CustomField[], id: string, targetId: string, place: 'before' | 'after'): CustomField[] {
  const moving = fields.find((field) => field.id === id);
  if (!moving || id === targetId || !fields.some((field) => field.id === targetId)) return [...fields];
  const rest = fields.filter((field) => field.id !== id);
  const at = rest.findIndex((field) => field.id === targetId) + (place === 'after' ? 1 : 0);
  return [...rest.slice(0, at), moving, ...rest.slice(at)];
}

/** Two versions' extras joined: fields by id with the first winning, addresses of both with the second's first. */
export function mergeExtras(first: Extras, second: Extras): Extras {
  const seen = new Set(first.fields.map((field) => field.id));
  const fields = [...first.fields, ...second.fields.filter((field) => !seen.has(field.id) && (seen.add(field.id), true))];
  const extraUrls = [...new Set([...second.extraUrls, ...first.extraUrls])];
  return { fields, extraUrls };
}

// Common members.

/** Notes are written only when they hold more than white space. */
export const notesMember = (notes: string): Json => ({ notes: nonBlank(notes) });

export interface ItemFile {
  uuid: string;
  name: string;
  size: number;
  mime: string;
}

/** The attachments of a vault item. */
export function readItemFiles(body: Json): ItemFile[] {
  if (!Array.isArray(body.files)) return [];
  return body.files.flatMap((entry): ItemFile[] => {
    if (typeof entry !== 'string') return [];
    return scanAttachmentLinks(entry).map((link) => ({ uuid: link.uuid, name: link.name, size: Number(link.size) || 0, mime: link.mime }));
  });
}

export function itemFilesMember(files: readonly ItemFile[]): Json {
  if (files.length === 0) return { files: undefined };
  return { files: files.map((file) => attachmentLink(cleanAttachmentName(file.name).slice(0, 200), String(file.size), file.mime, file.uuid)) };
}

// Logins.

export interface LoginFields {
  url: string;
  username: string;
  password: string;
  totp: string;
  notes: string;
}

export interface LoginBody extends LoginFields {
  /** Valid site passkeys only. */
  passkeys: SitePasskey[];
}

export function parseLoginBody(text: string | undefined | null): LoginBody {
  const body = readBody(text);
  return {
    url: textOf(body.url),
    username: textOf(body.username),
    password: textOf(body.password),
    totp: textOf(body.totp),
    notes: textOf(body.notes),
    passkeys: parseSitePasskeys(body.passkeys).valid,
  };
}

/**
 * The login written over the current body. Passkeys: the given list (or the stored valid ones), then
 * the stored entries that fail the check, which are kept but never used.
 */
export function serializeLoginBody(fields: LoginFields & { passkeys?: readonly unknown[] }, current: string | undefined | null): string {
  const stored = parseSitePasskeys(readBody(current).passkeys);
  const passkeys = [...(fields.passkeys ?? stored.valid), ...stored.invalid];
  return writeBody(current, {
    url: fields.url,
    username: fields.username,
    password: fields.password,
    totp: fields.totp,
    ...notesMember(fields.notes),
    passkeys: passkeys.length > 0 ? passkeys : undefined,
  });
}

export function loginHasPasskey(item: { type?: string; body: string }): boolean {
  return item.type === 'login' && item.body.includes('passkeys') && parseLoginBody(item.body).passkeys.length > 0;
}

export function loginPersonaId(body: string): string | null {
  const id = readBody(body).personaId;
  return typeof id === 'string' && id !== '' ? id : null;
}

export const withLoginPersona = (body: string, id: string | null): string => writeBody(body, { personaId: id ?? undefined });

// The other types: every member text, missing ones empty.

export const CARD_KEYS = ['cardholderName', 'cardNumber', 'expMonth', 'expYear', 'cvv', 'billingZip', 'notes'] as const;
export const IDENTITY_KEYS = [
  'title', 'firstName', 'middleName', 'lastName', 'suffix', 'birthDate', 'username', 'company', 'jobTitle', 'ssn', 'passportNumber',
  'licenseNumber', 'email', 'phone', 'address1', 'address2', 'address3', 'city', 'state', 'postalCode', 'country', 'notes',
] as const;
export const SSH_KEYS = ['label', 'host', 'privateKey', 'publicKey', 'passphrase', 'notes'] as const;
export const PERSONA_KEYS = [
  'firstName', 'lastName', 'displayName', 'gender', 'birthDate', 'username', 'emailHandle', 'email', 'pin', 'phone', 'street', 'city',
  'state', 'postalCode', 'country', 'occupation', 'company', 'language', 'favoriteColor', 'hobby', 'bio', 'notes',
] as const;

type TextBody<K extends string> = Record<K, string>;

function readTexts<K extends string>(keys: readonly K[], body: Json): TextBody<K> {
  return Object.fromEntries(keys.map((key) => [key, textOf(body[key])])) as TextBody<K>;
}
function textMembers<K extends string>(keys: readonly K[], fields: TextBody<K>): Json {
  return Object.fromEntries(keys.map((key) => [key, key === 'notes' ? nonBlank(fields[key]) : fields[key]]));
}

export type CardBody = TextBody<(typeof CARD_KEYS)[number]>;
export type IdentityBody = TextBody<(typeof IDENTITY_KEYS)[number]>;
export type SshKeyBody = TextBody<(typeof SSH_KEYS)[number]>;

export const parseCardBody = (text: string | undefined | null): CardBody => readTexts(CARD_KEYS, readBody(text));
export const serializeCardBody = (fields: CardBody, current: string | undefined | null): string => writeBody(current, textMembers(CARD_KEYS, fields));
export const parseIdentityBody = (text: string | undefined | null): IdentityBody => readTexts(IDENTITY_KEYS, readBody(text));
export const serializeIdentityBody = (fields: IdentityBody, current: string | undefined | null): string => writeBody(current, textMembers(IDENTITY_KEYS, fields));
export const parseSshKeyBody = (text: string | undefined | null): SshKeyBody => readTexts(SSH_KEYS, readBody(text));
export const serializeSshKeyBody = (fields: SshKeyBody, current: string | undefined | null): string => writeBody(current, textMembers(SSH_KEYS, fields));

export const WIFI_SECURITY = ['WPA3', 'WPA2', 'WPA', 'WEP', 'none'] as const;
export type WifiSecurity = (typeof WIFI_SECURITY)[number];
export interface WifiBody {
  ssid: string;
  password: string;
  security: WifiSecurity;
  hidden: boolean;
  notes: string;
}

/** A stored or imported security value as one of the five words; "WPA2" when it says nothing clear. */
export function normalizeWifiSecurity(value: unknown): WifiSecurity {
  if (typeof value === 'number') return ({ 1: 'WPA', 2: 'WPA2', 3: 'WPA3', 4: 'WEP' } as Record<number, WifiSecurity>)[value] ?? 'WPA2';
  if (typeof value !== 'string' || value === '') return 'WPA2';
  if ((WIFI_SECURITY as readonly string[]).includes(value)) return value as WifiSecurity;
  const lower = value.toLowerCase();
  if (['none', 'open', 'nopass', 'unencrypted', 'no password'].includes(lower)) return 'none';
  for (const [needle, kind] of [['wpa3', 'WPA3'], ['wpa2', 'WPA2'], ['wep', 'WEP'], ['wpa', 'WPA']] as const) if (lower.includes(needle)) return kind;
  return 'WPA2';
}

export function parseWifiBody(text: string | undefined | null): WifiBody {
  const body = readBody(text);
  return { ssid: textOf(body.ssid), password: textOf(body.password), security: normalizeWifiSecurity(body.security), hidden: body.hidden === true, notes: textOf(body.notes) };
}
export const serializeWifiBody = (fields: WifiBody, current: string | undefined | null): string =>
  writeBody(current, { ssid: fields.ssid, password: fields.password, security: fields.security, hidden: fields.hidden, ...notesMember(fields.notes) });

export const AVATAR_STYLES = ['pixel', 'critter', 'mask', 'bot', 'landscape', 'orbit', 'icons', 'prism', 'initials'] as const;
export type AvatarStyle = (typeof AVATAR_STYLES)[number];
export interface Avatar {
  style: AvatarStyle;
  n: number;
}
export type PersonaBody = TextBody<(typeof PERSONA_KEYS)[number]> & { avatar: Avatar };

export function readAvatar(value: unknown): Avatar {
  if (typeof value !== 'object' || value === null) return { style: 'initials', n: 0 };
  const { style, n } = value as Json;
  const okStyle = (AVATAR_STYLES as readonly unknown[]).includes(style);
  const okN = typeof n === 'number' && Number.isInteger(n) && n >= 0 && n <= 2_147_483_647;
  return okStyle && okN ? { style: style as AvatarStyle, n } : { style: 'initials', n: 0 };
}

export function parsePersonaBody(text: string | undefined | null): PersonaBody {
  const body = readBody(text);
  const texts = readTexts(PERSONA_KEYS, body);
  return { ...texts, country: body.country === undefined || body.country === '' ? 'US' : texts.country, avatar: readAvatar(body.avatar) };
}
export function serializePersonaBody(fields: PersonaBody, current: string | undefined | null): string {
  const members = textMembers(PERSONA_KEYS, fields);
  // A country another version stored in another shape is kept as it is.
  if (typeof readBody(current).country !== 'string' && readBody(current).country !== undefined && fields.country === 'US') delete members.country;
  return writeBody(current, { ...members, avatar: fields.avatar });
}

export interface LinkBody {
  url: string;
  keyword: string;
  keywordTag: boolean;
  notes: string;
}
export function parseLinkBody(text: string | undefined | null): LinkBody {
  const body = readBody(text);
  return { url: textOf(body.url), keyword: textOf(body.keyword), keywordTag: body.keywordTag === true, notes: textOf(body.notes) };
}
export function serializeLinkBody(fields: LinkBody, current: string | undefined | null): string {
  const keyword = fields.keyword.trim();
  return writeBody(current, { url: fields.url, keyword: keyword || undefined, keywordTag: keyword && fields.keywordTag ? true : undefined, ...notesMember(fields.notes) });
}

// Web addresses.

/** An absolute http(s) address, or null for what cannot be one. */
export function normalizeWebAddress(text: string): string | null {
  const trimmed = text.trim();
  if (trimmed === '' || /\s/.test(trimmed)) return null;
  const scheme = /^([a-z][a-z0-9+.-]*):/i.exec(trimmed);
  let candidate = trimmed;
  // "localhost:8080" reads as a host with a port, not as a scheme.
  if (scheme && !/^[a-z0-9.-]+:\d+(?:[/?#]|$)/i.test(trimmed)) {
    const name = scheme[1]!.toLowerCase();
    if (name !== 'http' && name !== 'https') return null;
  } else {
    candidate = `https://${trimmed}`;
  }
  let url: URL;
  try {
    url = new URL(candidate);
  } catch {
    return null;
  }
  if (url.protocol !== 'http:' && url.protocol !== 'https:') return null;
  if (!url.hostname.includes('.') && url.hostname !== 'localhost') return null;
  return url.href;
}
