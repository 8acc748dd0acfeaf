import { describe, expect, it } from 'vitest';
import { buildZip } from '../import/zipTesting';
import {
  CalendarFileError,
  NOT_A_CALENDAR,
  ZIP_WITHOUT_ICS,
  buildCalendarFiles,
  parseCalendarFiles,
  readCalendarImport,
  repairGarbled,
  type CalendarExportItem,
} from './calendarFiles';
import { MAX_INPUT_BYTES } from './icsRepeat';
import { occurrencesBetween, type AlertRule, type RepeatRule } from './schedule';

const NOW = new Date('2026-03-01T12:00:00Z');
const OPTIONS = { zone: 'UTC', today: '2026-03-01', now: NOW };

function ics(events: string, header = ''): Uint8Array {
  return new TextEncoder().encode(`BEGIN:VCALENDAR\r\nVERSION:2.0\r\n${header}${events}END:VCALENDAR\r\n`);
}

function event(lines: string[]): string {
  return `BEGIN:VEVENT\r\n${lines.join('\r\n')}\r\nEND:VEVENT\r\n`;
}

function parse(events: string, options: { zone?: string; header?: string; name?: string } = {}) {
  return parseCalendarFiles([{ name: options.name ?? 'cal.ics', bytes: ics(events, options.header) }], { ...OPTIONS, zone: options.zone ?? 'UTC' });
}

