// How each form type maps its body to the flat values a form edits and back. Writing always starts
// from the current stored body, so members the form does not show are kept.
import {
  CUSTOM_FIELD_KEY as CUSTOM_KEY_OF, CARD_KEYS, IDENTITY_KEYS, PERSONA_KEYS, SSH_KEYS, WIFI_SECURITY, parseCardBody, parseIdentityBody, parseLoginBody, parsePersonaBody,
  parseSshKeyBody, parseWifiBody, readAvatar, serializeCardBody, serializeIdentityBody, serializeLoginBody, serializePersonaBody, serializeSshKeyBody,
  serializeWifiBody, type CardBody, type IdentityBody, type SshKeyBody, type VaultType, extrasMembers, isVaultType, parseLinkBody, readBody, readExtras,
  serializeLinkBody, writeBody, readItemFiles, itemFilesMember, type ItemFile,
} from './bodies';
import { parseContactBody, readContactSections, serializeContactBody, withContactSections, type ContactSection } from './contactBody';

export type FormType = VaultType | 'contact' | 'link';
export type FormValues = Record<string, string | boolean>;

export type FieldKind = 'text' | 'secret' | 'multiline' | 'secretMultiline' | 'totp' | 'checkbox' | { choices: readonly string[] };
export interface FieldSpec {
  key: string;
  kind: FieldKind;
}

export interface FormAdapter {
  fields: readonly FieldSpec[];
  read(body: string): FormValues;
  write(values: FormValues, current: string): string;
}

const str = (values: FormValues, key: string): string => (typeof values[key] === 'string' ? (values[key] as string) : '');
const pickTexts = <K extends string>(keys: readonly K[], values: FormValues): Record<K, string> => Object.fromEntries(keys.map((key) => [key, str(values, key)])) as Record<K, string>;

const SECRET_KEYS = new Set(['password', 'cvv', 'cardNumber', 'ssn', 'passportNumber', 'licenseNumber', 'passphrase', 'pin']);
const textSpecs = (keys: readonly string[]): FieldSpec[] =>
  keys.map((key) => ({ key, kind: key === 'notes' ? 'multiline' : key === 'privateKey' ? 'secretMultiline' : key === 'publicKey' ? 'multiline' : SECRET_KEYS.has(key) ? 'secret' : 'text' }));

export const IDENTITY_TITLES = ['', 'Mr', 'Mrs', 'Ms', 'Mx', 'Dr'] as const;

export const FORM_ADAPTERS: Readonly<Record<FormType, FormAdapter>> = {
  login: {
    fields: [
      { key: 'url', kind: 'text' },
      { key: 'username', kind: 'text' },
      { key: 'password', kind: 'secret' },
      { key: 'totp', kind: 'totp' },
      { key: 'notes', kind: 'multiline' },
    ],
    read: (body) => {
      const { passkeys: _passkeys, ...fields } = parseLoginBody(body);
      return fields;
    },
    write: (values, current) => serializeLoginBody({ url: str(values, 'url'), username: str(values, 'username'), password: str(values, 'password'), totp: str(values, 'totp'), notes: str(values, 'notes') }, current),
  },
  card: {
    fields: textSpecs(CARD_KEYS),
    read: (body) => parseCardBody(body),
    write: (values, current) => serializeCardBody(pickTexts(CARD_KEYS, values) as CardBody, current),
  },
  identity: {
    fields: textSpecs(IDENTITY_KEYS).map((spec) => (spec.key === 'title' ? { key: 'title', kind: { choices: IDENTITY_TITLES } } : spec)),
    read: (body) => parseIdentityBody(body),
    write: (values, current) => serializeIdentityBody(pickTexts(IDENTITY_KEYS, values) as IdentityBody, current),
  },
  'ssh-key': {
    fields: textSpecs(SSH_KEYS),
    read: (body) => parseSshKeyBody(body),
    write: (values, current) => serializeSshKeyBody(pickTexts(SSH_KEYS, values) as SshKeyBody, current),
  },
  wifi: {
    fields: [
      { key: 'ssid', kind: 'text' },
      { key: 'password', kind: 'secret' },
      { key: 'security', kind: { choices: WIFI_SECURITY } },
      { key: 'hidden', kind: 'checkbox' },
      { key: 'notes', kind: 'multiline' },
    ],
    read: (body) => ({ ...parseWifiBody(body) }),
    write: (values, current) => {
      const stored = parseWifiBody(current);
      const security = (WIFI_SECURITY as readonly string[]).includes(str(values, 'security')) ? (str(values, 'security') as (typeof WIFI_SECURITY)[number]) : stored.security;
      return serializeWifiBody({ ssid: str(values, 'ssid'), password: str(values, 'password'), security, hidden: values.hidden === true, notes: str(values, 'notes') }, current);
    },
  },
  persona: {
    fields: textSpecs(PERSONA_KEYS),
    // The avatar rides along as two values the form does not list as fields.
    read: (body) => {
      const { avatar, ...texts } = parsePersonaBody(body);
      return { ...texts, avatarStyle: avatar.style, avatarN: String(avatar.n) };
    },
    write: (values, current) => {
      const stored = parsePersonaBody(current).avatar;
      const avatar = readAvatar({ style: values.avatarStyle, n: Number(values.avatarN) });
      const changed = values.avatarStyle !== undefined && (avatar.style !== 'initials' || values.avatarStyle === 'initials');
      return serializePersonaBody({ ...pickTexts(PERSONA_KEYS, values), avatar: changed ? avatar : stored }, current);
    },
  },
  link: {
    fields: [
      { key: 'url', kind: 'text' },
      { key: 'keyword', kind: 'text' },
      { key: 'notes', kind: 'multiline' },
    ],
    read: (body) => {
      const { keywordTag: _keywordTag, ...fields } = parseLinkBody(body);
      return fields;
    },
    // Whether the keyword is also a tag is the tag editor's to say; the form keeps it.
    write: (values, current) => serializeLinkBody({ url: str(values, 'url'), keyword: str(values, 'keyword'), keywordTag: parseLinkBody(current).keywordTag, notes: str(values, 'notes') }, current),
  },
  contact: {
    fields: textSpecs(['first', 'last', 'org', 'jobTitle', 'phone', 'email', 'notes']),
    read: (body) => {
      const contact = parseContactBody(body);
      return { first: contact.first, last: contact.last, org: contact.org, jobTitle: contact.jobTitle, phone: contact.phones[0]?.value ?? '', email: contact.emails[0]?.value ?? '', notes: contact.notes };
    },
    write: (values, current) => {
      const contact = parseContactBody(current);
      const firstOf = (list: { label: string; value: string }[], value: string, label: string) => [{ label: list[0]?.label ?? label, value }, ...list.slice(1)];
      return serializeContactBody({
        ...contact,
        first: str(values, 'first'),
        last: str(values, 'last'),
        org: str(values, 'org'),
        jobTitle: str(values, 'jobTitle'),
        notes: str(values, 'notes'),
        phones: firstOf(contact.phones, str(values, 'phone'), 'mobile'),
        emails: firstOf(contact.emails, str(values, 'email'), 'home'),
      });
    },
  },
};

