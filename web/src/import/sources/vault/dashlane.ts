// Dashlane's CSV export: a zip of one file per kind (credentials, secure notes, payments, IDs,
// personal info), or one of those files alone, each told by its columns rather than its name.
import type { ImportProgress, ParsedImport } from '../../importTypes';
import { readCsv, rowObjects, type CsvTable } from '../csv';
import { VaultImportBuilder, type ExtraField } from './builder';
import { isZip, openArchive } from './shared';

export const DASHLANE_LOCKED = 'This Dashlane export is locked with a password, so it cannot be read. In Dashlane, choose Settings > Export data and the CSV format instead, then drop the .zip here.';
export const DASHLANE_NOT_EXPORT = 'This file is not a Dashlane export. In Dashlane, choose Settings > Export data and the CSV format, then drop the .zip here.';
export const DASHLANE_EMPTY = 'That Dashlane export has no logins, notes or cards.';

type Kind = 'credentials' | 'notes' | 'payments' | 'ids' | 'personal';

export function dashlaneKind(header: readonly string[]): Kind | null {
  const has = (...names: string[]) => names.every((name) => header.includes(name));
  if (has('username', 'password') && (has('otpurl') || has('otpsecret') || has('url'))) return 'credentials';
  if (has('cc_number', 'account_holder')) return 'payments';
  if (has('place_of_issue', 'issue_date')) return 'ids';
  if (has('first_name', 'item_name', 'address')) return 'personal';
  if (header.length === 3 && has('title', 'note', 'category')) return 'notes';
  return null;
}

const categoryTags = (category: string | undefined): string[] => (category ?? '').split('/').filter((tag) => tag.trim() !== '');

function convert(builder: VaultImportBuilder, kind: Kind, table: CsvTable): void {
  for (const row of rowObjects(table)) {
    if (kind === 'credentials') {
      const extra: ExtraField[] = ['username2', 'username3'].flatMap((key, index) => (row[key] ? [{ label: `Username ${index + 2}`, value: row[key]! }] : []));
      builder.login({
        title: row.title ?? '', url: row.url ?? '', username: row.username ?? '', password: row.password ?? '', totp: row.otpurl || row.otpsecret || '', notes: row.note ?? '',
        tags: categoryTags(row.category), extra,
      });
    } else if (kind === 'notes') {
      builder.note({ title: row.title ?? '', notes: row.note ?? '', tags: categoryTags(row.category) });
    } else if (kind === 'payments') {
      const title = row.name || row.account_name || '';
      if ((row.cc_number ?? '').trim() === '') {
        builder.note({ title, extra: Object.entries(row).map(([label, value]) => ({ label, value })) });
        continue;
      }
      const notes = [row.note ?? '', row.issuing_bank ? `issuing_bank: ${row.issuing_bank}` : ''].filter((line) => line !== '').join('\n');
      builder.card({
        title, cardholderName: row.account_holder ?? '', cardNumber: row.cc_number ?? '', cvv: row.code ?? '', expMonth: row.expiration_month ?? '',
        expYear: row.expiration_year ?? '', notes,
      });
    } else if (kind === 'ids') {
      const title = row.name || row.type || '';
      builder.note({ title, extra: Object.entries(row).map(([label, value]) => ({ label, value, hidden: label === 'number' || label === 'account_number' })) });
    } else if ((row.type ?? '').toLowerCase() === 'name') {
      builder.identity({
        title: row.item_name || [row.first_name, row.last_name].filter(Boolean).join(' '), identityTitle: row.title ?? '', firstName: row.first_name ?? '',
        middleName: row.middle_name ?? '', lastName: row.last_name ?? '', birthDate: row.date_of_birth ?? '', email: row.email ?? '', phone: row.phone_number ?? '',
        username: row.login ?? '', jobTitle: row.job_title ?? '',
      });
    } else {
      builder.note({ title: row.item_name || row.type || '', extra: Object.entries(row).map(([label, value]) => ({ label, value })) });
    }
  }
}

export async function readDashlane(file: File, progress: ImportProgress): Promise<ParsedImport> {
  const head = await file.slice(0, 64).text();
  if (/\.dash$/i.test(file.name) || head.startsWith('Dashlane Secured Export')) throw new Error(DASHLANE_LOCKED);
  progress('Converting items…');
  const texts: string[] = [];
  if (await isZip(file)) {
    const archive = await openArchive(file);
    for (const entry of archive.entries) if (entry.name.toLowerCase().endsWith('.csv')) texts.push(await archive.text(entry));
  } else {
    texts.push(await file.text());
  }
  const builder = new VaultImportBuilder();
  let recognised = false;
  for (const text of texts) {
    const table = readCsv(text);
    const kind = dashlaneKind(table.header);
    if (!kind) continue;
    recognised = true;
    convert(builder, kind, table);
  }
  if (!recognised) throw new Error(DASHLANE_NOT_EXPORT);
  return builder.result('dashlane', DASHLANE_EMPTY);
}
