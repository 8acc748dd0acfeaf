// The comma-separated files of Todoist and Raindrop, read by the imports' one CSV reader.
import { readCsv, rowObjects } from '../csv';

/** Rows as records keyed by the header's lower-case names; null when a required column is missing. */
export function csvRecords(text: string, required: readonly string[]): Record<string, string>[] | null {
  const table = readCsv(text);
  if (table.header.length === 0 || !required.every((name) => table.header.includes(name))) return null;
  return rowObjects(table);
}
