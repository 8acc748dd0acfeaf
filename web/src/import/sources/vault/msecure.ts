// mSecure's CSV: a first header cell that names the format, then one row per record with its title,
// type, groups and notes, followed by cells of "label|type|value" for every field.
import type { ImportProgress, ParsedImport } from '../../importTypes';
import { csvRecords, chooseDelimiter } from '../csv';
import { VaultImportBuilder, type Common, type ExtraField } from './builder';

export const MSECURE_NO_NAMES = 'This mSecure export has no field names, so its fields cannot be told apart. Export again with "Only export field data" turned off.';
export const MSECURE_NOT_EXPORT = 'This file is not an mSecure export. In mSecure, choose Settings > Backups > Export records to CSV file.';

const KNOWN_TYPES = new Set(['login', 'web logins', 'credit card', 'identity', 'router settings', 'wi-fi', 'secure note']);
const TYPE = { url: 2, phone: 4, email: 5, user: 7, secret: 8, sensitive: 9, monthYear: 11, totp: 13 } as const;

type Field = { label: string; type: number; value: string };

function fieldOf(cell: string): Field | null {
  const first = cell.indexOf('|');
  const second = first === -1 ? -1 : cell.indexOf('|', first + 1);
  if (second === -1) return null;
  return { label: cell.slice(0, first), type: Number(cell.slice(first + 1, second)), value: cell.slice(second + 1) };
}

export async function readMsecure(file: File, progress: ImportProgress): Promise<ParsedImport> {
  const text = (await file.text()).replace(/^\uFEFF/, '');
  const records = csvRecords(text, chooseDelimiter(text));
  const first = (records[0]?.[0] ?? '').trim();
  if (/^msecure\b\D*csv export file$/i.test(first)) throw new Error(MSECURE_NO_NAMES);
  if (!/^msecure\b.*\d.*csv export file$/i.test(first)) throw new Error(MSECURE_NOT_EXPORT);
  progress('Converting items…');
  const builder = new VaultImportBuilder();
  for (const record of records.slice(1)) {
    if (record.every((cell) => cell.trim() === '')) continue;
    const [rawTitle = '', recordType = '', groups = '', notes = '', ...cells] = record;
    const fields = cells.map(fieldOf).filter((field): field is Field => field !== null && field.value !== '');
    const type = recordType.trim().toLowerCase();
    const tags = groups.split(',').map((group) => group.trim()).filter((group) => group !== '' && group.toLowerCase() !== 'unassigned');
    if (recordType.trim() !== '' && !KNOWN_TYPES.has(type)) tags.push(recordType.trim());
    const common: Common = { title: rawTitle.replace(/\|\d+$/, ''), tags, notes };
    const used = new Set<Field>();
    const take = (test: (field: Field) => boolean): string => {
      const found = fields.find((field) => !used.has(field) && test(field));
      if (found) used.add(found);
      return found?.value ?? '';
    };
    const named = (...words: string[]) => (field: Field) => words.some((word) => field.label.toLowerCase().includes(word));
    const rest = (): ExtraField[] => fields.filter((field) => !used.has(field)).map((field) => ({ label: field.label, value: field.value, hidden: field.type === TYPE.secret || field.type === TYPE.sensitive }));
    if (type === 'credit card') {
      const expiry = take(named('expir'));
      const [expMonth = '', expYear = ''] = expiry.split('/').map((part) => part.trim());
      builder.card({ ...common, cardholderName: take(named('name on card', 'name')), cardNumber: take(named('card number', 'number')), cvv: take(named('security code', 'cvv', 'cvc')), expMonth, expYear, extra: rest() });
    } else if (type === 'identity') {
      builder.identity({
        ...common, firstName: take(named('first name')), middleName: take(named('middle name')), lastName: take(named('last name')), email: take((field) => field.type === TYPE.email || named('email')(field)),
        phone: take((field) => field.type === TYPE.phone || named('phone')(field)), address1: take(named('address')), city: take(named('city')), state: take(named('state')),
        postalCode: take(named('zip', 'postal')), country: take(named('country')), company: take(named('company')), extra: rest(),
      });
    } else if (type === 'router settings' || type === 'wi-fi') {
      builder.wifi({ ...common, ssid: take(named('ssid', 'network name')), password: take((field) => field.type === TYPE.secret), security: take(named('security')), extra: rest() });
    } else if (type === 'login' || type === 'web logins' || fields.some((field) => field.type === TYPE.user)) {
      const username = take((field) => field.type === TYPE.user);
      const password = take((field) => field.type === TYPE.secret && field.label.toLowerCase() === 'password') || take((field) => field.type === TYPE.secret);
      const url = take((field) => field.type === TYPE.url && ['', 'website', 'url'].includes(field.label.trim().toLowerCase()));
      const totp = take((field) => field.type === TYPE.totp);
      builder.login({ ...common, username, password, url, totp, extra: rest() });
    } else {
      builder.note({ ...common, extra: rest() });
    }
  }
  return builder.result('msecure', MSECURE_NOT_EXPORT);
}