describe('reading events', () => {
  it('moves a weekly Monday 23:30 event eight hours behind the device onto Tuesday 07:30, with its weekday', () => {
    const result = parse(event(['UID:a', 'DTSTART;TZID=America/Los_Angeles:20260105T233000', 'DTEND;TZID=America/Los_Angeles:20260106T003000', 'RRULE:FREQ=WEEKLY;BYDAY=MO', 'SUMMARY:Call']));
    expect(result.notes[0]!.trackers).toMatchObject({ journalDate: '2026-01-06', time: '07:30', timeEnd: '08:30', repeat: { every: 'week', interval: 1, weekdays: [2] }, ics: { uid: 'a' } });
    expect(result.notes[0]!.body).toContain('- Time zone: America/Los_Angeles, 23:30');
    // Los Angeles changes its clocks, UTC does not.
    expect(result.warnings).toContain('1 repeating event is set in a time zone that changes its clocks on other dates, so it can be an hour off for part of the year.');
  });

  it('keeps a monthly event on the 31st at 01:00 in a zone ahead of the device on its own day', () => {
    const result = parse(event(['UID:m', 'DTSTART;TZID=Asia/Tokyo:20260131T010000', 'RRULE:FREQ=MONTHLY', 'SUMMARY:Rent']));
    expect(result.notes[0]!.trackers).toMatchObject({ journalDate: '2026-01-31', time: '01:00', repeat: { every: 'month', interval: 1, monthly: 'day' } });
    expect(result.notes[0]!.body).toContain('- Time zone: Asia/Tokyo, 01:00');
    expect(result.warnings).toContain('1 monthly or yearly event keeps the day and time of its own time zone.');
  });

  it.each([
    ['a Windows zone name', 'DTSTART;TZID=W. Europe Standard Time:20260105T090000', '', '08:00'],
    ['a fixed zone of the file', 'DTSTART;TZID=Fixed:20260105T090000', 'BEGIN:VTIMEZONE\r\nTZID:Fixed\r\nBEGIN:STANDARD\r\nTZOFFSETTO:+0530\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n', '03:30'],
    ['an unknown zone floats', 'DTSTART;TZID=Nowhere/Else:20260105T090000', '', '09:00'],
    ['UTC', 'DTSTART:20260105T090000Z', '', '09:00'],
  ])('reads %s', (_name, start, header, time) => {
    const result = parse(event(['UID:z', start]), { header });
    expect(result.notes[0]!.trackers).toMatchObject({ journalDate: '2026-01-05', time });
  });

  it('takes the earliest of a repeated hour and the later side of a skipped one', () => {
    const back = parse(event(['UID:b', 'DTSTART;TZID=Europe/Berlin:20261025T023000']));
    const forward = parse(event(['UID:f', 'DTSTART;TZID=Europe/Berlin:20260329T023000']));
    expect([back.notes[0]!.trackers!.time, forward.notes[0]!.trackers!.time]).toEqual(['00:30', '01:30']);
  });

  it('refuses a BYDAY=2TU rule on a start that is no Tuesday and keeps its text', () => {
    const result = parse(event(['UID:r', 'DTSTART;VALUE=DATE:20260311', 'RRULE:FREQ=MONTHLY;BYDAY=2TU', 'EXDATE;VALUE=DATE:20260408']));
    expect(result.notes[0]!.trackers!.repeat).toBeUndefined();
    expect(result.notes[0]!.body).toContain('- Repeats: RRULE:FREQ=MONTHLY;BYDAY=2TU EXDATE:20260408');
    expect(result.warnings).toContain("1 repeat rule could not be kept: the first occurrence is imported and the rule is in the event's text.");
  });

  it('skips the day of an override in its master and keeps the override apart', () => {
    const result = parse(
      event(['UID:s', 'DTSTART:20260302T090000Z', 'RRULE:FREQ=DAILY;COUNT=5', 'EXDATE:20260305T090000Z', 'SUMMARY:Stand-up']) +
        event(['UID:s', 'RECURRENCE-ID:20260303T090000Z', 'DTSTART:20260303T110000Z', 'SUMMARY:Stand-up (late)']),
    );
    expect(result.notes.map((note) => note.trackers)).toEqual([
      { journalDate: '2026-03-02', time: '09:00', repeat: { every: 'day', interval: 1, count: 5, skip: ['2026-03-03', '2026-03-05'] }, ics: { uid: 's' } },
      { journalDate: '2026-03-03', time: '11:00', ics: { uid: 's', rid: '20260303T090000Z' } },
    ]);
  });

  it('maps alarms and keeps five', () => {
    const alarm = (trigger: string) => `BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER${trigger}\r\nEND:VALARM`;
    const allDay = parse(event(['UID:d', 'DTSTART;VALUE=DATE:20260410', alarm(':-P1D'), alarm(':PT9H'), alarm(':P1D'), alarm(':19760401T005545Z')]));
    expect(allDay.notes[0]!.trackers!.alerts).toEqual([{ days: 1, at: '00:00' }, { days: 0, at: '09:00' }]);
    const timed = parse(event(['UID:t', 'DTSTART:20260410T100000Z', 'DTEND:20260410T110000Z', ...[':-PT15M', ':-PT5M', ':-PT1H', ':-P1D', ':-PT30M', ';RELATED=END:-PT90M', ':-P2W'].map(alarm)]));
    expect(timed.notes[0]!.trackers!.alerts).toEqual([{ before: 20_160 }, { before: 1440 }, { before: 60 }, { before: 30 }, { before: 15 }]);
    expect(timed.warnings).toContain('1 reminder could not be kept.');
  });

  it('skips cancelled events and invitations the owner declined', () => {
    const result = parse(
      event(['UID:1', 'DTSTART:20260410T100000Z', 'STATUS:CANCELLED']) +
        event(['UID:2', 'DTSTART:20260410T100000Z', 'ORGANIZER;CN=Boss:mailto:boss@x.org', 'ATTENDEE;PARTSTAT=DECLINED:mailto:me@x.org']) +
        event(['UID:3', 'DTSTART:20260410T100000Z', 'ORGANIZER;CN=Boss:mailto:boss@x.org', 'ATTENDEE;PARTSTAT=ACCEPTED:mailto:me@x.org', 'ATTENDEE;CN=Ann:mailto:ann@x.org', 'ATTENDEE;CUTYPE=ROOM;CN=Room 1:mailto:r@x.org']),
      { header: 'X-WR-CALNAME:me@x.org\r\n', name: 'Work_me@x.org.ics' },
    );
    expect(result.notes).toHaveLength(1);
    expect(result.notes[0]!.body).toBe('- Organizer: Boss\n- Guests: Ann');
    expect(result.notes[0]!.folderPath).toEqual(['Work']);
    expect(result.warnings.slice(0, 2)).toEqual(['1 canceled event was skipped.', '1 invitation you declined was skipped.']);
  });

  it('writes the event text, repairs garbled text and converts HTML descriptions', () => {
    const result = parse(
      event([
        'UID:x',
        'DTSTART;VALUE=DATE:20260410',
        'SUMMARY:CafÃ©   meeting',
        'LOCATION:https://example.org/café',
        'URL:https://example.org/info',
        'ATTACH;FILENAME=Plan.pdf:https://example.org/plan.pdf',
        'CATEGORIES:Work,#Work,Ã©t',
        'DESCRIPTION:<p>Bring <b>notes</b></p>',
      ]),
    );
    const note = result.notes[0]!;
    expect(note.title).toBe('Café meeting');
    expect(note.body).toBe('- Location: <https://example.org/caf%C3%A9>\n- File: [Plan.pdf](<https://example.org/plan.pdf>)\n- Link: <https://example.org/info>\n\nBring **notes**');
    expect(note.tags).toEqual(['Work', 'ét']);
    expect(result.transforms).toContain('Repaired garbled characters in 1 event.');
    expect([repairGarbled('plain'), repairGarbled('Ã© and €'), repairGarbled('Ã(')]).toEqual([null, null, null]);
  });

  it('cuts a span of more than a year into the text and counts what is missing', () => {
    const result = parse(event(['DTSTART;VALUE=DATE:20260410', 'DTEND;VALUE=DATE:20270413']) + event(['UID:n']));
    expect(result.notes).toHaveLength(1);
    expect(result.notes[0]!.trackers).toEqual({ journalDate: '2026-04-10' });
    expect(result.notes[0]!.body).toBe('- Ends: 2027-04-12');
    expect(result.warnings).toEqual([
      '1 event has no start and was skipped.',
      '1 event lasts longer than a year: the end is in the text.',
      "1 coming event has no reminder in the file. Calendar apps keep a calendar's default reminders in their settings, not in the export.",
      '1 event has no id, so importing the file again adds it again.',
    ]);
  });

  it('gives a UID to the calendar holding its master', () => {
    const result = parseCalendarFiles(
      [
        { name: 'a.ics', bytes: ics(event(['UID:u', 'RECURRENCE-ID:20260303T090000Z', 'DTSTART:20260303T100000Z']), 'X-WR-CALNAME:A\r\n') },
        { name: 'b.ics', bytes: ics(event(['UID:u', 'DTSTART:20260302T090000Z', 'RRULE:FREQ=DAILY']), 'X-WR-CALNAME:B\r\n') },
        { name: 'c.ics', bytes: ics('', 'X-WR-CALNAME:C\r\n') },
      ],
      OPTIONS,
    );
    expect(result.notes.map((note) => [note.folderPath, note.trackers!.journalDate])).toEqual([
      [['B'], '2026-03-02'],
      [['B'], '2026-03-03'],
    ]);
    expect(result.warnings[0]).toBe('1 calendar was empty and skipped.');
  });

  it('refuses what is no calendar, and a .zip without .ics', async () => {
    expect(() => parseCalendarFiles([{ name: 'x.ics', bytes: new TextEncoder().encode('hello') }], OPTIONS)).toThrow(NOT_A_CALENDAR);
    const zip = buildZip([{ name: 'readme.txt', data: 'no calendar' }, { name: '__MACOSX/a.ics', data: 'x' }]);
    await expect(readCalendarImport(new File([zip as BlobPart], 'export.zip'), () => {}, OPTIONS)).rejects.toThrow(ZIP_WITHOUT_ICS);
  });

  it('reads every .ics of a .zip in name order, and reports its steps', async () => {
    const zip = buildZip([
      { name: 'cal/b.ics', data: ics(event(['UID:2', 'DTSTART;VALUE=DATE:20260402']), 'X-WR-CALNAME:Second\r\n'), deflate: true },
      { name: 'cal/a.ics', data: ics(event(['UID:1', 'DTSTART;VALUE=DATE:20260401']), 'X-WR-CALNAME:First\r\n') },
    ]);
    const steps: string[] = [];
    const result = await readCalendarImport(new File([zip as BlobPart], 'export.zip'), (step) => steps.push(step), OPTIONS);
    expect(result.notes.map((note) => note.folderPath![0])).toEqual(['First', 'Second']);
    expect(steps).toEqual(['Reading calendar…', 'Reading events…']);
  });

  it('refuses a file or a .zip past 64 MB', async () => {
    const big = new Uint8Array(MAX_INPUT_BYTES + 1);
    expect(() => parseCalendarFiles([{ name: 'big.ics', bytes: big }], OPTIONS)).toThrow(CalendarFileError);
    await expect(readCalendarImport(new File([big as BlobPart], 'big.ics'), () => {}, OPTIONS)).rejects.toThrow('This calendar file is larger than 64 MB.');
    const half = ics(`${'X-PAD:'}${'a'.repeat(900_000)}\r\n`.repeat(40));
    const zip = buildZip([{ name: 'a.ics', data: half, deflate: true }, { name: 'b.ics', data: half, deflate: true }]);
    await expect(readCalendarImport(new File([zip as BlobPart], 'two.zip'), () => {}, OPTIONS)).rejects.toThrow('This calendar file is larger than 64 MB.');
    // Builds and inflates well over 64 MB: slow beside other test files on a small machine.
  }, 180_000);
});

