import { describe, expect, it } from 'vitest';
import { buildFocusEngine, matchesValue, partnerOf, type FocusAnswer } from './trackerFocus';
import { defaultTrackerSettings } from './trackerSettings';
import type { SeriesValue } from './wellnessRange';

describe('matching a value', () => {
  it.each<[string, SeriesValue | null, { answer?: FocusAnswer; tag?: string }, boolean]>([
    ['nothing logged', null, {}, false],
    ['yes asked yes', true, {}, true],
    ['no asked yes', false, {}, false],
    ['no asked no', false, { answer: 'no' }, true],
    ['no asked any', false, { answer: 'any' }, true],
    ['an empty list', [], { answer: 'any' }, false],
    ['a list without a tag', ['a'], {}, true],
    ['a list holding the tag', ['a', 'b'], { tag: 'b' }, true],
    ['a list without the tag', ['a'], { tag: 'b' }, false],
    ['a list without the tag, asked no', ['a'], { tag: 'b', answer: 'no' }, true],
    ['a list without the tag, asked any', ['a'], { tag: 'b', answer: 'any' }, true],
    ['a number, even 0', 0, {}, true],
  ])('%s', (_name, value, query, expected) => {
    expect(matchesValue(value, query)).toBe(expected);
  });

  it.each([
    ['bpSystolic', 'bpDiastolic'],
    ['bpDiastolic', 'bpSystolic'],
    ['grip~1', 'grip~2'],
    ['grip~2', 'grip~1'],
    ['mood', null],
  ])('pairs %s with %s', (id, partner) => {
    expect(partnerOf(id)).toBe(partner);
  });
});

// Words are their last key part, so a text shows which word was asked for.
const t = (key: string, options?: Record<string, unknown>) => (key === 'trackers:emotions.happy' ? 'Glad' : (key.split('.').pop() ?? key) + (options?.count ?? ''));
const day = (n: number) => `2026-03-0${n}`;
const entry = (id: string, n: number, trackers: Record<string, unknown>, hour = 12) => ({
  id, type: 'journal', createdAt: `${day(n)}T${String(hour).padStart(2, '0')}:00:00.000Z`, deleted: 0, trashed: 0, trackers: { journalDate: day(n), ...trackers },
});
const customTrackers = [
  { id: 'glasses', name: 'Glasses', type: 'counter', color: '#0c8599', createdAt: '2026-01-01', limit: 5 },
  { id: 'grip', name: 'Grip', type: 'pair', color: '#7048e8', createdAt: '2026-01-02' },
  { id: 'walk', name: 'Walk', type: 'yesno', color: '#2f9e44', createdAt: '2026-01-03', stoppedAt: '2026-03-05' },
];
const notes = [
  entry('e1', 1, { mood: 7, caffeine: 1, bloodPressure: { systolic: 120, diastolic: 80 }, emotions: ['happy', 'calm'], customTrackers: [{ trackerId: 'glasses', value: 2 }], medications: [{ medicationId: 'iron', status: 'taken', ts: 'a' }] }),
  entry('e2', 2, { caffeine: 1, customTrackers: [{ trackerId: 'glasses', value: 1 }, { trackerId: 'grip', value: 31.5 }] }),
  entry('e3', 3, { caffeine: 1 }, 8),
  entry('e3b', 3, { caffeine: 3 }, 20),
  entry('e4', 4, { customTrackers: [{ trackerId: 'walk', value: true }] }),
  { ...entry('hidden', 1, { steps: 900 }), id: 'hidden' },
];
const engine = buildFocusEngine({
  notes, isGated: (item) => item.id === 'hidden', trackerSettings: { ...defaultTrackerSettings('DE'), customTrackers } as never,
  medications: [{ id: 'iron', name: 'Iron' }], factors: [], rangeId: 'all', t, language: 'en', today: '2026-03-10',
});

describe('the tracker focus', () => {
  it('offers logged trackers once per pair, active ones newest first, stopped ones last, gated entries unread', () => {
    // A daily medication has a value on every tracked day, taken or not.
    expect(engine.choices.map((choice) => [choice.id, choice.lastDay, choice.stopped])).toEqual([
      ['med-iron', day(4), false],
      ['caffeine', day(3), false],
      ['glasses', day(2), false],
      ['grip~1', day(2), false],
      ['mood', day(1), false],
      ['emotions', day(1), false],
      ['bpSystolic', day(1), false],
      ['walk', day(4), true],
    ]);
    expect(engine.choices.find((choice) => choice.id === 'bpSystolic')!.name).toBe('bloodPressure');
    expect(engine.choices.find((choice) => choice.id === 'grip~1')!.name).toBe('Grip');
  });

  it.each<[string, number, string, string]>([
    ['blood pressure joins both halves with the unit', 1, 'bpSystolic', '120/80 mmHg'],
    ['a pair without its second half shows a dash', 2, 'grip~1', '31.5/-'],
    ['a counter shows its running total and limit', 2, 'glasses', '3/5'],
    ['a scale shows its maximum', 1, 'mood', '7/10'],
    ['a list shows its members in words', 1, 'emotions', 'Glad, calm'],
    ['a medication shows its status', 1, 'med-iron', 'taken'],
    ['a day without a dose logged says so', 2, 'med-iron', 'none'],
    ['yes/no shows its answer', 4, 'walk', 'yes'],
  ])('%s', (_name, n, id, text) => {
    const [mark] = engine.marksOn(day(n), [id]);
    expect(mark?.text).toBe(text);
  });

  it('marks only logged trackers, in the order picked, leading to the newest entry of the day', () => {
    expect(engine.marksOn(day(2), ['mood', 'grip~1', 'caffeine', 'glasses']).map((mark) => mark.id)).toEqual(['grip~1', 'caffeine', 'glasses']);
    expect(engine.marksOn(day(3), ['caffeine', 'glasses']).map((mark) => [mark.id, mark.entryId])).toEqual([['caffeine', 'e3b']]);
    expect(engine.marksOn(day(1), ['bpDiastolic']).map((mark) => mark.id)).toEqual(['bpSystolic']);
    expect(engine.marksOn('2026-03-09', ['caffeine'])).toEqual([]);
    expect(engine.marksOn(day(1), ['steps'])).toEqual([]);
  });

  it('tones a day against the usual values: three cups among single cups is bad', () => {
    expect(engine.marksOn(day(3), ['caffeine'])[0]!.tone).toBe('bad');
    expect(engine.marksOn(day(2), ['caffeine'])[0]!.tone).toBe('good');
    expect(engine.marksOn(day(1), ['med-iron'])[0]!.tone).toBe('good');
  });
});
