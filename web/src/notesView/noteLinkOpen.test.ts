import { describe, expect, it } from 'vitest';
import { noteForLink } from './noteLinkOpen';
import { item } from './testItems';

describe('the item a note link opens', () => {
  const trip = item({ id: 'trip', title: 'Trip' });
  const hashTitle = item({ id: 'csharp', title: 'C# notes' });
  const trashed = item({ id: 'old', title: 'Old plan', trashed: 1 });
  const items = [trip, hashTitle, trashed];

  it.each([
    ['Trip', 'trip'],
    ['trip', 'trip'],
    ['Trip#Day 1', 'trip'],
    ['C# notes', 'csharp'],
    ['C# notes#Setup', 'csharp'],
    ['Old plan', null],
    ['Nowhere', null],
    ['#Heading only', null],
  ])('%s opens %s', (target, id) => {
    expect(noteForLink(items, target)?.id ?? null).toBe(id);
  });
});
