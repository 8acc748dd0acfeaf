import { describe, expect, it } from 'vitest';
import { readDatePhrase } from './smartDate';

// Monday 14 December 2026, local noon.
const now = new Date(2026, 11, 14, 12);

describe('date phrases typed after "/"', () => {
  it.each([
    ['tomorrow', undefined, '2026-12-15'],
    ['in 3 days', undefined, '2026-12-17'],
    ['end of month', undefined, '2026-12-31'],
    ['dec 24', undefined, '2026-12-24'],
    ['fri', undefined, '2026-12-18'],
    ['last fri', undefined, '2026-12-11'],
    // A weekday alone is the coming such day, today included, as quick add reads it; "next" is next week's.
    ['mon', undefined, '2026-12-14'],
    ['next mon', undefined, '2026-12-21'],
    ['2027-02-29', undefined, null],
    // English is read in every language; the language's own words beside it.
    ['tomorrow', 'de', '2026-12-15'],
    ['Morgen', 'de', '2026-12-15'],
    ['übermorgen', 'de', '2026-12-16'],
    ['ubermorgen', 'de', '2026-12-16'],
    ['in 3 Tagen', 'de', '2026-12-17'],
    ['nächste Woche', 'de', '2026-12-21'],
    ['Freitag', 'de', '2026-12-18'],
    ['fre', 'de', '2026-12-18'],
    ['après-demain', 'fr', '2026-12-16'],
    ['dans 3 jours', 'fr', '2026-12-17'],
    ['pasado mañana', 'es', '2026-12-16'],
    ['через 3 дня', 'ru', '2026-12-17'],
    ['明日', 'ja', '2026-12-15'],
    ['金曜日', 'ja', '2026-12-18'],
    ['غدًا', 'ar', '2026-12-15'],
    ['Montag', 'de', '2026-12-14'],
    ['mo', 'de', '2026-12-14'],
    // Too short to tell a weekday, not a phrase, a number with no unit, a date with more words, no such language.
    ['m', 'de', null],
    ['tomorrow lunch', undefined, null],
    ['hello', 'de', null],
    ['3', 'de', null],
    ['morgen', 'not a locale!', null],
  ])('%s (%s) -> %s', (phrase, locale, day) => {
    expect(readDatePhrase(phrase, now, locale)).toBe(day);
  });
});
