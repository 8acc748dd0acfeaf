// Proton Pass: the zip export (data.json with vaults of items), or the CSV, which carries cards and
// identities as JSON in the note column and leaves out a Wi-Fi network's SSID and security.
import type { ImportProgress, ParsedImport } from '../../importTypes';
import { readCsv, rowObjects } from '../csv';
import { VaultImportBuilder, plural, type Common, type ExtraField } from './builder';
import { isObject, isZip, objectAt, objects, openArchive, parseJson, secondsTime, str, type Json } from './shared';

export const PROTON_PGP = 'This Proton Pass export is encrypted with PGP, so it cannot be read. Export again and pick ZIP.';
export const PROTON_NOT_EXPORT = 'This file is not a Proton Pass export. In Proton Pass, choose Settings > Export and pick ZIP.';

const extraFieldsOf = (list: unknown): ExtraField[] =>
  objects(list).map((field) => ({ label: str(field.fieldName), value: str(objectAt(field.data).content), hidden: str(field.type) !== 'text' }));

// The text members of a content object that no mapping took, as fields.
const otherTexts = (content: Json, taken: readonly string[]): ExtraField[] =>
  Object.entries(content).flatMap(([key, value]) => (!taken.includes(key) && typeof value === 'string' && value !== '' ? [{ label: key, value }] : []));

const sectionTexts = (content: Json): ExtraField[] => objects(content.sections).flatMap((section) => extraFieldsOf(section.sectionFields));

const pinNotes = (notes: string, pin: string): string => [notes, pin.trim() !== '' ? `PIN: ${pin.trim()}` : ''].filter((part) => part !== '').join('\n');

type Counts = { trash: number; aliases: number; csvWifi: number };

function convertItem(builder: VaultImportBuilder, item: Json, tags: string[], counts: Counts): void {
  if (Number(item.state) === 2) {
    counts.trash += 1;
    return;
  }
  const data = objectAt(item.data);
  const metadata = objectAt(data.metadata);
  const content = objectAt(data.content);
  const common: Common = {
    title: str(metadata.name), notes: str(metadata.note), tags, created: secondsTime(item.createTime), changed: secondsTime(item.modifyTime), starred: item.pinned === true,
  };
  const extra = extraFieldsOf(data.extraFields);
  switch (str(data.type)) {
    case 'login': {
      const urls = Array.isArray(content.urls) ? content.urls.map(str) : [];
      const user = str(content.itemUsername);
      const email = str(content.itemEmail);
      const emailField: ExtraField[] = user !== '' && email !== '' ? [{ label: 'Email', value: email }] : [];
      builder.lostPasskeys(objects(content.passkeys).length);
      builder.login({ ...common, url: urls[0] ?? '', extraUrls: urls.slice(1), username: user || email, password: str(content.password), totp: str(content.totpUri), extra: [...emailField, ...extra] });
      return;
    }
    case 'creditCard': {
      const [year = '', month = ''] = str(content.expirationDate).split('-');
      builder.card({
        ...common, cardholderName: str(content.cardholderName), cardNumber: str(content.number), cvv: str(content.verificationNumber), expMonth: month, expYear: year,
        notes: pinNotes(common.notes ?? '', str(content.pin)), extra,
      });
      return;
    }
    case 'identity': {
      const taken = [
        'firstName', 'fullName', 'middleName', 'lastName', 'birthdate', 'email', 'phoneNumber', 'streetAddress', 'city', 'stateOrProvince', 'zipOrPostalCode',
        'countryOrRegion', 'company', 'organization', 'jobTitle', 'socialSecurityNumber', 'passportNumber', 'licenseNumber',
      ];
      builder.identity({
        ...common, firstName: str(content.firstName) || str(content.fullName), middleName: str(content.middleName), lastName: str(content.lastName),
        birthDate: str(content.birthdate), email: str(content.email), phone: str(content.phoneNumber), address1: str(content.streetAddress), city: str(content.city),
        state: str(content.stateOrProvince), postalCode: str(content.zipOrPostalCode), country: str(content.countryOrRegion),
        company: str(content.company) || str(content.organization), jobTitle: str(content.jobTitle), ssn: str(content.socialSecurityNumber),
        passportNumber: str(content.passportNumber), licenseNumber: str(content.licenseNumber), extra: [...otherTexts(content, taken), ...extra],
      });
      return;
    }
    case 'sshKey':
      builder.sshKey({ ...common, privateKey: str(content.privateKey), publicKey: str(content.publicKey), extra: [...otherTexts(content, ['privateKey', 'publicKey']), ...sectionTexts(content), ...extra] });
      return;
    case 'wifi':
      builder.wifi({ ...common, ssid: str(content.ssid), password: str(content.password), security: str(content.security), extra: [...sectionTexts(content), ...extra] });
      return;
    case 'alias':
      counts.aliases += 1;
      builder.note({ ...common, extra: [{ label: 'Alias address', value: str(item.aliasEmail) }, ...extra] });
      return;
    default:
      builder.note({ ...common, extra: [...otherTexts(content, []), ...extra] });
  }
}

