import { describe, expect, it } from 'vitest';
import {
  CalendarFileError,
  MAX_COMPONENTS,
  MAX_LINE_CHARS,
  MAX_PARAMETERS,
  MAX_PROPERTIES,
  MAX_VALUE_BYTES,
  escapeText,
  foldLine,
  parseLine,
  parseTree,
  readRrule,
  splitList,
  unescapeText,
  unfold,
  writeRrule,
} from './icsRepeat';

const bytes = (text: string) => new TextEncoder().encode(text);

describe('lines', () => {
  it('unfolds on bytes, so a fold inside a character joins it again', () => {
    const euro = bytes('€'); // three bytes
    const folded = new Uint8Array([...bytes('SUMMARY:a'), euro[0]!, 0x0d, 0x0a, 0x20, euro[1]!, 0x0a, 0x09, euro[2]!, ...bytes('b\r\n')]);
    expect(unfold(folded)).toBe('SUMMARY:a€b\r\n');
  });

  it('folds at 75 bytes, 74 after the leading space, never inside a character, and unfolds back', () => {
    for (const sample of ['x'.repeat(300), 'é'.repeat(200), `DESCRIPTION:${'a€😀é'.repeat(60)}`, 'short']) {
      const folded = foldLine(sample);
      const physical = folded.split('\r\n').slice(0, -1);
      physical.forEach((line, index) => {
        const size = bytes(line).length;
        expect(size).toBeLessThanOrEqual(75);
        if (index > 0) expect(line.startsWith(' ')).toBe(true);
        expect(line).not.toContain('\ufffd');
      });
      // Every piece but the last is full up to the next character.
      expect(unfold(bytes(folded))).toBe(`${sample}\r\n`);
    }
  });

  it('escapes and unescapes text and splits lists at unescaped commas', () => {
    const text = 'a\\b;c,d\r\ne\rf\ng';
    expect(escapeText(text)).toBe('a\\\\b\\;c\\,d\\ne\\nf\\ng');
    expect(unescapeText(escapeText(text))).toBe('a\\b;c,d\ne\nf\ng');
    expect(unescapeText('x\\Ny')).toBe('x\ny');
    expect(splitList('one\\,two,three,\\\\')).toEqual(['one,two', 'three', '\\']);
  });

  it('parses names, quoted parameters and values, and refuses broken lines', () => {
    expect(parseLine('attendee;cn="Doe, Jane";ROLE=REQ-PARTICIPANT;x-a=1,"2:3":mailto:j@x.org')).toEqual({
      name: 'ATTENDEE',
      params: { CN: ['Doe, Jane'], ROLE: ['REQ-PARTICIPANT'], 'X-A': ['1', '2:3'] },
      value: 'mailto:j@x.org',
    });
    expect([parseLine('NO COLON'), parseLine('X;P="open:v'), parseLine(':value'), parseLine('X;=1:v')]).toEqual([null, null, null, null]);
  });
});

describe('reader limits', () => {
  const calendar = (inner: string) => `BEGIN:VCALENDAR\r\n${inner}END:VCALENDAR\r\n`;
  const params = (count: number) => Array.from({ length: count }, (_, index) => `;P${index}=v`).join('');
  const manyEvents = (count: number) => calendar('BEGIN:VEVENT\r\nEND:VEVENT\r\n'.repeat(count));

  it.each([
    ['components', manyEvents(MAX_COMPONENTS - 1), manyEvents(MAX_COMPONENTS), `The calendar file holds more than ${MAX_COMPONENTS} entries.`],
    ['nesting', calendar('BEGIN:VEVENT\r\nBEGIN:VALARM\r\nEND:VALARM\r\nEND:VEVENT\r\n'), calendar('BEGIN:VEVENT\r\nBEGIN:VALARM\r\nBEGIN:X\r\nEND:X\r\nEND:VALARM\r\nEND:VEVENT\r\n'), 'The calendar file nests components deeper than a calendar does.'],
    ['lines per entry', calendar(`BEGIN:VEVENT\r\n${'X:1\r\n'.repeat(MAX_PROPERTIES)}END:VEVENT\r\n`), calendar(`BEGIN:VEVENT\r\n${'X:1\r\n'.repeat(MAX_PROPERTIES + 1)}END:VEVENT\r\n`), `An entry in the calendar file holds more than ${MAX_PROPERTIES} lines.`],
    ['line length', calendar(`X;P=${'p'.repeat(MAX_LINE_CHARS - 5)}:\r\n`), calendar(`X;P=${'p'.repeat(MAX_LINE_CHARS - 4)}:\r\n`), 'A line in the calendar file is larger than 1 MB.'],
    ['value size', calendar(`BEGIN:VEVENT\r\nX:${'é'.repeat(MAX_VALUE_BYTES / 2)}\r\nEND:VEVENT\r\n`), calendar(`BEGIN:VEVENT\r\nX:${'é'.repeat(MAX_VALUE_BYTES / 2 - 1)}abc\r\nEND:VEVENT\r\n`), 'A value in the calendar file is larger than 1 MB.'],
  ])('%s: at the limit reads, one past it ends the read', (_name, atLimit, pastLimit, sentence) => {
    expect(() => parseTree(atLimit)).not.toThrow();
    const failure = (() => {
      try {
        parseTree(pastLimit);
      } catch (error) {
        return error;
      }
      return null;
    })();
    expect(failure).toBeInstanceOf(CalendarFileError);
    expect((failure as Error).message).toBe(sentence);
  });

  it('ignores a line with more than 64 parameters and keeps one with 64', () => {
    const [root] = parseTree(calendar(`X-KEPT${params(MAX_PARAMETERS)}:1\r\nX-DROPPED${params(MAX_PARAMETERS + 1)}:2\r\n`));
    expect(root!.props.map((property) => property.name)).toEqual(['X-KEPT']);
  });

  it('closes an END back to its own component and ignores one without a match', () => {
    const [root] = parseTree(calendar('BEGIN:VEVENT\r\nBEGIN:VALARM\r\nEND:VEVENT\r\nEND:VTODO\r\nX-AFTER:1\r\n'));
    expect(root!.children[0]!.children[0]!.type).toBe('VALARM');
    expect(root!.props.map((property) => property.name)).toEqual(['X-AFTER']);
  });
});

