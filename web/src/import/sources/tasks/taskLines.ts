// Writing other programs' tasks as our task lines: their text escaped so that nothing in a title
// can open a link, a priority or a reminder of its own, and annotations in one fixed order.
import { reminderToken, type ReminderSpec } from '../../../syntax/reminders';
import { isValidDay, isValidTime } from '../../../syntax/days';
import { escapeTaskText } from '../../../templates/quickTaskLine';

/** A title or label as task-line text: line breaks become spaces, Markdown marks are escaped. */
export function taskText(text: string): string {
  return escapeTaskText(text.replace(/[\r\n]+/g, ' ').replace(/[ \t]{2,}/g, ' ').trim());
}

export const priorityMark = (level: number): string => (level >= 1 && level <= 3 ? `:p[${level}]` : '');

export interface TaskLine {
  depth: number;
  done: boolean;
  text: string;
  /** Written after the text, separated by spaces, empty ones left out. */
  annotations: string[];
}

export function writeTaskLine(line: TaskLine): string {
  const tail = line.annotations.filter((part) => part !== '').join(' ');
  return `${'  '.repeat(line.depth)}- [${line.done ? 'x' : ' '}] ${line.text}${tail === '' ? '' : ` ${tail}`}`;
}

/** A text block under a list line: each line indented, blank lines kept empty. */
export function indentBlock(text: string, depth: number): string[] {
  const pad = '  '.repeat(depth);
  return text.replace(/\r\n?/g, '\n').split('\n').map((line) => (line.trim() === '' ? '' : `${pad}${line}`));
}

/** Quote lines, the first led by a prefix. */
export function quoteLines(text: string, depth: number, prefix = ''): string[] {
  const lines = text.replace(/\r\n?/g, '\n').split('\n');
  const pad = '  '.repeat(depth);
  return lines.map((line, index) => `${pad}>${index === 0 && prefix !== '' ? ` ${prefix}` : ''}${line.trim() === '' ? '' : ` ${line}`}`.replace(/ $/, ''));
}

/** A day (YYYY-MM-DD) with an optional time (HH:MM) read from the start of a text, or null. */
export function dayAndTime(text: string): { day: string; time?: string } | null {
  const match = /^(\d{4}-\d{2}-\d{2})(?:[ T](\d{2}:\d{2}))?/.exec(text.trim());
  if (!match || !isValidDay(match[1]!)) return null;
  if (match[2] !== undefined && isValidTime(match[2])) return { day: match[1]!, time: match[2] };
  return { day: match[1]! };
}

export const reminderMark = (spec: ReminderSpec): string => reminderToken(spec);
