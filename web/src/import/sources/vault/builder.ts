// One run of a password-manager import: every converter hands its entries to this builder, which
// makes the vault bodies, evens out what exports disagree on (tags, line ends, dates, card numbers,
// two-digit years, untitled logins) and counts what it did, so every source reports alike.
import { cleanTag } from '../../../notes/tags';
import { CUSTOM_FIELD_KEY, normalizeWifiSecurity, type Json, type VaultType } from '../../../vault/bodies';
import type { SitePasskey } from '../../../vault/passkeys';
import { EXPIRY_KEY, isCalendarDay } from '../../../vault/vaultItems';
import type { ImportItem, ParsedImport } from '../../importTypes';

export interface ExtraField {
  label: string;
  value: string;
  hidden?: boolean;
  /** A date field keeps its kind; everything else is text or hidden. */
  date?: boolean;
}

export interface Common {
  title?: string;
  tags?: readonly string[];
  notes?: string;
  /** ISO times; anything that does not parse counts as absent. */
  created?: string | null;
  changed?: string | null;
  starred?: boolean;
  archived?: boolean;
  pinProtected?: boolean;
  folderId?: string | null;
  folderPath?: string[];
  extra?: readonly ExtraField[];
  /** Markdown links to placeholder keys of attachments. */
  files?: readonly string[];
}

export interface LoginIn extends Common {
  url?: string;
  extraUrls?: readonly string[];
  username?: string;
  password?: string;
  totp?: string;
  passkeys?: readonly SitePasskey[];
  /** The day the login expires, yyyy-mm-dd. */
  expiry?: string | null;
}

export interface CardIn extends Common {
  cardholderName?: string;
  cardNumber?: string;
  expMonth?: string;
  expYear?: string;
  cvv?: string;
  billingZip?: string;
}

export type IdentityIn = Common & Partial<Record<
  | 'firstName' | 'middleName' | 'lastName' | 'suffix' | 'birthDate' | 'username' | 'company' | 'jobTitle' | 'ssn' | 'passportNumber'
  | 'licenseNumber' | 'email' | 'phone' | 'address1' | 'address2' | 'address3' | 'city' | 'state' | 'postalCode' | 'country',
  string
>> & { identityTitle?: string };

export type PersonaIn = Common & Partial<Record<
  | 'firstName' | 'lastName' | 'displayName' | 'gender' | 'birthDate' | 'username' | 'email' | 'pin' | 'phone' | 'street' | 'city'
  | 'state' | 'postalCode' | 'country' | 'occupation' | 'company' | 'language' | 'favoriteColor' | 'hobby' | 'bio',
  string
>>;

export interface SshKeyIn extends Common {
  label?: string;
  host?: string;
  privateKey?: string;
  publicKey?: string;
  passphrase?: string;
}

export interface WifiIn extends Common {
  ssid?: string;
  password?: string;
  security?: string;
  hidden?: boolean;
}

const plural = (count: number, one: string, other: string): string => (count === 1 ? one : other).replace('{{count}}', String(count));

const COUNT_TEXTS = [
  ['logins', 'Imported {{count}} login as a vault item.', 'Imported {{count}} logins as vault items.'],
  ['cards', 'Imported {{count}} card as a vault item.', 'Imported {{count}} cards as vault items.'],
  ['notes', 'Imported {{count}} secure note.', 'Imported {{count}} secure notes.'],
  ['sshKeys', 'Imported {{count}} SSH key as a vault item.', 'Imported {{count}} SSH keys as vault items.'],
  ['identities', 'Imported {{count}} identity as a vault item.', 'Imported {{count}} identities as vault items.'],
  ['wifi', 'Imported {{count}} Wi-Fi network as a vault item.', 'Imported {{count}} Wi-Fi networks as vault items.'],
  ['totp', 'Kept the 2FA authenticator key for {{count}} login.', 'Kept the 2FA authenticator key for {{count}} logins.'],
  ['fields', 'Kept {{count}} login custom field as a custom field.', 'Kept {{count}} login custom fields as custom fields.'],
  ['extraUrls', 'Kept {{count}} additional website on logins.', 'Kept {{count}} additional websites on logins.'],
  ['tagged', 'Kept the tags on {{count}} note.', 'Kept the tags on {{count}} notes.'],
  ['starred', 'Pinned {{count}} favorite.', 'Pinned {{count}} favorites.'],
  ['archived', 'Kept {{count}} archived note in the archive.', 'Kept {{count}} archived notes in the archive.'],
  ['dated', 'Kept the original dates for {{count}} item.', 'Kept the original dates for {{count}} items.'],
  ['named', 'Named {{count}} login after its site, because it had no name.', 'Named {{count}} logins after their sites, because they had no name.'],
] as const;

