// The CSV reader of the password imports (and of any other import that reads comma-separated
// text). Exports of browsers and password managers disagree on delimiter, byte-order mark and
// escaping, so the reader settles each from the file itself instead of trusting one convention.

export interface CsvTable {
  /** The first record, each cell trimmed and in lower case. */
  header: string[];
  /** The records after the header as they stand; records whose cells are all blank are left out. */
  rows: string[][];
  delimiter: string;
}

const DELIMITERS = [',', ';', '\t'];

/** Comma, semicolon or tab, whichever splits the first line into the most parts; comma on a tie or when none splits. */
export function chooseDelimiter(text: string): string {
  const end = text.indexOf('\n');
  const line = end === -1 ? text : text.slice(0, end);
  let best = ',';
  let most = 1;
  for (const delimiter of DELIMITERS) {
    const parts = line.split(delimiter).length;
    if (parts > most) {
      best = delimiter;
      most = parts;
    }
  }
  return best;
}

/**
 * Every record of the text. A field that begins with a double quote runs to the next unpaired
 * quote and may hold delimiters and line breaks; a doubled quote is one quote, and with
 * `backslashEscapes` a backslash before a quote or a backslash stands for that character.
 * Outside quotes a line feed ends the record and carriage returns are dropped.
 */
export function csvRecords(text: string, delimiter: string, backslashEscapes = false): string[][] {
  const records: string[][] = [];
  let record: string[] = [];
  let field = '';
  let at = 0;
  const length = text.length;
  let fieldStart = true;
  while (at < length) {
    const char = text[at]!;
    if (fieldStart && char === '"') {
      at += 1;
      for (;;) {
        if (at >= length) break;
        const next = text[at]!;
        if (next === '"') {
          if (text[at + 1] === '"') {
            field += '"';
            at += 2;
            continue;
          }
          at += 1;
          break;
        }
        if (backslashEscapes && next === '\\' && (text[at + 1] === '"' || text[at + 1] === '\\')) {
          field += text[at + 1];
          at += 2;
          continue;
        }
        // Copy the run up to the next quote or backslash at once: most quoted fields have neither.
        let stop = text.indexOf('"', at);
        if (stop === -1) stop = length;
        if (backslashEscapes) {
          const slash = text.indexOf('\\', at);
          if (slash !== -1 && slash < stop) stop = slash === at ? at + 1 : slash;
        }
        field += text.slice(at, stop);
        at = stop;
      }
      fieldStart = false;
      continue;
    }
    fieldStart = false;
    if (char === delimiter) {
      record.push(field);
      field = '';
      fieldStart = true;
      at += 1;
    } else if (char === '\n') {
      record.push(field);
      records.push(record);
      record = [];
      field = '';
      fieldStart = true;
      at += 1;
    } else if (char === '\r') {
      at += 1;
    } else {
      let stop = at + 1;
      while (stop < length) {
        const next = text[stop]!;
        if (next === delimiter || next === '\n' || next === '\r') break;
        stop += 1;
      }
      field += text.slice(at, stop);
      at = stop;
    }
  }
  if (field !== '' || record.length > 0) {
    record.push(field);
    records.push(record);
  }
  return records;
}

const blank = (record: readonly string[]): boolean => record.every((cell) => cell.trim() === '');

/**
 * The text as a header and rows: byte-order mark removed, delimiter chosen from the first line.
 * `backslashFor` sees the header and says whether the file escapes with backslashes (KeePass does).
 */
export function readCsv(text: string, backslashFor: (header: readonly string[]) => boolean = () => false): CsvTable {
  const body = text.charCodeAt(0) === 0xfeff ? text.slice(1) : text;
  const delimiter = chooseDelimiter(body);
  const first = csvRecords(body.slice(0, headerEnd(body)), delimiter)[0] ?? [];
  const header = first.map((cell) => cell.trim().toLowerCase());
  const records = csvRecords(body, delimiter, backslashFor(header));
  const rows = records.slice(1).filter((record) => !blank(record));
  return { header, rows, delimiter };
}

// Where the first record ends: the first line feed outside quotes.
function headerEnd(text: string): number {
  let quoted = false;
  for (let at = 0; at < text.length; at += 1) {
    const char = text[at];
    if (char === '"') quoted = !quoted;
    else if (char === '\n' && !quoted) return at;
  }
  return text.length;
}

/** The position of the first header cell among the names, or -1. */
export function column(header: readonly string[], ...names: string[]): number {
  for (const name of names) {
    const index = header.indexOf(name);
    if (index !== -1) return index;
  }
  return -1;
}

/** Rows as objects keyed by header cell (first column of a name wins). */
export function rowObjects(table: CsvTable): Record<string, string>[] {
  return table.rows.map((row) => {
    // No prototype: a header cell named "__proto__" is a column like any other.
    const out = Object.create(null) as Record<string, string>;
    table.header.forEach((name, index) => {
      if (!(name in out)) out[name] = row[index] ?? '';
    });
    return out;
  });
}
