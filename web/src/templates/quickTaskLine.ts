// Quick task lines: one typed line ("Call dentist tomorrow 9am p1") written as the text of a task
// line with its priority and reminder tokens, the title escaped so it reads back as plain text.
import { parseQuickAdd, type QuickAddContext, type QuickAddResult } from '../quickAdd';
import { reminderToken, type ReminderSpec, type RepeatUnit } from '../syntax/reminders';

const UNIT: Record<string, RepeatUnit> = { day: 'd', week: 'w', month: 'm', year: 'y' };

/** The reminder of a parsed line: none without a day, time or repeat; the day defaults to today. */
export function quickAddToTaskReminder(parsed: QuickAddResult, today: string): ReminderSpec | null {
  if (!parsed.day && !parsed.time && !parsed.repeat) return null;
  const spec: ReminderSpec = { day: parsed.day ?? today };
  if (parsed.end && parsed.end > spec.day) {
    spec.start = spec.day;
    spec.day = parsed.end;
  }
  if (parsed.time) spec.time = parsed.time;
  if (parsed.repeat) {
    spec.repeat = { mode: 'schedule', interval: Math.max(1, parsed.repeat.interval), unit: UNIT[parsed.repeat.every] ?? 'd' };
    if (parsed.repeat.every === 'week' && parsed.repeat.weekdays) spec.repeat.weekdays = parsed.repeat.weekdays;
  }
  return spec;
}

/** Text that reads back as itself in a task line: Markdown marks escaped, a leading block marker too. */
export function escapeTaskText(text: string): string {
  let out = text
    .replace(/([\\`*[\]<~$|])/g, '\\$1')
    .replace(/==/g, '=\\=')
    .replace(/&(?=#?\w+;)/g, '&amp;')
    .replace(/(^|[^\p{L}\p{N}])_|_(?=[^\p{L}\p{N}]|$)/gu, (match) => match.replace('_', '\\_'));
  out = out.replace(/^(\d+)([.)])/, '$1\\$2');
  if (/^(?:#{1,6}(?:\s|$)|>|[-+*](?:\s|$)|[-_*]{3,}\s*$)/.test(out)) out = `\\${out}`;
  return out;
}

/**
 * The task line text for a typed line: dates, spans, repeats and priorities (and times when
 * `withTime`) become tokens after the escaped title; otherwise the whole text, escaped.
 */
export function quickAddToCheckboxLine(text: string, context: QuickAddContext, withTime = true): string {
  const trimmed = text.trim();
  const only = ['date', 'span', 'repeat', 'priority', ...(withTime ? (['time'] as const) : [])] as const;
  const parsed = parseQuickAdd(trimmed, { ...context, as: 'event', only: [...only] });
  if (parsed.title === '') return escapeTaskText(trimmed);
  const reminder = quickAddToTaskReminder(parsed, context.today);
  if (!parsed.priority && !reminder) return escapeTaskText(parsed.title);
  return [escapeTaskText(parsed.title), parsed.priority ? `:p[${parsed.priority}]` : '', reminder ? reminderToken(reminder) : ''].filter((part) => part !== '').join(' ');
}
