// One sheet as a Markdown table in the editor's syntax: its used range (collapsed when it is mostly
// empty), column alignments, cell fills, and formulas kept live only where the editor computes what the
// spreadsheet program saved.
import { evaluateTableFormulas } from '../../../formulas/formulas';
import { delimiterRow, tableFillComment, type Alignment } from '../../../syntax/blocks';
import { translateFormula, type CellPlace } from './formulaText';

export type CellAlign = 'left' | 'center' | 'right';

export interface SheetCell {
  /** The value as shown in the table (already formatted). */
  text: string;
  /** The formula without its leading "=", in A1 form with sheet positions. */
  formula?: string;
  /** The number the file saved as the formula's result, when it saved one. */
  cached?: number;
  /** A colour name of the table fills. */
  fill?: string;
  align?: CellAlign;
}

export interface Sheet {
  name: string;
  /** Sheet row → sheet column → cell; only cells with a value or a formula. */
  rows: Map<number, Map<number, SheetCell>>;
}

export interface SheetTable {
  markdown: string;
  rowCount: number;
  liveFormulas: number;
  /** Formulas that fell back because they use a function the editor lacks. */
  unknownFunctions: number;
  filled: boolean;
  collapsed: boolean;
}

export const LARGE_SHEET_ROWS = 1_000;
const COLLAPSE_CELLS = 500_000;
const MAX_ROUNDS = 10;

export function setCell(sheet: Sheet, row: number, column: number, cell: SheetCell): void {
  let cells = sheet.rows.get(row);
  if (!cells) {
    cells = new Map();
    sheet.rows.set(row, cells);
  }
  cells.set(column, cell);
}

