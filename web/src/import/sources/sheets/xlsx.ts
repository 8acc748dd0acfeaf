// The Office Open XML workbook: its sheets in order, shared strings, formulas with their saved results,
// and of each cell style only the number format, a solid fill and the horizontal alignment.
// Its attributes are unqualified by the format (only the relationship id has a prefix), so they are read
// by name directly: a sheet holds hundreds of thousands of them.
import type { ZipArchive } from '../../zipReader';
import { builtInFormat, customFormat, fillName, formatNumber, indexedColour, type NumberFormat } from './cellFormat';
import { columnNumber, shiftFormula } from './formulaText';
import { setCell, type CellAlign, type Sheet, type SheetCell } from './sheetTable';
import { attributeOf, childNamed, childrenNamed, descendantsNamed, localOf, readPart } from './xmlParts';
import { texts } from './texts';

interface CellStyle {
  format: NumberFormat;
  fill: string | null;
  align: CellAlign | undefined;
}

const PLAIN_STYLE: CellStyle = { format: { kind: 'number' }, fill: null, align: undefined };

export const isXlsxArchive = (archive: ZipArchive): boolean => archive.find('xl/workbook.xml') !== undefined;

/** The text of a string item: its runs joined, phonetic guides left out. */
function stringItem(item: Element): string {
  const direct = childNamed(item, 't');
  if (direct) return direct.textContent ?? '';
  return childrenNamed(item, 'r').map((run) => childNamed(run, 't')?.textContent ?? '').join('');
}

function fillOf(fill: Element): string | null {
  const pattern = childNamed(fill, 'patternFill');
  if (!pattern || pattern.getAttribute('patternType') !== 'solid') return null;
  const colour = childNamed(pattern, 'fgColor');
  if (!colour) return null;
  const rgb = colour.getAttribute('rgb');
  if (rgb) return fillName(rgb);
  const indexed = colour.getAttribute('indexed');
  const hex = indexed !== null ? indexedColour(Number(indexed)) : null;
  return hex ? fillName(hex) : null;
}

function alignOf(xf: Element): CellAlign | undefined {
  const horizontal = (childNamed(xf, 'alignment') ?? xf).getAttribute('horizontal');
  if (horizontal === 'center' || horizontal === 'centerContinuous') return 'center';
  if (horizontal === 'right') return 'right';
  if (horizontal === 'left') return 'left';
  return undefined;
}

function stylesOf(root: Element | null): CellStyle[] {
  if (!root) return [];
  const codes = new Map<number, string>();
  for (const format of childrenNamed(childNamed(root, 'numFmts'), 'numFmt')) {
    codes.set(Number(format.getAttribute('numFmtId')), format.getAttribute('formatCode') ?? '');
  }
  const fills = childrenNamed(childNamed(root, 'fills'), 'fill').map(fillOf);
  return childrenNamed(childNamed(root, 'cellXfs'), 'xf').map((xf) => {
    const id = Number(xf.getAttribute('numFmtId') ?? 0);
    const code = codes.get(id);
    return {
      format: code !== undefined ? customFormat(code) : builtInFormat(id),
      fill: fills[Number(xf.getAttribute('fillId') ?? 0)] ?? null,
      align: alignOf(xf),
    };
  });
}

function position(reference: string): { row: number; column: number } | null {
  const match = /^\$?([A-Za-z]{1,3})\$?(\d{1,7})$/.exec(reference);
  return match ? { column: columnNumber(match[1]!), row: Number(match[2]) - 1 } : null;
}