export const isFormType = (type: unknown): type is FormType => typeof type === 'string' && type in FORM_ADAPTERS;

/** The form value that carries a vault item's custom fields (and a login's extra addresses) as JSON text. */
export const EXTRAS_VALUE = '__extras';

/** The form value that carries a contact's custom sections as JSON text. */
export const SECTIONS_VALUE = '__sections';

/** The form value that carries a vault item's attached files as JSON text. */
export const FILES_VALUE = '__files';

export function readFormValues(type: FormType, body: string): FormValues {
  const values = FORM_ADAPTERS[type].read(body);
  if (type === 'contact') return { ...values, [SECTIONS_VALUE]: JSON.stringify(readContactSections(readBody(body).sections)) };
  if (!isVaultType(type)) return values;
  const json = readBody(body);
  return { ...values, [EXTRAS_VALUE]: JSON.stringify(readExtras(type, json)), [FILES_VALUE]: JSON.stringify(readItemFiles(json)) };
}

function filesFrom(text: string | boolean | undefined): ItemFile[] | null {
  if (typeof text !== 'string') return null;
  try {
    const list: unknown = JSON.parse(text);
    if (!Array.isArray(list)) return null;
    return list.flatMap((entry): ItemFile[] => {
      if (typeof entry !== 'object' || entry === null) return [];
      const { uuid, name, size, mime } = entry as Record<string, unknown>;
      if (typeof uuid !== 'string' || !/^[0-9a-f-]{36}$/i.test(uuid) || typeof name !== 'string') return [];
      return [{ uuid, name, size: typeof size === 'number' && size >= 0 ? size : 0, mime: typeof mime === 'string' ? mime : '' }];
    });
  } catch {
    return null;
  }
}

export function writeFormValues(type: FormType, values: FormValues, current: string): string {
  let body = FORM_ADAPTERS[type].write(values, current);
  if (type === 'contact') return writeSections(body, values[SECTIONS_VALUE], current);
  if (!isVaultType(type)) return body;
  // The file list is written only when it really changed, so stored references keep their form.
  const files = filesFrom(values[FILES_VALUE]);
  if (files && JSON.stringify(files) !== JSON.stringify(readItemFiles(readBody(current)))) body = writeBody(body, itemFilesMember(files));
  const extras = values[EXTRAS_VALUE];
  if (typeof extras !== 'string') return body;
  let parsed: unknown;
  try {
    parsed = JSON.parse(extras);
  } catch {
    return body;
  }
  // The list is read back through the body reader's own checks, so a malformed entry never lands.
  const checked = readExtras(type, { [CUSTOM_KEY_OF[type]]: parsed });
  return writeBody(body, extrasMembers(type, readBody(body), checked));
}

function writeSections(body: string, value: string | boolean | undefined, current: string): string {
  if (typeof value !== 'string') return body;
  let parsed: unknown;
  try {
    parsed = JSON.parse(value);
  } catch {
    return body;
  }
  // Read back through the body's own checks; an untouched list leaves the stored one as it was.
  const sections: ContactSection[] = Array.isArray(parsed)
    ? parsed.flatMap((entry): ContactSection[] => {
        if (typeof entry !== 'object' || entry === null) return [];
        const { id, title, fields } = entry as Record<string, unknown>;
        return typeof id === 'string' ? [{ id, title: typeof title === 'string' ? title : '', fields: readContactSections([{ id, fields }])[0]?.fields ?? [] }] : [];
      })
    : [];
  if (JSON.stringify(sections) === JSON.stringify(readContactSections(readBody(current).sections))) return body;
  return withContactSections(body, sections);
}
