import { describe, expect, test } from 'vitest';
import { answerMatches, pickCheckPositions } from './PhraseWordCheck';

const PHRASE = 'Legal winner thank year wave sausage worth useful legal winner thank yellow';

describe('the three-word check', () => {
  test('draws three distinct positions from 1, ascending, whatever order the draws come in', () => {
    const draws = [11, 0, 11, 5, 0];
    expect(pickCheckPositions(12, () => draws.shift()!)).toEqual([1, 6, 12]);
  });

  test.each([
    [1, ' LEGAL ', true],
    [12, 'yellow', true],
    [12, 'yell', false],
    [2, 'legal', false],
    [13, '', false],
  ])('position %i answered %j is %s', (position, answer, expected) => {
    expect(answerMatches(PHRASE, position, answer)).toBe(expected);
  });
});
