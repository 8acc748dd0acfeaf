// A vault item or contact as a list of labelled fields, in the order of its form, and a contact as
// the web page's sheet: what the Markdown and web-page exports show instead of the stored body.
import type { VaultField, VaultFieldList } from '../backup/exportNames';
import {
  isVaultType, parseCardBody, parseIdentityBody, parseLoginBody, parsePersonaBody, parseSshKeyBody, parseWifiBody, readBody, readExtras, readItemFiles,
  type CustomField,
} from '../vault/bodies';
import { contactDisplayName, contactInitials, contactPhoneLink, formatContactDate, parseContactBody, parseContactDate, readContactSections, type ContactAddress } from '../vault/contactBody';
import type { ContactSheet } from './noteDocument';
import { cardBrand, formatCardNumber } from '../vault/vaultItems';

/** The labels and words the list is written with, in the reader's language. */
export interface FieldWords {
  /** A form label by its key: a field of the vault forms ("username") or a contact's ("contact.phone"). */
  label: (key: string) => string;
  customField: string;
  notes: string;
  files: string;
  yes: string;
  no: string;
  /** A contact address as its formatted lines. */
  addressLines: (address: ContactAddress) => string[];
  /** A contact's labelled group, such as "Phone (mobile)". */
  labelled: (group: string, label: string) => string;
  language: string;
}

const PLAIN_CUSTOM = new Set(['text', 'number', 'yesno', 'date']);

function field(label: string, value: string, options: { secret?: boolean; mono?: boolean } = {}): VaultField[] {
  return value.trim() === '' ? [] : [{ label, value, secret: options.secret ?? false, mono: options.mono ?? false }];
}

function customFields(fields: readonly CustomField[], words: FieldWords): VaultField[] {
  return fields.flatMap((custom) => {
    const value = custom.type === 'yesno' ? (custom.value === 'true' ? words.yes : custom.value === 'false' ? words.no : custom.value) : custom.value;
    return field(custom.label.trim() || words.customField, value, { secret: !PLAIN_CUSTOM.has(custom.type) });
  });
}

const joinName = (...parts: string[]): string => parts.map((part) => part.trim()).filter(Boolean).join(' ');

function addressOf(parts: string[]): string {
  return parts.map((part) => part.trim()).filter(Boolean).join('\n');
}