type Counter = (typeof COUNT_TEXTS)[number][0] | 'noPassword' | 'lostPasskeys';

const validTime = (value: string | null | undefined): string | null => {
  if (typeof value !== 'string' || value.trim() === '') return null;
  const ms = Date.parse(value);
  return Number.isNaN(ms) ? null : new Date(ms).toISOString();
};

/** The host of a web address, also of one written without its scheme; null when there is none. */
export function hostOf(url: string): string | null {
  const text = url.trim();
  if (text === '') return null;
  const hasScheme = /^[a-z][a-z0-9+.-]*:\/\//i.test(text);
  try {
    const parsed = new URL(hasScheme ? text : `https://${text}`);
    return /^https?:$/.test(parsed.protocol) && parsed.hostname !== '' ? parsed.hostname.toLowerCase() : null;
  } catch {
    return null;
  }
}

/** A two-digit year as the century of cards in use: "29" → "2029". */
export const fullYear = (year: string): string => (/^\d{2}$/.test(year.trim()) ? `20${year.trim()}` : year.trim());

export class VaultImportBuilder {
  readonly items: ImportItem[] = [];
  /** Texts the converter adds after the builder's own counts. */
  readonly transforms: string[] = [];
  readonly warnings: string[] = [];
  private readonly counts = new Map<Counter, number>();
  private readonly now: string;

  constructor(now: Date = new Date()) {
    this.now = now.toISOString();
  }

  count(counter: Counter, by = 1): void {
    this.counts.set(counter, (this.counts.get(counter) ?? 0) + by);
  }

  private countOf(counter: Counter): number {
    return this.counts.get(counter) ?? 0;
  }

  lostPasskeys(count: number): void {
    if (count > 0) this.count('lostPasskeys', count);
  }

  login(input: LoginIn): ImportItem {
    const url = (input.url ?? '').trim();
    const username = input.username ?? '';
    let title = (input.title ?? '').trim();
    if (title === '') {
      title = hostOf(url) ?? username.trim();
      if (title !== '') this.count('named');
    }
    const totp = (input.totp ?? '').trim();
    const extraUrls = [...new Set((input.extraUrls ?? []).map((entry) => entry.trim()).filter((entry) => entry !== '' && entry !== url))];
    const password = input.password ?? '';
    this.count('logins');
    if (totp !== '') this.count('totp');
    if (extraUrls.length > 0) this.count('extraUrls', extraUrls.length);
    if (password === '') this.count('noPassword');
    const fields = this.fields(input.extra);
    if (fields.length > 0) this.count('fields', fields.length);
    const body: Json = { url, username, password, totp };
    const notes = this.notes(input.notes);
    if (notes !== '') body.notes = notes;
    if (input.passkeys && input.passkeys.length > 0) body.passkeys = [...input.passkeys];
    if (fields.length > 0 || extraUrls.length > 0) body[CUSTOM_FIELD_KEY.login] = { fields, ...(extraUrls.length > 0 ? { extraUrls } : {}) };
    const item = this.push('login', title, body, input);
    if (input.expiry && isCalendarDay(input.expiry)) item.trackers = { [EXPIRY_KEY]: input.expiry };
    return item;
  }

  card(input: CardIn): ImportItem {
    this.count('cards');
    const body: Json = {
      cardholderName: input.cardholderName ?? '',
      cardNumber: (input.cardNumber ?? '').replace(/\s+/g, ''),
      expMonth: (input.expMonth ?? '').trim(),
      expYear: fullYear(input.expYear ?? ''),
      cvv: input.cvv ?? '',
      billingZip: input.billingZip ?? '',
    };
    return this.structured('card', input, body);
  }

  identity(input: IdentityIn): ImportItem {
    this.count('identities');
    const keys = [
      'firstName', 'middleName', 'lastName', 'suffix', 'birthDate', 'username', 'company', 'jobTitle', 'ssn', 'passportNumber', 'licenseNumber',
      'email', 'phone', 'address1', 'address2', 'address3', 'city', 'state', 'postalCode', 'country',
    ] as const;
    const body: Json = { title: input.identityTitle ?? '' };
    for (const key of keys) body[key] = input[key] ?? '';
    return this.structured('identity', input, body);
  }

  /** The program's own identity with persona details, read back from its own export. */
  persona(input: PersonaIn): ImportItem {
    this.count('identities');
    const keys = [
      'firstName', 'lastName', 'displayName', 'gender', 'birthDate', 'username', 'email', 'pin', 'phone', 'street', 'city', 'state', 'postalCode',
      'country', 'occupation', 'company', 'language', 'favoriteColor', 'hobby', 'bio',
    ] as const;
    const body: Json = {};
    for (const key of keys) body[key] = input[key] ?? '';
    return this.structured('persona', input, body);
  }

