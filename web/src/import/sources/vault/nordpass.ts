// NordPass's CSV: one table for every kind of item, told apart by the type column, with further
// websites and custom fields as JSON inside their cells.
import type { ImportProgress, ParsedImport } from '../../importTypes';
import { readCsv, rowObjects } from '../csv';
import { VaultImportBuilder, type Common, type ExtraField } from './builder';

export const NORDPASS_NOT_EXPORT = 'This file is not a NordPass export. In NordPass, choose Settings > Export items.';

function jsonList(text: string | undefined): unknown[] {
  if (!text || text.trim() === '') return [];
  try {
    const value: unknown = JSON.parse(text);
    return Array.isArray(value) ? value : [];
  } catch {
    return [];
  }
}

const customFields = (text: string | undefined): ExtraField[] =>
  jsonList(text).flatMap((entry): ExtraField[] => {
    if (typeof entry !== 'object' || entry === null) return [];
    const { label, value, type } = entry as Record<string, unknown>;
    return typeof value === 'string' || typeof label === 'string' ? [{ label: String(label ?? ''), value: String(value ?? ''), hidden: type === 'hidden' }] : [];
  });

export async function readNordPass(file: File, progress: ImportProgress): Promise<ParsedImport> {
  const table = readCsv(await file.text());
  if (!['name', 'type', 'cardholdername'].every((name) => table.header.includes(name))) throw new Error(NORDPASS_NOT_EXPORT);
  progress('Converting logins…');
  const builder = new VaultImportBuilder();
  for (const row of rowObjects(table)) {
    const type = (row.type ?? '').trim();
    if (type === 'folder') continue;
    const common: Common = { title: row.name ?? '', tags: row.folder ? [row.folder] : [], notes: row.note ?? '', extra: customFields(row.custom_fields) };
    if (type === 'password') {
      const extraUrls = jsonList(row.additional_urls).filter((url): url is string => typeof url === 'string');
      builder.login({ ...common, url: row.url ?? '', extraUrls, username: row.username || row.email || '', password: row.password ?? '' });
    } else if (type === 'credit_card') {
      const [month = '', year = ''] = (row.expirydate ?? '').split('/').map((part) => part.trim());
      const pin = (row.pin ?? '').trim();
      const notes = [common.notes ?? '', pin !== '' ? `PIN: ${pin}` : ''].filter((part) => part !== '').join('\n');
      builder.card({ ...common, notes, cardholderName: row.cardholdername ?? '', cardNumber: row.cardnumber ?? '', cvv: row.cvc ?? '', expMonth: month, expYear: year, billingZip: row.zipcode ?? '' });
    } else if (type === 'identity') {
      builder.identity({
        ...common, firstName: row.full_name ?? '', email: row.email ?? '', phone: row.phone_number ?? '', address1: row.address1 ?? '', address2: row.address2 ?? '',
        city: row.city ?? '', state: row.state ?? '', postalCode: row.zipcode ?? '', country: row.country ?? '',
      });
    } else {
      builder.note(common);
    }
  }
  return builder.result('nordpass', NORDPASS_NOT_EXPORT);
}
