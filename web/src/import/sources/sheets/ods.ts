// The OpenDocument spreadsheet: the tables of "content.xml" with their cell styles (fill and
// alignment), value types and formulas. Repeated rows and cells are expanded only so far, so a file that
// repeats one row a million times reads as quickly as a small one.
import type { ZipArchive } from '../../zipReader';
import { fillName, formatNumber, plainNumber } from './cellFormat';
import { openDocumentFormula } from './formulaText';
import { setCell, type CellAlign, type Sheet, type SheetCell } from './sheetTable';
import { attributeOf, childNamed, childrenNamed, descendantsNamed, localOf, readPart } from './xmlParts';
import { texts } from './texts';

export const ODS_REPEAT_MAX = 500;
export const ODS_EMPTY_ADVANCE_MAX = 10_000;

interface CellStyle {
  fill: string | null;
  align: CellAlign | undefined;
}

export interface OdsRead {
  sheets: Sheet[];
  /** A repeat was cut short, so part of the file was left out. */
  truncated: boolean;
}

export const isOdsArchive = (archive: ZipArchive): boolean => archive.find('content.xml') !== undefined;

function stylesOf(root: Element): Map<string, CellStyle> {
  const styles = new Map<string, CellStyle>();
  for (const style of descendantsNamed(root, 'style')) {
    if (attributeOf(style, 'family') !== 'table-cell') continue;
    const cellProperties = childNamed(style, 'table-cell-properties');
    const paragraph = childNamed(style, 'paragraph-properties');
    const background = cellProperties ? attributeOf(cellProperties, 'background-color') : null;
    const textAlign = paragraph ? attributeOf(paragraph, 'text-align') : null;
    const align: CellAlign | undefined = textAlign === 'center' ? 'center' : textAlign === 'end' || textAlign === 'right' ? 'right' : textAlign === 'start' || textAlign === 'left' ? 'left' : undefined;
    styles.set(attributeOf(style, 'name') ?? '', {
      fill: background && background !== 'transparent' ? fillName(background) : null,
      align,
    });
  }
  return styles;
}

function cellText(cell: Element): string {
  return childrenNamed(cell, 'p').map((paragraph) => paragraph.textContent ?? '').join('\n');
}

function readCell(cell: Element, styles: Map<string, CellStyle>, columnStyle: string | null): SheetCell | null {
  const type = attributeOf(cell, 'value-type');
  const raw = attributeOf(cell, 'formula');
  const formula = raw ? openDocumentFormula(raw) ?? undefined : undefined;
  const shown = cellText(cell);
  let text = shown;
  let cached: number | undefined;
  if (type === 'float' || type === 'currency' || type === 'percentage') {
    const value = Number(attributeOf(cell, 'value'));
    if (Number.isFinite(value)) {
      cached = value;
      if (type === 'percentage') text = formatNumber(value, { kind: 'percent' });
      else if (type === 'float') text = plainNumber(value);
      else text = shown || plainNumber(value);
    }
  } else if (type === 'date') text = (attributeOf(cell, 'date-value') ?? shown).replace('T', ' ').replace(/ 00:00(?::00)?$/, '');
  else if (type === 'boolean') text = attributeOf(cell, 'boolean-value') === 'true' ? 'TRUE' : 'FALSE';
  if (text === '' && raw === null) return null;
  const out: SheetCell = { text };
  if (raw !== null) {
    // A formula naming another sheet keeps its own text, which the translation refuses, so its saved result shows.
    out.formula = formula ?? raw.replace(/^(?:of|oooc|msoxl):=?/i, '');
    if (cached !== undefined) out.cached = cached;
  }
  const style = styles.get(attributeOf(cell, 'style-name') ?? columnStyle ?? '');
  if (style?.fill) out.fill = style.fill;
  if (style?.align) out.align = style.align;
  return out;
}

function ownerTable(element: Element): Element | null {
  let parent = element.parentElement;
  while (parent && localOf(parent) !== 'table') parent = parent.parentElement;
  return parent;
}

function readTable(table: Element, styles: Map<string, CellStyle>, read: OdsRead): Sheet {
  const sheet: Sheet = { name: attributeOf(table, 'name') ?? `Sheet${read.sheets.length + 1}`, rows: new Map() };
  const columnStyles: (string | null)[] = [];
  for (const column of descendantsNamed(table, 'table-column')) {
    const repeat = Math.min(Number(attributeOf(column, 'number-columns-repeated') ?? 1) || 1, ODS_EMPTY_ADVANCE_MAX);
    for (let index = 0; index < repeat; index += 1) columnStyles.push(attributeOf(column, 'default-cell-style-name'));
  }
  let rowIndex = 0;
  for (const row of descendantsNamed(table, 'table-row')) {
    // Rows of a table nested in a cell belong to that inner table, not to this sheet.
    if (ownerTable(row) !== table) continue;
    const rowRepeat = Math.max(1, Number(attributeOf(row, 'number-rows-repeated') ?? 1) || 1);
    const cells: { column: number; cell: SheetCell }[] = [];
    let columnIndex = 0;
    for (const element of Array.from(row.children)) {
      const local = localOf(element);
      if (local !== 'table-cell' && local !== 'covered-table-cell') continue;
      const repeat = Math.max(1, Number(attributeOf(element, 'number-columns-repeated') ?? 1) || 1);
      const cell = local === 'table-cell' ? readCell(element, styles, columnStyles[columnIndex] ?? null) : null;
      if (!cell) {
        columnIndex += Math.min(repeat, ODS_EMPTY_ADVANCE_MAX);
        continue;
      }
      if (repeat > ODS_REPEAT_MAX) read.truncated = true;
      for (let index = 0; index < Math.min(repeat, ODS_REPEAT_MAX); index += 1) cells.push({ column: columnIndex + index, cell });
      columnIndex += Math.min(repeat, ODS_REPEAT_MAX);
    }
    if (cells.length === 0) {
      rowIndex += Math.min(rowRepeat, ODS_EMPTY_ADVANCE_MAX);
      continue;
    }
    if (rowRepeat > ODS_REPEAT_MAX) read.truncated = true;
    const times = Math.min(rowRepeat, ODS_REPEAT_MAX);
    for (let index = 0; index < times; index += 1) {
      for (const { column, cell } of cells) setCell(sheet, rowIndex + index, column, cell);
    }
    rowIndex += times;
  }
  return sheet;
}

export async function readOds(archive: ZipArchive): Promise<OdsRead> {
  const entry = archive.find('content.xml');
  if (!entry) throw new Error(texts.damaged());
  const root = await readPart(archive, entry);
  const styles = stylesOf(root);
  const read: OdsRead = { sheets: [], truncated: false };
  const spreadsheet = descendantsNamed(root, 'spreadsheet')[0];
  if (!spreadsheet) return read;
  for (const table of childrenNamed(spreadsheet, 'table')) read.sheets.push(readTable(table, styles, read));
  return read;
}
