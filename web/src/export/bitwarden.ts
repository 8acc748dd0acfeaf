// The vault as a Bitwarden JSON file, which most password managers import: logins, cards,
// identities, personas, SSH keys and Wi-Fi networks, with what Bitwarden has no place for kept in
// named fields that the program's own importer reads back.
import type { Folder } from '../folders/folders';
import type { NoteRecord } from '../notes/noteRecord';
import {
  parseCardBody, parseIdentityBody, parsePersonaBody, parseSshKeyBody, parseWifiBody, readBody, readExtras, type CustomField, type VaultType,
} from '../vault/bodies';
import type { SitePasskey } from '../vault/passkeys';
import { parseSitePasskeys } from '../vault/passkeys';
import { cardBrand } from '../vault/vaultItems';

export const BW_EXPORTED_BY = 'Tessellarium';
export const BW_OWN_FIELDS = {
  billingZip: 'Tessellarium billing ZIP',
  birthDate: 'Tessellarium date of birth',
  nameSuffix: 'Tessellarium name suffix',
  jobTitle: 'Tessellarium job title',
  keyLabel: 'Tessellarium key label',
  keyHost: 'Tessellarium key host',
  keyPassphrase: 'Tessellarium key passphrase',
  wifi: 'Tessellarium Wi-Fi',
  ssid: 'SSID',
  wifiPassword: 'Wi-Fi password',
  security: 'Security',
  hidden: 'Hidden network',
  dateFields: 'Tessellarium date fields',
  tags: 'Tessellarium tags',
} as const;
/** The persona's members Bitwarden's identity has no place for, written after the custom fields. */
export const BW_PERSONA_FIELDS = [
  ['Display name', 'displayName', 0],
  ['Gender', 'gender', 0],
  ['PIN', 'pin', 1],
  ['Language', 'language', 0],
  ['Favorite color', 'favoriteColor', 0],
  ['Hobby', 'hobby', 0],
  ['Bio', 'bio', 0],
] as const;

const EXPORTED: ReadonlySet<string> = new Set<VaultType>(['login', 'card', 'identity', 'persona', 'ssh-key', 'wifi']);
const PLAIN_CUSTOM = new Set(['text', 'number', 'yesno', 'date']);

export type BitwardenItem = Pick<NoteRecord, 'id' | 'title' | 'body' | 'tags' | 'createdAt' | 'updatedAt' | 'starred' | 'pinProtected' | 'folderId'> &
  Partial<Pick<NoteRecord, 'type' | 'editedAt' | 'deleted' | 'trashed'>>;

type Field = { name: string; value: string; type: 0 | 1; linkedId: null };
const field = (name: string, value: string, type: 0 | 1 = 0): Field[] => (value === '' ? [] : [{ name, value, type, linkedId: null }]);

function base64Bytes(text: string): Uint8Array | null {
  const normal = text.replace(/-/g, '+').replace(/_/g, '/');
  try {
    return Uint8Array.from(atob(normal + '='.repeat((4 - (normal.length % 4)) % 4)), (char) => char.charCodeAt(0));
  } catch {
    return null;
  }
}