  sshKey(input: SshKeyIn): ImportItem {
    this.count('sshKeys');
    const body: Json = { label: input.label ?? '', host: input.host ?? '', privateKey: input.privateKey ?? '', publicKey: input.publicKey ?? '', passphrase: input.passphrase ?? '' };
    return this.structured('ssh-key', input, body);
  }

  wifi(input: WifiIn): ImportItem {
    this.count('wifi');
    const body: Json = { ssid: input.ssid ?? '', password: input.password ?? '', security: normalizeWifiSecurity(input.security ?? ''), hidden: input.hidden === true };
    return this.structured('wifi', input, body);
  }

  /** A secure note: its text, then one line per extra field, then the links of its attachments. */
  note(input: Common): ImportItem {
    this.count('notes');
    const lines = [this.notes(input.notes)];
    const extra = (input.extra ?? []).filter((field) => field.value !== '');
    if (extra.length > 0) lines.push(extra.map((field) => `${field.label}: ${field.value}`).join('\n'));
    if (input.files && input.files.length > 0) lines.push(input.files.join('\n'));
    const body = lines.filter((part) => part.trim() !== '').join('\n\n');
    return this.push('note', (input.title ?? '').trim(), body, input);
  }

  private structured(type: Exclude<VaultType, 'login'>, input: Common, body: Json): ImportItem {
    const fields = this.fields(input.extra);
    const notes = this.notes(input.notes);
    if (notes !== '') body.notes = notes;
    if (fields.length > 0) body[CUSTOM_FIELD_KEY[type]] = { fields };
    return this.push(type, (input.title ?? '').trim(), body, input);
  }

  private notes(text: string | undefined): string {
    return (text ?? '').replace(/\r\n?/g, '\n');
  }

  private fields(extra: readonly ExtraField[] | undefined): Json[] {
    return (extra ?? [])
      .filter((field) => field.label.trim() !== '' || field.value !== '')
      .map((field) => ({ id: crypto.randomUUID(), label: field.label, value: field.value, type: field.date ? 'date' : field.hidden ? 'hidden' : 'text' }));
  }

  private push(type: string, title: string, body: Json | string, input: Common): ImportItem {
    const tags = [...new Set((input.tags ?? []).map(cleanTag).filter((tag) => tag !== ''))];
    const created = validTime(input.created);
    const changed = validTime(input.changed);
    if (typeof body !== 'string' && input.files && input.files.length > 0) body.files = [...input.files];
    const item: ImportItem = {
      title,
      body: typeof body === 'string' ? body : JSON.stringify(body),
      tags,
      createdAt: created ?? changed ?? this.now,
      updatedAt: changed ?? created ?? this.now,
      type,
    };
    if (created || changed) this.count('dated');
    if (tags.length > 0) this.count('tagged');
    if (input.starred) {
      item.starred = 1;
      this.count('starred');
    }
    if (input.archived) {
      item.archived = 1;
      this.count('archived');
    }
    if (input.pinProtected) item.pinProtected = 1;
    if (input.folderId) item.folderId = input.folderId;
    if (input.folderPath) item.folderPath = input.folderPath;
    this.items.push(item);
    return item;
  }

  /**
   * The parsed import: the counts' texts, then the converter's own; fails with `emptyText` when
   * nothing came in.
   */
  result(source: string, emptyText: string): ParsedImport {
    if (this.items.length === 0) throw new Error(emptyText);
    const transforms = COUNT_TEXTS.flatMap(([counter, one, other]) => (this.countOf(counter) > 0 ? [plural(this.countOf(counter), one, other)] : []));
    const warnings: string[] = [];
    const noPassword = this.countOf('noPassword');
    if (noPassword > 0) {
      warnings.push(plural(noPassword,
        '{{count}} login has no password (a sign-in-with-Google entry looks like that). It imports with the rest, so nothing is dropped.',
        '{{count}} logins have no password (a sign-in-with-Google entry looks like that). They import with the rest, so nothing is dropped.'));
    }
    const lost = this.countOf('lostPasskeys');
    if (lost > 0) {
      warnings.push(plural(lost,
        'Left out {{count}} passkey saved with a login. Keep it in your old app, or add a new passkey on that site.',
        'Left out {{count}} passkeys saved with logins. Keep them in your old app, or add new passkeys on those sites.'));
    }
    return { notes: this.items, transforms: [...transforms, ...this.transforms], warnings: [...warnings, ...this.warnings], source };
  }
}

export { plural };
