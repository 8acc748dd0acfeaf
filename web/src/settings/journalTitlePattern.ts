// Custom journal-title patterns: date tokens, with literal words in square brackets.
import { dateTokenText } from '../templates/templateDates';

export const TITLE_TOKENS = ['YYYY', 'YY', 'MMMM', 'MMM', 'MM', 'M', 'DD', 'D', 'dddd', 'ddd'] as const;
export const TITLE_TEXT_MAX = 60;

export type PatternProblem = { key: 'notToken'; letter: string } | { key: 'unclosed' } | { key: 'empty' };

export type PatternPiece = { kind: 'token'; token: (typeof TITLE_TOKENS)[number] } | { kind: 'literal'; text: string };

/** Splits a pattern into tokens and literal text, or names the first problem. */
export function parseTitlePattern(pattern: string): { pieces: PatternPiece[] } | { problem: PatternProblem } {
  const pieces: PatternPiece[] = [];
  let index = 0;
  while (index < pattern.length) {
    const char = pattern[index]!;
    if (char === '[') {
      const close = pattern.indexOf(']', index + 1);
      if (close < 0) return { problem: { key: 'unclosed' } };
      pieces.push({ kind: 'literal', text: pattern.slice(index + 1, close) });
      index = close + 1;
      continue;
    }
    const token = TITLE_TOKENS.find((candidate) => pattern.startsWith(candidate, index));
    if (token) {
      pieces.push({ kind: 'token', token });
      index += token.length;
      continue;
    }
    if (/\p{L}/u.test(char)) return { problem: { key: 'notToken', letter: char } };
    pieces.push({ kind: 'literal', text: char });
    index += 1;
  }
  const producesText = pieces.some((piece) => piece.kind === 'token' || piece.text.trim() !== '');
  if (!producesText) return { problem: { key: 'empty' } };
  return { pieces };
}

export function checkTitlePattern(pattern: string): PatternProblem | null {
  const result = parseTitlePattern(pattern);
  return 'problem' in result ? result.problem : null;
}

export type JournalTitleSettings = {
  journalTitleFormat: 'long' | 'iso' | 'iso-weekday' | 'short' | 'numeric';
  journalTitleSuffix: string;
  journalTitlePattern: string;
};

const pad = (value: number) => String(value).padStart(2, '0');

// Noon keeps the day the same in every time zone the formatter might apply.
const dayAsDate = (day: string): Date => new Date(`${day}T12:00:00`);

function namePart(date: Date, locale: string, options: Intl.DateTimeFormatOptions): string {
  return new Intl.DateTimeFormat(locale, options).format(date);
}

/**
 * The title a new journal entry of a day ("YYYY-MM-DD") gets: the custom pattern when one is set and
 * valid, else the preset format followed by the user's words.
 */
export function journalTitleFor(day: string, settings: JournalTitleSettings, locale: string): string {
  const date = dayAsDate(day);
  if (Number.isNaN(date.getTime())) return day;
  const parsed = settings.journalTitlePattern === '' ? null : parseTitlePattern(settings.journalTitlePattern);
  if (parsed && 'pieces' in parsed) {
    return parsed.pieces.map((piece) => (piece.kind === 'literal' ? piece.text : dateTokenText(piece.token, date, locale))).join('').trim();
  }
  const iso = `${dateTokenText('YYYY', date, locale)}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
  const formats: Record<JournalTitleSettings['journalTitleFormat'], () => string> = {
    long: () => namePart(date, locale, { weekday: 'long', year: 'numeric', month: 'long', day: 'numeric' }),
    iso: () => iso,
    'iso-weekday': () => `${iso} ${namePart(date, locale, { weekday: 'long' })}`,
    short: () => namePart(date, locale, { year: 'numeric', month: 'short', day: 'numeric' }),
    numeric: () => namePart(date, locale, { year: 'numeric', month: 'numeric', day: 'numeric' }),
  };
  const suffix = settings.journalTitleSuffix.replace(/\s+/g, ' ').trim();
  const base = (formats[settings.journalTitleFormat] ?? formats.long)();
  return suffix === '' ? base : `${base} ${suffix}`;
}
