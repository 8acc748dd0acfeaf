import { strToU8, zipSync } from 'fflate';
import { evaluateTableFormulas } from '../formulas/formulas';

// The example files the help answers link to, made at build time: a short GPS track to import as a
// place, and a workbook whose formulas are the ones tables understand, each with the value our own
// formula engine gives it stored beside it.

export const HELP_EXAMPLE_FILES = {
  gpx: 'help/gpx-track-example.gpx',
  xlsx: 'help/spreadsheet-formulas-example.xlsx',
} as const;

// A walk round a lake: [latitude, longitude, elevation in metres], one point a minute.
const WALK: readonly [number, number, number][] = [
  [47.36672, 8.54304, 408], [47.36598, 8.54411, 409], [47.36521, 8.54507, 411], [47.36433, 8.54562, 414],
  [47.36349, 8.54533, 417], [47.36296, 8.54422, 415], [47.36322, 8.54301, 412], [47.36401, 8.54215, 410],
  [47.36497, 8.54188, 409], [47.36589, 8.54221, 408], [47.36672, 8.54304, 408],
];
const WALK_START = Date.UTC(2026, 4, 9, 7, 30);

export function gpxExample(): string {
  const points = WALK.map(
    ([lat, lon, ele], index) => `      <trkpt lat="${lat}" lon="${lon}"><ele>${ele}</ele><time>${new Date(WALK_START + index * 60_000).toISOString().replace('.000', '')}</time></trkpt>`,
  );
  return [
    '<?xml version="1.0" encoding="UTF-8"?>',
    '<gpx version="1.1" creator="Tessellarium help" xmlns="http://www.topografix.com/GPX/1/1">',
    '  <metadata><name>Morning walk by the lake</name><desc>An example track with elevation and times.</desc></metadata>',
    '  <wpt lat="47.36296" lon="8.54422"><name>Bench with a view</name></wpt>',
    '  <trk>',
    '    <name>Morning walk by the lake</name>',
    '    <trkseg>',
    ...points,
    '    </trkseg>',
    '  </trk>',
    '</gpx>',
    '',
  ].join('\n');
}

/** The workbook's one sheet as table cells: text, numbers, and formulas starting with "=". */
export const FORMULA_SHEET: readonly (readonly string[])[] = [
  ['Item', 'Price', 'Quantity', 'Total'],
  ['Coffee', '3.5', '2', '=B2*C2'],
  ['Bagel', '2.25', '3', '=B3*C3'],
  ['Juice', '4', '1', '=B4*C4'],
  ['Sum', '', '=SUM(C2:C4)', '=SUM(D2:D4)'],
  ['Average', '=ROUND(AVERAGE(B2:B4), 2)', '=AVERAGE(C2:C4)', '=ROUND(AVERAGE(D2:D4), 2)'],
  ['Largest', '=MAX(B2:B4)', '=MAX(C2:C4)', '=MAX(D2:D4)'],
  ['Smallest', '=MIN(B2:B4)', '=MIN(C2:C4)', '=MIN(D2:D4)'],
  ['Square root of the sum', '', '', '=ROUND(SQRT(D5), 3)'],
];

const escapeXml = (text: string): string => text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
const columnName = (index: number): string => String.fromCharCode(65 + index);
const NUMBER = /^-?\d+(\.\d+)?$/;

function sheetXml(grid: readonly (readonly string[])[]): string {
  const results = evaluateTableFormulas(grid);
  const rows = grid.map((row, rowIndex) => {
    const cells = row.map((text, columnIndex) => {
      const ref = `${columnName(columnIndex)}${rowIndex + 1}`;
      if (text === '') return '';
      if (text.startsWith('=')) {
        const result = results[rowIndex]![columnIndex];
        if (!result || !('value' in result)) throw new Error(`the example formula in ${ref} does not evaluate`);
        return `<c r="${ref}"><f>${escapeXml(text.slice(1))}</f><v>${result.value}</v></c>`;
      }
      if (NUMBER.test(text)) return `<c r="${ref}"><v>${text}</v></c>`;
      return `<c r="${ref}" t="inlineStr"><is><t>${escapeXml(text)}</t></is></c>`;
    });
    return `<row r="${rowIndex + 1}">${cells.join('')}</row>`;
  });
  return `<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<worksheet xmlns="${MAIN}"><sheetData>${rows.join('')}</sheetData></worksheet>`;
}

const MAIN = 'http://schemas.openxmlformats.org/spreadsheetml/2006/main';
const RELATIONSHIPS = 'http://schemas.openxmlformats.org/package/2006/relationships';
const OFFICE_RELATIONSHIPS = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships';
const HEAD = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n';

export function spreadsheetExample(grid: readonly (readonly string[])[] = FORMULA_SHEET): Uint8Array {
  const parts: Record<string, string> = {
    '[Content_Types].xml':
      `${HEAD}<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">` +
      '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>' +
      '<Default Extension="xml" ContentType="application/xml"/>' +
      '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>' +
      '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>' +
      '</Types>',
    '_rels/.rels': `${HEAD}<Relationships xmlns="${RELATIONSHIPS}"><Relationship Id="rId1" Type="${OFFICE_RELATIONSHIPS}/officeDocument" Target="xl/workbook.xml"/></Relationships>`,
    // Spreadsheet programs recalculate on opening; the stored values are for those that do not.
    'xl/workbook.xml': `${HEAD}<workbook xmlns="${MAIN}" xmlns:r="${OFFICE_RELATIONSHIPS}"><sheets><sheet name="Formulas" sheetId="1" r:id="rId1"/></sheets><calcPr fullCalcOnLoad="1"/></workbook>`,
    'xl/_rels/workbook.xml.rels': `${HEAD}<Relationships xmlns="${RELATIONSHIPS}"><Relationship Id="rId1" Type="${OFFICE_RELATIONSHIPS}/worksheet" Target="worksheets/sheet1.xml"/></Relationships>`,
    'xl/worksheets/sheet1.xml': sheetXml(grid),
  };
  // A fixed time keeps the file the same from build to build.
  const mtime = new Date(Date.UTC(2026, 0, 1));
  return zipSync(Object.fromEntries(Object.entries(parts).map(([name, text]) => [name, [strToU8(text), { mtime }]])), { level: 9 });
}
