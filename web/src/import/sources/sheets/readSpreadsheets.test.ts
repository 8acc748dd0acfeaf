import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { buildZip } from '../../zipTesting';
import { customFormat, builtInFormat, fillName, serialDate } from './cellFormat';
import { readSpreadsheets } from './readSpreadsheets';
import { texts } from './texts';

const noProgress = () => {};
const fileOf = (data: Uint8Array | string, name: string) => new File([data as BlobPart], name, { lastModified: Date.UTC(2024, 0, 2) });

type XCell = { r: string; v?: string | number; t?: string; f?: string; s?: number; shared?: { si: number; ref?: string } };

function formulaXml(cell: XCell): string {
  if (cell.shared) return `<f t="shared" si="${cell.shared.si}"${cell.shared.ref ? ` ref="${cell.shared.ref}"` : ''}>${cell.f ?? ''}</f>`;
  return cell.f ? `<f>${cell.f}</f>` : '';
}

function worksheet(cells: XCell[]): string {
  const rows = new Map<number, XCell[]>();
  for (const cell of cells) {
    const row = Number(/\d+/.exec(cell.r)![0]);
    rows.set(row, [...(rows.get(row) ?? []), cell]);
  }
  const body = [...rows.entries()]
    .sort((a, b) => a[0] - b[0])
    .map(([row, list]) => `<row r="${row}">${list
      .map((cell) => `<c r="${cell.r}"${cell.t ? ` t="${cell.t}"` : ''}${cell.s !== undefined ? ` s="${cell.s}"` : ''}>${formulaXml(cell)}${cell.v !== undefined ? `<v>${cell.v}</v>` : ''}</c>`)
      .join('')}</row>`)
    .join('');
  return `<?xml version="1.0"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>${body}</sheetData></worksheet>`;
}

const STYLES = `<?xml version="1.0"?><styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">
<numFmts count="1"><numFmt numFmtId="164" formatCode="&quot;€&quot;#,##0.00;[Red]-&quot;€&quot;#,##0.00"/></numFmts>
<fills count="4"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill>
<fill><patternFill patternType="solid"><fgColor rgb="FFFFFF00"/></patternFill></fill>
<fill><patternFill patternType="solid"><fgColor indexed="10"/></patternFill></fill></fills>
<cellXfs count="6"><xf numFmtId="0" fillId="0"/><xf numFmtId="0" fillId="2"/><xf numFmtId="0" fillId="3"><alignment horizontal="center"/></xf>
<xf numFmtId="14" fillId="0"/><xf numFmtId="164" fillId="0"><alignment horizontal="right"/></xf><xf numFmtId="9" fillId="1"/></cellXfs></styleSheet>`;

function xlsx(sheets: { name: string; cells: XCell[] }[], strings: string[] = [], extra: { name: string; data: string }[] = []): Uint8Array {
  return buildZip([
    { name: '[Content_Types].xml', data: '<?xml version="1.0"?><Types/>' },
    {
      name: 'xl/workbook.xml',
      data: `<?xml version="1.0"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets>${sheets
        .map((sheet, index) => `<sheet name="${sheet.name}" sheetId="${index + 1}" r:id="rId${index + 1}"/>`)
        .join('')}</sheets></workbook>`,
    },
    {
      name: 'xl/_rels/workbook.xml.rels',
      data: `<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">${sheets
        .map((_sheet, index) => `<Relationship Id="rId${index + 1}" Type="worksheet" Target="worksheets/sheet${index + 1}.xml"/>`)
        .join('')}</Relationships>`,
    },
    { name: 'xl/styles.xml', data: STYLES },
    {
      name: 'xl/sharedStrings.xml',
      data: `<?xml version="1.0"?><sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">${strings.map((text) => `<si><t>${text}</t></si>`).join('')}</sst>`,
    },
    ...sheets.map((sheet, index) => ({ name: `xl/worksheets/sheet${index + 1}.xml`, data: worksheet(sheet.cells), deflate: true })),
    ...extra,
  ]);
}

const ODS_HEAD = '<?xml version="1.0"?><office:document-content xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0">';

function ods(content: string): Uint8Array {
  return buildZip([
    { name: 'mimetype', data: 'application/vnd.oasis.opendocument.spreadsheet' },
    { name: 'content.xml', data: content, deflate: true },
  ]);
}

