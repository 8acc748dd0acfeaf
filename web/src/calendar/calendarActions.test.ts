import { beforeEach, describe, expect, it } from 'vitest';
import { db } from '../db/database';
import { ledgerSettled } from '../db/dayLedger';
import { notesRepo } from '../notes/notesRepo';
import type { NoteRecord } from '../notes/noteRecord';
import { createCalendarActions, dropChange, nextWeekStart, type Question } from './calendarActions';
import type { Answer } from './calendarEditing';

let asked: Question[];
let answer: Answer | null;
let pinAsked: string[];
let pinPasses: boolean;

const actions = createCalendarActions({
  getNote: notesRepo.getNote,
  updateNote: (id, patch) => notesRepo.updateNote(id, patch),
  trashNote: notesRepo.trashNote,
  detachCopy: notesRepo.detachCopy,
  ask: async (question) => {
    asked.push(question);
    return answer;
  },
  passPin: async (item) => {
    if (item.pinProtected !== 1) return true;
    pinAsked.push(item.id);
    return pinPasses;
  },
  changed: () => {},
});

const weeklyEvent = (extra: Partial<NoteRecord> = {}) =>
  notesRepo.createNote('Standup', 'agenda', ['work'], false, 'event', null, {
    trackers: { journalDate: '2026-03-02', time: '09:00', timeEnd: '09:30', repeat: { every: 'week', interval: 1 } },
    pinProtected: extra.pinProtected === 1,
  });

const alive = async () => (await notesRepo.listNotes()).filter((note) => note.trashed !== 1 && note.deleted !== 1);

beforeEach(async () => {
  await ledgerSettled();
  await Promise.all(db.tables.map((table) => table.clear()));
  asked = [];
  answer = null;
  pinAsked = [];
  pinPasses = true;
});

describe('changing one occurrence of a series', () => {
  it('asks before anything moves and leaves the item alone when the question is dismissed', async () => {
    const series = await weeklyEvent();
    expect(await actions.edit(series.id, '2026-03-16', { time: '11:00' })).toBe('dismissed');
    expect(asked).toEqual([{ kind: 'change', title: 'Standup', day: '2026-03-16' }]);
    expect((await notesRepo.getNote(series.id))!.trackers).toEqual(series.trackers);
  });

  it('"This occurrence" on the third week skips that day and makes one event at the new time', async () => {
    const series = await weeklyEvent();
    answer = 'this';
    expect(await actions.edit(series.id, '2026-03-16', { time: '11:00' })).toBe('written');
    const [kept, copy] = [await notesRepo.getNote(series.id), (await alive()).find((note) => note.id !== series.id)];
    expect((kept!.trackers!.repeat as { skip: string[] }).skip).toEqual(['2026-03-16']);
    expect(copy).toMatchObject({ title: 'Standup', body: 'agenda', tags: ['work'], type: 'event' });
    expect(copy!.trackers).toMatchObject({ journalDate: '2026-03-16', time: '11:00', timeEnd: '11:30' });
    expect(copy!.trackers!.repeat).toBeUndefined();
  });

  it('"This and following" in the middle splits; on the first occurrence it changes the whole series', async () => {
    const series = await weeklyEvent();
    answer = 'following';
    await actions.edit(series.id, '2026-03-16', { time: '11:00' });
    const next = (await alive()).find((note) => note.id !== series.id)!;
    expect((await notesRepo.getNote(series.id))!.trackers!.repeat).toMatchObject({ until: '2026-03-15' });
    expect(next.trackers).toMatchObject({ journalDate: '2026-03-16', time: '11:00', repeat: { every: 'week', interval: 1 } });

    const other = await weeklyEvent();
    await actions.edit(other.id, '2026-03-02', { time: '08:00' });
    expect(await alive()).toHaveLength(3);
    expect((await notesRepo.getNote(other.id))!.trackers).toMatchObject({ journalDate: '2026-03-02', time: '08:00' });
  });

  it('"All occurrences" moved by drag shifts the whole series by the dropped days', async () => {
    const series = await weeklyEvent();
    answer = 'all';
    await actions.edit(series.id, '2026-03-16', dropChange('2026-03-16', '2026-03-18'));
    expect((await notesRepo.getNote(series.id))!.trackers).toMatchObject({ journalDate: '2026-03-04', repeat: { every: 'week', interval: 1 } });
  });

  it('ignores a day that is no occurrence and a time that does not read, without asking', async () => {
    const series = await weeklyEvent();
    expect(await actions.edit(series.id, '2026-03-17', { time: '11:00' })).toBe('ignored');
    expect(await actions.edit(series.id, '2026-03-16', { time: '25:00' })).toBe('ignored');
    expect(asked).toEqual([]);
    expect((await notesRepo.getNote(series.id))!.trackers).toEqual(series.trackers);
  });

  it('asks for the PIN of a protected series before writing and copies the protection to the detached item', async () => {
    const series = await weeklyEvent({ pinProtected: 1 });
    answer = 'this';
    pinPasses = false;
    expect(await actions.edit(series.id, '2026-03-09', { time: '10:00' })).toBe('dismissed');
    expect(await alive()).toHaveLength(1);
    pinPasses = true;
    await actions.edit(series.id, '2026-03-09', { time: '10:00' });
    expect(pinAsked).toEqual([series.id, series.id]);
    expect((await alive()).find((note) => note.id !== series.id)!.pinProtected).toBe(1);
  });
});

