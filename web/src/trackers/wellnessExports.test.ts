import Papa from 'papaparse';
import * as ss from 'simple-statistics';
import { describe, expect, it } from 'vitest';
import englishTrackers from '../i18n/bundles/en/trackers.json';
import { addDays } from '../syntax/days';
import { defaultTrackerSettings } from './trackerSettings';
import { assistantPrompt, csvCell, doctorReport, memberWords, sparkline, trackerDayRows, wellnessCsv, wellnessJson, type ReportContext } from './wellnessExports';
import { compareTracker, pearson, wellnessOverview } from './wellnessInsights';
import { buildWellnessContext, summarize, type JournalItem, type WellnessSeries } from './wellnessRange';

const settings = { ...defaultTrackerSettings('DE'), habits: ['read'] };
const journal = (day: string, trackers: Record<string, unknown>): JournalItem => ({ type: 'journal', createdAt: `${day}T12:00:00.000Z`, deleted: 0, trashed: 0, trackers: { journalDate: day, ...trackers } });
const t = (key: string, values?: Record<string, unknown>) => (values ? `${key} ${JSON.stringify(values)}` : key);
const name = (series: WellnessSeries) => series.name ?? series.id;
const member = (_series: WellnessSeries, key: string) => `~${key}`;
// The English texts themselves, so the tests read the words a person gets.
const english = (key: string, values: Record<string, unknown> = {}): string => {
  const found = key.replace(/^trackers:/, '').split('.').reduce<unknown>((node, part) => (node as Record<string, unknown> | undefined)?.[part], englishTrackers);
  if (typeof found !== 'string') return key;
  return found.replace(/\{\{(\w+)\}\}/g, (_match, name: string) => String(values[name]));
};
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

  it('words a day\'s lists and levels as the reader reads them: factors by name, emotions and levels translated, unknown keys as stored', () => {
    const german: Record<string, string> = { 'trackers:emotions.happy': 'Glücklich', 'trackers:levels.good': 'Gut', 'trackers:levels.moderate': 'Mäßig' };
    const translate = (key: string, options?: Record<string, unknown>) => german[key] ?? String(options?.defaultValue ?? key);
    const factors = [{ id: 'f1', name: 'Kaffee' }, { id: 7, name: 'not a factor' }];
    const context = buildWellnessContext({
      items: [journal('2026-03-02', { emotions: ['happy', 'tired', 'made-up'], factors: ['f1'], sleep: { quality: 'good' }, activity: 'moderate' })],
      range: 'all', today: '2026-03-02', trackerSettings: settings, medications: [],
    });
    const rows = trackerDayRows(context.inRange[0]!, context.registry, { date: '', series: name, level: memberWords(factors, translate), factors: [{ id: 'f1', name: 'Kaffee' }], yes: 'Ja', no: 'Nein' });
    expect(rows).toEqual([
      { label: 'emotions', value: 'Glücklich; Tired; made-up' }, { label: 'Kaffee', value: 'Ja' }, { label: 'sleepQuality', value: 'Gut' }, { label: 'activity', value: 'Mäßig' },
    ]);
    expect(memberWords(factors, translate)(context.byId.get('factors')!, 'f1')).toBe('Kaffee');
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
    const context: ReportContext = { wellness, language: 'en', rtl: false, today: '2026-03-02', seriesName: name, memberLabel: member, ruleText: () => 'rule', insightText: () => 'finding', patternTexts: ["it's <b>"] };
    const html = doctorReport(wellnessOverview(wellness.inRange, [], '2026-03-02'), [], t, context);
    expect(html).toContain('&lt;script&gt;x&lt;/script&gt; &amp; &quot;q&quot;');
    expect(html).toContain('it&#39;s &lt;b&gt;');
    expect(html).not.toContain('<script>x');
    expect(html).toMatch(/<td>trackers:stats\.adherence<\/td><td>-%<\/td>/);
    // The custom tracker's row ends with its line over the week.
    expect(html).toMatch(/<td>3 \/ 3<\/td><td><svg width="110" height="18" viewBox="0 0 110 18"><polyline points="[\d.]+,17\.00"/);
    expect(html).toContain("window.addEventListener('load', function () { window.print(); });");
  });
});

