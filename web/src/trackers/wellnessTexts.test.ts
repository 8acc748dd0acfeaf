import { describe, expect, it } from 'vitest';
import enTrackers from '../i18n/bundles/en/trackers.json';
import { defaultTrackerSettings } from './trackerSettings';
import type { Comparison } from './wellnessInsights';
import { seriesRegistry, type WellnessSeries } from './wellnessRange';
import { compareLabel, compareRuleText, compareSides, compareSureness, formatSignedValue, insightSentence, type Words } from './wellnessTexts';

// The English bundle with plain interpolation, so a wrong key or parameter shows as a wrong text.
function t(key: string, options: Record<string, unknown> = {}): string {
  if (!key.startsWith('trackers:')) throw new Error(`${key} is outside the trackers texts`);
  let node: unknown = enTrackers;
  for (const part of key.slice('trackers:'.length).split('.')) node = (node as Record<string, unknown> | undefined)?.[part];
  if (typeof node !== 'string') throw new Error(`missing text ${key}`);
  return node.replace(/\{\{(\w+)\}\}/g, (_, name: string) => {
    if (!(name in options)) throw new Error(`${key} lacks ${name}`);
    return String(options[name]);
  });
}

const registry = seriesRegistry({
  trackerSettings: {
    ...defaultTrackerSettings('US'),
    customTrackers: [{ id: 'km', name: 'Run', type: 'number', unit: 'km', color: '#7048e8', createdAt: '2026-01-01' }],
  },
  medications: [{ id: 'iron', name: 'Iron' }],
  translate: (key) => key,
});
const series = (id: string): WellnessSeries => registry.find((entry) => entry.id === id)!;
const names: Record<string, string> = { mood: 'Mood', sleepQuality: 'Sleep quality', 'habit-read': 'Reading', emotions: 'Emotions', focus: 'Focus', steps: 'Steps', 'med-iron': 'Iron' };
const words: Words = {
  t,
  language: 'en',
  name: (entry) => names[entry.id] ?? entry.name ?? entry.id,
  member: (entry, key) => (entry.kind === 'ordinal' ? key.charAt(0).toUpperCase() + key.slice(1) : key === 'happy' ? 'Happy' : key),
};

describe('signed values', () => {
  it.each<[string, string, number, string]>([
    ['a rise of mood keeps one decimal', 'mood', 1.26, '+1.3'],
    ['a fall carries a minus', 'mood', -0.75, '-0.8'],
    ['no change is written with a plus', 'mood', 0, '+0'],
    ['a fall that rounds away is no minus', 'mood', -0.04, '+0'],
    ['steps are whole', 'steps', -1234.6, '-1,235 steps'],
    ['heart rate is whole', 'heartRate', 2.4, '+2 bpm'],
    ['blood pressure is whole', 'bpSystolic', 4.5, '+5 mmHg'],
    ['weight keeps its unit', 'weight', -1.25, '-1.3 lb'],
    ['a percentage sits on its number', 'bodyFat', 0.5, '+0.5%'],
    ['a custom unit is the tracker\'s own text', 'km', 2, '+2 km'],
  ])('%s', (_name, id, difference, expected) => {
    expect(formatSignedValue(series(id), difference, t, 'en')).toBe(expected);
  });

  it('writes the number in the language of the screen', () => {
    expect(formatSignedValue(series('weight'), -1.25, t, 'de')).toBe('-1,3 lb');
  });
});

const result = (patch: Partial<Comparison>): Comparison => ({
  trackerId: 'x', outcomeId: 'mood', range: { start: '2026-01-01', end: '2026-03-31' }, lag: 0, rule: { kind: 'yesno' },
  a: { n: 10, mean: 7.25 }, b: { n: 12, mean: 6 }, delta: 1.25, excluded: 0, ...patch,
});

describe('comparison texts', () => {
  it.each<[string, string, Partial<Comparison>, string, [string, string], string, string]>([
    [
      'a habit', 'habit-read', { rule: { kind: 'yesno' } },
      'days with vs without', ['Days with Reading', 'Days without'], 'Reading',
      'Your mood averages 7.3 on the days you log Reading, and 6.0 on the days you do not.',
    ],
    [
      'a scale split in halves, the next day', 'focus', { rule: { kind: 'halves', threshold: 5 }, lag: 1 },
      'above 5 vs 5 and below', ['Above 5', '5 or below'], 'Focus above 5',
      'Your mood averages 7.3 the day after Focus is above 5, and 6.0 after it is 5 or below.',
    ],
    [
      'a measure at its median, with its unit', 'steps', { rule: { kind: 'median', threshold: 8123.45 } },
      'above vs below your median 8,123.5 steps', ['Above 8,123.5 steps', '8,123.5 steps or below'], 'Steps above 8,123.5 steps',
      'Your mood averages 7.3 when Steps is above your median of 8,123.5 steps, and 6.0 when it is at or below.',
    ],
    [
      'the top and bottom levels', 'sleepQuality', { rule: { kind: 'levels' } },
      'Good, Great vs Terrible, Poor', ['Good, Great', 'Terrible, Poor'], 'Sleep quality: good, great',
      'Your mood averages 7.3 on good, great days, and 6.0 on terrible, poor days.',
    ],
    [
      'a member of a list', 'emotions', { rule: { kind: 'tag' }, tag: 'happy' },
      'days with Happy vs without', ['Days with Happy', 'Days without'], 'Happy',
      'Your mood averages 7.3 on the days you feel happy, and 6.0 on the days you do not.',
    ],
    [
      'a medication', 'med-iron', { rule: { kind: 'medication' }, lag: 1 },
      'taken vs missed', ['Taken', 'Missed'], 'Iron taken',
      'Your mood averages 7.3 the day after you take Iron, and 6.0 after the days you miss it.',
    ],
  ])('%s', (_name, id, patch, rule, sides, label, sentence) => {
    const compared = result({ trackerId: id, ...patch });
    expect(compareRuleText(compared, series(id), words)).toBe(rule);
    expect(compareSides(compared, series(id), words)).toEqual(sides);
    expect(compareLabel(compared, series(id), words)).toBe(label);
    expect(insightSentence(compared, series(id), series('mood'), words)).toBe(sentence);
  });

  it('keeps the capital of a German noun inside the sentence', () => {
    const german = { ...words, language: 'de', t: (key: string, options: Record<string, unknown> = {}) => `${String(options['outcome'])} ${String(options['a'])}` };
    expect(insightSentence(result({ trackerId: 'habit-read' }), series('habit-read'), series('mood'), german)).toBe('Mood 7,3');
  });

  it('has no sentence while a side lacks a mean', () => {
    expect(insightSentence(result({ b: { n: 0, mean: null }, delta: null }), series('habit-read'), series('mood'), words)).toBe('');
  });

  it.each<[number, number, number, string]>([
    [6, 40, 1, 'Early: 6 days with, 40 without. Keep logging.'],
    [14, 13, 1, 'Early: 14 days with, 13 without. Keep logging.'],
    [14, 29, 2, '14 days with, 29 without'],
    [30, 31, 3, '30 days with, 31 without'],
  ])('sureness of %i and %i days', (a, b, dots, text) => {
    expect(compareSureness(result({ a: { n: a, mean: 1 }, b: { n: b, mean: 1 } }), t)).toEqual({ dots, text });
  });
});
