import { describe, expect, it } from 'vitest';
import { contactBirthday, parseContactDate } from './contactBody';

describe('contact dates', () => {
  it.each([
    ['1990-03-10', { year: 1990, month: 3, day: 10 }],
    ['19900310', { year: 1990, month: 3, day: 10 }],
    [' 1604-02-29 ', { year: null, month: 2, day: 29 }],
    ['--03-10', { year: null, month: 3, day: 10 }],
    ['--0310', { year: null, month: 3, day: 10 }],
    ['1990-13-01', null],
    ['1990-00-10', null],
    ['1990-03-32', null],
    ['90-03-10', null],
    ['---03-10', null],
    ['March 10', null],
    ['', null],
  ])('%j', (text, expected) => {
    expect(parseContactDate(text)).toEqual(expected);
  });

  it('the birthday is the first date labelled so, in any case', () => {
    const dates = [{ label: 'anniversary', value: '2001-06-01' }, { label: ' BIRTHDAY', value: '--12-24' }, { label: 'birthday', value: '1980-01-01' }];
    expect(contactBirthday({ dates })).toEqual({ year: null, month: 12, day: 24 });
    expect(contactBirthday({ dates: dates.slice(0, 1) })).toBeNull();
  });
});
