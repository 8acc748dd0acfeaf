import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { LOCALE_CODES } from '../i18n/locales';
import { LINE_NOW, LINE_TODAY, LOCALE_LINES } from '../../tests/quickAddLines.mjs';
import { parseQuickAdd, plainWordsHint, readQuickDate, replaceShorthandWithPlain, type QuickAddContext, type QuickAddResult } from './parseQuickAdd';
import { engineWords, readWords } from './quickAddWords';

const bundle = (locale: string) => JSON.parse(readFileSync(resolve(process.cwd(), 'src/i18n/bundles', locale, 'quickAdd.json'), 'utf8')) as Record<string, unknown>;

// Tuesday 15 December 2026.
const TODAY = '2026-12-15';
const english = (more: Partial<QuickAddContext> = {}): QuickAddContext => ({
  words: readWords(bundle('en')),
  engine: engineWords('en'),
  today: TODAY,
  now: '10:00',
  folders: [{ id: 'f-travel', name: 'Travel' }, { id: 'f-home', name: 'Home Office' }],
  ...more,
});

type Expected = Partial<Omit<QuickAddResult, 'parts'>>;
const pick = (result: QuickAddResult, expected: Expected) => Object.fromEntries(Object.keys(expected).map((key) => [key, result[key as keyof QuickAddResult]]));

