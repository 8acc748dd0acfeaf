// Enpass's JSON export: items with typed fields, folders that point to their parents.
import type { ImportProgress, ParsedImport } from '../../importTypes';
import { VaultImportBuilder, plural, type Common, type ExtraField } from './builder';
import { objects, parseJson, isObject, secondsTime, str, type Json } from './shared';

export const ENPASS_NOT_EXPORT = 'This file is not an Enpass export. In Enpass, choose File > Export and the .json format.';
const MAX_FOLDER_DEPTH = 32;

// Identity fields by the uid Enpass gives them.
const IDENTITY_UIDS: Record<number, string> = {
  129: 'identityTitle', 130: 'firstName', 131: 'middleName', 132: 'lastName', 134: 'birthDate', 212: 'ssn', 143: 'address1', 144: 'city', 145: 'state',
  146: 'country', 147: 'postalCode', 137: 'company', 139: 'jobTitle', 164: 'username', 165: 'email',
};
const PHONE_UIDS = [149, 151, 140];

export async function readEnpass(file: File, progress: ImportProgress): Promise<ParsedImport> {
  const data = parseJson(await file.text());
  if (!isObject(data) || !Array.isArray(data.items)) throw new Error(ENPASS_NOT_EXPORT);
  progress('Converting items…');
  const folders = new Map(objects(data.folders).map((folder) => [str(folder.uuid), folder]));
  const folderPath = (id: string): string[] => {
    const names: string[] = [];
    for (let at = folders.get(id), depth = 0; at && depth < MAX_FOLDER_DEPTH; at = folders.get(str(at.parent_uuid)), depth += 1) names.unshift(str(at.title));
    return names;
  };
  const builder = new VaultImportBuilder();
  let trashed = 0;
  let attachments = 0;
  for (const item of objects(data.items)) {
    if (Number(item.trashed) === 1) {
      trashed += 1;
      continue;
    }
    attachments += objects(item.attachments).length;
    const fields = objects(item.fields).filter((field) => Number(field.deleted) !== 1 && str(field.type) !== 'section');
    const used = new Set<Json>();
    const first = (...types: string[]): string => {
      const found = fields.find((field) => !used.has(field) && types.includes(str(field.type)) && str(field.value) !== '');
      if (found) used.add(found);
      return found ? str(found.value) : '';
    };
    const common: Common = {
      title: str(item.title),
      notes: str(item.note),
      tags: (Array.isArray(item.folders) ? item.folders : []).flatMap((id) => folderPath(str(id))),
      starred: Number(item.favorite) === 1,
      archived: Number(item.archived) === 1,
      created: secondsTime(item.createdAt),
      changed: secondsTime(item.updated_at),
    };
    const rest = (): ExtraField[] =>
      fields.filter((field) => !used.has(field) && str(field.value) !== '').map((field) => ({ label: str(field.label), value: str(field.value), hidden: Number(field.sensitive) === 1 }));
    const category = str(item.category);
    if (category === 'login' || category === 'password') {
      const username = first('username') || first('email');
      const password = first('password');
      const totp = first('totp');
      const urls: string[] = [];
      for (let url = first('url'); url !== ''; url = first('url')) urls.push(url);
      builder.login({ ...common, username, password, totp, url: urls[0] ?? '', extraUrls: urls.slice(1), extra: rest() });
    } else if (category === 'creditcard') {
      const cardholderName = first('ccName');
      const cardNumber = first('ccNumber');
      const cvv = first('ccCvc');
      const [expMonth = '', expYear = ''] = first('ccExpiry').split('/').map((part) => part.trim());
      builder.card({ ...common, cardholderName, cardNumber, cvv, expMonth, expYear, extra: rest() });
    } else if (category === 'identity') {
      const values: Record<string, string> = {};
      for (const field of fields) {
        const key = IDENTITY_UIDS[Number(field.uid)];
        if (key && str(field.value) !== '' && !(key in values)) {
          values[key] = str(field.value);
          used.add(field);
        }
      }
      const phone = PHONE_UIDS.map((uid) => fields.find((field) => Number(field.uid) === uid && str(field.value) !== '')).find(Boolean);
      if (phone) used.add(phone);
      builder.identity({ ...common, ...values, phone: phone ? str(phone.value) : '', extra: rest() });
    } else {
      builder.note({ ...common, extra: rest() });
    }
  }
  if (trashed > 0) builder.transforms.push(plural(trashed, 'Left out {{count}} item in the trash.', 'Left out {{count}} items in the trash.'));
  if (attachments > 0) {
    builder.warnings.push(plural(attachments,
      '{{count}} attached file stayed behind. Save it from Enpass and attach it to the item here.',
      '{{count}} attached files stayed behind. Save them from Enpass and attach them to the items here.'));
  }
  return builder.result('enpass', ENPASS_NOT_EXPORT);
}