/** The field list of a vault item or contact; null for every other kind. */
export function vaultItemFields(item: { type?: string; body: string }, words: FieldWords): VaultFieldList | null {
  const type = item.type ?? 'note';
  const label = words.label;
  if (type === 'contact') return contactFields(item.body, words);
  if (!isVaultType(type)) return null;
  const body = readBody(item.body);
  const extras = readExtras(type, body);
  const custom = customFields(extras.fields, words);
  const files = readItemFiles(body).map((file) => file.name);
  const list = (fields: VaultField[], notes: string): VaultFieldList => ({ fields, notes, notesLabel: words.notes, files, filesLabel: words.files });
  switch (type) {
    case 'login': {
      const login = parseLoginBody(item.body);
      return list([
        ...field(label('username'), login.username),
        ...field(label('password'), login.password, { secret: true }),
        ...field(label('totp'), login.totp, { secret: true, mono: true }),
        ...[login.url, ...extras.extraUrls].flatMap((url) => field(label('url'), url)),
        ...custom,
        ...login.passkeys.flatMap((key) => field(key.rpId, key.userName || key.displayName || key.rpId)),
      ], login.notes);
    }
    case 'card': {
      const card = parseCardBody(item.body);
      const expiry = card.expMonth || card.expYear ? [card.expMonth, card.expYear].filter(Boolean).join('/') : '';
      return list([
        ...field(label('cardholderName'), card.cardholderName),
        ...field(label('cardNumber'), formatCardNumber(card.cardNumber), { secret: true }),
        ...field(label('brand'), cardBrand(card.cardNumber) ?? ''),
        ...field(label('expiry'), expiry),
        ...field(label('cvv'), card.cvv, { secret: true }),
        ...field(label('billingZip'), card.billingZip),
        ...custom,
      ], card.notes);
    }
    case 'ssh-key': {
      const key = parseSshKeyBody(item.body);
      return list([
        ...field(label('label'), key.label, { mono: true }),
        ...field(label('host'), key.host, { mono: true }),
        ...field(label('publicKey'), key.publicKey, { mono: true }),
        ...field(label('privateKey'), key.privateKey, { mono: true, secret: true }),
        ...field(label('passphrase'), key.passphrase, { mono: true, secret: true }),
        ...custom,
      ], key.notes);
    }
    case 'identity': {
      const id = parseIdentityBody(item.body);
      return list([
        ...field(label('fullName'), joinName(id.title, id.firstName, id.middleName, id.lastName, id.suffix)),
        ...field(label('birthDate'), id.birthDate),
        ...field(label('username'), id.username),
        ...field(label('company'), id.company),
        ...field(label('jobTitle'), id.jobTitle),
        ...field(label('ssn'), id.ssn, { mono: true, secret: true }),
        ...field(label('passportNumber'), id.passportNumber, { mono: true, secret: true }),
        ...field(label('licenseNumber'), id.licenseNumber, { mono: true }),
        ...field(label('email'), id.email),
        ...field(label('phone'), id.phone),
        ...field(label('address'), addressOf([id.address1, id.address2, id.address3, joinName(id.postalCode, id.city), id.state, id.country])),
        ...custom,
      ], id.notes);
    }
    case 'wifi': {
      const wifi = parseWifiBody(item.body);
      return list([
        ...field(label('ssid'), wifi.ssid),
        ...field(label('password'), wifi.password, { mono: true, secret: true }),
        ...field(label('security'), wifi.security === 'none' ? label('securityNone') : wifi.security),
        ...(wifi.hidden ? field(label('hidden'), words.yes) : []),
        ...custom,
      ], wifi.notes);
    }
    case 'persona': {
      const persona = parsePersonaBody(item.body);
      return list([
        ...field(label('fullName'), joinName(persona.firstName, persona.lastName)),
        ...field(label('displayName'), persona.displayName),
        ...field(label('birthDate'), persona.birthDate),
        ...field(label('gender'), persona.gender),
        ...field(label('username'), persona.username),
        ...field(label('email'), persona.email),
        ...field(label('pin'), persona.pin, { mono: true, secret: true }),
        ...field(label('phone'), persona.phone),
        ...field(label('address'), addressOf([persona.street, joinName(persona.postalCode, persona.city), persona.state, persona.country])),
        ...field(label('jobTitle'), persona.occupation),
        ...field(label('company'), persona.company),
        ...field(label('language'), persona.language),
        ...field(label('favoriteColor'), persona.favoriteColor),
        ...field(label('hobby'), persona.hobby),
        ...field(label('bio'), persona.bio),
        ...custom,
      ], persona.notes);
    }
  }
  return null;
}

function contactFields(body: string, words: FieldWords): VaultFieldList {
  const contact = parseContactBody(body);
  const label = words.label;
  const group = (name: string, entries: readonly { label?: string; value: string }[]) =>
    entries.flatMap((entry) => field(entry.label?.trim() ? words.labelled(name, entry.label.trim()) : name, entry.value));
  const dates = contact.dates.flatMap((entry) => {
    const parsed = parseContactDate(entry.value);
    return field(entry.label?.trim() || label('contact.date'), parsed ? formatContactDate(parsed, words.language) : entry.value);
  });
  const sections = readContactSections(contact.carried.sections).flatMap((section) =>
    section.fields.flatMap((custom) => {
      const value = custom.type === 'yesno' ? (custom.value === 'true' ? words.yes : custom.value === 'false' ? words.no : custom.value) : custom.value;
      return field(`${section.title.trim() || words.customField} (${custom.label.trim() || words.customField})`, value);
    }),
  );
  return {
    fields: [
      ...group(label('contact.phone'), contact.phones),
      ...group(label('contact.email'), contact.emails),
      ...field(label('contact.org'), contact.org),
      ...field(label('contact.department'), contact.department),
      ...field(label('contact.jobTitle'), contact.jobTitle),
      ...contact.addresses.flatMap((address) => field(address.label?.trim() || label('contact.address'), words.addressLines(address).join('\n'))),
      ...group(label('contact.website'), contact.urls),
      ...group(label('contact.profile'), contact.profiles),
      ...dates,
      ...group(label('contact.related'), contact.related),
      ...field(label('contact.nickname'), contact.nickname),
      ...sections,
    ],
    notes: contact.notes,
    notesLabel: label('contact.notes'),
    files: [],
    filesLabel: words.files,
  };
}

