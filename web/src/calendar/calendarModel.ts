// The event window's working copy and what saving it writes: the values of an item at an occurrence,
// the alert change of the all-day switch, the trackers of a new event, and the change set of an edit.

import { addDays, daysBetween } from '../syntax/days';
import { allDayAlertTime, alertKey, convertAlerts, sameRepeat } from './calendarEditing';
import { readSchedule, spanDays, updateSchedule, type AlertRule, type RepeatRule, type ScheduleEdit, type Trackers } from './schedule';

export type EventDraft = {
  title: string;
  body: string;
  day: string;
  /** The last day of a multi-day event, or "" for one day. */
  end: string;
  allDay: boolean;
  time: string;
  timeEnd: string;
  repeat: RepeatRule | null;
  alerts: AlertRule[];
  /** Whether the alerts were touched in this window (a new event's untouched alerts follow the mode's default). */
  alertsTouched: boolean;
  /** Each mode's alerts as last seen in this window, given back when switched to again. */
  remembered: { timed?: AlertRule[]; allDay?: AlertRule[] };
};

export type AlertDefaults = { timed: number | null; allDay: { days: number; at: string } | null };

function defaultAlerts(allDay: boolean, defaults: AlertDefaults): AlertRule[] {
  if (allDay) return defaults.allDay ? [{ ...defaults.allDay }] : [];
  return defaults.timed === null ? [] : [{ before: defaults.timed }];
}

/** A new event on `day`: the chosen time or else the default slot, the timed default alert. */
export function newEventDraft(day: string, slot: { time: string; timeEnd: string }, defaults: AlertDefaults, time?: string, timeEnd?: string): EventDraft {
  return {
    title: '', body: '', day, end: '', allDay: false,
    time: time ?? slot.time, timeEnd: time ? (timeEnd ?? slot.timeEnd) : slot.timeEnd,
    repeat: null, alerts: defaultAlerts(false, defaults), alertsTouched: false, remembered: {},
  };
}

/** An item's values at an occurrence (a multi-day item keeps its length from there). */
export function draftOfItem(item: { title: string; body?: string; type?: string | null; trackers?: Trackers | null }, occurrence: string | null, slot: { time: string; timeEnd: string }): EventDraft | null {
  const schedule = readSchedule(item.trackers, item.type, occurrence && item.trackers?.repeat ? occurrence : undefined);
  if (!schedule) return null;
  return {
    title: item.title, body: item.body ?? '', day: schedule.day, end: schedule.end ?? '',
    allDay: !schedule.time, time: schedule.time ?? slot.time, timeEnd: schedule.time ? (schedule.timeEnd ?? '') : slot.timeEnd,
    repeat: schedule.repeat ?? null, alerts: schedule.alerts ?? [], alertsTouched: false, remembered: {},
  };
}

/** The all-day switch: remembered lists come back, untouched new events take defaults, else alerts convert. */
export function switchAllDay(draft: EventDraft, allDay: boolean, isNew: boolean, defaults: AlertDefaults, slot: { time: string; timeEnd: string }): EventDraft {
  if (draft.allDay === allDay) return draft;
  const remembered = { ...draft.remembered, [draft.allDay ? 'allDay' : 'timed']: draft.alerts };
  const back = allDay ? remembered.allDay : remembered.timed;
  let alerts: AlertRule[];
  if (back) alerts = back;
  else if (isNew && !draft.alertsTouched) alerts = defaultAlerts(allDay, defaults);
  else alerts = convertAlerts(draft.alerts, allDay, allDayAlertTime([], defaults.allDay));
  const next: EventDraft = { ...draft, allDay, alerts, remembered };
  if (!allDay && !draft.time) {
    next.time = slot.time;
    next.timeEnd = slot.timeEnd;
  }
  return next;
}

/** The trackers of a new event saved from the window. */
export function trackersOfDraft(draft: EventDraft): Trackers {
  return updateSchedule({}, 'event', {
    day: draft.day,
    end: draft.end && draft.end > draft.day ? draft.end : null,
    time: draft.allDay ? null : draft.time,
    timeEnd: draft.allDay || !draft.timeEnd ? null : draft.timeEnd,
    repeat: draft.repeat,
    alerts: draft.alerts,
  });
}

function ruleChanged(a: RepeatRule | null, b: RepeatRule | null): boolean {
  if (!sameRepeat(a, b)) return true;
  if (!a || !b) return false;
  return (a.until ?? '') !== (b.until ?? '') || (a.count ?? 0) !== (b.count ?? 0);
}

/** The change set of an edit, from the shown values to the edited ones; empty when nothing changed. */
export function editChanges(shown: EventDraft, edited: EventDraft): ScheduleEdit {
  const changes: ScheduleEdit = {};
  const shift = daysBetween(shown.day, edited.day);
  if (shift !== 0) changes.shiftDays = shift;
  const newEnd = edited.end && edited.end > edited.day ? edited.end : '';
  const keptEnd = shown.end ? addDays(edited.day, spanDays(shown.day, shown.end)) : '';
  if (newEnd !== keptEnd) changes.end = newEnd || null;
  if (edited.allDay && !shown.allDay) {
    changes.time = null;
    changes.timeEnd = null;
  } else if (!edited.allDay) {
    if (shown.allDay || edited.time !== shown.time) changes.time = edited.time;
    if (shown.allDay || edited.timeEnd !== shown.timeEnd) changes.timeEnd = edited.timeEnd || null;
  }
  if (ruleChanged(shown.repeat, edited.repeat)) changes.repeat = edited.repeat ? { ...edited.repeat, ...(shown.repeat?.skip ? { skip: shown.repeat.skip } : {}) } : null;
  const keys = (alerts: AlertRule[]) => alerts.map(alertKey).join();
  if (keys(shown.alerts) !== keys(edited.alerts)) changes.alerts = edited.alerts.length > 0 ? edited.alerts : null;
  return changes;
}

/** Whether the window may edit the body itself: short, and free of pictures, code, tasks, tables and HTML. */
export function bodyEditableInWindow(body: string): boolean {
  if (body.length > 2000) return false;
  if (body.trim() === '') return true;
  return !(body.includes('![') || body.includes('```') || /^\s*[-*+]\s+\[[ xX]\]/m.test(body) || /^\s*\|.*\|\s*$/m.test(body) || body.includes('<'));
}