/** Text safe inside a table cell that reads as itself, not as Markdown, a formula or a column break; numbers stay as they are for the formulas that read them. */
export function escapeCell(text: string): string {
  const escaped = text
    .replace(/\r\n?/g, '\n')
    .replace(/[\\`*_[\]<>~|]/g, (char) => `\\${char}`)
    .replace(/\n/g, '<br>');
  return escaped.replace(/^(\s*)=/, '$1\\=');
}

// Kept positions in order, and the nearest kept one from any sheet position.
function placeOf(kept: number[]): { at(index: number): number | null; within(index: number, up: boolean): number | null } {
  const position = new Map(kept.map((index, order) => [index, order]));
  return {
    at: (index) => position.get(index) ?? null,
    within: (index, up) => {
      // Binary search for the first kept index at or after `index`.
      let low = 0;
      let high = kept.length;
      while (low < high) {
        const middle = (low + high) >> 1;
        if (kept[middle]! < index) low = middle + 1;
        else high = middle;
      }
      if (!up) return low < kept.length ? low : null;
      if (low < kept.length && kept[low] === index) return low;
      return low - 1 >= 0 ? low - 1 : null;
    },
  };
}

/** The sheet as a table, or null when it holds nothing. */
export function sheetToTable(sheet: Sheet): SheetTable | null {
  const rowIndexes = [...sheet.rows.keys()].filter((row) => sheet.rows.get(row)!.size > 0).sort((a, b) => a - b);
  if (rowIndexes.length === 0) return null;
  const columnSet = new Set<number>();
  let filledCount = 0;
  for (const cells of sheet.rows.values()) {
    for (const column of cells.keys()) columnSet.add(column);
    filledCount += cells.size;
  }
  const columnIndexes = [...columnSet].sort((a, b) => a - b);
  const top = rowIndexes[0]!;
  const bottom = rowIndexes[rowIndexes.length - 1]!;
  const left = columnIndexes[0]!;
  const right = columnIndexes[columnIndexes.length - 1]!;
  const area = (bottom - top + 1) * (right - left + 1);
  const collapsed = area > COLLAPSE_CELLS && filledCount * 5 < area;
  const span = (from: number, to: number) => Array.from({ length: to - from + 1 }, (_, index) => from + index);
  const keptRows = collapsed ? rowIndexes : span(top, bottom);
  const keptColumns = collapsed ? columnIndexes : span(left, right);
  const rowPlace = placeOf(keptRows);
  const columnPlace = placeOf(keptColumns);
  const place: CellPlace = { row: rowPlace.at, column: columnPlace.at, rowWithin: rowPlace.within, columnWithin: columnPlace.within };

  const texts: string[][] = keptRows.map((row) => {
    const cells = sheet.rows.get(row);
    return keptColumns.map((column) => {
      const cell = cells?.get(column);
      return cell ? escapeCell(cell.text) : '';
    });
  });

  // Translate every formula, then let the engine check them against the saved results.
  type Live = { row: number; column: number; cell: SheetCell; random: boolean };
  let live: Live[] = [];
  let unknownFunctions = 0;
  keptRows.forEach((row, tableRow) => {
    const cells = sheet.rows.get(row);
    if (!cells) return;
    keptColumns.forEach((column, tableColumn) => {
      const cell = cells.get(column);
      if (cell?.formula === undefined) return;
      const translated = translateFormula(cell.formula, place);
      if ('formula' in translated) {
        texts[tableRow]![tableColumn] = `=${translated.formula}`;
        live.push({ row: tableRow, column: tableColumn, cell, random: /\bRAND\s*\(/i.test(translated.formula) });
        return;
      }
      if ('unknownFunction' in translated) unknownFunctions += 1;
      texts[tableRow]![tableColumn] = fallbackText(cell);
    });
  });
  for (let round = 0; round < MAX_ROUNDS && live.length > 0; round += 1) {
    const results = evaluateTableFormulas(texts);
    const failing = live.filter(({ row, column, cell, random }) => {
      const result = results[row]?.[column];
      if (!result || !('value' in result)) return true;
      if (random || cell.cached === undefined) return false;
      return Math.abs(result.value - cell.cached) > Math.max(0.000001, Math.abs(cell.cached) * 0.0001);
    });
    if (failing.length === 0) break;
    for (const { row, column, cell } of failing) texts[row]![column] = fallbackText(cell);
    const failed = new Set(failing);
    live = live.filter((entry) => !failed.has(entry));
    // A fallback changes what other formulas read; past the last round the remaining ones are kept as they are.
    if (round === MAX_ROUNDS - 1) break;
  }

  const alignments: Alignment[] = keptColumns.map((column) => columnAlignment(sheet, keptRows.slice(1), column));
  const line = (cells: readonly string[]) => `| ${cells.map((cell) => cell || ' ').join(' | ')} |`;
  const lines = [line(texts[0]!), delimiterRow(line(texts[0]!), null, alignments), ...texts.slice(1).map(line)];
  const fills = keptRows.map((row) => {
    const cells = sheet.rows.get(row);
    return keptColumns.map((column) => cells?.get(column)?.fill ?? null);
  });
  const filled = fills.some((cells) => cells.some((fill) => fill !== null));
  const fillLine = filled ? tableFillComment(fills) : null;
  if (fillLine) lines.push(fillLine);
  return {
    markdown: lines.join('\n'),
    rowCount: keptRows.length,
    liveFormulas: live.length,
    unknownFunctions,
    filled,
    collapsed,
  };
}

// What a formula cell shows when it cannot stay live: the saved result, else the formula as code.
function fallbackText(cell: SheetCell): string {
  if (cell.text !== '') return escapeCell(cell.text);
  return `\`=${cell.formula!.replace(/`/g, "'")}\``;
}

function columnAlignment(sheet: Sheet, bodyRows: readonly number[], column: number): Alignment {
  let total = 0;
  let centred = 0;
  let right = 0;
  for (const row of bodyRows) {
    const cell = sheet.rows.get(row)?.get(column);
    if (!cell) continue;
    total += 1;
    if (cell.align === 'center') centred += 1;
    else if (cell.align === 'right') right += 1;
  }
  if (total === 0) return 'left';
  if (centred / total >= 0.6) return 'center';
  if (right / total >= 0.6) return 'right';
  return 'left';
}
