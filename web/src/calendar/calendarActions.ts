// The calendar's writes: a schedule change at an occurrence (asking the series question for a repeating
// item), a delete of one occurrence, and scheduling dropped items on a day. Every change goes through the
// schedule module and the note repository as a schedule change, never as a text edit; feed events are
// not items and so are never written.

import type { NoteRecord } from '../notes/noteRecord';
import type { Patch } from '../notes/notesRepo';
import { addDays, daysBetween, isValidDay, isValidTime } from '../syntax/days';
import { changeWrite, deleteWrite, planEdit, ruleAfterDelete, type Answer } from './calendarEditing';
import { applyScheduleEdit, detachOccurrence, isOccurrence, readSchedule, splitSeries, type RepeatRule, type ScheduleEdit, type Trackers } from './schedule';

export type Question = { kind: 'change' | 'delete'; title: string; day: string };

export type CalendarActionDeps = {
  getNote: (id: string) => Promise<NoteRecord | undefined>;
  updateNote: (id: string, patch: Patch) => Promise<boolean>;
  trashNote: (id: string) => Promise<unknown>;
  detachCopy: (id: string, split: (trackers: Trackers | undefined) => { series: Trackers; copy: Trackers } | null) => Promise<{ item: NoteRecord; copy: NoteRecord } | null>;
  /** Shows the series question; null when it was dismissed. */
  ask: (question: Question) => Promise<Answer | null>;
  /** Asks for the PIN when the item is behind it; true when the write may go ahead. */
  passPin: (item: NoteRecord) => Promise<boolean>;
  changed: () => void;
};

function alive(item: NoteRecord | undefined): item is NoteRecord {
  return item !== undefined && item.deleted !== 1 && item.trashed !== 1;
}

/** The outcome of one action: written, left alone, or dismissed at a question or the PIN. */
export type ActionResult = 'written' | 'ignored' | 'dismissed';

export function createCalendarActions(deps: CalendarActionDeps) {
  const writeTrackers = async (item: NoteRecord, trackers: Trackers): Promise<ActionResult> => {
    const ok = await deps.updateNote(item.id, { trackers });
    if (ok) deps.changed();
    return ok ? 'written' : 'ignored';
  };

  /** Applies a change set to the item at `occurrence` (base day of a move), asking for repeating items. */
  const edit = async (id: string, occurrence: string | null, changes: ScheduleEdit): Promise<ActionResult> => {
    const item = await deps.getNote(id);
    if (!alive(item) || !item.trackers) return 'ignored';
    if (changes.time != null && !isValidTime(changes.time)) return 'ignored';
    if (changes.timeEnd != null && !isValidTime(changes.timeEnd)) return 'ignored';
    const plan = planEdit(item.trackers, occurrence, changes);
    if (plan.kind === 'ignore') return 'ignored';
    if (plan.kind === 'apply') {
      if (!(await deps.passPin(item))) return 'dismissed';
      return writeTrackers(item, applyScheduleEdit(item.trackers, item.type, changes));
    }
    const day = occurrence!;
    const answer = await deps.ask({ kind: 'change', title: item.title, day });
    if (!answer) return 'dismissed';
    if (!(await deps.passPin(item))) return 'dismissed';
    const first = item.trackers.journalDate as string;
    const write = changeWrite(answer, first, day);
    if (write.kind === 'whole') return writeTrackers(item, applyScheduleEdit(item.trackers, item.type, changes));
    const done = await deps.detachCopy(id, (trackers) => {
      if (!trackers) return null;
      if (write.kind === 'detach') {
        const parts = detachOccurrence(trackers, id, write.day);
        return { series: parts.series, copy: applyScheduleEdit(parts.detached, item.type, changes) };
      }
      const parts = splitSeries(trackers, write.day);
      return parts ? { series: parts.series, copy: applyScheduleEdit(parts.next, item.type, changes) } : null;
    });
    if (!done) return 'ignored';
    deps.changed();
    return 'written';
  };

  /** Deletes one occurrence of a repeating item after the question, or the whole item when it does not repeat. */
  const deleteOccurrence = async (id: string, day: string): Promise<ActionResult> => {
    const item = await deps.getNote(id);
    if (!alive(item)) return 'ignored';
    const schedule = readSchedule(item.trackers, item.type);
    const rule = item.trackers?.repeat as RepeatRule | undefined;
    if (!schedule || !rule || !isValidDay(day) || !isOccurrence(schedule.day, rule, day)) {
      if (!(await deps.passPin(item))) return 'dismissed';
      await deps.trashNote(id);
      deps.changed();
      return 'written';
    }
    const answer = await deps.ask({ kind: 'delete', title: item.title, day });
    if (!answer) return 'dismissed';
    if (!(await deps.passPin(item))) return 'dismissed';
    const write = deleteWrite(answer, schedule.day, day);
    if (write.kind === 'trash') {
      await deps.trashNote(id);
      deps.changed();
      return 'written';
    }
    return writeTrackers(item, { ...item.trackers, repeat: ruleAfterDelete(rule, write) });
  };

  /** Schedules items dropped on a day (and time): repeating items are left alone. */
  const scheduleItems = async (ids: readonly string[], day: string, time?: string): Promise<number> => {
    if (!isValidDay(day) || (time !== undefined && !isValidTime(time))) return 0;
    let written = 0;
    for (const id of ids) {
      const item = await deps.getNote(id);
      if (!alive(item)) continue;
      const trackers = item.trackers ?? {};
      const own = typeof trackers.journalDate === 'string' && isValidDay(trackers.journalDate) ? trackers.journalDate : null;
      if (trackers.repeat && item.type !== 'journal') continue;
      let change: ScheduleEdit;
      if (item.type === 'journal' || !own) change = { day };
      else change = { shiftDays: daysBetween(own, day) };
      if (time !== undefined) change.time = time;
      if (!(await deps.passPin(item))) continue;
      const base = own ? trackers : { ...trackers, journalDate: day };
      if ((await writeTrackers(item, applyScheduleEdit(base, item.type, change))) === 'written') written += 1;
    }
    return written;
  };

  /** "Remove from calendar": the item keeps its content and loses its date, range, times, repetition and alerts. */
  const removeDate = async (id: string): Promise<ActionResult> => {
    const item = await deps.getNote(id);
    if (!alive(item) || !item.trackers) return 'ignored';
    if (!(await deps.passPin(item))) return 'dismissed';
    return writeTrackers(item, withoutDate(item.trackers));
  };

  return { edit, deleteOccurrence, scheduleItems, removeDate };
}

export type CalendarActions = ReturnType<typeof createCalendarActions>;

const DATE_KEYS = ['journalDate', 'dateEnd', 'time', 'timeEnd', 'repeat', 'alerts'];

function withoutDate(trackers: Trackers): Trackers {
  const out = { ...trackers };
  for (const key of DATE_KEYS) delete out[key];
  return out;
}

/** The move of a dropped entry: by days from the grabbed day, at a time when dropped on the time grid. */
export function dropChange(grab: string, target: string, time?: string, edge?: 'end'): ScheduleEdit {
  if (edge === 'end') return { end: target };
  const change: ScheduleEdit = {};
  const shift = daysBetween(grab, target);
  if (shift !== 0) change.shiftDays = shift;
  if (time !== undefined) change.time = time;
  return change;
}

/** "Move to next week": the next first day of the week, seven days on when today is that day. */
export function nextWeekStart(today: string, weekStart: number): string {
  const weekday = new Date(`${today}T00:00:00Z`).getUTCDay();
  const ahead = (weekStart - weekday + 7) % 7 || 7;
  return addDays(today, ahead);
}