// ---------------------------------------------------------------------------------------------------

const item = (id: string, trackers: Record<string, unknown>, extra: Partial<CalendarExportItem> = {}): CalendarExportItem => ({
  id,
  title: `Item ${id}`,
  body: '',
  tags: [],
  type: 'event',
  createdAt: '2026-01-01T00:00:00.000Z',
  updatedAt: '2026-01-02T00:00:00.000Z',
  trackers,
  ...extra,
});

const ROUND_TRIP_ITEMS: CalendarExportItem[] = [
  item('allday', { journalDate: '2026-03-02', dateEnd: '2026-03-04', repeat: { every: 'week', interval: 2, weekdays: [1, 4], skip: ['2026-03-16'] }, alerts: [{ days: 1, at: '18:00' }, { before: 30 }] }),
  item('timed', { journalDate: '2026-03-05', time: '22:30', timeEnd: '01:00', repeat: { every: 'month', interval: 1, monthly: 'weekday', count: 12 }, alerts: [{ before: 15 }] }),
  item('lastday', { journalDate: '2026-01-31', time: '08:00', timeEnd: '09:15', repeat: { every: 'month', interval: 1, nth: -1, until: '2027-06-30' } }),
  item('leap', { journalDate: '2024-02-29', repeat: { every: 'year', interval: 1 } }),
  item('thirtyfirst', { journalDate: '2026-01-31', time: '12:00', repeat: { every: 'month', interval: 1, skip: ['2026-05-31'] }, alerts: [{ on: '2026-01-30', at: '20:00' }] }),
  item('daily', { journalDate: '2026-03-01', time: '07:00', repeat: { every: 'day', interval: 3, count: 40 }, alerts: [{ days: 2, at: '09:30' }] }),
  item('span', { journalDate: '2026-04-10', dateEnd: '2026-04-12', time: '09:00', timeEnd: '17:00' }),
];