const tableLines = (body: string) => body.split('\n');

describe('spreadsheet workbooks', () => {
  it('names a lone Sheet1 after the file and reads shared strings, dates, currency, fills and alignment', async () => {
    const data = xlsx([{
      name: 'Sheet1',
      cells: [
        { r: 'A1', t: 's', v: 0 }, { r: 'B1', t: 's', v: 1 }, { r: 'C1', t: 's', v: 2 },
        { r: 'A2', v: 45292, s: 3 }, { r: 'B2', v: 1234.5, s: 4 }, { r: 'C2', t: 's', v: 3, s: 2 },
        { r: 'A3', v: 45293, s: 3 }, { r: 'B3', v: -2, s: 4 }, { r: 'C3', t: 's', v: 4, s: 1 },
      ],
    }], ['Day', 'Cost', 'Note', 'a|b', '*x*']);
    const result = await readSpreadsheets(fileOf(data, 'Budget 2024.xlsx'), noProgress);
    expect(result.notes.map((note) => note.title)).toEqual(['Budget 2024']);
    expect(result.notes[0]!.folderPath).toEqual([]);
    expect(result.folders).toEqual([]);
    expect(tableLines(result.notes[0]!.body)).toEqual([
      '| Day | Cost | Note |',
      '| --- | ---: | --- |',
      '| 2024-01-01 | €1234.50 | a\\|b |',
      '| 2024-01-02 | -€2.00 | \\*x\\* |',
      '<!-- table-fill: r1c2=red r2c2=yellow -->',
    ]);
    expect(result.transforms).toContain('Matched cell background colors to the editor palette in 1 sheet.');
  });

  it('keeps formulas live only where the editor computes the saved result', async () => {
    const data = xlsx([
      {
        name: 'Sums',
        cells: [
          { r: 'A1', v: 1 }, { r: 'A2', v: 2 }, { r: 'A3', v: 3 },
          { r: 'B5', f: 'SUM(A1:A3)', v: 6 },
          { r: 'B6', f: 'XIRR(A1:A3)', v: 0.25 },
          { r: 'B7', f: 'SUM(A1:A2)', v: 99 },
          // Agrees while B7 is live; once B7 falls back to its saved 99 it no longer does.
          { r: 'B8', f: 'B7', v: 3 },
          { r: 'B9', f: 'Other!A1*2', v: 8 },
        ],
      },
      { name: 'Shifted', cells: [{ r: 'C3', t: 's', v: 0 }, { r: 'C4', v: 5 }, { r: 'C5', v: 7 }, { r: 'D6', f: '$C$4+C5', v: 12 }] },
      {
        // A formula filled down is written once and shared by the cells below it.
        name: 'Filled',
        cells: [
          { r: 'A1', v: 1 }, { r: 'B1', f: 'A1*2', shared: { si: 0, ref: 'B1:B3' }, v: 2 },
          { r: 'A2', v: 2 }, { r: 'B2', shared: { si: 0 }, v: 4 },
          { r: 'A3', v: 3 }, { r: 'B3', shared: { si: 0 }, v: 6 },
        ],
      },
    ], ['n']);
    const result = await readSpreadsheets(fileOf(data, 'Book.xlsx'), noProgress);
    const [sums, shifted, filled] = result.notes.map((note) => tableLines(note.body).map((line) => line.split(' | ').pop()!.replace(/ \|$/, '')));
    expect(sums!.slice(5)).toEqual(['=SUM(A1:A3)', '0.25', '99', '3', '8']);
    expect(shifted!.at(-1)).toBe('=A2+A3');
    expect([filled![0], ...filled!.slice(2)]).toEqual(['=A1*2', '=A2*2', '=A3*2']);
    expect(result.transforms).toContain('Kept 5 live table formulas.');
    expect(result.warnings).toContain('Kept the saved result for 1 formula that uses spreadsheet functions the editor does not compute.');
  });

  it('makes a folder of a workbook with several sheets and skips its empty ones', async () => {
    const data = xlsx([
      { name: 'Jan', cells: [{ r: 'A1', v: 1 }] },
      { name: 'Blank', cells: [] },
      { name: 'Feb', cells: [{ r: 'A1', v: 2 }] },
    ]);
    const result = await readSpreadsheets(fileOf(data, 'Months.xlsx'), noProgress);
    expect(result.notes.map((note) => [note.title, note.folderPath])).toEqual([['Jan', ['Months']], ['Feb', ['Months']]]);
    expect(result.folders!.map((folder) => folder.name)).toEqual(['Months']);
    expect(result.notes.every((note) => note.folderId === result.folders![0]!.id)).toBe(true);
    expect(result.warnings).toContain('Skipped 1 empty sheet.');
  });

  it('collapses a mostly empty used range to its filled rows and columns', async () => {
    const cells: XCell[] = [];
    for (let index = 0; index < 100; index += 1) cells.push({ r: `${letters(index * 10)}${index * 10 + 1}`, v: index });
    const result = await readSpreadsheets(fileOf(xlsx([{ name: 'Sheet1', cells }]), 'Sparse.xlsx'), noProgress);
    const lines = tableLines(result.notes[0]!.body);
    expect(lines).toHaveLength(101);
    expect(lines[0]!.split('|')).toHaveLength(102);
    expect(lines[2]!.split('|').map((cell) => cell.trim())[2]).toBe('1');
    expect(result.warnings).toContain('Collapsed large empty gaps in 1 sheet so it fits cleanly as a table.');
  });
});

