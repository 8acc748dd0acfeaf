// Spreadsheet formulas rewritten for the editor's table formulas. Only what that engine computes gets
// through: references (moved to where their cells land in the table), numbers, the four operations and
// powers, and the functions it knows. Anything else (text, comparisons, other sheets, names) is refused,
// so the cell keeps the result the file saved.
import { FORMULA_NAMES } from '../../../formulas/formulas';

export type Translation = { formula: string } | { unknownFunction: true } | { refused: true };

/** Where a sheet row or column lands in the table, or null when it was dropped (it held nothing). */
export interface CellPlace {
  row(sheetRow: number): number | null;
  column(sheetColumn: number): number | null;
  /** The nearest kept row at or after (`up` false) or at or before (`up` true) a sheet row, for range ends. */
  rowWithin(sheetRow: number, up: boolean): number | null;
  columnWithin(sheetColumn: number, up: boolean): number | null;
}

const KNOWN = new Set(FORMULA_NAMES);
// The few spellings other programs use for what the engine calls otherwise.
const RENAMED: Record<string, string> = { CEILING: 'CEIL' };

const TOKEN = /\s*(?:(\$?[A-Za-z]{1,3}\$?\d{1,7}(?::\$?[A-Za-z]{1,3}\$?\d{1,7})?)(?![A-Za-z0-9_.(!])|((?:_xlfn\.)?[A-Za-z_][A-Za-z0-9_.]*)\s*(\()?|(\d+(?:\.\d*)?(?:[eE][-+]?\d+)?|\.\d+(?:[eE][-+]?\d+)?)|([-+*/^(),]))/y;

export function columnLetters(index: number): string {
  let letters = '';
  let rest = index + 1;
  while (rest > 0) {
    const digit = (rest - 1) % 26;
    letters = String.fromCharCode(65 + digit) + letters;
    rest = Math.floor((rest - 1) / 26);
  }
  return letters;
}

export function columnNumber(letters: string): number {
  let index = 0;
  for (const letter of letters.toUpperCase()) index = index * 26 + (letter.charCodeAt(0) - 64);
  return index - 1;
}

interface Ref {
  column: number;
  row: number;
  absoluteColumn: boolean;
  absoluteRow: boolean;
}

function readRef(text: string): Ref {
  const match = /^(\$?)([A-Za-z]+)(\$?)(\d+)$/.exec(text)!;
  return { absoluteColumn: match[1] === '$', column: columnNumber(match[2]!), absoluteRow: match[3] === '$', row: Number(match[4]) - 1 };
}

/**
 * A formula (without its leading "=") of a cell written as `rows` and `columns` apart from the cell the
 * formula was written for: relative references move by as much. Used for formulas one cell shares with
 * others. Answers null when a reference would leave the sheet or the text is not one we can follow.
 */
export function shiftFormula(formula: string, rows: number, columns: number): string | null {
  let out = '';
  let at = 0;
  while (at < formula.length) {
    if (formula[at] === '"') {
      const end = formula.indexOf('"', at + 1);
      if (end === -1) return null;
      out += formula.slice(at, end + 1);
      at = end + 1;
      continue;
    }
    const match = /^\$?[A-Za-z]{1,3}\$?\d{1,7}(?![A-Za-z0-9_(])/.exec(formula.slice(at));
    const before = at === 0 ? '' : formula[at - 1]!;
    if (match && !/[A-Za-z0-9_.]/.test(before)) {
      const ref = readRef(match[0]);
      const column = ref.absoluteColumn ? ref.column : ref.column + columns;
      const row = ref.absoluteRow ? ref.row : ref.row + rows;
      if (column < 0 || row < 0) return null;
      out += `${ref.absoluteColumn ? '$' : ''}${columnLetters(column)}${ref.absoluteRow ? '$' : ''}${row + 1}`;
      at += match[0].length;
      continue;
    }
    out += formula[at];
    at += 1;
  }
  return out;
}

/** A sheet formula (no leading "=") in the editor's syntax with references placed in the table, or why not. */
export function translateFormula(formula: string, place: CellPlace): Translation {
  const source = formula.trim();
  let out = '';
  let at = 0;
  let unknown = false;
  while (at < source.length) {
    TOKEN.lastIndex = at;
    const match = TOKEN.exec(source);
    if (!match) return { refused: true };
    at = TOKEN.lastIndex;
    if (match[1] !== undefined) {
      const [first, second] = match[1].split(':');
      if (second === undefined) {
        const ref = readRef(first!);
        const row = place.row(ref.row);
        const column = place.column(ref.column);
        // A reference to a cell that held nothing and was collapsed away has no place in the table.
        if (row === null || column === null) return { refused: true };
        out += `${columnLetters(column)}${row + 1}`;
      } else {
        const from = readRef(first!);
        const to = readRef(second);
        const top = Math.min(from.row, to.row);
        const bottom = Math.max(from.row, to.row);
        const left = Math.min(from.column, to.column);
        const right = Math.max(from.column, to.column);
        // Dropped rows and columns were empty, so a range may shrink to the kept ones inside it.
        const rowFrom = place.rowWithin(top, false);
        const rowTo = place.rowWithin(bottom, true);
        const columnFrom = place.columnWithin(left, false);
        const columnTo = place.columnWithin(right, true);
        if (rowFrom === null || rowTo === null || columnFrom === null || columnTo === null || rowFrom > rowTo || columnFrom > columnTo) {
          return { refused: true };
        }
        out += `${columnLetters(columnFrom)}${rowFrom + 1}:${columnLetters(columnTo)}${rowTo + 1}`;
      }
      continue;
    }
    if (match[2] !== undefined) {
      const raw = match[2].toUpperCase();
      if (match[3] === undefined) {
        // A bare name (a defined name, TRUE, a sheet) means nothing to the table.
        return { refused: true };
      }
      const name = RENAMED[raw] ?? raw;
      if (!KNOWN.has(name) || raw.startsWith('_XLFN.')) unknown = true;
      out += `${name}(`;
      continue;
    }
    if (match[4] !== undefined) {
      out += match[4];
      continue;
    }
    out += match[5]!;
  }
  if (unknown) return { unknownFunction: true };
  return out === '' ? { refused: true } : { formula: out };
}

/** An OpenDocument formula ("of:=SUM([.A1:.B2])") in the A1 form the translator reads, or null for other sheets and syntaxes. */
export function openDocumentFormula(text: string): string | null {
  const body = text.replace(/^(?:of|oooc|msoxl):/i, '').replace(/^=/, '');
  // Only references within this table ("[.A1]") are rewritten; one naming a sheet ("[$Other.A1]") is left
  // with its bracket and refused below.
  let out = body.replace(/\[\.(\$?[A-Za-z]+\$?\d+)(?::\.(\$?[A-Za-z]+\$?\d+))?\]/g, (_all, from: string, to?: string) => (to ? `${from}:${to}` : from));
  if (out.includes('[')) return null;
  out = out.replace(/;/g, ',');
  return out;
}