describe('RRULE reader', () => {
  it.each([
    ['FREQ=DAILY;INTERVAL=2;COUNT=5', '2026-03-04', 0, { every: 'day', interval: 2, count: 5 }],
    ['FREQ=WEEKLY;BYDAY=MO,WE', '2026-03-04', 0, { every: 'week', interval: 1, weekdays: [1, 3] }],
    ['FREQ=WEEKLY;BYDAY=MO', '2026-03-10', 1, { every: 'week', interval: 1, weekdays: [2] }],
    ['FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,WE;WKST=SU', '2026-03-04', 0, { every: 'week', interval: 2, weekdays: [1, 3] }],
    ['FREQ=MONTHLY;BYDAY=2TU', '2026-03-10', 0, { every: 'month', interval: 1, monthly: 'weekday', nth: 2 }],
    ['FREQ=MONTHLY;BYDAY=-1TH', '2026-01-29', 0, { every: 'month', interval: 1, monthly: 'weekday', nth: -1 }],
    ['FREQ=MONTHLY;BYMONTHDAY=-1', '2026-01-31', 0, { every: 'month', interval: 1, monthly: 'day', nth: -1 }],
    ['FREQ=MONTHLY;BYMONTHDAY=31', '2026-01-31', 0, { every: 'month', interval: 1, monthly: 'day' }],
    ['FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=29', '2024-02-29', 0, { every: 'year', interval: 1 }],
  ])('%s from %s (shift %i)', (text, start, shift, repeat) => {
    expect(readRrule(text, start, shift)).toEqual({ ok: true, repeat });
  });

  it('hands the raw UNTIL back', () => {
    expect(readRrule('FREQ=DAILY;UNTIL=20260401T100000Z', '2026-03-04')).toEqual({ ok: true, repeat: { every: 'day', interval: 1 }, until: '20260401T100000Z' });
  });

  it.each([
    ['FREQ=HOURLY', '2026-03-04', 0],
    ['FREQ=DAILY;FREQ=DAILY', '2026-03-04', 0],
    ['FREQ=DAILY;BYSETPOS=1', '2026-03-04', 0],
    ['FREQ=DAILY;COUNT=2;UNTIL=20260401', '2026-03-04', 0],
    ['FREQ=DAILY;INTERVAL=1000', '2026-03-04', 0],
    ['FREQ=DAILY;INTERVAL=0', '2026-03-04', 0],
    ['FREQ=DAILY;COUNT=1234567', '2026-03-04', 0],
    ['FREQ=DAILY;UNTIL=2026-04-01', '2026-03-04', 0],
    ['FREQ=DAILY;BYDAY=MO', '2026-03-04', 0],
    ['FREQ=WEEKLY;BYMONTHDAY=3', '2026-03-04', 0],
    ['FREQ=WEEKLY;INTERVAL=2;BYDAY=SU,WE', '2026-03-04', 0],
    ['FREQ=MONTHLY;BYDAY=2TU', '2026-03-11', 0],
    ['FREQ=MONTHLY;BYDAY=5WE', '2026-04-29', 0],
    ['FREQ=MONTHLY;BYDAY=TU', '2026-03-10', 0],
    ['FREQ=MONTHLY;BYMONTHDAY=3', '2026-03-04', 0],
    ['FREQ=MONTHLY;BYMONTHDAY=4', '2026-03-04', 1],
    ['FREQ=YEARLY;BYMONTHDAY=4', '2026-03-04', 0],
    ['FREQ=YEARLY;BYDAY=MO', '2026-03-04', 0],
    ['FREQ=YEARLY;BYMONTH=4', '2026-03-04', 0],
    ['FREQ', '2026-03-04', 0],
  ])('refuses %s from %s (shift %i)', (text, start, shift) => {
    expect(readRrule(text, start, shift).ok).toBe(false);
  });

  it.each([
    [{ every: 'week', interval: 2, weekdays: [3, 1] }, '2026-03-04', false, 'FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,WE;WKST=SU'],
    [{ every: 'month', interval: 1, monthly: 'weekday' }, '2026-01-29', true, 'FREQ=MONTHLY;BYDAY=-1TH'],
    [{ every: 'month', interval: 1, nth: -1, until: '2026-06-30' }, '2026-01-31', true, 'FREQ=MONTHLY;BYMONTHDAY=-1;UNTIL=20260630T235959'],
    [{ every: 'day', interval: 1, until: '2026-12-31', count: 3 }, '2026-03-04', false, 'FREQ=DAILY;UNTIL=20260306'],
    [{ every: 'year', interval: 1, count: 4 }, '2024-02-29', false, 'FREQ=YEARLY;COUNT=4'],
  ] as const)('writes %j from %s', (rule, start, timed, text) => {
    expect(writeRrule(rule as never, start, timed)).toBe(text);
  });
});