function letters(index: number): string {
  let out = '';
  for (let rest = index + 1; rest > 0; rest = Math.floor((rest - 1) / 26)) out = String.fromCharCode(65 + ((rest - 1) % 26)) + out;
  return out;
}

describe('OpenDocument and text sheets', () => {
  it('reads value types, styles and formulas of content.xml', async () => {
    const content = `${ODS_HEAD}<office:automatic-styles><style:style style:name="ce1" style:family="table-cell"><style:table-cell-properties fo:background-color="#ff0000"/><style:paragraph-properties fo:text-align="center"/></style:style></office:automatic-styles><office:body><office:spreadsheet><table:table table:name="Only">
<table:table-row><table:table-cell office:value-type="string"><text:p>Item</text:p></table:table-cell><table:table-cell office:value-type="string"><text:p>Share</text:p></table:table-cell></table:table-row>
<table:table-row><table:table-cell table:style-name="ce1" office:value-type="float" office:value="4"><text:p>4</text:p></table:table-cell><table:table-cell office:value-type="percentage" office:value="0.25"><text:p>25 %</text:p></table:table-cell></table:table-row>
<table:table-row table:number-rows-repeated="3"><table:table-cell table:number-columns-repeated="1024"/></table:table-row>
<table:table-row><table:table-cell table:style-name="ce1" table:formula="of:=SUM([.A2:.A4])" office:value-type="float" office:value="4"><text:p>4</text:p></table:table-cell><table:table-cell office:value-type="boolean" office:boolean-value="true"/></table:table-row>
</table:table></office:spreadsheet></office:body></office:document-content>`;
    const result = await readSpreadsheets(fileOf(ods(content), 'Shares.ods'), noProgress);
    expect(result.notes.map((note) => note.title)).toEqual(['Shares']);
    expect(tableLines(result.notes[0]!.body)).toEqual([
      '| Item | Share |',
      '| :---: | --- |',
      '| 4 | 25% |',
      '|   |   |',
      '|   |   |',
      '|   |   |',
      '| =SUM(A2:A4) | TRUE |',
      '<!-- table-fill: r1c0=red r5c0=red -->',
    ]);
  });

  it('expands a repeated row at most 500 times and says part was left out', async () => {
    const content = `${ODS_HEAD}<office:body><office:spreadsheet><table:table table:name="Big"><table:table-row table:number-rows-repeated="1000000"><table:table-cell office:value-type="string"><text:p>same</text:p></table:table-cell></table:table-row></table:table></office:spreadsheet></office:body></office:document-content>`;
    const result = await readSpreadsheets(fileOf(ods(content), 'Big.ods'), noProgress);
    expect(tableLines(result.notes[0]!.body)).toHaveLength(501);
    expect(result.warnings).toContain('Big was larger than an import can take, so part of it was left out.');
  });

  it.each([
    ['People.csv', 'name;age\nAda;36\n', '| name | age |\n| --- | --- |\n| Ada | 36 |'],
    ['Tabs.tsv', 'a,b\tc\n=1+1\t2\n', '| a,b | c |\n| --- | --- |\n| \\=1+1 | 2 |'],
  ])('reads %s as one sheet', async (name, text, table) => {
    const result = await readSpreadsheets(fileOf(text, name), noProgress);
    expect(result.notes.map((note) => [note.title, note.body])).toEqual([[name.replace(/\..+$/, ''), table]]);
  });

  it('reads a zip of spreadsheets with its folders, counting legacy and locked files', async () => {
    const inner = xlsx([{ name: 'Sheet1', cells: [{ r: 'A1', v: 3 }] }]);
    const locked = new Uint8Array([0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1, 0, 0]);
    const data = buildZip([
      { name: 'Export/Finance/Q1.xlsx', data: inner, modified: new Date(2023, 5, 7, 9, 30) },
      { name: 'Export/Lists/todo.csv', data: 'task\nbuy milk\n' },
      { name: 'Export/old.xls', data: 'x' },
      { name: 'Export/Finance/secret.xlsx', data: locked },
    ]);
    const result = await readSpreadsheets(fileOf(data, 'Sheets.zip'), noProgress);
    expect(result.notes.map((note) => [note.title, note.folderPath])).toEqual([['Q1', ['Finance']], ['todo', ['Lists']]]);
    // Each entry keeps its own date; one the archiver left undated takes the zip's.
    expect(result.notes.map((note) => [note.createdAt, note.updatedAt])).toEqual([
      [new Date(2023, 5, 7, 9, 30).toISOString(), new Date(2023, 5, 7, 9, 30).toISOString()],
      [new Date(Date.UTC(2024, 0, 2)).toISOString(), new Date(Date.UTC(2024, 0, 2)).toISOString()],
    ]);
    expect(result.folders!.map((folder) => folder.name).sort()).toEqual(['Finance', 'Lists']);
    expect(result.warnings).toEqual(expect.arrayContaining([
      'Skipped 1 legacy .xls file. Save it as .xlsx or .csv to import it.',
      'Skipped 1 password-protected spreadsheet.',
    ]));
    expect(result.transforms).toContain('Rebuilt 2 folders from your spreadsheets (2 notes filed).');
  });
});

