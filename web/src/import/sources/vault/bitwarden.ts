// Bitwarden's plain JSON export, or its zip with attachments. The program's own vault export is a
// Bitwarden file too, carrying in named fields what Bitwarden has no place for; those fields are
// taken back out so that exporting and importing again gives back every item as it was.
import { BW_EXPORTED_BY, BW_OWN_FIELDS, BW_PERSONA_FIELDS } from '../../../export/bitwarden';
import { parseSitePasskey, type SitePasskey } from '../../../vault/passkeys';
import { ImportBudget, skippedMediaWarning } from '../../importBudget';
import type { ImportBlob, ImportProgress, ParsedImport } from '../../importTypes';
import { foldersFromPaths, openZip, type ZipArchive, type ZipEntry } from '../../zipReader';
import { VaultImportBuilder, hostOf, plural, type Common, type ExtraField } from './builder';

export const BW_NOT_JSON = 'That file is not valid JSON. Make sure you exported as ".json" (not encrypted).';
export const BW_ENCRYPTED = 'This is an encrypted Bitwarden export. Please re-export using the plain ".json" format (not ".json (Encrypted)").';
export const BW_NO_ITEMS = 'This file is missing the expected "items" array. Not a Bitwarden vault export.';
export const BW_ZIP_WITHOUT_DATA = 'This zip has no data.json at its top level. Not a Bitwarden ".zip (with attachments)" export.';

type Json = Record<string, unknown>;
type BwField = { name: string; value: string; type: number };

const isObject = (value: unknown): value is Json => typeof value === 'object' && value !== null && !Array.isArray(value);
const text = (value: unknown): string => (typeof value === 'string' ? value : typeof value === 'number' ? String(value) : '');

const OWN = BW_OWN_FIELDS;
// Which own fields each Bitwarden type may carry; a field of that name on another type is the user's own.
const OWN_BY_TYPE: Record<number, readonly string[]> = {
  1: [OWN.tags, OWN.dateFields],
  2: [OWN.tags, OWN.dateFields, OWN.wifi, OWN.ssid, OWN.wifiPassword, OWN.security, OWN.hidden],
  3: [OWN.tags, OWN.dateFields, OWN.billingZip],
  4: [OWN.tags, OWN.dateFields, OWN.birthDate, OWN.nameSuffix, OWN.jobTitle],
  5: [OWN.tags, OWN.dateFields, OWN.keyLabel, OWN.keyHost, OWN.keyPassphrase],
};
const WIFI_ONLY = new Set<string>([OWN.ssid, OWN.wifiPassword, OWN.security, OWN.hidden]);

function fieldsOf(item: Json): BwField[] {
  if (!Array.isArray(item.fields)) return [];
  return item.fields.flatMap((entry): BwField[] => {
    if (!isObject(entry)) return [];
    const type = typeof entry.type === 'number' ? entry.type : 0;
    const value = entry.value === null || entry.value === undefined ? null : typeof entry.value === 'string' ? entry.value : typeof entry.value === 'boolean' || typeof entry.value === 'number' ? String(entry.value) : null;
    if (value === null) return [];
    return [{ name: text(entry.name), value, type }];
  });
}

/** The own fields of an item taken out of its list: each name once, text values only, tags only from a plain field. */
function takeOwn(item: Json, type: number): { own: Map<string, string>; rest: BwField[] } {
  const allowed = new Set(OWN_BY_TYPE[type] ?? []);
  const fields = fieldsOf(item);
  const marker = fields.find((field) => field.name === OWN.wifi && typeof field.value === 'string');
  if (type === 2 && marker?.value !== '1') for (const name of WIFI_ONLY) allowed.delete(name);
  const own = new Map<string, string>();
  const rest: BwField[] = [];
  for (const field of fields) {
    const isOwn = allowed.has(field.name) && !own.has(field.name) && (field.name !== OWN.tags || field.type === 0);
    if (isOwn) own.set(field.name, field.value);
    else rest.push(field);
  }
  return { own, rest };
}

