// 1Password's .1pux (a zip holding export.data: accounts, vaults, items) and its CSV. Items keep
// their kind by category; the values of section fields come typed, and are read by their type.
import type { ImportProgress, ParsedImport } from '../../importTypes';
import { readCsv, rowObjects } from '../csv';
import { VaultImportBuilder, plural, type Common, type ExtraField } from './builder';
import { isObject, isZip, objectAt, objects, openArchive, parseJson, secondsTime, str, type Json } from './shared';

export const ONEPASSWORD_NOT_EXPORT = 'This file is not a 1Password export. In the 1Password app, choose File > Export, pick your account and the 1PUX format.';

type Field = { id: string; title: string; value: string; hidden: boolean; kind: string; raw: Json; ssh?: { privateKey: string; publicKey: string; fingerprint: string } };

/** A section field's value as text, by the kind 1Password stored it under. */
export function fieldValue(value: Json): Pick<Field, 'value' | 'hidden' | 'kind' | 'ssh'> {
  const [kind = '', raw] = Object.entries(value)[0] ?? [];
  if (kind === 'concealed') return { value: str(raw), hidden: true, kind };
  if (kind === 'email') return { value: isObject(raw) ? str(raw.email_address) : str(raw), hidden: false, kind };
  if (kind === 'address') {
    const parts = isObject(raw) ? [raw.street, raw.city, raw.state, raw.zip, raw.country].map(str).filter((part) => part !== '') : [];
    return { value: parts.join(', '), hidden: false, kind };
  }
  if (kind === 'monthYear') {
    const text = str(raw);
    return { value: /^\d{6}$/.test(text) ? `${text.slice(4)}/${text.slice(0, 4)}` : text, hidden: false, kind };
  }
  if (kind === 'date') {
    const time = secondsTime(raw);
    return { value: time ? time.slice(0, 10) : str(raw), hidden: false, kind };
  }
  if (kind === 'sshKey' && isObject(raw)) {
    const metadata = objectAt(raw.metadata);
    const ssh = { privateKey: str(raw.privateKey) || str(metadata.privateKey), publicKey: str(metadata.publicKey), fingerprint: str(metadata.fingerprint) };
    return { value: ssh.privateKey, hidden: true, kind, ssh };
  }
  return { value: str(raw), hidden: false, kind };
}

function sectionFields(details: Json): Field[] {
  return objects(details.sections).flatMap((section) =>
    objects(section.fields).map((field) => ({ id: str(field.id), title: str(field.title), raw: objectAt(field.value), ...fieldValue(objectAt(field.value)) })),
  );
}

const asExtra = (fields: readonly Field[]): ExtraField[] => fields.filter((field) => field.value !== '').map((field) => ({ label: field.title || field.id, value: field.value, hidden: field.hidden }));