describe('damaged workbooks inside a zip', () => {
  const good = xlsx([{ name: 'Sheet1', cells: [{ r: 'A1', v: 3 }] }]);
  const damaged: [string, Uint8Array | string][] = [
    ['cut.xlsx', buildZip([{ name: 'xl/workbook.xml', data: '<workbook><sheets><sheet name="A" r:id="x"' }])],
    ['entities.ods', ods('<?xml version="1.0"?><!DOCTYPE x [<!ENTITY a "a">]><office:document-content xmlns:office="o">&a;</office:document-content>')],
    ['plain.xlsx', 'not a workbook at all'],
    ['broken.ods', new Uint8Array([0x50, 0x4b, 3, 4, 0, 0, 0])],
    ['stranger.xlsx', buildZip([{ name: 'readme.txt', data: 'hello' }])],
  ];

  it('skips each damaged one by name and imports the rest', async () => {
    const data = buildZip([{ name: 'Good.xlsx', data: good }, ...damaged.map(([name, bytes]) => ({ name, data: bytes }))]);
    const result = await readSpreadsheets(fileOf(data, 'Sheets.zip'), noProgress);
    expect(result.notes.map((note) => note.title)).toEqual(['Good']);
    expect(result.warnings).toContain(`5 spreadsheets could not be read and were skipped: ${damaged.map(([name]) => name).join(', ')}.`);
  });

  it('fails with the damaged text when nothing else was readable', async () => {
    const data = buildZip([{ name: damaged[0]![0], data: damaged[0]![1] }]);
    await expect(readSpreadsheets(fileOf(data, 'Sheets.zip'), noProgress)).rejects.toThrow(texts.damaged());
  });
});

