// The statistics over three years of daily journal entries with 60 series: the wellness context,
// the overview and every comparison with mood (same day and next day), beside simple-statistics
// computing the same means, medians and correlations over the same arrays.
import { mean, median, sampleCorrelation } from 'simple-statistics';
import { addDays } from '../../web/src/syntax/days';
import { seededRandom as random } from '../../web/src/testing/seededRandom';
import { defaultTrackerSettings } from '../../web/src/trackers/trackerSettings';
import { compareAll, wellnessOverview } from '../../web/src/trackers/wellnessInsights';
import { buildWellnessContext, type JournalItem } from '../../web/src/trackers/wellnessRange';

const DAYS = 3 * 365 + 1;
const TODAY = '2026-12-31';
const SCALES = ['energy', 'focus', 'pain', 'social'] as const;
const MEASURES = ['steps', 'weight', 'water', 'caffeine', 'screenTime', 'mindfulness', 'heartRate', 'hrv', 'bodyFat', 'bloodOxygen', 'respiratoryRate', 'bloodGlucose', 'sleepScore'] as const;
const HABITS = ['meditate', 'pray', 'gratitude', 'meTime', 'read', 'learn', 'creative', 'outside', 'stretch', 'nap', 'eatWell', 'cook', 'tidy', 'smoke', 'alcohol', 'cannabis', 'drugs', 'porn', 'gambling', 'impulseBuy', 'gaming', 'doomscroll'];
const CUSTOM = Array.from({ length: 19 }, (_, n) => ({ id: `custom-${n}`, name: `Custom ${n}`, type: 'number', color: '#7048e8', createdAt: '2024-01-01' }));

type Fixture = { items: JournalItem[]; columns: number[][] };

// One fixture for every round and both sides.
let fixture: Fixture | null = null;
function makeFixture(): Fixture {
  if (fixture) return fixture;
  const next = random(11);
  const items: JournalItem[] = [];
  for (let n = 0; n < DAYS; n += 1) {
    const day = addDays('2024-01-01', n);
    const mood = 1 + Math.floor(next() * 10);
    const trackers: Record<string, unknown> = { journalDate: day, mood, sleep: { hours: 5 + next() * 4, quality: ['poor', 'okay', 'good'][n % 3] }, activity: ['light', 'moderate', 'active'][n % 3] };
    for (const key of SCALES) trackers[key] = Math.floor(next() * 11);
    for (const key of MEASURES) trackers[key] = Math.round(next() * 1000) / 10;
    trackers.habits = Object.fromEntries(HABITS.map((habit) => [habit, next() < 0.5]));
    trackers.customTrackers = CUSTOM.map((tracker) => ({ trackerId: tracker.id, value: Math.round(next() * 100) }));
    items.push({ type: 'journal', createdAt: `${day}T12:00:00.000Z`, deleted: 0, trashed: 0, trackers });
  }
  // The peer's arrays: mood first, then each numeric series of the same days.
  const columns: number[][] = [items.map((item) => item.trackers!.mood as number)];
  for (const key of [...SCALES, ...MEASURES]) columns.push(items.map((item) => item.trackers![key] as number));
  for (const habit of HABITS) columns.push(items.map((item) => ((item.trackers!.habits as Record<string, boolean>)[habit] ? 1 : 0)));
  for (const tracker of CUSTOM) columns.push(items.map((item) => (item.trackers!.customTrackers as { trackerId: string; value: number }[]).find((entry) => entry.trackerId === tracker.id)!.value));
  fixture = { items, columns };
  return fixture;
}

let sink = 0;

/** Milliseconds for one full pass of one side. */
function measure(side: 'ours' | 'peer'): number {
  const { items, columns } = makeFixture();
  const started = performance.now();
  if (side === 'ours') {
    const settings = { ...defaultTrackerSettings('DE'), habits: HABITS, customTrackers: CUSTOM };
    const context = buildWellnessContext({ items, range: 'all', today: TODAY, trackerSettings: settings, medications: [] });
    const overview = wellnessOverview(context.inRange, [], TODAY);
    const mood = context.byId.get('mood')!;
    const same = compareAll(context.inRange, context.registry, mood, context.bounds, 0);
    const next = compareAll(context.inRange, context.registry, mood, context.bounds, 1);
    sink += context.registry.length + (overview.avgMood ?? 0) + same.length + next.length;
  } else {
    const moods = columns[0]!;
    for (const column of columns) {
      sink += mean(column) + median(column);
      sink += sampleCorrelation(moods, column);
      // The next-day pairing the comparison's second lag reads.
      sink += sampleCorrelation(moods.slice(1), column.slice(0, -1));
    }
  }
  return performance.now() - started;
}

declare global {
  interface Window {
    wellnessMeasure: typeof measure;
    wellnessSink: () => number;
  }
}
window.wellnessMeasure = measure;
window.wellnessSink = () => sink;
