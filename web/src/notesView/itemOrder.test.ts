import { describe, expect, it } from 'vitest';
import { sortItems } from './itemOrder';
import { item } from './testItems';

const ids = (list: { id: string }[]) => list.map((entry) => entry.id);

describe('list order', () => {
  it('sorts titles with numbers in reading order, ignoring case and accents', () => {
    const list = [item({ id: 'ten', title: 'Note 10' }), item({ id: 'nine', title: 'note 9' }), item({ id: 'e', title: 'Émile' }), item({ id: 'a', title: 'alpha' })];
    expect(ids(sortItems(list, { sortField: 'title', sortDir: 'asc' }, { locale: 'en' }))).toEqual(['a', 'e', 'nine', 'ten']);
  });

  it('breaks ties by creation time, then id, and reverses the whole order when descending', () => {
    const edited = '2026-04-01T00:00:00.000Z';
    const list = [
      item({ id: 'b', createdAt: '2026-01-02T00:00:00.000Z', editedAt: edited }),
      item({ id: 'c', createdAt: '2026-01-01T00:00:00.000Z', editedAt: edited }),
      item({ id: 'a', createdAt: '2026-01-02T00:00:00.000Z', editedAt: edited }),
    ];
    expect(ids(sortItems(list, { sortField: 'modified', sortDir: 'asc' }))).toEqual(['c', 'a', 'b']);
    expect(ids(sortItems(list, { sortField: 'modified', sortDir: 'desc' }))).toEqual(['b', 'a', 'c']);
  });

  it('keeps starred items on top in both directions', () => {
    const list = [
      item({ id: 'old', editedAt: '2026-01-01T00:00:00.000Z' }),
      item({ id: 'star', starred: 1, editedAt: '2026-02-01T00:00:00.000Z' }),
      item({ id: 'new', editedAt: '2026-03-01T00:00:00.000Z' }),
    ];
    expect(ids(sortItems(list, { sortField: 'modified', sortDir: 'desc' }))).toEqual(['star', 'new', 'old']);
    expect(ids(sortItems(list, { sortField: 'modified', sortDir: 'asc' }))).toEqual(['star', 'old', 'new']);
  });

  it('uses the edit time, falling back to the update time', () => {
    const list = [item({ id: 'x', editedAt: '2026-05-01T00:00:00.000Z', updatedAt: '2026-01-01T00:00:00.000Z' })];
    const noEdit = item({ id: 'y', updatedAt: '2026-06-01T00:00:00.000Z' });
    delete noEdit.editedAt;
    expect(ids(sortItems([...list, noEdit], { sortField: 'modified', sortDir: 'desc' }))).toEqual(['y', 'x']);
  });

  it('orders a journal by entry date before creation time', () => {
    const list = [
      item({ id: 'written-late', createdAt: '2026-03-10T08:00:00.000Z', trackers: { journalDate: '2026-03-01' } }),
      item({ id: 'on-the-day', createdAt: '2026-03-05T08:00:00.000Z' }),
    ];
    expect(ids(sortItems(list, { sortField: 'created', sortDir: 'asc' }, { journal: true }))).toEqual(['written-late', 'on-the-day']);
    expect(ids(sortItems(list, { sortField: 'created', sortDir: 'asc' }))).toEqual(['on-the-day', 'written-late']);
  });

  it('sorts by the stored size, counting attachments by their stated size', () => {
    const attachment = '[scan.pdf|50000|application/pdf](zq:file/123e4567-e89b-42d3-a456-426614174000)';
    const list = [item({ id: 'long', body: 'x'.repeat(3000) }), item({ id: 'attached', body: attachment }), item({ id: 'short', body: 'hi' })];
    expect(ids(sortItems(list, { sortField: 'size', sortDir: 'asc' }))).toEqual(['short', 'long', 'attached']);
  });
});