/** The passkeys of a login as Bitwarden's records; a 16-byte id is written as a UUID. */
export function bitwardenFido2Credentials(passkeys: readonly SitePasskey[]): Record<string, string>[] {
  return passkeys.map((key) => {
    const bytes = base64Bytes(key.credentialId);
    let credentialId = `b64.${key.credentialId}`;
    if (bytes && bytes.length === 16) {
      const hex = Array.from(bytes, (byte) => byte.toString(16).padStart(2, '0')).join('');
      credentialId = `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
    }
    return {
      credentialId, keyType: 'public-key', keyAlgorithm: 'ECDSA', keyCurve: 'P-256', keyValue: key.key, rpId: key.rpId, userHandle: key.userHandle,
      userName: key.userName, counter: '0', userDisplayName: key.displayName, discoverable: 'true', creationDate: key.created, prfSecret: key.prfSecret,
    };
  });
}

function customFields(fields: readonly CustomField[]): Field[] {
  return fields.flatMap((custom) => field(custom.label, custom.value, PLAIN_CUSTOM.has(custom.type) ? 0 : 1));
}

// Positions among the written custom fields: a field with an empty value is not written.
function dateFieldsOf(fields: readonly CustomField[]): Field[] {
  const written = fields.filter((custom) => custom.value !== '');
  const positions = written.flatMap((custom, index) => (custom.type === 'date' ? [index] : []));
  return positions.length > 0 ? field(BW_OWN_FIELDS.dateFields, JSON.stringify(positions)) : [];
}

function kindPart(item: BitwardenItem, type: string): { type: number; object: Record<string, unknown>; own: Field[]; after: Field[] } {
  const body = readBody(item.body);
  switch (type) {
    case 'login': {
      const extras = readExtras('login', body);
      const text = (key: string) => (typeof body[key] === 'string' ? (body[key] as string) : '');
      const passkeys = parseSitePasskeys(body.passkeys).valid;
      const uris = [text('url'), ...extras.extraUrls].filter((uri) => uri.trim() !== '').map((uri) => ({ match: null, uri }));
      const login: Record<string, unknown> = { uris, username: text('username'), password: text('password'), totp: text('totp') || null };
      if (passkeys.length > 0) login.fido2Credentials = bitwardenFido2Credentials(passkeys);
      return { type: 1, object: { login }, own: [], after: [] };
    }
    case 'card': {
      const card = parseCardBody(item.body);
      return {
        type: 3,
        object: { card: { cardholderName: card.cardholderName, brand: cardBrand(card.cardNumber) ?? '', number: card.cardNumber, expMonth: card.expMonth, expYear: card.expYear, code: card.cvv } },
        own: field(BW_OWN_FIELDS.billingZip, card.billingZip),
        after: [],
      };
    }
    case 'identity': {
      const id = parseIdentityBody(item.body);
      const identity = {
        title: id.title, firstName: id.firstName, middleName: id.middleName, lastName: id.lastName, address1: id.address1, address2: id.address2, address3: id.address3,
        city: id.city, state: id.state, postalCode: id.postalCode, country: id.country, company: id.company, email: id.email, phone: id.phone, ssn: id.ssn,
        username: id.username, passportNumber: id.passportNumber, licenseNumber: id.licenseNumber,
      };
      return { type: 4, object: { identity }, own: [...field(BW_OWN_FIELDS.birthDate, id.birthDate), ...field(BW_OWN_FIELDS.nameSuffix, id.suffix), ...field(BW_OWN_FIELDS.jobTitle, id.jobTitle)], after: [] };
    }
    case 'persona': {
      const persona = parsePersonaBody(item.body);
      const identity = {
        title: '', firstName: persona.firstName, middleName: '', lastName: persona.lastName, address1: persona.street, address2: '', address3: '', city: persona.city,
        state: persona.state, postalCode: persona.postalCode, country: persona.country, company: persona.company, email: persona.email, phone: persona.phone, ssn: '',
        username: persona.username, passportNumber: '', licenseNumber: '',
      };
      const after = BW_PERSONA_FIELDS.flatMap(([name, key, kind]) => field(name, persona[key], kind));
      return { type: 4, object: { identity }, own: [...field(BW_OWN_FIELDS.birthDate, persona.birthDate), ...field(BW_OWN_FIELDS.jobTitle, persona.occupation)], after };
    }
    case 'ssh-key': {
      const key = parseSshKeyBody(item.body);
      return {
        type: 5,
        object: { sshKey: { privateKey: key.privateKey, publicKey: key.publicKey, keyFingerprint: '' } },
        own: [...field(BW_OWN_FIELDS.keyLabel, key.label), ...field(BW_OWN_FIELDS.keyHost, key.host), ...field(BW_OWN_FIELDS.keyPassphrase, key.passphrase, 1)],
        after: [],
      };
    }
    default: {
      const wifi = parseWifiBody(item.body);
      return {
        type: 2,
        object: {},
        own: [
          ...field(BW_OWN_FIELDS.wifi, '1'), ...field(BW_OWN_FIELDS.ssid, wifi.ssid), ...field(BW_OWN_FIELDS.wifiPassword, wifi.password, 1),
          ...field(BW_OWN_FIELDS.security, wifi.security), ...(wifi.hidden ? field(BW_OWN_FIELDS.hidden, 'Yes') : []),
        ],
        after: [],
      };
    }
  }
}

function notesOf(body: string): string {
  const notes = readBody(body).notes;
  return typeof notes === 'string' ? notes : '';
}

/** The export's JSON text; items that are deleted, trashed or of another kind are left out. */
export function buildBitwardenJson(items: readonly BitwardenItem[], folders: readonly Folder[]): string {
  const exported = items.filter((item) => EXPORTED.has(item.type ?? '') && item.deleted !== 1 && item.trashed !== 1);
  const byId = new Map(folders.map((folder) => [folder.id, folder]));
  const listed = new Map<string, string>();
  const pathOf = (id: string): Folder[] => {
    const chain: Folder[] = [];
    for (let at = byId.get(id); at && chain.length < 64; at = at.parentId ? byId.get(at.parentId) : undefined) chain.unshift(at);
    return chain;
  };
  const listFolder = (id: string | null) => {
    if (!id) return;
    const chain = pathOf(id);
    chain.forEach((folder, index) => {
      const name = chain.slice(0, index + 1).map((part) => part.name).join('/');
      if (name !== '' && !listed.has(folder.id)) listed.set(folder.id, name);
    });
  };
  for (const item of exported) listFolder(item.folderId);

  const out = exported.map((item) => {
    const type = item.type!;
    const part = kindPart(item, type);
    const extras = readExtras(type as VaultType, readBody(item.body));
    const fields = [...part.own, ...dateFieldsOf(extras.fields), ...field(BW_OWN_FIELDS.tags, item.tags.join(', ')), ...customFields(extras.fields), ...part.after];
    const record: Record<string, unknown> = {
      id: item.id,
      organizationId: null,
      folderId: item.folderId && listed.has(item.folderId) ? item.folderId : null,
      type: part.type,
      reprompt: item.pinProtected === 1 ? 1 : 0,
      name: item.title.trim() || 'Untitled',
      notes: notesOf(item.body),
      favorite: item.starred === 1,
      creationDate: item.createdAt,
      revisionDate: item.editedAt || item.updatedAt,
      ...part.object,
    };
    if (fields.length > 0) record.fields = fields;
    return record;
  });
  return JSON.stringify({ encrypted: false, exportedBy: BW_EXPORTED_BY, folders: [...listed].map(([id, name]) => ({ id, name })), items: out }, null, 2);
}