const webLink = (value: string): string | null => (/^https?:\/\//i.test(value.trim()) ? value.trim() : null);

/** A contact as the page's sheet: its groups in the order of the form, the notes, tile and role. */
export function contactSheetOf(title: string, body: string, words: FieldWords): ContactSheet {
  const contact = parseContactBody(body);
  const label = words.label;
  const rowsOf = (name: string, entries: readonly { label: string; value: string }[], href: (value: string) => string | null = () => null) =>
    entries.map((entry) => ({ label: entry.label.trim() || name, value: entry.value, href: href(entry.value) }));
  const fullName = [contact.prefix, contact.first, contact.middle, contact.last, contact.suffix].map((part) => part.trim()).filter(Boolean).join(' ');
  const nameRows = [
    ...(contact.nickname.trim() ? [{ label: label('contact.nickname'), value: contact.nickname }] : []),
    ...(fullName && fullName !== contactDisplayName(title, contact) ? [{ label: label('fullName'), value: fullName }] : []),
    ...(contact.department.trim() ? [{ label: label('contact.department'), value: contact.department }] : []),
  ];
  const yesNo = (value: string, type: string) => (type === 'yesno' ? (value === 'true' ? words.yes : value === 'false' ? words.no : value) : value);
  const photo = contact.carried.photo;
  return {
    groups: [
      { title: label('contact.phone'), rows: rowsOf(label('contact.phone'), contact.phones, (value) => contactPhoneLink('tel', value)) },
      { title: label('contact.email'), rows: rowsOf(label('contact.email'), contact.emails, (value) => `mailto:${value.trim()}`) },
      { title: label('contact.address'), rows: contact.addresses.map((address) => ({ label: address.label.trim() || label('contact.address'), value: words.addressLines(address).join('\n'), lines: true })) },
      { title: label('contact.website'), rows: [...rowsOf(label('contact.website'), contact.urls, webLink), ...rowsOf(label('contact.profile'), contact.profiles, webLink)] },
      {
        title: label('contact.date'),
        rows: contact.dates.map((entry) => {
          const parsed = parseContactDate(entry.value);
          return { label: entry.label.trim() || label('contact.date'), value: parsed ? formatContactDate(parsed, words.language) : entry.value };
        }),
      },
      { title: label('contact.related'), rows: rowsOf(label('contact.related'), contact.related) },
      { title: label('fullName'), rows: nameRows },
      ...readContactSections(contact.carried.sections).map((section) => ({
        title: section.title.trim() || words.customField,
        rows: section.fields.filter((field) => field.value.trim() !== '').map((field) => ({ label: field.label.trim() || words.customField, value: yesNo(field.value, field.type) })),
      })),
    ],
    notes: contact.notes,
    notesTitle: label('contact.notes'),
    photo: typeof photo === 'string' && photo.startsWith('data:image/') ? photo : null,
    initials: contactInitials(contact, contactDisplayName(title, contact)),
    role: [contact.jobTitle.trim(), contact.org.trim()].filter(Boolean).join(', '),
  };
}