function convertItem(builder: VaultImportBuilder, item: Json, vaultTag: string | null): void {
  const overview = objectAt(item.overview);
  const details = objectAt(item.details);
  const tags = [...(vaultTag ? [vaultTag] : []), ...(Array.isArray(overview.tags) ? overview.tags.map(str).flatMap((tag) => tag.split('/')) : [])];
  const common: Common = {
    title: str(overview.title), notes: str(details.notesPlain), tags, created: secondsTime(item.createdAt), changed: secondsTime(item.updatedAt),
    starred: Number(item.favIndex) > 0, archived: str(item.state) === 'archived',
  };
  const fields = sectionFields(details);
  const take = (...ids: string[]): string => {
    const at = fields.findIndex((field) => ids.includes(field.id) && field.value !== '');
    return at === -1 ? '' : fields.splice(at, 1)[0]!.value;
  };
  const category = str(item.categoryUuid);
  const sshAt = fields.findIndex((field) => field.ssh);
  if (sshAt !== -1) {
    const ssh = fields.splice(sshAt, 1)[0]!.ssh!;
    builder.sshKey({ ...common, privateKey: ssh.privateKey, publicKey: ssh.publicKey, label: ssh.fingerprint, extra: asExtra(fields) });
  } else if (category === '001' || category === '005') {
    const loginFields = objects(details.loginFields);
    const designated = (designation: string) => loginFields.find((field) => str(field.designation) === designation);
    const username = designated('username');
    const password = designated('password');
    const otpAt = fields.findIndex((field) => field.kind === 'totp');
    const totp = otpAt === -1 ? '' : fields.splice(otpAt, 1)[0]!.value;
    const urls = [str(overview.url), ...objects(overview.urls).map((entry) => str(entry.url))].map((url) => url.trim()).filter((url) => url !== '');
    const undesignated: ExtraField[] = loginFields
      .filter((field) => field !== username && field !== password && str(field.value) !== '')
      .map((field) => ({ label: str(field.name) || str(field.id), value: str(field.value), hidden: str(field.fieldType) === 'P' }));
    builder.login({
      ...common, url: urls[0] ?? '', extraUrls: urls.slice(1), username: str(username?.value), password: password ? str(password.value) : str(details.password), totp,
      extra: [...asExtra(fields), ...undesignated],
    });
  } else if (category === '002') {
    const cardholderName = take('cardholder');
    const cardNumber = take('ccnum');
    const cvv = take('cvv');
    const [expMonth = '', expYear = ''] = take('expiry').split('/');
    const lines = fields.filter((field) => field.value !== '').map((field) => `${field.title || field.id}: ${field.value}`);
    builder.card({ ...common, cardholderName, cardNumber, cvv, expMonth, expYear, notes: [common.notes ?? '', ...lines].filter((line) => line !== '').join('\n') });
  } else if (category === '004') {
    const addressAt = fields.findIndex((field) => field.id === 'address');
    const parts = addressAt === -1 ? {} : objectAt(fields.splice(addressAt, 1)[0]!.raw.address);
    builder.identity({
      ...common, firstName: take('firstname'), middleName: take('initial'), lastName: take('lastname'), company: take('company'), jobTitle: take('jobtitle'),
      birthDate: take('birthdate'), address1: str(parts.street), city: str(parts.city), state: str(parts.state), postalCode: str(parts.zip),
      country: str(parts.country).toUpperCase(), phone: take('defphone', 'cellphone', 'homephone', 'busphone'), email: take('email'), username: take('username'),
      extra: asExtra(fields),
    });
  } else if (category === '109') {
    builder.wifi({ ...common, ssid: take('network_name'), password: take('wireless_password'), security: take('wireless_security'), extra: asExtra(fields) });
  } else {
    builder.note({ ...common, extra: asExtra(fields) });
  }
}

async function read1pux(file: File, builder: VaultImportBuilder): Promise<void> {
  const archive = await openArchive(file);
  const entry = archive.find('export.data');
  const data = entry ? parseJson(await archive.text(entry)) : null;
  if (!isObject(data) || !Array.isArray(data.accounts)) throw new Error(ONEPASSWORD_NOT_EXPORT);
  const vaults = objects(data.accounts).flatMap((account) => objects(account.vaults));
  for (const vault of vaults) {
    const tag = vaults.length > 1 ? str(objectAt(vault.attrs).name) : null;
    for (const item of objects(vault.items)) convertItem(builder, item, tag);
  }
  const files = archive.entries.filter((file) => file.path.startsWith('files/')).length;
  if (files > 0) {
    builder.warnings.push(plural(files,
      '{{count}} attached file stayed behind. Save it from 1Password and attach it to the item here.',
      '{{count}} attached files stayed behind. Save them from 1Password and attach them to the items here.'));
  }
}

function readCsvRows(text: string, builder: VaultImportBuilder): void {
  const table = readCsv(text);
  if (!['title', 'url', 'otpauth', 'archived'].every((name) => table.header.includes(name))) throw new Error(ONEPASSWORD_NOT_EXPORT);
  for (const row of rowObjects(table)) {
    builder.login({
      title: row.title ?? '', url: row.url ?? '', username: row.username ?? '', password: row.password ?? '', totp: row.otpauth ?? '', notes: row.notes ?? '',
      tags: (row.tags ?? '').split(/[;/]/), starred: (row.favorite ?? '').trim().toLowerCase() === 'true', archived: (row.archived ?? '').trim().toLowerCase() === 'true',
    });
  }
}

export async function readOnePassword(file: File, progress: ImportProgress): Promise<ParsedImport> {
  const builder = new VaultImportBuilder();
  progress('Converting items…');
  if (await isZip(file)) await read1pux(file, builder);
  else readCsvRows(await file.text(), builder);
  return builder.result('1password', ONEPASSWORD_NOT_EXPORT);
}
