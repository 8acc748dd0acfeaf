// LastPass's "for use anywhere" CSV. Its secure notes travel as a URL of "http://sn" with the note's
// kind and fields written into the extra column as "Key:value" lines, which is where cards and
// Wi-Fi networks hide.
import type { ImportProgress, ParsedImport } from '../../importTypes';
import { readCsv, rowObjects } from '../csv';
import { VaultImportBuilder, type Common, type ExtraField } from './builder';

export const LASTPASS_NOT_EXPORT = 'This file is not a LastPass export. In LastPass, choose Advanced options > Export > Export data for use anywhere.';
const SECURE_NOTE_URL = 'http://sn';
const MONTHS = ['january', 'february', 'march', 'april', 'may', 'june', 'july', 'august', 'september', 'october', 'november', 'december'];

/** A note's "Key:value" lines after its NoteType line; "Notes" runs to the end of the text. */
export function noteFields(extra: string): { type: string; fields: Array<[string, string]>; notes: string } {
  const lines = extra.replace(/\r\n?/g, '\n').split('\n');
  const type = /^NoteType:(.*)$/.exec(lines[0] ?? '')?.[1]?.trim() ?? '';
  const fields: Array<[string, string]> = [];
  let notes = '';
  for (let index = 1; index < lines.length; index += 1) {
    const line = lines[index]!;
    const colon = line.indexOf(':');
    if (colon === -1) continue;
    const key = line.slice(0, colon).trim();
    const value = line.slice(colon + 1);
    if (key === 'Notes') {
      notes = [value, ...lines.slice(index + 1)].join('\n');
      break;
    }
    fields.push([key, value]);
  }
  return { type, fields, notes };
}

/** "March,2027" (or "03,2027") as month "03" and year "2027". */
export function lastpassExpiry(value: string): { month: string; year: string } {
  const [monthText = '', year = ''] = value.split(',').map((part) => part.trim());
  const named = MONTHS.indexOf(monthText.toLowerCase());
  const month = named !== -1 ? String(named + 1).padStart(2, '0') : /^\d{1,2}$/.test(monthText) ? monthText.padStart(2, '0') : '';
  return { month, year };
}

const secretName = (name: string): boolean => /password|secret|key/i.test(name);

export async function readLastPass(file: File, progress: ImportProgress): Promise<ParsedImport> {
  const table = readCsv(await file.text());
  if (!['url', 'extra', 'grouping'].every((name) => table.header.includes(name))) throw new Error(LASTPASS_NOT_EXPORT);
  progress('Converting logins…');
  const builder = new VaultImportBuilder();
  for (const row of rowObjects(table)) {
    const common: Common = {
      title: row.name ?? '',
      tags: (row.grouping ?? '').split('\\').filter((tag) => tag.trim() !== ''),
      starred: (row.fav ?? '').trim() === '1',
    };
    const url = (row.url ?? '').trim();
    if (url !== SECURE_NOTE_URL) {
      builder.login({ ...common, url, username: row.username ?? '', password: row.password ?? '', totp: row.totp ?? '', notes: row.extra ?? '' });
      continue;
    }
    const extra = row.extra ?? '';
    const note = noteFields(extra);
    const take = (...keys: string[]): string => {
      for (const key of keys) {
        const at = note.fields.findIndex(([name]) => name === key);
        if (at !== -1) return note.fields.splice(at, 1)[0]![1];
      }
      return '';
    };
    const rest = (): ExtraField[] => note.fields.filter(([, value]) => value.trim() !== '').map(([label, value]) => ({ label, value, hidden: secretName(label) }));
    if (note.type === 'Credit Card') {
      const expiry = lastpassExpiry(take('Expiration Date'));
      builder.card({
        ...common, cardholderName: take('Name on Card'), cardNumber: take('Number'), cvv: take('Security Code'), expMonth: expiry.month, expYear: expiry.year,
        notes: note.notes, extra: rest(),
      });
    } else if (note.type === 'Wi-Fi Password') {
      const authentication = take('Authentication');
      const encryption = take('Encryption');
      builder.wifi({ ...common, ssid: take('SSID'), password: take('Password'), security: authentication || encryption, notes: note.notes, extra: rest() });
    } else {
      builder.note({ ...common, notes: extra });
    }
  }
  return builder.result('lastpass', LASTPASS_NOT_EXPORT);
}