function datePositions(text: string | undefined): Set<number> {
  if (!text) return new Set();
  try {
    const list: unknown = JSON.parse(text);
    return new Set(Array.isArray(list) ? list.filter((entry): entry is number => Number.isInteger(entry)) : []);
  } catch {
    return new Set();
  }
}

function extraFields(rest: readonly BwField[], dates: ReadonlySet<number>): ExtraField[] {
  return rest.flatMap((field, index): ExtraField[] => (field.type === 3 ? [] : [{ label: field.name, value: field.value, hidden: field.type === 1, date: dates.has(index) }]));
}

// Passkeys.

function bytesFromBase64(textIn: string): Uint8Array | null {
  const normal = textIn.trim().replace(/-/g, '+').replace(/_/g, '/').replace(/=+$/, '');
  if (!/^[A-Za-z0-9+/]*$/.test(normal) || normal.length % 4 === 1) return null;
  try {
    return Uint8Array.from(atob(normal + '='.repeat((4 - (normal.length % 4)) % 4)), (char) => char.charCodeAt(0));
  } catch {
    return null;
  }
}

export function base64url(bytes: Uint8Array): string {
  let binary = '';
  for (const byte of bytes) binary += String.fromCharCode(byte);
  return btoa(binary).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

/** A Bitwarden credential id as base64url: "b64." and base64, or a UUID standing for its 16 bytes. */
export function credentialIdOf(raw: string): string | null {
  const value = raw.trim();
  if (UUID.test(value)) return base64url(Uint8Array.from(value.replace(/-/g, '').match(/../g)!.map((pair) => parseInt(pair, 16))));
  const bytes = bytesFromBase64(value.startsWith('b64.') ? value.slice(4) : value);
  return bytes && bytes.length > 0 ? base64url(bytes) : null;
}

function toBase64url(raw: unknown): string {
  const bytes = bytesFromBase64(text(raw));
  return bytes ? base64url(bytes) : '';
}

function prfSecretOf(raw: unknown): string {
  const bytes = bytesFromBase64(text(raw));
  return bytes && bytes.length === 32 ? base64url(bytes) : base64url(crypto.getRandomValues(new Uint8Array(32)));
}

/** The credential as a stored passkey, or null when it is not ECDSA P-256 or fails the vault's check. */
export function passkeyOf(credential: Json): SitePasskey | null {
  if (text(credential.keyAlgorithm).toUpperCase() !== 'ECDSA' || text(credential.keyCurve).toUpperCase() !== 'P-256') return null;
  if (credential.keyType !== undefined && text(credential.keyType) !== 'public-key') return null;
  const credentialId = credentialIdOf(text(credential.credentialId));
  if (!credentialId) return null;
  const created = Date.parse(text(credential.creationDate));
  const passkey = {
    v: 1,
    credentialId,
    rpId: text(credential.rpId).trim().toLowerCase(),
    userHandle: toBase64url(credential.userHandle),
    userName: text(credential.userName),
    displayName: text(credential.userDisplayName),
    key: toBase64url(credential.keyValue),
    prfSecret: prfSecretOf(credential.prfSecret),
    created: new Date(Number.isNaN(created) ? Date.now() : created).toISOString(),
  };
  return parseSitePasskey(passkey);
}

const coversSite = (rpId: string, hosts: readonly string[]): boolean => hosts.some((host) => host === rpId || host.endsWith(`.${rpId}`));

// Attachments.

/** An item's name as Bitwarden writes it for its attachment folder. */
export const attachmentFolderName = (name: string): string => name.replace(/[/\\<>:"|?*]/g, '_').replace(/_+/g, '_');

async function readInput(file: File): Promise<{ json: string; archive: ZipArchive | null; budget: ImportBudget }> {
  const budget = new ImportBudget();
  const head = new Uint8Array(await file.slice(0, 2).arrayBuffer());
  if (head[0] !== 0x50 || head[1] !== 0x4b) return { json: await file.text(), archive: null, budget };
  const archive = await openZip(file, budget);
  const data = archive.find('data.json');
  if (!data) throw new Error(BW_ZIP_WITHOUT_DATA);
  return { json: await archive.text(data), archive, budget };
}

export async function readBitwarden(file: File, progress: ImportProgress): Promise<ParsedImport> {
  const { json, archive } = await readInput(file);
  progress('Parsing JSON…');
  let data: unknown;
  try {
    data = JSON.parse(json.charCodeAt(0) === 0xfeff ? json.slice(1) : json);
  } catch {
    throw new Error(BW_NOT_JSON);
  }
  if (isObject(data) && data.encrypted === true) throw new Error(BW_ENCRYPTED);
  if (!isObject(data) || !Array.isArray(data.items)) throw new Error(BW_NO_ITEMS);
  progress('Converting items…');
  return convert(data, archive);
}

async function convert(data: Json, archive: ZipArchive | null): Promise<ParsedImport> {
  const builder = new VaultImportBuilder();
  const ownExport = data.exportedBy === BW_EXPORTED_BY;
  const folderNames = new Map<string, string>();
  if (Array.isArray(data.folders)) for (const folder of data.folders) if (isObject(folder) && typeof folder.id === 'string') folderNames.set(folder.id, text(folder.name));
  const built = ownExport ? foldersFromPaths([...folderNames.values()]) : null;
  const folderList = built?.folders ?? [];

  const attachments = new Map<string, ZipEntry[]>();
  for (const entry of archive?.entries ?? []) {
    const slash = entry.path.indexOf('/');
    if (slash <= 0) continue;
    const folder = entry.path.slice(0, slash);
    attachments.set(folder, [...(attachments.get(folder) ?? []), entry]);
  }
  const items = (data.items as unknown[]).filter(isObject);
  const byFolder = new Map<string, Json[]>();
  for (const item of items) {
    if (item.organizationId) continue;
    const keys = new Set([text(item.id), attachmentFolderName(text(item.name))].filter((key) => key !== ''));
    for (const key of keys) byFolder.set(key, [...(byFolder.get(key) ?? []), item]);
  }
  const blobs = new Map<string, ImportBlob>();
  let blobNumber = 0;
  let overCap = 0;
  let attached = 0;
  const readFiles = async (entries: readonly ZipEntry[]): Promise<string[]> => {
    const links: string[] = [];
    for (const entry of entries) {
      const bytes = await archive!.media(entry);
      if (!bytes) {
        overCap += 1;
        continue;
      }
      blobNumber += 1;
      const key = `bitwardenfile:${blobNumber}`;
      blobs.set(key, { name: entry.name, data: bytes, file: true });
      links.push(`[${entry.name.replace(/[[\]]/g, '')}](${key})`);
    }
    return links;
  };
  const filesFor = async (item: Json): Promise<string[]> => {
    const keys = [text(item.id), attachmentFolderName(text(item.name))].filter((key) => key !== '');
    const entries = keys.flatMap((key) => (byFolder.get(key)?.length === 1 ? (attachments.get(key) ?? []) : []));
    const links = await readFiles([...new Set(entries)]);
    attached += links.length;
    return links;
  };
  const usedFolders = new Set<string>();

  let organization = 0;
  let notesFields = 0;
  let reprompt = 0;
  let keptPasskeys = 0;
  let lostPasskeys = 0;
  const seenPasskeys = new Set<string>();
  for (const item of items) {
    if (item.organizationId) {
      organization += 1;
      continue;
    }
    const type = typeof item.type === 'number' ? item.type : Number(item.type);
    const name = text(item.name);
    const { own, rest } = takeOwn(item, type);
    const tags: string[] = [];
    const folderId = text(item.folderId);
    const folderName = folderNames.get(folderId);
    if (folderName && !ownExport) tags.push(...folderName.split('/'));
    const ownTags = own.get(OWN.tags);
    if (ownTags) tags.push(...ownTags.split(','));
    const dates = datePositions(own.get(OWN.dateFields));
    const common: Common = {
      title: name,
      tags,
      notes: text(item.notes),
      created: text(item.creationDate),
      changed: text(item.revisionDate),
      starred: item.favorite === true,
      pinProtected: item.reprompt === 1,
    };
    const folderKey = folderName !== undefined ? built?.dirToFolderId.get(folderName.split('/').filter((part) => part !== '').join('/')) : undefined;
    if (folderKey) {
      common.folderId = folderKey;
      common.folderPath = folderName!.split('/').filter((part) => part !== '');
    }
    for (const key of [text(item.id), attachmentFolderName(name)]) if (byFolder.get(key)?.length === 1) usedFolders.add(key);
    const files = await filesFor(item);
    if (item.reprompt === 1 && [1, 2, 3, 4, 5].includes(type)) reprompt += 1;

    if (type === 1) {
      const login = isObject(item.login) ? item.login : {};
      const uris = [...new Set((Array.isArray(login.uris) ? login.uris : []).map((entry) => (isObject(entry) ? text(entry.uri).trim() : '')).filter((uri) => uri !== ''))];
      const hosts = uris.map(hostOf).filter((host): host is string => host !== null);
      const passkeys: SitePasskey[] = [];
      for (const credential of Array.isArray(login.fido2Credentials) ? login.fido2Credentials : []) {
        if (!isObject(credential)) continue;
        const passkey = passkeyOf(credential);
        if (!passkey) {
          lostPasskeys += 1;
          continue;
        }
        if (seenPasskeys.has(passkey.credentialId)) continue;
        seenPasskeys.add(passkey.credentialId);
        passkeys.push(passkey);
        if (!coversSite(passkey.rpId, hosts)) {
          builder.warnings.push(`The login "${name || '(unnamed)'}" holds a passkey for ${passkey.rpId}, which is not one of its websites. It came in with the login; delete it there if you do not know it.`);
        }
      }
      keptPasskeys += passkeys.length;
      builder.login({
        ...common, url: uris[0] ?? '', extraUrls: uris.slice(1), username: text(login.username), password: text(login.password), totp: text(login.totp),
        passkeys, extra: extraFields(rest, dates), files,
      });
    } else if (type === 3) {
      const card = isObject(item.card) ? item.card : {};
      builder.card({
        ...common, cardholderName: text(card.cardholderName), cardNumber: text(card.number), expMonth: text(card.expMonth), expYear: text(card.expYear),
        cvv: text(card.code), billingZip: own.get(OWN.billingZip) ?? '', extra: extraFields(rest, dates), files,
      });
    } else if (type === 2) {
      if (own.get(OWN.wifi) === '1') {
        builder.wifi({
          ...common, ssid: own.get(OWN.ssid) ?? '', password: own.get(OWN.wifiPassword) ?? '', security: own.get(OWN.security) ?? '',
          hidden: ['yes', 'true', '1'].includes((own.get(OWN.hidden) ?? '').trim().toLowerCase()), extra: extraFields(rest, dates), files,
        });
      } else {
        const kept = rest.filter((field) => field.type !== 3);
        notesFields += kept.length;
        builder.note({ ...common, extra: kept.map((field) => ({ label: field.name, value: field.value })), files });
      }
    } else if (type === 4) {
      const id = isObject(item.identity) ? item.identity : {};
      const persona = ownExport ? personaFields(rest) : null;
      if (persona) {
        builder.persona({
          ...common, firstName: text(id.firstName), lastName: text(id.lastName), street: text(id.address1), city: text(id.city), state: text(id.state),
          postalCode: text(id.postalCode), country: text(id.country), company: text(id.company), email: text(id.email), phone: text(id.phone),
          username: text(id.username), birthDate: own.get(OWN.birthDate) ?? '', occupation: own.get(OWN.jobTitle) ?? '', ...persona.values,
          extra: extraFields(persona.rest, dates), files,
        });
      } else {
        builder.identity({
          ...common, identityTitle: text(id.title), firstName: text(id.firstName), middleName: text(id.middleName), lastName: text(id.lastName),
          address1: text(id.address1), address2: text(id.address2), address3: text(id.address3), city: text(id.city), state: text(id.state),
          postalCode: text(id.postalCode), country: text(id.country), company: text(id.company), email: text(id.email), phone: text(id.phone),
          ssn: text(id.ssn), username: text(id.username), passportNumber: text(id.passportNumber), licenseNumber: text(id.licenseNumber),
          birthDate: own.get(OWN.birthDate) ?? '', suffix: own.get(OWN.nameSuffix) ?? '', jobTitle: own.get(OWN.jobTitle) ?? '', extra: extraFields(rest, dates), files,
        });
      }
    } else if (type === 5) {
      const key = isObject(item.sshKey) ? item.sshKey : {};
      builder.sshKey({
        ...common, privateKey: text(key.privateKey), publicKey: text(key.publicKey), label: own.get(OWN.keyLabel) ?? text(key.keyFingerprint),
        host: own.get(OWN.keyHost) ?? '', passphrase: own.get(OWN.keyPassphrase) ?? '', extra: extraFields(rest, dates), files,
      });
    } else {
      builder.warnings.push(`Skipped item "${name || '(unnamed)'}" with unknown type ${text(item.type)}.`);
    }
  }

  let unmatched = 0;
  for (const [folder, entries] of attachments) {
    if (usedFolders.has(folder)) continue;
    const links = await readFiles(entries);
    unmatched += links.length;
    if (links.length > 0) builder.note({ title: folder, files: links });
  }

  if (notesFields > 0) builder.transforms.push(plural(notesFields, 'Preserved {{count}} custom field in the notes section.', 'Preserved {{count}} custom fields in the notes section.'));
  if (reprompt > 0) builder.transforms.push(plural(reprompt, 'Marked {{count}} re-prompt item as PIN-protected.', 'Marked {{count}} re-prompt items as PIN-protected.'));
  if (keptPasskeys > 0) builder.transforms.push(plural(keptPasskeys, 'Kept {{count}} passkey on its login.', 'Kept {{count}} passkeys on their logins.'));
  if (attached > 0) builder.transforms.push(plural(attached, 'Attached {{count}} file to its item.', 'Attached {{count}} files to their items.'));
  if (organization > 0) {
    builder.warnings.push(plural(organization,
      'Skipped {{count}} organization vault item (only personal vault items are imported).',
      'Skipped {{count}} organization vault items (only personal vault items are imported).'));
  }
  if (lostPasskeys > 0) {
    builder.warnings.push(plural(lostPasskeys,
      'Left out {{count}} passkey the Vault cannot hold: the key is not P-256, or a value is longer than WebAuthn permits. Add a new passkey on that site.',
      'Left out {{count}} passkeys the Vault cannot hold: the key is not P-256, or a value is longer than WebAuthn permits. Add a new passkey on those sites.'));
  }
  if (unmatched > 0) {
    builder.warnings.push(plural(unmatched,
      '{{count}} attachment could not be matched to one item, because no item or several items have its folder name. It is in a note named after its folder.',
      '{{count}} attachments could not be matched to one item, because no item or several items have their folder name. They are in notes named after their folders.'));
  }
  if (overCap > 0) builder.warnings.push(skippedMediaWarning(overCap));
  const parsed = builder.result('bitwarden', BW_NO_ITEMS);
  if (folderList.length > 0) parsed.folders = folderList;
  if (blobs.size > 0) parsed.blobs = blobs;
  return parsed;
}

const PERSONA_NAMES = BW_PERSONA_FIELDS.map(([name]) => name as string);

/**
 * The persona details the own export writes after an identity's custom fields, in their fixed
 * order; null when the trailing fields are not that run, so an identity stays an identity.
 */
function personaFields(rest: readonly BwField[]): { values: Record<string, string>; rest: BwField[] } | null {
  let start = rest.length;
  let last = PERSONA_NAMES.length;
  while (start > 0) {
    const at = PERSONA_NAMES.indexOf(rest[start - 1]!.name);
    if (at === -1 || at >= last) break;
    last = at;
    start -= 1;
  }
  if (start === rest.length) return null;
  const values: Record<string, string> = {};
  for (const field of rest.slice(start)) values[BW_PERSONA_FIELDS[PERSONA_NAMES.indexOf(field.name)]![1]] = field.value;
  return { values, rest: rest.slice(0, start) };
}
