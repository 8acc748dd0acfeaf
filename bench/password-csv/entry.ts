// The timed work of the password CSV bench: 100,000 logins as a browser writes them (quoted notes
// with commas, quotes and line breaks), read by our CSV reader and by Papa Parse.
import Papa from 'papaparse';
import { readCsv } from '../../web/src/import/sources/csv';
import { seededWords as words } from '../../web/src/testing/seededRandom';

export const ROWS = 100_000;

const quote = (text: string) => `"${text.replace(/"/g, '""')}"`;

export function makeCsv(count = ROWS): string {
  const next = words(7);
  const lines = ['name,url,username,password,note'];
  for (let index = 0; index < count; index += 1) {
    const host = `site${next() % 5000}.example.com`;
    const note = index % 4 === 0 ? quote(`Recovery codes: ${next()}, ${next()}\nAsked "why?" at sign-up`) : '';
    lines.push([host, `https://${host}/login?next=%2Fhome`, `user${index}@example.org`, quote(`p,w"${next().toString(36)}`), note].join(','));
  }
  return `${lines.join('\r\n')}\r\n`;
}

/** Ours: the header and rows, blank rows skipped. Answers the row count. */
export const ours = (text: string): number => readCsv(text).rows.length;

/** Papa Parse with the same work asked of it: rows as arrays, empty lines skipped; the header is the first row. */
export const peer = (text: string): number => Papa.parse<string[]>(text, { skipEmptyLines: 'greedy' }).data.length - 1;
