import { updateSettings } from '../settings/settingsStore';
import type { UserSettings } from '../settings/userSettings';
import { addDays, localDay } from '../syntax/days';
import { addCustomTracker, type CustomTracker } from '../trackers/customTrackers';
import { addFactor, type Factor } from '../trackers/factorsAndHabits';
import { addMedication, updateMedication } from '../trackers/medicationEditing';
import type { Medication } from '../trackers/medicationSchedule';

// The demo's trackers: two medications with a day's doses, the starter factors and a water counter.
// Each goes through the list operations the tracker screens use, and each is added only when the
// visitor has nothing of it yet (deleted entries count), so a second pass changes nothing.

const STARTER_FACTORS = ['work', 'family', 'travel', 'holiday', 'deadline', 'sick', 'period', 'badWeather'] as const;
const WATER_TRACKER = { name: 'Water', limit: 8, color: '#1971c2', icon: 'drop' } as const;

type DemoMedication = { name: string; dosage: string; form: string; timing: string; time: string; startDaysAgo: number; refill?: number };

const DEMO_MEDICATIONS: readonly DemoMedication[] = [
  { name: 'Vitamin D', dosage: '1 tablet', form: 'tablet', timing: 'morning', time: '08:00', startDaysAgo: 45, refill: 5 },
  { name: 'Magnesium', dosage: '400 mg', form: 'capsule', timing: 'evening', time: '20:00', startDaysAgo: 0 },
];

const sameName = (a: unknown, b: string): boolean => typeof a === 'string' && a.trim().toLowerCase() === b.toLowerCase();

/** The local time `time` on `day`, as the stored instant. */
function atLocal(day: string, time: string): string {
  const [year, month, date] = day.split('-').map(Number) as [number, number, number];
  const [hours, minutes] = time.split(':').map(Number) as [number, number];
  return new Date(year, month - 1, date, hours, minutes).toISOString();
}

function withMedications(current: UserSettings, now: Date): UserSettings {
  let list = [...current.medications] as Medication[];
  const today = localDay(now);
  for (const seed of DEMO_MEDICATIONS) {
    if (list.some((medication) => sameName(medication.name, seed.name))) continue;
    const start = addDays(today, -seed.startDaysAgo);
    list = addMedication(list, seed.name, seed.dosage, { today: start, now: now.toISOString() });
    const id = list.at(-1)!.id;
    // The refill was bought yesterday morning; without one the plan is simply set from the start.
    const yesterday = addDays(today, -1);
    const clock = seed.refill === undefined ? { today, now: now.toISOString() } : { today: yesterday, now: atLocal(yesterday, '08:00') };
    const changes = { form: seed.form, timing: seed.timing, doses: [{ id: 'main', amount: 1, time: seed.time }] };
    list = updateMedication(list, id, seed.name, seed.dosage, changes, seed.refill ?? null, true, clock);
  }
  return list.length === current.medications.length ? current : { ...current, medications: list };
}

function withFactors(current: UserSettings, name: (key: string) => string, now: Date): UserSettings {
  if (current.factors.length > 0) return current;
  let list: Factor[] = [];
  for (const key of STARTER_FACTORS) list = addFactor(list, name(`trackers:starterFactors.${key}`), now.toISOString())?.list ?? list;
  return { ...current, factors: list as unknown as Record<string, unknown>[] };
}

function withWaterCounter(current: UserSettings, now: Date): UserSettings {
  const list = current.trackerSettings.customTrackers as unknown as CustomTracker[];
  if (list.some((tracker) => sameName(tracker.name, WATER_TRACKER.name))) return current;
  const made = addCustomTracker(list, { name: WATER_TRACKER.name, type: 'counter', icon: WATER_TRACKER.icon, limit: String(WATER_TRACKER.limit) }, localDay(now), now.toISOString());
  if (made === null) return current;
  // The screen picks the next free colour; the demo's counter has its own.
  const water = { ...made.at(-1)!, color: WATER_TRACKER.color };
  const customTrackers = [...list, water] as unknown as Record<string, unknown>[];
  return { ...current, trackerSettings: { ...current.trackerSettings, customTrackers } };
}

/**
 * Adds what the visitor does not have yet of the demo's medications, starter factors (named by
 * `name` from the trackers texts) and water counter; returns how many lists it changed.
 */
export function seedDemoTrackers(name: (key: string) => string, now: Date = new Date()): number {
  let changed = 0;
  updateSettings((current) => {
    changed = 0;
    let next = current;
    for (const step of [(s: UserSettings) => withMedications(s, now), (s: UserSettings) => withFactors(s, name, now), (s: UserSettings) => withWaterCounter(s, now)]) {
      const after = step(next);
      if (after !== next) changed += 1;
      next = after;
    }
    return next;
  });
  return changed;
}
