import { describe, expect, it } from 'vitest';
import { checkTitlePattern, journalTitleFor, parseTitlePattern, type JournalTitleSettings } from './journalTitlePattern';

describe('journal title patterns', () => {
  it.each([
    ['dddd, D MMMM YYYY', null],
    ['YYYY-MM-DD [Journal]', null],
    ['[Week of] D MMM', null],
    ['MMMM', null],
    ['D x', { key: 'notToken', letter: 'x' }],
    ['Today D', { key: 'notToken', letter: 'T' }],
    ['[Journal', { key: 'unclosed' }],
    ['[ ]', { key: 'empty' }],
    ['  ', { key: 'empty' }],
    ['[]', { key: 'empty' }],
  ])('%j: %j', (pattern, expected) => {
    expect(checkTitlePattern(pattern)).toEqual(expected);
  });

  it('reads the longest token first', () => {
    expect(parseTitlePattern('MMMMYY')).toEqual({
      pieces: [
        { kind: 'token', token: 'MMMM' },
        { kind: 'token', token: 'YY' },
      ],
    });
  });
});

describe('the title of a new journal entry', () => {
  const preset = (journalTitleFormat: JournalTitleSettings['journalTitleFormat'], journalTitleSuffix = '') => ({ journalTitleFormat, journalTitleSuffix, journalTitlePattern: '' });
  it.each([
    ['long', preset('long'), 'en-US', 'Tuesday, March 5, 2024'],
    ['long in German', preset('long'), 'de', 'Dienstag, 5. März 2024'],
    ['iso with words after it', preset('iso', '  Morning   pages '), 'en-US', '2024-03-05 Morning pages'],
    ['iso with the weekday', preset('iso-weekday'), 'en-US', '2024-03-05 Tuesday'],
    ['short', preset('short'), 'en-US', 'Mar 5, 2024'],
    ['numeric', preset('numeric'), 'en-GB', '05/03/2024'],
    ['a pattern over the preset and its words', { journalTitleFormat: 'long', journalTitleSuffix: 'ignored', journalTitlePattern: 'ddd D MMM YY [Journal]' }, 'en-US', 'Tue 5 Mar 24 Journal'],
    ['a broken pattern falls back to the preset', { journalTitleFormat: 'iso', journalTitleSuffix: '', journalTitlePattern: '[open' }, 'en-US', '2024-03-05'],
  ] as const)('%s', (_label, settings, locale, title) => {
    expect(journalTitleFor('2024-03-05', settings, locale)).toBe(title);
  });
});
