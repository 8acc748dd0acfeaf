import Papa from 'papaparse';
import * as ss from 'simple-statistics';
import { describe, expect, it } from 'vitest';
import { addDays } from '../syntax/days';
import { defaultTrackerSettings } from './trackerSettings';
import { csvCell, doctorReport, trackerDayRows, wellnessCsv, wellnessJson, type ReportContext } from './wellnessExports';
import { compareTracker, pearson, wellnessOverview } from './wellnessInsights';
import { buildWellnessContext, summarize, type JournalItem, type WellnessSeries } from './wellnessRange';

const settings = { ...defaultTrackerSettings('DE'), habits: ['read'] };
const journal = (day: string, trackers: Record<string, unknown>): JournalItem => ({ type: 'journal', createdAt: `${day}T12:00:00.000Z`, deleted: 0, trashed: 0, trackers: { journalDate: day, ...trackers } });
const t = (key: string, values?: Record<string, unknown>) => (values ? `${key} ${JSON.stringify(values)}` : key);
const name = (series: WellnessSeries) => series.name ?? series.id;
const readBack = (text: string): string[][] => {
  expect(text.startsWith('\uFEFF')).toBe(true);
  expect(text.endsWith('\r\n')).toBe(true);
  return Papa.parse<string[]>(text.slice(1), { skipEmptyLines: true }).data;
};

describe('CSV', () => {
  it.each([['=SUM(A1)', "'=SUM(A1)"], ['-3 kg', "'-3 kg"], ['a, b', '"a, b"'], ['say "hi"', '"say ""hi"""'], ['plain', 'plain'], ['=1,2', `"'=1,2"`]])('writes %j as %j', (text, cell) => {
    expect(csvCell(text)).toBe(cell);
  });

  it('reads back with the same cells: a date column, used factors only, empty columns dropped, escaped names', () => {
    const custom = [{ id: 'c', name: '=Pain, left', type: 'number', color: '#7048e8', createdAt: '2026-01-01' }];
    const context = buildWellnessContext({
      items: [
        journal('2026-03-01', { mood: 7, habits: { read: true }, factors: ['f1'], customTrackers: [{ trackerId: 'c', value: 2 }] }),
        journal('2026-03-02', { mood: 4, habits: { read: false }, sleep: { hours: 6.5, quality: 'good' } }),
      ],
      range: 'all', today: '2026-03-02', trackerSettings: { ...settings, customTrackers: custom }, medications: [],
    });
    const text = wellnessCsv(context.inRange, context.registry, {
      date: 'Date', series: name, level: (_series, level) => level.toUpperCase(), factors: [{ id: 'f1', name: 'Coffee' }, { id: 'f2', name: 'Unused' }],
    });
    expect(readBack(text)).toEqual([
      ['Date', 'mood', 'Coffee', 'habit-read'.replace('habit-read', context.byId.get('habit-read')!.name!), 'sleepHours (h)', 'sleepQuality', "'=Pain, left"],
      ['2026-03-01', '7', '1', '1', '', '', '2'],
      ['2026-03-02', '4', '0', '0', '6.5', 'GOOD', ''],
    ]);
    expect(text).toContain('\r\n2026-03-01,7,1,1,,,2\r\n');
  });

  it('gives one day as label and value rows in the same words, yes and no spelled out, nothing unlogged', () => {
    const context = buildWellnessContext({
      items: [journal('2026-03-02', { mood: 4, habits: { read: false }, factors: ['f1'], sleep: { hours: 6.5, quality: 'good' } })],
      range: 'all', today: '2026-03-02', trackerSettings: settings, medications: [],
    });
    const rows = trackerDayRows(context.inRange[0]!, context.registry, {
      date: 'Date', series: name, level: (_series, level) => level.toUpperCase(), factors: [{ id: 'f1', name: 'Coffee' }, { id: 'f2', name: 'Unused' }], yes: 'Ja', no: 'Nein',
    });
    expect(rows).toEqual([
      { label: 'mood', value: '4' }, { label: 'Coffee', value: 'Ja' }, { label: context.byId.get('habit-read')!.name!, value: 'Nein' },
      { label: 'sleepHours (h)', value: '6.5' }, { label: 'sleepQuality', value: 'GOOD' },
    ]);
  });

  it('gives the header alone for an empty range', () => {
    const context = buildWellnessContext({ items: [], range: '7d', today: '2026-03-02', trackerSettings: settings, medications: [] });
    expect(readBack(wellnessCsv(context.inRange, context.registry, { date: 'Date', series: name, level: (_s, l) => l }))).toEqual([['Date']]);
  });
});