describe('deleting an occurrence', () => {
  it.each([
    ['this', '2026-03-16', { skip: ['2026-03-16'] }, false],
    ['following', '2026-03-16', { until: '2026-03-15' }, false],
    ['following', '2026-03-02', null, true],
    ['all', '2026-03-16', null, true],
  ] as const)('"%s" at %s', async (given, day, rule, trashed) => {
    const series = await weeklyEvent();
    answer = given;
    await actions.deleteOccurrence(series.id, day);
    const stored = (await notesRepo.getNote(series.id))!;
    expect(asked[0]!.kind).toBe('delete');
    expect(stored.trashed === 1).toBe(trashed);
    if (rule) expect(stored.trackers!.repeat).toMatchObject(rule);
  });
});

describe('items dropped on a day', () => {
  it('moves dated items, dates undated ones, takes the time, and leaves repeating ones alone', async () => {
    const dated = await notesRepo.createNote('Dated', '', [], false, 'note', null, { trackers: { journalDate: '2026-03-05', dateEnd: '2026-03-07' } });
    const undated = await notesRepo.createNote('Loose', '', [], false, 'note');
    const series = await weeklyEvent();
    expect(await actions.scheduleItems([dated.id, undated.id, series.id], '2026-03-10', '14:00')).toBe(2);
    expect((await notesRepo.getNote(dated.id))!.trackers).toMatchObject({ journalDate: '2026-03-10', dateEnd: '2026-03-12', time: '14:00' });
    expect((await notesRepo.getNote(undated.id))!.trackers).toMatchObject({ journalDate: '2026-03-10', time: '14:00' });
    expect((await notesRepo.getNote(series.id))!.trackers).toEqual(series.trackers);
    expect(await actions.scheduleItems([dated.id], 'tomorrow')).toBe(0);
  });
});

describe('removing an item from the calendar', () => {
  it('keeps a protected item dated when the PIN is refused, then drops every date key but the others', async () => {
    const task = await notesRepo.createNote('Pay rent', '', [], false, 'task', null, {
      trackers: { journalDate: '2026-03-05', dateEnd: '2026-03-07', time: '09:00', repeat: { every: 'month', interval: 1 }, alerts: [{ before: 0 }], kept: 'yes' },
      pinProtected: true,
    });
    pinPasses = false;
    expect(await actions.removeDate(task.id)).toBe('dismissed');
    expect((await notesRepo.getNote(task.id))!.trackers).toEqual(task.trackers);
    pinPasses = true;
    expect(await actions.removeDate(task.id)).toBe('written');
    expect((await notesRepo.getNote(task.id))!.trackers).toEqual({ kept: 'yes' });
  });
});

it.each([
  ['2026-03-11', 1, '2026-03-16'],
  ['2026-03-16', 1, '2026-03-23'],
  ['2026-03-14', 0, '2026-03-15'],
])('next week from %s with week start %i is %s', (today, weekStart, expected) => {
  expect(nextWeekStart(today, weekStart)).toBe(expected);
});