/** When each alert rings, in minutes from the item's day at midnight (an all-day {before} counts from 09:00). */
function alertMoments(trackers: Record<string, unknown>): number[] {
  const clock = (time: string) => Number(time.slice(0, 2)) * 60 + Number(time.slice(3, 5));
  const start = typeof trackers.time === 'string' ? clock(trackers.time) : clock('09:00');
  const day = Date.parse(trackers.journalDate as string) / 60_000;
  return ((trackers.alerts as AlertRule[] | undefined) ?? [])
    .map((alert) => ('before' in alert ? start - alert.before : 'on' in alert ? Date.parse(alert.on) / 60_000 - day + clock(alert.at) : -alert.days * 1440 + clock(alert.at)))
    .sort((a, b) => a - b);
}

describe('writing calendars', () => {
  it('reads back days, times, ends, skips, two years of occurrences and alert moments', () => {
    const [text] = buildCalendarFiles(ROUND_TRIP_ITEMS, { now: NOW });
    const result = parseCalendarFiles([{ name: 'export.ics', bytes: new TextEncoder().encode(text!) }], OPTIONS);
    expect(result.notes).toHaveLength(ROUND_TRIP_ITEMS.length);
    const byUid = new Map(result.notes.map((note) => [(note.trackers!.ics as { uid: string }).uid, note.trackers!]));
    for (const original of ROUND_TRIP_ITEMS) {
      const back = byUid.get(`${original.id}@tessellarium.app`)!;
      const source = original.trackers!;
      expect({ ...back, ics: undefined, repeat: undefined, alerts: undefined }).toEqual({ ...source, ics: undefined, repeat: undefined, alerts: undefined });
      expect(alertMoments(back)).toEqual(alertMoments(source));
      const days = (trackers: Record<string, unknown>) => occurrencesBetween(trackers.journalDate as string, trackers.repeat as RepeatRule | undefined, '2024-01-01', '2027-12-31');
      expect(days(back)).toEqual(days(source));
    }
  });

  it('writes header, floating times, UIDs once and a private event without its text', () => {
    const items = [
      item('a', { journalDate: '2026-03-02', time: '09:00', ics: { uid: 'shared' } }, { body: 'See ![pic](x.png) and [[Target|label]]', tags: ['x,y'] }),
      item('b', { journalDate: '2026-03-03', ics: { uid: 'shared' } }, { pinProtected: 1, body: 'secret', tags: ['hidden'] }),
      item('c', { journalDate: '2026-03-04', ics: { uid: 'other', rid: '20260304' } }),
      item('gone', { journalDate: '2026-03-04' }, { trashed: 1 }),
      item('undated', {}),
    ];
    const [text] = buildCalendarFiles(items, { now: NOW });
    const lines = text!.split('\r\n');
    expect(lines.slice(0, 6)).toEqual(['BEGIN:VCALENDAR', 'VERSION:2.0', 'PRODID:-//Tessellarium//Calendar//EN', 'CALSCALE:GREGORIAN', 'METHOD:PUBLISH', 'X-WR-CALNAME:Tessellarium']);
    expect(lines.filter((line) => line.startsWith('UID:'))).toEqual(['UID:shared', 'UID:b@tessellarium.app', 'UID:c@tessellarium.app']);
    expect(lines).toContain('DTSTART:20260302T090000');
    expect(lines).toContain('DESCRIPTION:See pic and label');
    expect(lines).toContain('CATEGORIES:x\\,y');
    const privateEvent = text!.split('BEGIN:VEVENT')[2]!;
    expect(privateEvent).toContain('SUMMARY:Private');
    expect(privateEvent).toContain('CLASS:PRIVATE');
    expect(privateEvent).not.toMatch(/DESCRIPTION|CATEGORIES|secret|hidden/);
    expect(buildCalendarFiles([items[4]!], { now: NOW })).toEqual([]);
  });

  it('splits into complete calendars of at most 1,000,000 bytes and folds long text whole', () => {
    const long = 'Ünïcødé ✓ '.repeat(4000);
    const items = Array.from({ length: 40 }, (_, index) => item(`i${index}`, { journalDate: '2026-03-02' }, { body: long }));
    const texts = buildCalendarFiles(items, { split: true, now: NOW });
    expect(texts.length).toBeGreaterThan(1);
    const encoder = new TextEncoder();
    let events = 0;
    for (const text of texts) {
      expect(encoder.encode(text).length).toBeLessThanOrEqual(1_000_000);
      expect(text.startsWith('BEGIN:VCALENDAR\r\n')).toBe(true);
      expect(text.endsWith('END:VCALENDAR\r\n')).toBe(true);
      for (const line of text.split('\r\n')) expect(encoder.encode(line).length).toBeLessThanOrEqual(75);
      const parsed = parseCalendarFiles([{ name: 'part.ics', bytes: encoder.encode(text) }], OPTIONS);
      for (const note of parsed.notes) expect(note.body).toBe(long.trim());
      events += parsed.notes.length;
    }
    expect(events).toBe(40);
  });
});

