import { isValidDay, isValidTime, localDay, localTime } from './days';

// Priority and done-stamp tokens of task lines. Rewrites touch only valid tokens; a broken one stays as text.

export type Priority = 1 | 2 | 3;
export type DoneStamp = { day: string; time?: string };

const PRIORITY = /:p\[([123])\]/g;
const DONE = /:done\[(\d{4}-\d{2}-\d{2})(?: (\d{2}:\d{2}))?\]/g;

export function collapseSpaces(text: string): string {
  return text.replace(/[ \t]{2,}/g, ' ').trim();
}

/**
 * Replaces the first valid token with `token` (or removes it when null) and removes the rest; appends
 * when none was found. `collapseBeforeAppend` is the done stamp's habit of tidying the line first.
 */
export function placeToken(
  text: string, pattern: RegExp, isValid: (match: RegExpExecArray) => boolean, token: string | null, collapseBeforeAppend = false,
): string {
  let found = false;
  const source = new RegExp(pattern.source, 'g');
  const result = text.replace(source, (...args: unknown[]) => {
    const whole = args[0] as string;
    const groups = args.slice(0, -2) as string[];
    const match = Object.assign([...groups], { index: 0, input: text }) as unknown as RegExpExecArray;
    if (!isValid(match)) return whole;
    if (found) return '';
    found = true;
    return token ?? '';
  });
  if (found || token === null) return collapseSpaces(result);
  const base = collapseBeforeAppend ? collapseSpaces(text) : text.trimEnd();
  return base === '' ? token : `${base} ${token}`;
}

export function readTaskPriority(text: string): Priority | null {
  const match = new RegExp(PRIORITY.source).exec(text);
  return match ? (Number(match[1]) as Priority) : null;
}

export function setTaskPriority(text: string, priority: Priority | null): string {
  return placeToken(text, PRIORITY, () => true, priority === null ? null : `:p[${priority}]`);
}

export const priorityLabel = (priority: Priority): string => `P${priority}`;
export const priorityClass = (priority: Priority): string => `zq-task-priority-${priority}`;

export function setTrackerPriority(trackers: Record<string, unknown> | undefined, priority: Priority | null): Record<string, unknown> | undefined {
  const next: Record<string, unknown> = { ...(trackers ?? {}) };
  if (priority === null) delete next.priority;
  else next.priority = priority;
  return Object.keys(next).length === 0 ? undefined : next;
}

const validDone = (match: RegExpExecArray): boolean => isValidDay(match[1]!) && (match[2] === undefined || isValidTime(match[2]));

export function readDoneStamp(text: string): DoneStamp | null {
  for (const match of text.matchAll(new RegExp(DONE.source, 'g'))) {
    if (validDone(match as RegExpExecArray)) return match[2] === undefined ? { day: match[1]! } : { day: match[1]!, time: match[2] };
  }
  return null;
}

export function setDoneStamp(text: string, stamp: DoneStamp | null): string {
  const token = stamp === null ? null : `:done[${stamp.day}${stamp.time ? ` ${stamp.time}` : ''}]`;
  return placeToken(text, DONE, validDone, token, true);
}

export function doneStampNow(now: Date = new Date()): DoneStamp {
  return { day: localDay(now), time: localTime(now) };
}
