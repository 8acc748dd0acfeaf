import { describe, expect, it } from 'vitest';
import { splitWikiLinks } from './notesText';

describe('wiki links in plain notes text', () => {
  it('splits links with and without labels and keeps the text around them', () => {
    expect(splitWikiLinks('see [[Projects/Plan]] and [[Trip|the trip]].')).toEqual([
      { kind: 'text', text: 'see ' },
      { kind: 'link', target: 'Projects/Plan', label: 'Plan' },
      { kind: 'text', text: ' and ' },
      { kind: 'link', target: 'Trip', label: 'the trip' },
      { kind: 'text', text: '.' },
    ]);
  });

  it.each([['[[broken\nlink]]'], ['[[a]b]]'], ['[[]]'], ['[single]']])('leaves %j as text', (text) => {
    expect(splitWikiLinks(text)).toEqual([{ kind: 'text', text }]);
  });
});
