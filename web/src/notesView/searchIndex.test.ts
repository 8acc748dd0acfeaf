import { beforeEach, describe, expect, it } from 'vitest';
import {
  SLICE_MS, buildSearchIndex, buildSearchIndexAsync, clearSearchIndex, hasSearchIndex, highlightTerms, idsContainingAllTerms, indexedCount,
  matchingSnippets, searchIds, updateSearchIndex,
} from './searchIndex';
import { item } from './testItems';

const notes = [
  item({ id: 'meeting', title: 'Team meeting', body: 'Agenda and notes for the weekly sync' }),
  item({ id: 'meat', title: 'Butcher', body: 'Buy meat for Sunday' }),
  item({ id: 'resume', title: 'Résumé draft', body: 'Update the work history' }),
  item({ id: 'tagged', title: 'Reading list', body: 'Books', tags: ['library'] }),
  item({ id: 'arabic', title: 'ملاحظة', body: 'زيارة البيت غدا' }),
  item({ id: 'japanese', title: '買い物', body: '東京で会議があります' }),
];

beforeEach(() => buildSearchIndex(notes));

describe('search', () => {
  it('matches prefixes, not fuzzily, and needs every term', () => {
    expect(searchIds('meet')).toEqual(['meeting']);
    expect(searchIds('meet notes')).toEqual(['meeting']);
    expect(searchIds('meet butcher')).toEqual([]);
    expect(searchIds('   ')).toEqual([]);
  });

  it('folds accents, searches tags, and ranks a title match above a body match', () => {
    expect(searchIds('resume')).toEqual(['resume']);
    expect(searchIds('libr')).toEqual(['tagged']);
    buildSearchIndex([...notes, item({ id: 'in-body', title: 'Other', body: 'a meeting room' })]);
    expect(searchIds('meeting')).toEqual(['meeting', 'in-body']);
  });

  it('finds Arabic words without their clitic prefix and words of scripts without spaces', () => {
    expect(searchIds('بيت')).toEqual(['arabic']);
    expect(searchIds('東京')).toEqual(['japanese']);
  });

  it('tests every term against the folded copy, whole phrases included', () => {
    expect(idsContainingAllTerms('eting')).toEqual(['meeting']);
    expect(idsContainingAllTerms('"weekly sync"')).toEqual(['meeting']);
    expect(idsContainingAllTerms('"sync weekly"')).toEqual([]);
    expect(idsContainingAllTerms('  ')).toEqual([]);
  });
});

describe('index upkeep', () => {
  it('patches small changes at once and rebuilds for large ones in slices', async () => {
    const extra = item({ id: 'new', title: 'Meeting room booking' });
    const edited = { ...notes[1]!, title: 'Meeting with the butcher' };
    const patched = updateSearchIndex([...notes, extra], { added: [extra], updated: [edited], removed: ['resume'] });
    expect(searchIds('meeting').sort()).toEqual(['meat', 'meeting', 'new']);
    expect(searchIds('resume')).toEqual([]);
    expect(indexedCount()).toBe(notes.length);
    await patched;

    const many = Array.from({ length: 10 }, (_, index) => item({ id: `bulk-${index}`, title: `Bulk ${index}` }));
    const rebuilt = updateSearchIndex(many, { added: many });
    // More than half the index changed: once the rebuild is whole the index holds exactly the given items.
    await rebuilt;
    expect(indexedCount()).toBe(10);
    expect(searchIds('meeting')).toEqual([]);
    expect(searchIds('bulk')).toHaveLength(10);
  });

  it('builds the whole index when there is none', async () => {
    clearSearchIndex();
    expect(hasSearchIndex()).toBe(false);
    await updateSearchIndex(notes, { added: [] });
    expect(searchIds('meet')).toEqual(['meeting']);
  });

  it('keeps the changes that arrive while a rebuild runs', async () => {
    const many = Array.from({ length: 10 }, (_, index) => item({ id: `bulk-${index}`, title: `Bulk ${index}`, updatedAt: '2026-01-01T00:00:00.000Z' }));
    const rebuilt = updateSearchIndex(many, { added: many });
    // Read afresh, as the list reads them: equal records are new objects, one is edited, one is new
    // and one is gone.
    const later = many.slice(1).map((record) => ({ ...record }));
    later[0] = { ...later[0]!, title: 'Greenhouse repairs', updatedAt: '2026-01-02T00:00:00.000Z' };
    const extra = item({ id: 'late', title: 'Late arrival' });
    const patched = updateSearchIndex([...later, extra], { added: [extra], updated: [later[0]!], removed: ['bulk-0'] });
    await Promise.all([rebuilt, patched]);
    expect(searchIds('greenhouse')).toEqual(['bulk-1']);
    expect(searchIds('late')).toEqual(['late']);
    expect(searchIds('bulk').sort()).toEqual(['bulk-2', 'bulk-3', 'bulk-4', 'bulk-5', 'bulk-6', 'bulk-7', 'bulk-8', 'bulk-9']);
    expect(indexedCount()).toBe(10);
  });

  it('builds in slices bounded by the time budget and keeps the old index until done', async () => {
    let clock = 0;
    // Each reading of the clock moves it 2.5 ms, so every item costs 2.5 ms and a slice holds five.
    const now = () => {
      clock += 2.5;
      return clock;
    };
    const items = Array.from({ length: 30 }, (_, index) => item({ id: `s-${index}`, title: `Slice ${index}` }));
    const running = buildSearchIndexAsync(items, now);
    expect(searchIds('meet')).toEqual(['meeting']);
    const report = await running;
    expect(report.installed).toBe(true);
    expect(report.slices).toBe(6);
    expect(report.longestSliceMs).toBeLessThanOrEqual(SLICE_MS + 2.5);
    expect(indexedCount()).toBe(30);
  });

  it('drops a slice build that a newer build overtook', async () => {
    let clock = 0;
    const slow = buildSearchIndexAsync(Array.from({ length: 20 }, (_, index) => item({ id: `old-${index}` })), () => (clock += 20));
    buildSearchIndex(notes);
    expect((await slow).installed).toBe(false);
    expect(searchIds('meet')).toEqual(['meeting']);
  });
});

describe('highlighting', () => {
  it('gives the first matching body word of each term for items the index returns', () => {
    expect(matchingSnippets('meet week', 'meeting')).toEqual(['weekly']);
    expect(matchingSnippets('agen sync', 'meeting')).toEqual(['Agenda', 'sync']);
  });

  it('gives the first matching piece of a line for items the index does not return', () => {
    expect(matchingSnippets('"weekly sync"', 'meat')).toEqual([]);
    expect(matchingSnippets('eat', 'meat')).toEqual(['eat']);
  });

  it('puts the typed phrase first, then single words shortest first', () => {
    expect(highlightTerms('weekly sync', ['weekly', 'sync'])).toEqual(['weekly sync', 'sync', 'weekly']);
    expect(highlightTerms('"new york"', [])).toEqual(['new york']);
    expect(highlightTerms('meet', ['meeting'])).toEqual(['meet', 'meeting']);
  });
});