describe('report dose marks', () => {
  it('marks each dose change inside the range under its day of the mood chart', () => {
    const items = ['2026-03-01', '2026-03-04', '2026-03-07'].map((day) => journal(day, { mood: 6 }));
    const iron = { id: 'm', name: 'Iron', dosage: '100 mg', dosageHistory: [{ dosage: '25 mg', changedAt: '2026-02-01' }, { dosage: '50 mg', changedAt: '2026-03-03' }, { dosage: '100 mg', changedAt: '2026-03-07T09:00:00' }] };
    const wellness = buildWellnessContext({ items, range: '7d', today: '2026-03-07', trackerSettings: settings, medications: [iron] });
    const context: ReportContext = { wellness, language: 'en', rtl: false, today: '2026-03-07', seriesName: name, memberLabel: member, ruleText: () => '', insightText: () => '', patternTexts: [] };
    const html = doctorReport(wellnessOverview(wellness.inRange, [iron], '2026-03-07'), [iron], t, context);
    // The February change lies before the range; March 3rd is day 2 of 7, March 7th day 6.
    expect([...html.matchAll(/data-dose-change style="position:absolute;left:([\d.]+)%/g)].map((match) => match[1])).toEqual(['35.71', '92.86']);
  });
});

describe('report sparklines', () => {
  const pointsOf = (values: (number | boolean | string | null)[]) => values.map((value, n) => ({ date: addDays('2026-01-01', n), value }));
  const drawn = (svg: string) => (/points="([^"]*)"/.exec(svg)?.[1] ?? '').split(' ').filter(Boolean).map((pair) => pair.split(',').map(Number));

  it.each<[string, (number | boolean | string | null)[], readonly string[] | undefined, number[][]]>([
    ['numbers from low at the foot to high at the top, gaps left out', [2, null, 4, 3], undefined, [[0, 17], [73.33, 1], [110, 9]]],
    ['yes as 1 and no as 0', [true, false], undefined, [[0, 1], [110, 17]]],
    ['levels by their place', ['poor', 'great', 'okay'], ['terrible', 'poor', 'okay', 'good', 'great'], [[0, 17], [55, 1], [110, 11.67]]],
    ['one value in the middle of a flat line', [null, 5, null], undefined, [[55, 17]]],
  ])('%s', (_name, values, levels, expected) => {
    const points = drawn(sparkline(pointsOf(values), { color: '#12ab34', ...(levels ? { levels } : {}) }));
    expect(points.map(([x, y]) => [Math.round(x! * 100) / 100, Math.round(y! * 100) / 100])).toEqual(expected);
  });

  it('draws nothing without values, weekly means beyond half a year, and no colour but a hex one', () => {
    expect(sparkline(pointsOf([null, 'unknown']), { color: '#000' })).toBe('');
    // 190 days in 28 weeks (the last of 1 day): week n holds the value n on every day.
    const weekly = drawn(sparkline(pointsOf(Array.from({ length: 190 }, (_, day) => Math.floor(day / 7))), { color: '#000' }));
    expect(weekly).toHaveLength(28);
    expect(weekly.at(-1)).toEqual([110, 1]);
    expect(sparkline(pointsOf([1, 2]), { color: '"/><script>' })).toContain('stroke="#555"');
  });
});

describe('assistant prompt', () => {
  it('lists each meaningful finding in its own sentence, the same day before the next day', () => {
    // Reading on every other day with a mood of 8, the days between at 5: both lags differ by 3.
    const items = Array.from({ length: 16 }, (_, n) => journal(addDays('2026-03-01', n), { mood: n % 2 === 0 ? 8 : 5, habits: { read: n % 2 === 0 } }));
    const wellness = buildWellnessContext({ items, range: 'all', today: '2026-03-16', trackerSettings: settings, medications: [] });
    const context: ReportContext = {
      wellness, language: 'en', rtl: false, today: '2026-03-16', seriesName: name, memberLabel: member, ruleText: () => 'rule',
      insightText: (result) => `finding ${result.trackerId} ${result.lag} ${result.delta}`, patternTexts: [],
    };
    const lines = assistantPrompt(wellnessOverview(wellness.inRange, [], '2026-03-16'), [], t, context).split('\n');
    const heading = lines.indexOf('## trackers:report.patterns');
    expect(lines.slice(heading + 1, heading + 3)).toEqual(['- finding habit-read 0 3', '- finding habit-read 1 -3']);
  });
});

describe('prompt and report wording', () => {
  // Sixteen days: a custom walk on the days of a good mood, emotions, cups of coffee, a daily medication with one dose change.
  const walk = { id: 'walk', name: 'Walk', type: 'yesno', color: '#2f9e44', createdAt: '2026-01-01' };
  const iron = { id: 'iron', name: 'Iron', dosage: '50 mg', startedAt: '2026-02-01', dosageHistory: [{ dosage: '25 mg', changedAt: '2026-02-01' }, { dosage: '50 mg', changedAt: '2026-03-09' }] };
  const items = Array.from({ length: 16 }, (_, n) => journal(addDays('2026-03-01', n), {
    mood: n % 2 === 0 ? 8 : 5, emotions: n % 4 === 0 ? ['happy', 'calm'] : ['happy'], caffeine: 1 + (n % 3),
    customTrackers: [{ trackerId: 'walk', value: n % 2 === 0 }], medications: n < 3 ? [{ medicationId: 'iron', status: n === 1 ? 'skipped' : 'taken', ts: 'x' }] : [],
  }));
  const build = (today: string, range: '7d' | 'all') => {
    const wellness = buildWellnessContext({ items, range, today, trackerSettings: { ...settings, customTrackers: [walk] }, medications: [iron] });
    const context: ReportContext = {
      wellness, language: 'en', rtl: false, today, seriesName: name, memberLabel: member, ruleText: () => 'rule', insightText: () => 'finding', patternTexts: [],
    };
    return { context, overview: wellnessOverview(wellness.inRange, [iron], today) };
  };

  it('writes the prompt\'s tracker, emotion and dosage lines in their own words and asks after a custom tracker that goes with mood', () => {
    const { context, overview } = build('2026-03-16', 'all');
    const lines = assistantPrompt(overview, [iron], english, context).split('\n');
    expect(lines).toContain('- Top emotions: ~happy (16x), ~calm (4x)');
    expect(lines).toContain('- caffeine: average 1.9, low 1, high 3, 16 days');
    expect(lines).toContain('- Walk: yes on 8 of 16 days');
    const timeline = lines.indexOf('### Dosage timeline');
    expect(lines.slice(timeline + 1, timeline + 3)).toEqual(['- Iron: Started 25 mg on 2026-02-01', '  - Changed to 50 mg on 2026-03-09']);
    // The custom walk is asked after once, though it differs on the same day and the next.
    expect(lines.filter((line) => line.includes('Also check whether'))).toEqual(['7. Also check whether Walk relates to my mood, the same day or the day after.']);
  });

  it.each<[string, string, '7d' | 'all', string]>([
    ['a week draws each day as a cell of a strip', '2026-03-07', '7d', 'data-medication-strip'],
    ['a longer range draws a calendar of weeks', '2026-05-30', 'all', 'data-medication-calendar'],
  ])('report: %s', (_name, today, range, chart) => {
    const { context, overview } = build(today, range);
    const html = doctorReport(overview, [iron], english, context);
    expect(html).toContain(`<h4>Iron</h4><svg width="640" height="${chart.endsWith('strip') ? 14 : 110}" viewBox="0 0 640 ${chart.endsWith('strip') ? 14 : 110}" ${chart}>`);
    // Taken, skipped and taken on the first three days; later days without a dose logged count as missed.
    const fills = [...html.split(chart)[1]!.split('</svg>')[0]!.matchAll(/fill="(#[0-9a-f]+)"/g)].map((match) => match[1]);
    expect(fills.slice(0, 3)).toEqual(['#2f9e44', '#f08c00', '#2f9e44']);
  });

  it('lists a dose change with seven mood days on each side under the charts', () => {
    const { context, overview } = build('2026-03-16', 'all');
    const html = doctorReport(overview, [iron], english, context);
    expect(html).toContain('<li>2026-03-09 Iron 50 mg: Mood averaged 6.5 in the 8 days before and 6.5 in the 8 days after.</li>');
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