async function readZip(file: File, builder: VaultImportBuilder, counts: Counts): Promise<void> {
  const archive = await openArchive(file);
  const entry = archive.entries.find((candidate) => candidate.name === 'data.json');
  const data = entry ? parseJson(await archive.text(entry)) : null;
  if (!isObject(data) || !isObject(data.vaults)) throw new Error(PROTON_NOT_EXPORT);
  if (data.encrypted === true) throw new Error(PROTON_PGP);
  const vaults = Object.values(data.vaults).filter(isObject);
  for (const vault of vaults) {
    const vaultTag = vaults.length > 1 ? [str(vault.name)] : [];
    for (const item of objects(vault.items)) {
      const folder = str(item.folderName) || str(objectAt(item.folder).name);
      convertItem(builder, item, [...vaultTag, ...(folder ? [folder] : [])], counts);
    }
  }
}

function readCsvRows(text: string, builder: VaultImportBuilder, counts: Counts): void {
  const table = readCsv(text);
  if (!['type', 'name', 'vault', 'createtime'].every((name) => table.header.includes(name))) throw new Error(PROTON_NOT_EXPORT);
  const vaults = new Set(table.rows.map((row) => row[table.header.indexOf('vault')] ?? ''));
  for (const row of rowObjects(table)) {
    const common: Common = {
      title: row.name ?? '', tags: vaults.size > 1 && row.vault ? [row.vault] : [], created: secondsTime(row.createtime), changed: secondsTime(row.modifytime),
    };
    const note = row.note ?? '';
    const json = parseJson(note);
    const type = row.type ?? '';
    if (type === 'login') {
      const urls = (row.url ?? '').split(',').map((url) => url.trim()).filter((url) => url !== '');
      builder.login({ ...common, notes: note, url: urls[0] ?? '', extraUrls: urls.slice(1), username: row.username || row.email || '', password: row.password ?? '', totp: row.totp ?? '' });
    } else if ((type === 'creditCard' || type === 'identity') && isObject(json)) {
      convertItem(builder, { createTime: row.createtime, modifyTime: row.modifytime, data: { type, metadata: { name: row.name ?? '' }, content: json } }, [...(common.tags ?? [])], counts);
    } else if (type === 'wifi') {
      counts.csvWifi += 1;
      builder.wifi({ ...common, ssid: row.name ?? '', password: row.password ?? '', notes: note });
    } else {
      builder.note({ ...common, notes: note });
    }
  }
}

export async function readProtonPass(file: File, progress: ImportProgress): Promise<ParsedImport> {
  const head = await file.slice(0, 64).text();
  if (/\.pgp$/i.test(file.name) || head.startsWith('-----BEGIN PGP')) throw new Error(PROTON_PGP);
  progress('Converting items…');
  const builder = new VaultImportBuilder();
  const counts: Counts = { trash: 0, aliases: 0, csvWifi: 0 };
  if (await isZip(file)) await readZip(file, builder, counts);
  else readCsvRows(await file.text(), builder, counts);
  if (counts.trash > 0) builder.transforms.push(plural(counts.trash, 'Left out {{count}} item in the trash.', 'Left out {{count}} items in the trash.'));
  if (counts.aliases > 0) {
    builder.transforms.push(plural(counts.aliases,
      'Kept {{count}} hide-my-email alias as a note with its address. Proton still forwards its mail while your Proton account is open.',
      'Kept {{count}} hide-my-email aliases as notes with their addresses. Proton still forwards their mail while your Proton account is open.'));
  }
  if (counts.csvWifi > 0) {
    builder.warnings.push(plural(counts.csvWifi,
      '{{count}} Wi-Fi network came from a Proton Pass CSV export, which leaves out the network SSID and security type. Export as ZIP in Proton Pass to bring those over too.',
      '{{count}} Wi-Fi networks came from a Proton Pass CSV export, which leaves out the network SSID and security type. Export as ZIP in Proton Pass to bring those over too.'));
  }
  return builder.result('proton-pass', PROTON_NOT_EXPORT);
}
