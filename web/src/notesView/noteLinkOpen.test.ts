import { describe, expect, it } from 'vitest';
import { linkDestination } from './noteLinkOpen';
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
    expect(linkDestination(items, target).item?.id ?? null).toBe(id);
  });

  it.each([
    ['Trip#Day 1', 'trip', 'Day 1', false],
    ['Trip', 'trip', null, false],
    ['C# notes', 'csharp', null, false],
    ['C# notes#Setup', 'csharp', 'Setup', false],
    ['#Heading only', null, 'Heading only', true],
    ['Nowhere#Day 1', null, 'Day 1', false],
  ])('%s leads to %s at heading %s (same note: %s)', (target, id, heading, sameNote) => {
    const destination = linkDestination(items, target);
    expect({ id: destination.item?.id ?? null, heading: destination.heading, sameNote: destination.sameNote }).toEqual({ id, heading, sameNote });
  });
});