describe('refused spreadsheet files', () => {
  const compound = new Uint8Array([0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1, 1, 2, 3]);
  const nested = `<?xml version="1.0"?><!DOCTYPE lol [<!ENTITY a "aaaa"><!ENTITY b "&a;&a;&a;&a;">]><office:document-content xmlns:office="o">&b;</office:document-content>`;
  it.each<[string, Uint8Array | string, string]>([
    ['Old.xls', 'anything', texts.legacy()],
    ['Locked.xlsx', compound, texts.protected()],
    ['Locked.ods', compound, texts.protected()],
    ['Plain.xlsx', 'just text', texts.notASpreadsheet()],
    ['Entities.ods', ods(nested), texts.damaged()],
    ['Blank.xlsx', xlsx([{ name: 'S', cells: [] }]), texts.empty()],
    ['Cut.xlsx', buildZip([{ name: 'xl/workbook.xml', data: '<workbook><sheets><sheet name="A" r:id="x"' }]), texts.damaged()],
    ['Empty.csv', '\n\n', texts.empty()],
  ])('%s fails with its text', async (name, data, message) => {
    await expect(readSpreadsheets(fileOf(data, name), noProgress)).rejects.toThrow(message);
  });
});

describe('cell formats and fills', () => {
  it.each([
    ['#,##0.00 [$€-407]', 'number'],
    ['[$$-409]#,##0.00', 'number'],
    ['"$"#,##0.00', 'currency'],
    ['£#,##0;[Red]-£#,##0', 'currency'],
    ['0.0%', 'percent'],
    ['yyyy-mm-dd', 'date'],
    ['d-mmm', 'date'],
    ['hh:mm:ss', 'time'],
    ['h:mm AM/PM', 'time'],
    ['[h]:mm', 'number'],
    ['#,##0.00 "h"', 'number'],
  ])('the code %s is a %s format', (code, kind) => {
    expect(customFormat(code).kind).toBe(kind);
  });

  it('reads built-in ids and date serials', () => {
    expect([14, 22, 18, 47, 9, 10, 2].map((id) => builtInFormat(id).kind)).toEqual(['date', 'date', 'time', 'time', 'percent', 'percent', 'number']);
    expect([1, 59, 61, 45292.5].map(serialDate)).toEqual(['1900-01-01', '1900-02-28', '1900-03-01', '2024-01-01 12:00']);
  });

  it.each([
    ['FFFFFF00', 'yellow'],
    ['#fecaca', 'red'],
    ['0000FF', 'blue'],
    ['FFFFFF', null],
    ['C0C0C0', 'gray'],
    ['00FF00', 'green'],
  ])('the fill %s becomes %s', (hex, name) => {
    expect(fillName(hex)).toBe(name);
  });
});

// Files written by LibreOffice from the flat sources in tests/fixtures/office (tools/office-fixtures).
const fixture = (name: string) => fileOf(new Uint8Array(readFileSync(resolve(process.cwd(), 'tests/fixtures/office', name))), name);

describe('workbooks saved by a spreadsheet program', () => {
  it.each(['Groceries.xlsx', 'Groceries.ods'])('%s imports as one note with its total live', async (name) => {
    const result = await readSpreadsheets(fixture(name), noProgress);
    expect(result.notes.map((note) => note.title)).toEqual(['Groceries']);
    expect(tableLines(result.notes[0]!.body)).toEqual([
      '| Item | Qty |',
      '| --- | --- |',
      '| Apples | 4 |',
      '| Pears | 2 |',
      '| Total | =SUM(B2:B3) |',
      '<!-- table-fill: r3c0=yellow -->',
    ]);
    expect(result.transforms).toContain('Kept 1 live table formula.');
  });

  it('keeps 500 copies of a row repeated a million times', async () => {
    const result = await readSpreadsheets(fixture('Repeated.ods'), noProgress);
    expect(tableLines(result.notes[0]!.body).filter((line) => line === '| Item | Qty |')).toHaveLength(500);
    expect(result.warnings).toContain('Repeated was larger than an import can take, so part of it was left out.');
  });

  it.each([
    ['Locked.xlsx', texts.protected()],
    ['NoWorkbook.xlsx', texts.damaged()],
    ['Entities.ods', texts.damaged()],
  ])('%s is refused', async (name, message) => {
    await expect(readSpreadsheets(fixture(name), noProgress)).rejects.toThrow(message);
  });
});
