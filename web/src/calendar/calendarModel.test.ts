import { describe, expect, it } from 'vitest';
import { bodyEditableInWindow, draftOfItem, editChanges, newEventDraft, switchAllDay, trackersOfDraft } from './calendarModel';

const defaults = { timed: 10, allDay: { days: 0, at: '09:00' } };
const slot = { time: '11:00', timeEnd: '12:00' };

describe('the all-day switch', () => {
  it('gives an untouched new event the default all-day alert and back the timed one', () => {
    const draft = newEventDraft('2026-03-10', slot, defaults);
    const allDay = switchAllDay(draft, true, true, defaults, slot);
    expect(allDay.alerts).toEqual([{ days: 0, at: '09:00' }]);
    expect(switchAllDay(allDay, false, true, defaults, slot).alerts).toEqual([{ before: 10 }]);
  });

  it('converts an existing event: 2,880 minutes become two days at the default all-day time', () => {
    const draft = draftOfItem({ title: 'Trip', type: 'event', trackers: { journalDate: '2026-03-10', time: '10:00', alerts: [{ before: 2880 }] } }, null, slot)!;
    expect(switchAllDay(draft, true, false, defaults, slot).alerts).toEqual([{ days: 2, at: '09:00' }]);
    expect(switchAllDay(draft, true, false, { timed: 10, allDay: null }, slot).alerts).toEqual([{ days: 2, at: '09:00' }]);
    expect(switchAllDay(draft, true, false, { timed: 10, allDay: { days: 1, at: '07:30' } }, slot).alerts).toEqual([{ days: 2, at: '07:30' }]);
  });

  it('switching to timed without a time takes the default slot', () => {
    const draft = { ...draftOfItem({ title: '', type: 'event', trackers: { journalDate: '2026-03-10' } }, null, slot)!, time: '' };
    expect(switchAllDay(draft, false, false, defaults, slot)).toMatchObject({ allDay: false, time: '11:00', timeEnd: '12:00' });
  });
});

describe('saving the window', () => {
  it('a new event stores its day, end only after the day, times unless all-day, and the alerts', () => {
    const draft = { ...newEventDraft('2026-03-10', slot, defaults, '10:30', '11:30'), end: '2026-03-10' };
    expect(trackersOfDraft(draft)).toMatchObject({ journalDate: '2026-03-10', time: '10:30', timeEnd: '11:30', alerts: [{ before: 10 }] });
    expect(trackersOfDraft(draft).dateEnd).toBeUndefined();
    const allDay = trackersOfDraft({ ...draft, allDay: true, alerts: [] });
    expect([allDay.time, allDay.alerts]).toEqual([undefined, undefined]);
  });

  it('an edit at a later occurrence gives only what changed, keeping the length of a multi-day event', () => {
    const item = { title: 'Trip', type: 'event', trackers: { journalDate: '2026-03-02', dateEnd: '2026-03-03', time: '09:00', timeEnd: '10:00', repeat: { every: 'week', interval: 1, skip: ['2026-03-09'] } } };
    const shown = draftOfItem(item, '2026-03-16', slot)!;
    expect([shown.day, shown.end]).toEqual(['2026-03-16', '2026-03-17']);
    expect(editChanges(shown, { ...shown, day: '2026-03-18', end: '2026-03-19' })).toEqual({ shiftDays: 2 });
    expect(editChanges(shown, { ...shown, time: '09:30' })).toEqual({ time: '09:30' });
    expect(editChanges(shown, { ...shown, allDay: true })).toEqual({ time: null, timeEnd: null });
    expect(editChanges(shown, { ...shown, repeat: { every: 'day', interval: 1 } })).toEqual({ repeat: { every: 'day', interval: 1, skip: ['2026-03-09'] } });
    expect(editChanges(shown, { ...shown, alerts: [] })).toEqual({});
    expect(editChanges(shown, { ...shown, alerts: [{ before: 0 }] })).toEqual({ alerts: [{ before: 0 }] });
  });
});

it.each([
  ['', true],
  ['Bring the slides', true],
  ['![x](a.png)', false],
  ['```js\nx\n```', false],
  ['- [ ] buy', false],
  ['| a | b |', false],
  ['<b>x</b>', false],
  ['x'.repeat(2001), false],
])('the body %j is edited in the window: %s', (body, editable) => {
  expect(bodyEditableInWindow(body)).toBe(editable);
});
