// The password CSV that browsers, Apple Passwords, KeePass and KeePassXC write: columns are found by
// the names the different producers give them, and the header tells which producer wrote the file.
import { ImportBudget } from '../../importBudget';
import type { ImportProgress, ParsedImport } from '../../importTypes';
import { openZip } from '../../zipReader';
import { column, readCsv } from '../csv';
import { VaultImportBuilder, plural } from './builder';

export const CSV_EMPTY = 'That file is empty. Export your passwords again and pick the .csv format.';
export const CSV_NO_PASSWORDS = 'This .csv has no password column, so it is not a password export. Export again as .csv from your browser or password manager.';
export const CSV_NO_ROWS = 'That .csv has a header but no logins under it.';
const WANT = 'Passwords.csv';

const SYNONYMS = {
  title: ['name', 'title', 'account'],
  url: ['url', 'web site'],
  username: ['username', 'login name'],
  password: ['password'],
  notes: ['note', 'notes', 'comments'],
  totp: ['otpauth', 'totp'],
  created: ['timecreated', 'created'],
  changed: ['timepasswordchanged', 'last modified'],
  group: ['group'],
} as const;

/** KeePass 1 and 2 name these two columns so, and escape quotes with backslashes. */
const isKeePass = (header: readonly string[]): boolean => header.includes('login name') && header.includes('web site');

/** Which program wrote the file, from its header; null when the header does not say. */
export function producerOf(header: readonly string[]): string | null {
  const has = (name: string) => header.includes(name);
  if (has('group') && has('last modified')) return 'KeePassXC';
  if (isKeePass(header)) return 'KeePass';
  if (has('timepasswordchanged')) return 'Firefox';
  if (has('otpauth')) return 'Safari';
  if (has('name') && has('url')) return 'Chrome';
  return null;
}

/** An ISO 8601 time with a zone, or a whole number of seconds (up to 10 digits) or milliseconds; null otherwise. */
export function csvTime(value: string): string | null {
  const text = value.trim();
  if (/^\d+$/.test(text)) {
    const number = Number(text);
    const ms = text.length <= 10 ? number * 1000 : number;
    return Number.isFinite(ms) && ms > 0 && ms < 8.64e15 ? new Date(ms).toISOString() : null;
  }
  if (!/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}(:\d{2}(\.\d+)?)?(Z|[+-]\d{2}:?\d{2})$/i.test(text)) return null;
  const ms = Date.parse(text);
  return Number.isNaN(ms) ? null : new Date(ms).toISOString();
}

async function csvText(file: File): Promise<string> {
  const head = new Uint8Array(await file.slice(0, 2).arrayBuffer());
  if (head[0] !== 0x50 || head[1] !== 0x4b) return file.text();
  const archive = await openZip(file, new ImportBudget());
  const csvs = archive.entries.filter((entry) => entry.name.toLowerCase().endsWith('.csv'));
  const named = csvs.filter((entry) => entry.name.toLowerCase() === WANT.toLowerCase());
  if (csvs.length === 0) throw new Error(`No ${WANT} inside this zip.`);
  if (named.length === 0 && csvs.length > 1) {
    throw new Error(`This zip holds more than one file that could be it, and none is named ${WANT}. Unzip it and drop ${WANT} in on its own.`);
  }
  return archive.text(named[0] ?? csvs[0]!);
}

export async function readPasswordCsv(file: File, progress: ImportProgress, source = 'browser-passwords'): Promise<ParsedImport> {
  const text = await csvText(file);
  if (text.replace(/^\uFEFF/, '').trim() === '') throw new Error(CSV_EMPTY);
  progress('Reading the columns…');
  const table = readCsv(text, isKeePass);
  const at = Object.fromEntries(Object.entries(SYNONYMS).map(([key, names]) => [key, column(table.header, ...names)])) as Record<keyof typeof SYNONYMS, number>;
  if (at.password === -1 || (at.url === -1 && at.username === -1)) throw new Error(CSV_NO_PASSWORDS);
  progress('Converting logins…');
  const builder = new VaultImportBuilder();
  const cell = (row: readonly string[], index: number) => (index === -1 ? '' : (row[index] ?? ''));
  let recycled = 0;
  for (const row of table.rows) {
    const group = cell(row, at.group).trim();
    const path = group.split('/').filter((part) => part.trim() !== '');
    const below = path.slice(1);
    if (/^recycle bin/i.test(group) || /^recycle bin/i.test(below.join('/'))) {
      recycled += 1;
      continue;
    }
    builder.login({
      title: cell(row, at.title),
      url: cell(row, at.url),
      username: cell(row, at.username),
      password: cell(row, at.password),
      totp: cell(row, at.totp),
      notes: cell(row, at.notes),
      tags: below,
      created: csvTime(cell(row, at.created)),
      changed: csvTime(cell(row, at.changed)),
    });
  }
  const producer = producerOf(table.header);
  if (recycled > 0) builder.transforms.push(plural(recycled, 'Left out {{count}} item in the Recycle Bin.', 'Left out {{count}} items in the Recycle Bin.'));
  if (builder.items.length === 0) throw new Error(CSV_NO_ROWS);
  const parsed = builder.result(source, CSV_NO_ROWS);
  if (producer) parsed.transforms.unshift(`Read the file as a ${producer} passwords export.`);
  return parsed;
}