describe('parseQuickAdd in English', () => {
  it.each<[string, Partial<QuickAddContext>, Expected]>([
    ['Dentist tomorrow 3pm !high #health', {}, { title: 'Dentist', day: '2026-12-16', time: '15:00', priority: 1, tags: ['health'] }],
    ['Dentist fri 3pm 1h before', {}, { title: 'Dentist', day: '2026-12-18', time: '15:00', alerts: [{ before: 60 }] }],
    // On a Saturday the next weekday is Monday.
    ['Standup every weekday at 9:30 for 15m', { today: '2026-12-19' }, { title: 'Standup', day: '2026-12-21', time: '09:30', timeEnd: '09:45', repeat: { every: 'week', interval: 1, weekdays: [1, 2, 3, 4, 5] } }],
    ['Pay rent monthly on the last friday', {}, { title: 'Pay rent', day: '2026-12-25', repeat: { every: 'month', interval: 1, monthly: 'weekday', nth: -1, weekdays: [5] } }],
    ['Review the 2nd Tuesday monthly', {}, { title: 'Review', day: '2027-01-12' }],
    ['Trip May 12-15', {}, { title: 'Trip', day: '2027-05-12', end: '2027-05-15' }],
    ['Trip 12.-15.5.', {}, { title: 'Trip', day: '2027-05-12', end: '2027-05-15' }],
    ['Conference oct 20-25 /Travel', {}, { title: 'Conference', day: '2027-10-20', end: '2027-10-25', folderId: 'f-travel' }],
    ['Desk +HomeOffice', {}, { title: 'Desk', folderId: 'f-home' }],
    ['fri to sun', { today: '2026-12-19' }, { title: '', day: '2026-12-25', end: '2026-12-27' }],
    ['oct 1 to oct 25', {}, { day: '2027-10-01', end: '2027-10-25', guessedYear: true }],
    ['Gym every other friday', {}, { day: '2026-12-18', repeat: { every: 'week', interval: 2, weekdays: [5] } }],
    ['Run every mon, wed and fri until dec 31', {}, { day: '2026-12-16', repeat: { every: 'week', interval: 1, weekdays: [1, 3, 5], until: '2026-12-31' } }],
    ['Piano every monday 10 times', {}, { day: '2026-12-21', repeat: { every: 'week', interval: 1, weekdays: [1], count: 10 } }],
    ['Flight oct 31 9am alert 1d and 1h', {}, { title: 'Flight', day: '2027-10-31', time: '09:00', alerts: [{ before: 1440 }, { before: 60 }] }],
    ['Call 9-5', {}, { time: '09:00', timeEnd: '17:00' }],
    ['Party 9-11pm', {}, { time: '21:00', timeEnd: '23:00' }],
    ['Talk from 9 to 11', {}, { title: 'Talk', time: '09:00', timeEnd: '11:00' }],
    ['Dinner tonight at 8', {}, { title: 'Dinner', day: TODAY, time: '20:00' }],
    ['Tea half past 4 this afternoon', {}, { title: 'Tea', day: TODAY, time: '16:30' }],
    ['Nap in 2 hours', {}, { title: 'Nap', day: TODAY, time: '12:00' }],
    ['Offsite for 3 days from jan 4', {}, { title: 'Offsite', day: '2027-01-04', end: '2027-01-06' }],
    ['Essay 📅 2026-12-24 🔼', {}, { title: 'Essay', day: '2026-12-24', priority: 2 }],
    ['(A) Call bank {next fri}', {}, { title: 'Call bank', priority: 1, day: '2026-12-25' }],
    ['Email bob@example.com about ABC-12 report.pdf!', {}, { title: 'Email bob@example.com about ABC-12 report.pdf!', day: undefined }],
    ['Buy 3 apples', {}, { title: 'Buy 3 apples', time: undefined }],
    ['Sync @work t:2fri', {}, { title: 'Sync', space: 'work', day: '2026-12-25' }],
  ])('%s', (line, context, expected) => {
    expect(pick(parseQuickAdd(line, english(context)), expected)).toEqual(expected);
  });

  it.each<[string, string, Expected]>([
    ['19:00 or later: the next full hour, today', '20:10', { title: 'Call mum', day: TODAY, time: '21:00' }],
    ['before 19:00: the evening', '17:45', { title: 'Call mum', day: TODAY, time: '19:00' }],
  ])('"Call mum tonight" %s', (_, now, expected) => {
    expect(pick(parseQuickAdd('Call mum tonight', english({ now })), expected)).toEqual(expected);
  });

  it('moves a weekday that is today a week on once its time has passed', () => {
    expect(parseQuickAdd('Gym tue 9am', english({ now: '10:00' })).day).toBe('2026-12-22');
    expect(parseQuickAdd('Gym tue 11am', english({ now: '10:00' })).day).toBe(TODAY);
  });

  it.each([
    ['Read "Friday" notes', 'Read "Friday" notes'],
    ['Read “next friday” tomorrow', 'Read “next friday”'],
    ['«3pm» slot', '«3pm» slot'],
  ])('never reads quoted words: %s', (line, title) => {
    const parsed = parseQuickAdd(line, english());
    expect(parsed.title).toBe(title);
    expect(parsed.time).toBeUndefined();
    expect(parsed.parts.some((part) => /friday|3pm/.test(part.text))).toBe(false);
  });

  it.each<[string, Partial<QuickAddContext>, Expected]>([
    // A journal entry may not repeat: the repeat's words stay in the title, the rest still reads.
    ['Lunch daily 12:30 journal', {}, { title: 'Lunch daily', type: 'journal', time: '12:30', repeat: undefined }],
    ['Lunch daily 12:30', { as: 'journal' }, { title: 'Lunch daily', time: '12:30', repeat: undefined }],
    ['Trip May 12-15', { as: 'journal' }, { title: 'Trip May 12-15', end: undefined }],
    ['Renew until dec 20', {}, { title: 'Renew until dec 20', repeat: undefined }],
    ['Read for 30m', {}, { title: 'Read for 30m', timeEnd: undefined }],
    ['Water plants daily until 2026-12-01', {}, { title: 'Water plants until 2026-12-01', repeat: { every: 'day', interval: 1 } }],
    ['Meet 3pm tomorrow #x', { only: ['date', 'tag'] }, { title: 'Meet 3pm', day: '2026-12-16', time: undefined, tags: ['x'] }],
  ])('refuses what may not be kept, keeping its words: %s', (line, context, expected) => {
    expect(pick(parseQuickAdd(line, english(context)), expected)).toEqual(expected);
  });

  it('offers the plain wording of shorthand parts', () => {
    const line = 'Meet Anna for coffee #friends @13:00 t60m p1';
    const parsed = parseQuickAdd(line, english());
    expect(pick(parsed, { title: 'Meet Anna for coffee', time: '13:00', timeEnd: '14:00', priority: 1 })).toEqual({ title: 'Meet Anna for coffee', time: '13:00', timeEnd: '14:00', priority: 1 });
    expect(plainWordsHint(parsed)).toBe('at 13:00 for 60m high priority');
    const plain = replaceShorthandWithPlain(line, parsed);
    expect(plain).toBe('Meet Anna for coffee #friends at 13:00 for 60m high priority');
    // The plain line reads the same, with nothing left to offer.
    const again = parseQuickAdd(plain, english());
    expect(pick(again, { title: 'Meet Anna for coffee', time: '13:00', timeEnd: '14:00', priority: 1 })).toEqual({ title: 'Meet Anna for coffee', time: '13:00', timeEnd: '14:00', priority: 1 });
    expect(plainWordsHint(again)).toBeNull();
    expect(plainWordsHint(parseQuickAdd('Dentist fri 3pm', english()))).toBeNull();
  });

  it('reads a whole text as one date for the editor, and nothing else', () => {
    expect(readQuickDate('day after tomorrow', english())).toBe('2026-12-17');
    expect(readQuickDate('tomorrow lunch', english())).toBeNull();
    expect(readQuickDate('', english())).toBeNull();
  });
});

describe('parseQuickAdd in every language', () => {
  it('has a line for each language', () => {
    expect([...new Set(LOCALE_LINES.map((entry) => entry.locale))].sort()).toEqual([...LOCALE_CODES].sort());
  });

  it.each(LOCALE_LINES.map((entry) => [entry.locale, entry.line, entry.expected] as const))('%s: %s', (locale, line, expected) => {
    const context = { words: readWords(bundle(locale)), engine: engineWords(locale), today: LINE_TODAY, now: LINE_NOW };
    expect(pick(parseQuickAdd(line, context), expected)).toEqual(expected);
  });
});