describe('JSON', () => {
  const items = [
    journal('2026-03-01', { mood: 7, healthSync: { steps: { w: 'phone', v: 100 } }, steps: 100 }),
    journal('2026-03-03', { mood: 5 }),
    journal('2026-03-09', { mood: 2 }),
  ];
  const definitions = { customTrackers: [{ id: 'k', name: 'Cups', type: 'counter', deletedAt: '2026-02-01T00:00:00Z' }], medications: [{ id: 'm', name: 'Iron' }], factors: [{ id: 'f', name: 'Tea' }] };

  it('names the first and last tracked days for the whole range, keeps future days and never writes health-sync records', () => {
    const parsed = JSON.parse(wellnessJson(items, null, null, undefined, definitions, '2026-03-05'));
    expect(parsed).toMatchObject({ version: 2, generated: '2026-03-05', range: { from: '2026-03-01', to: '2026-03-09' } });
    expect(parsed.entries.map((entry: { date: string }) => entry.date)).toEqual(['2026-03-01', '2026-03-03', '2026-03-09']);
    expect(JSON.stringify(parsed.entries)).not.toContain('healthSync');
    expect(parsed.entries[0]).toEqual({ date: '2026-03-01', journalDate: '2026-03-01', mood: 7, steps: 100 });
    expect(parsed.definitions.customTrackers).toEqual([{ id: 'k', name: 'Cups', type: 'counter', limit: null, stoppedAt: null, deletedAt: '2026-02-01T00:00:00Z' }]);
    expect(parsed.definitions.medications[0]).toMatchObject({ id: 'm', asNeeded: false, form: null, refills: [], scheduleHistory: [] });
  });

  it('cuts to the given bounds, and gives null bounds without days', () => {
    expect(JSON.parse(wellnessJson(items, '2026-03-02', '2026-03-05', undefined, definitions, '2026-03-05')).entries).toHaveLength(1);
    expect(JSON.parse(wellnessJson([], null, null, undefined, definitions, '2026-03-05')).range).toEqual({ from: null, to: null });
  });
});

describe('doctor report', () => {
  it('escapes every inserted text, shows "-%" without adherence and opens the print dialog on load', () => {
    const custom = [{ id: 'c', name: '<script>x</script> & "q"', type: 'number', color: '#7048e8', createdAt: '2026-01-01' }];
    const wellness = buildWellnessContext({
      items: [journal('2026-03-01', { mood: 6, customTrackers: [{ trackerId: 'c', value: 3 }] })],
      range: '7d', today: '2026-03-02', trackerSettings: { ...settings, customTrackers: custom }, medications: [],
    });
    const context: ReportContext = { wellness, language: 'en', rtl: false, today: '2026-03-02', seriesName: name, ruleText: () => 'rule', patternTexts: ["it's <b>"] };
    const html = doctorReport(wellnessOverview(wellness.inRange, [], '2026-03-02'), [], t, context);
    expect(html).toContain('&lt;script&gt;x&lt;/script&gt; &amp; &quot;q&quot;');
    expect(html).toContain('it&#39;s &lt;b&gt;');
    expect(html).not.toContain('<script>x');
    expect(html).toMatch(/<td>trackers:stats\.adherence<\/td><td>-%<\/td>/);
    expect(html).toContain("window.addEventListener('load', function () { window.print(); });");
  });
});

describe('figures against simple-statistics', () => {
  // A deterministic generator, so a failure names the same series every run.
  const random = (seed: number) => () => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed / 2147483648;
  };

  it.each([1, 2, 3])('means, medians and correlations agree on generated series (seed %i)', (seed) => {
    const next = random(seed);
    const moods = Array.from({ length: 120 }, () => 1 + Math.floor(next() * 10));
    const energy = moods.map((mood) => Math.min(10, Math.max(0, Math.round(mood * 0.7 + next() * 4))));
    const items = moods.map((mood, n) => journal(addDays('2026-01-01', n), n % 9 === 4 ? { energy: energy[n], steps: energy[n]! * 1000 } : { mood, energy: energy[n], steps: energy[n]! * 1000 }));
    const context = buildWellnessContext({ items, range: 'all', today: '2026-12-31', trackerSettings: settings, medications: [] });
    const moodValues = moods.filter((_, n) => n % 9 !== 4);
    const summary = summarize(context.seriesOf(context.byId.get('mood')!), context.byId.get('mood')!);
    expect(summary.kind === 'numeric' && summary.average).toBeCloseTo(ss.mean(moodValues), 10);
    const paired = moods.map((mood, n) => [mood, energy[n]!] as const).filter((_, n) => n % 9 !== 4);
    expect(pearson(paired.map((pair) => pair[0]), paired.map((pair) => pair[1]))).toBeCloseTo(ss.sampleCorrelation(paired.map((pair) => pair[0]), paired.map((pair) => pair[1])), 10);
    // The steps series is a measure: its comparison splits at the median of its numbers.
    const steps = context.byId.get('steps')!;
    expect(compareTracker(context.inRange, steps, context.byId.get('mood')!, context.bounds).rule.threshold).toBe(ss.median(energy.map((value) => value * 1000)));
  });
});