function readSheet(root: Element, name: string, strings: readonly string[], styles: readonly CellStyle[]): Sheet {
  const sheet: Sheet = { name, rows: new Map() };
  const shared = new Map<string, { formula: string; row: number; column: number }>();
  let rowIndex = -1;
  // Walked sibling by sibling: a sheet's cells are most of the import's work, and no lists are built for them.
  for (let row = childNamed(root, 'sheetData')?.firstElementChild ?? null; row; row = row.nextElementSibling) {
    if (localOf(row) !== 'row') continue;
    const stated = Number(row.getAttribute('r'));
    rowIndex = Number.isInteger(stated) && stated > 0 ? stated - 1 : rowIndex + 1;
    let columnIndex = -1;
    for (let c = row.firstElementChild; c; c = c.nextElementSibling) {
      if (localOf(c) !== 'c') continue;
      const place = position(c.getAttribute('r') ?? '');
      columnIndex = place ? place.column : columnIndex + 1;
      const rowOfCell = place ? place.row : rowIndex;
      const style = styles[Number(c.getAttribute('s') ?? 0)] ?? PLAIN_STYLE;
      const type = c.getAttribute('t') ?? 'n';
      let value: string | null = null;
      let formulaNode: Element | undefined;
      let inline: Element | undefined;
      for (let child = c.firstElementChild; child; child = child.nextElementSibling) {
        const local = localOf(child);
        if (local === 'v') value = child.textContent ?? '';
        else if (local === 'f') formulaNode = child;
        else if (local === 'is') inline = child;
      }
      let formula: string | undefined;
      if (formulaNode) {
        const text = formulaNode.textContent ?? '';
        const group = formulaNode.getAttribute('si');
        if (formulaNode.getAttribute('t') === 'shared' && group !== null) {
          if (text.trim() !== '') shared.set(group, { formula: text, row: rowOfCell, column: columnIndex });
          else {
            const master = shared.get(group);
            formula = master ? shiftFormula(master.formula, rowOfCell - master.row, columnIndex - master.column) ?? undefined : undefined;
          }
        }
        if (formula === undefined && text.trim() !== '') formula = text;
      }
      let text = '';
      let cached: number | undefined;
      if (type === 's') text = value !== null ? strings[Number(value)] ?? '' : '';
      else if (type === 'inlineStr') text = inline ? stringItem(inline) : '';
      else if (type === 'str' || type === 'e') text = value ?? '';
      else if (type === 'b') text = value === '1' ? 'TRUE' : value === '0' ? 'FALSE' : '';
      else if (value !== null && value.trim() !== '') {
        const number = Number(value);
        if (Number.isFinite(number)) {
          cached = number;
          text = formatNumber(number, style.format);
        } else text = value;
      }
      if (text === '' && formula === undefined) continue;
      const cell: SheetCell = { text };
      if (formula !== undefined) {
        cell.formula = formula;
        if (cached !== undefined) cell.cached = cached;
      }
      if (style.fill) cell.fill = style.fill;
      if (style.align) cell.align = style.align;
      setCell(sheet, rowOfCell, columnIndex, cell);
    }
  }
  return sheet;
}

/** Every worksheet of the workbook in its order; chart sheets and missing parts are passed over. */
export async function readXlsx(archive: ZipArchive): Promise<Sheet[]> {
  const workbookEntry = archive.find('xl/workbook.xml');
  if (!workbookEntry) throw new Error(texts.damaged());
  const workbook = await readPart(archive, workbookEntry);
  const relsEntry = archive.find('xl/_rels/workbook.xml.rels');
  const targets = new Map<string, string>();
  if (relsEntry) {
    for (const relation of descendantsNamed(await readPart(archive, relsEntry), 'Relationship')) {
      targets.set(relation.getAttribute('Id') ?? '', relation.getAttribute('Target') ?? '');
    }
  }
  const stringsEntry = archive.find('xl/sharedStrings.xml');
  const strings = stringsEntry ? childrenNamed(await readPart(archive, stringsEntry), 'si').map(stringItem) : [];
  const stylesEntry = archive.find('xl/styles.xml');
  const styles = stylesOf(stylesEntry ? await readPart(archive, stylesEntry) : null);
  const sheets: Sheet[] = [];
  const declared = childrenNamed(childNamed(workbook, 'sheets'), 'sheet');
  for (const [index, declaration] of declared.entries()) {
    const target = targets.get(attributeOf(declaration, 'id') ?? '') ?? `worksheets/sheet${index + 1}.xml`;
    const path = target.startsWith('/') ? target.slice(1) : `xl/${target}`;
    const entry = archive.find(path.replace(/\/\.\//g, '/'));
    if (!entry) continue;
    const root = await readPart(archive, entry);
    if (localOf(root) !== 'worksheet') continue;
    sheets.push(readSheet(root, declaration.getAttribute('name') ?? `Sheet${index + 1}`, strings, styles));
  }
  return sheets;
}
