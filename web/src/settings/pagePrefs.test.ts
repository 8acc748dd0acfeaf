import { describe, expect, it } from 'vitest';
import { calendarAlertDefaults, normalizeCalendarPrefs, pageNumberText, pagePosition, printPageNumbers, printPageStyle, sheetPageStyle, toggleEditorPageNumbers, normalizePageNumbers } from './pagePrefs';

describe('page numbers', () => {
  it.each<[number, number, number, { page: number; total: number }]>([
    [0, 0, 500, { page: 1, total: 1 }],
    [0, 500, 501, { page: 1, total: 1 }],
    [0, 500, 1200, { page: 1, total: 3 }],
    [400, 500, 1200, { page: 2, total: 3 }],
    [699, 500, 1200, { page: 3, total: 3 }],
  ])('offset %d of page %d in %d', (offset, page, content, expected) => {
    expect(pagePosition(offset, page, content)).toEqual(expected);
  });

  it('formats, toggles and prints', () => {
    const prefs = normalizePageNumbers({ placement: 'off', format: 'of' });
    expect(pageNumberText(prefs, 5, 3)).toBe('3 / 3');
    expect(toggleEditorPageNumbers(prefs)).toMatchObject({ placement: 'center', editor: true });
    expect(toggleEditorPageNumbers(normalizePageNumbers({}))).toMatchObject({ editor: false });
    expect(printPageStyle(prefs)).toContain('padding: 20mm');
    const printed = printPageStyle(normalizePageNumbers({ placement: 'right' }), '#fafafa');
    expect(printed).toContain('@bottom-right { content: counter(page) " / " counter(pages)');
    expect(printed).toContain('background: #fafafa');
  });

  it.each<[unknown, ReturnType<typeof printPageNumbers>]>([
    [{ placement: 'off' }, null],
    [{ placement: 'left', print: false }, null],
    [{ placement: 'right', format: 'number' }, { placement: 'right', format: 'number' }],
    [{}, { placement: 'center', format: 'of' }],
  ])('asks the printer for the page numbers of %j', (stored, asked) => {
    expect(printPageNumbers(normalizePageNumbers(stored))).toEqual(asked);
  });

  it('lays script sheets out on the paper with the label placed as chosen', () => {
    const letter = { css: 'letter', width: 215.9, height: 277, body: 175.9 };
    const style = sheetPageStyle(normalizePageNumbers({ placement: 'right' }), letter, '#fef6d5');
    expect(style).toContain('@page { size: letter; margin: 0; }');
    expect(style).toMatch(/\.zq-sheet \{[^}]*width: 215\.9mm; min-height: 277mm; padding: 18mm 20mm 20mm 20mm; background: #fef6d5;/);
    expect(style).toMatch(/\.zq-sheet-foot \{[^}]*bottom: 9mm; text-align: right;/);
  });
});

describe('calendar alerts', () => {
  it('reads invalid alerts as their defaults and null as no alert', () => {
    const prefs = normalizeCalendarPrefs({ alertTimed: null, alertAllDay: { days: 29, at: '09:00' }, alertBirthday: null, hourStart: '25:00' });
    expect(prefs).toMatchObject({ alertTimed: null, alertAllDay: { days: 0, at: '09:00' }, alertBirthday: null, hourStart: '07:00' });
    expect(calendarAlertDefaults({ calendar: prefs })).toEqual({ timed: [], allDay: [{ days: 0, at: '09:00' }] });
  });
});
