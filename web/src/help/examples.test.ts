import { unzipSync, strFromU8 } from 'fflate';
import { describe, expect, test } from 'vitest';
import { parseGpxXml } from '../places/geoParse';
import { FORMULA_SHEET, gpxExample, spreadsheetExample } from './examples';

describe('the help example files', () => {
  test('the track imports as one track with its points, elevation, times and the waypoint', () => {
    const result = parseGpxXml(gpxExample(), 'gpx-track-example.gpx');
    expect(result.skippedInvalid + result.skippedNoCoords).toBe(0);
    expect(result.items.map((item) => item.kind)).toEqual(['track']);
    const { track } = result.items[0] as Extract<(typeof result.items)[number], { kind: 'track' }>;
    expect(track.points).toHaveLength(11);
    expect(track.waypoints.map((point) => point.name)).toEqual(['Bench with a view']);
    expect([track.minEleM, track.maxEleM, track.durationSec]).toEqual([408, 417, 600]);
  });

  test('the workbook holds every formula with the value the table engine gives it', () => {
    const files = unzipSync(spreadsheetExample());
    expect(Object.keys(files).sort()).toEqual(['[Content_Types].xml', '_rels/.rels', 'xl/_rels/workbook.xml.rels', 'xl/workbook.xml', 'xl/worksheets/sheet1.xml']);
    for (const part of Object.values(files)) {
      const parsed = new DOMParser().parseFromString(strFromU8(part), 'application/xml');
      expect(parsed.getElementsByTagName('parsererror')).toHaveLength(0);
    }
    const sheet = strFromU8(files['xl/worksheets/sheet1.xml']!);
    const cell = (ref: string) => new RegExp(`<c r="${ref}"><f>([^<]*)</f><v>([^<]*)</v></c>`).exec(sheet)?.slice(1);
    expect(cell('D2')).toEqual(['B2*C2', '7']);
    expect(cell('D5')).toEqual(['SUM(D2:D4)', '17.75']);
    expect(cell('B6')).toEqual(['ROUND(AVERAGE(B2:B4), 2)', '3.25']);
    expect(cell('D9')).toEqual(['ROUND(SQRT(D5), 3)', '4.213']);
    const formulas = FORMULA_SHEET.flat().filter((text) => text.startsWith('=')).length;
    expect(sheet.match(/<f>/g)).toHaveLength(formulas);
  });

  test('a formula the engine cannot evaluate stops the build rather than shipping a wrong value', () => {
    expect(() => spreadsheetExample([['A'], ['=B1/0+UNKNOWN(1)']])).toThrow(/A2/);
  });

  test('the files are the same from build to build', () => {
    expect(spreadsheetExample()).toEqual(spreadsheetExample());
  });
});