// ---------------------------------------------------------------------------------------------------
// Exported files in other readers: ical.js and Python's icalendar with recurring-ical-events expand them
// as we do. Both keep RFC 5545 where the start is no occurrence, and ical.js moves a yearly February 29,
// so those cases are compared with the plain expander of the schedule tests only.

const WINDOW = ['2026-01-01', '2027-12-31'] as const;

function ourDays(): Map<string, string[]> {
  return new Map(
    ROUND_TRIP_ITEMS.map((entry) => {
      const trackers = entry.trackers!;
      return [`${entry.id}@tessellarium.app`, occurrencesBetween(trackers.journalDate as string, trackers.repeat as RepeatRule | undefined, ...WINDOW)];
    }),
  );
}

describe('exported files in other readers', () => {
  const [text] = buildCalendarFiles(ROUND_TRIP_ITEMS, { now: NOW });
  const expected = ourDays();
  expected.delete('leap@tessellarium.app');

  it('ical.js expands them to the same days', async () => {
    const ICAL = (await import('ical.js')).default;
    const calendar = new ICAL.Component(ICAL.parse(text!));
    const theirs = new Map<string, string[]>();
    for (const component of calendar.getAllSubcomponents('vevent')) {
      const parsed = new ICAL.Event(component);
      if (!expected.has(parsed.uid)) continue;
      const iterator = parsed.iterator();
      const days: string[] = [];
      for (let next = iterator.next(); next && next.toString().slice(0, 10) <= WINDOW[1]; next = iterator.next()) {
        const day = next.toString().slice(0, 10);
        if (day >= WINDOW[0]) days.push(day);
      }
      theirs.set(parsed.uid, days);
    }
    expect(theirs).toEqual(expected);
  });

  it('python3-icalendar with recurring-ical-events expands them to the same days', async () => {
    const { execFileSync } = await import('node:child_process');
    const script = [
      'import json, sys, datetime, icalendar, recurring_ical_events',
      'calendar = icalendar.Calendar.from_ical(sys.stdin.buffer.read())',
      `found = recurring_ical_events.of(calendar).between(datetime.date.fromisoformat("${WINDOW[0]}"), datetime.date.fromisoformat("${WINDOW[1]}") + datetime.timedelta(days=1))`,
      'days = {}',
      'for event in found:',
      '    start = event["DTSTART"].dt',
      '    days.setdefault(str(event["UID"]), []).append(start.isoformat()[:10])',
      'print(json.dumps({uid: sorted(set(values)) for uid, values in days.items()}))',
    ].join('\n');
    // Debian's interpreter, where python3-icalendar and python3-recurring-ical-events install.
    const output = execFileSync('/usr/bin/python3', ['-c', script], { input: text, encoding: 'utf8' });
    const theirs = new Map(Object.entries(JSON.parse(output) as Record<string, string[]>).filter(([uid]) => expected.has(uid)));
    expect(theirs).toEqual(expected);
  });
});
