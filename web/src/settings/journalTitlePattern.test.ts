import { describe, expect, it } from 'vitest';
import { checkTitlePattern, parseTitlePattern } from './journalTitlePattern';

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
