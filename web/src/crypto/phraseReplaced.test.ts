import { describe, expect, test } from 'vitest';
import { announcePhraseReplaced, holdPhraseReplaced, isPhraseReplacedError, onPhraseReplaced, replacedError, type PhraseReplacedAnnouncement } from './phraseReplaced';

describe('phrase-replaced announcements', () => {
  test('a hold swallows announcements until its last release; a release called twice counts once', () => {
    const heard: PhraseReplacedAnnouncement[] = [];
    const stop = onPhraseReplaced((announcement) => heard.push(announcement));
    try {
      const first = holdPhraseReplaced();
      const second = holdPhraseReplaced();
      announcePhraseReplaced({ origin: 'pass', status: 'retired' });
      first();
      first();
      expect(replacedError('write').status).toBe('retired');
      expect(heard).toEqual([]);
      second();
      const error = replacedError('write');
      expect(error.name).toBe('PhraseReplacedError');
      expect(heard).toEqual([{ origin: 'write', status: 'retired' }]);
    } finally {
      stop();
    }
  });

  test.each([
    [{ code: 'PT403', message: 'phrase_replaced' }, true],
    [{ code: 'PT403', message: 'account_deleted' }, false],
    [{ code: 'PT401', message: 'phrase_replaced' }, false],
    [{ message: 'phrase_replaced' }, false],
    [null, false],
    ['phrase_replaced', false],
  ])('the service refusal %o is a replaced phrase: %s', (error, expected) => {
    expect(isPhraseReplacedError(error)).toBe(expected);
  });
});
