import { describe, expect, it } from 'vitest';
import { readDatePhrase } from './smartDate';

// Monday 14 December 2026, local noon.
const now = new Date(2026, 11, 14, 12);

describe('date phrases typed after "/"', () => {
  it.each([
    ['tomorrow', undefined, '2026-12-15'],
    ['in 3 days', undefined, '2026-12-17'],
    ['2 weeks ago', undefined, '2026-11-30'],
    ['+1m', undefined, '2027-01-14'],
    ['fri', undefined, '2026-12-18'],
    ['last fri', undefined, '2026-12-11'],
    ['mon', undefined, '2026-12-21'],
    ['2027-02-29', undefined, null],
    // English is read in every language; the language's own words beside it.
    ['tomorrow', 'de', '2026-12-15'],
    ['Morgen', 'de', '2026-12-15'],
    ['übermorgen', 'de', '2026-12-16'],
    ['ubermorgen', 'de', '2026-12-16'],
    ['in 3 Tagen', 'de', '2026-12-17'],
    ['vor 2 Tagen', 'de', '2026-12-12'],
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
    // A Monday typed on a Monday is the next one, as in English.
    ['Montag', 'de', '2026-12-21'],
    // Too short to tell a weekday, not a phrase, a number with no unit, no such language.
    ['mo', 'de', null],
    ['hello', 'de', null],
    ['3', 'de', null],
    ['morgen', 'not a locale!', null],
  ])('%s (%s) -> %s', (phrase, locale, day) => {
    expect(readDatePhrase(phrase, now, locale)).toBe(day);
  });
});
