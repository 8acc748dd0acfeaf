import { afterEach, describe, expect, it, vi } from 'vitest';
import type { NoteRecord } from '../notes/noteRecord';
import { item } from '../notesView/testItems';
import { buildLinkIndex } from './linkIndex';
import { itemTerms, RELATED_INDEX, relatedNotes } from './relatedNotes';

const everyone = () => true;
const filler = (count: number, from = 0): NoteRecord[] =>
  Array.from({ length: count }, (_, i) => item({ id: `fill-${i + from}`, title: `Filler ${i + from}`, body: `plain words ${'zz'.repeat(2 + i + from)}` }));

async function indexOf(items: NoteRecord[]) {
  await RELATED_INDEX.buildSliced(items);
  return buildLinkIndex(items);
}

afterEach(() => vi.restoreAllMocks());

describe('itemTerms', () => {
  it.each([
    { text: 'The garden and the gardener: 2026 is a year', has: ['garden', 'gardener', 'year'], lacks: ['the', 'and', '2026', 'is'] },
    { text: '東京の天気は晴れです', has: ['東京', '天気'], lacks: [] },
    { text: 'والكتاب', has: ['والكتاب', 'كتاب'], lacks: [] },
    { text: '**Bold** [label](https://example.com) `code`', has: ['bold', 'label', 'code'], lacks: ['https', 'example'] },
  ])('tokens of $text', ({ text, has, lacks }) => {
    const { counts } = itemTerms({ title: '', body: text });
    for (const term of has) expect(counts.has(term), term).toBe(true);
    for (const term of lacks) expect(counts.has(term), term).toBe(false);
  });
});

describe('relatedNotes', () => {
  it('finds nothing by words or tags with four items in the workspace', async () => {
    const items = [
      item({ id: 'a', title: 'Sourdough starter', body: 'sourdough starter flour hydration', tags: ['baking'] }),
      item({ id: 'b', title: 'Sourdough loaf', body: 'sourdough starter flour hydration', tags: ['baking'] }),
      ...filler(2),
    ];
    const links = await indexOf(items);
    expect(relatedNotes(items[0]!, links, everyone, null)).toEqual([]);
  });

  it('relates by two shared rare words, not by one, and names the words in the item spelling', async () => {
    const items = [
      item({ id: 'open', title: 'Sourdough Starter', body: 'Feed the Sourdough starter daily. Rye flour.' }),
      item({ id: 'two', title: 'Bread', body: 'sourdough starter notes' }),
      item({ id: 'one', title: 'Rye', body: 'rye only here, tomato pasta' }),
      ...filler(12),
    ];
    const links = await indexOf(items);
    const found = relatedNotes(items[0]!, links, everyone, null);
    expect(found.map((entry) => entry.id)).toEqual(['two']);
    expect(found[0]!.reason).toEqual({ kind: 'words', words: expect.arrayContaining(['Sourdough', 'Starter']) });
  });

  it('never suggests an item the open item links with, nor one the visible test rejects', async () => {
    const items = [
      item({ id: 'open', title: 'Open', body: 'Garden compost soil [[Linked]]' }),
      item({ id: 'linked', title: 'Linked', body: 'garden compost soil' }),
      item({ id: 'back', title: 'Back', body: 'garden compost soil [[Open]]' }),
      item({ id: 'hidden', title: 'Hidden', body: 'garden compost soil' }),
      item({ id: 'free', title: 'Free', body: 'garden compost soil' }),
      ...filler(20),
    ];
    const links = await indexOf(items);
    const found = relatedNotes(items[0]!, links, (id) => id !== 'hidden', null);
    expect(found.map((entry) => entry.id)).toEqual(['free']);
  });

  it('ignores a tag carried by half of a large workspace and uses a rare one', async () => {
    const items = [
      item({ id: 'open', title: 'Open', tags: ['common', 'rare'] }),
      item({ id: 'mate', title: 'Mate', tags: ['rare'] }),
      ...Array.from({ length: 40 }, (_, i) => item({ id: `c${i}`, title: `C ${i}`, tags: i < 20 ? ['common'] : [] })),
    ];
    const links = await indexOf(items);
    expect(relatedNotes(items[0]!, links, everyone, null)).toEqual([{ id: 'mate', reason: { kind: 'tag', tag: 'rare' } }]);
  });

  it('fuses the lists: an id on two lists outranks one on a single list, and keeps the reason where it stood highest', async () => {
    const items = [
      item({ id: 'open', title: 'Open', body: '[[Hub]]' }),
      item({ id: 'hub', title: 'Hub' }),
      item({ id: 'peer', title: 'Peer', body: '[[Hub]]' }),
      item({ id: 'solo', title: 'Solo' }),
      ...filler(3),
    ];
    const links = await indexOf(items);
    const found = relatedNotes(items[0]!, links, everyone, () => ['solo', 'peer', 'hub']);
    expect(found).toEqual([
      { id: 'peer', reason: { kind: 'linksTo', via: 'hub' } },
      { id: 'solo', reason: { kind: 'meaning' } },
    ]);
  });
});

describe('RELATED_INDEX', () => {
  it('yields to the page between 12 ms slices and is ready at the end', async () => {
    let clock = 0;
    const pauses = vi.spyOn(globalThis, 'setTimeout');
    await RELATED_INDEX.buildSliced(filler(30), () => (clock += 5));
    expect(RELATED_INDEX.ready).toBe(true);
    expect(pauses.mock.calls.length).toBeGreaterThanOrEqual(10);
  });

  it('abandons a build that a newer one replaced', async () => {
    let clock = 0;
    const first = RELATED_INDEX.buildSliced(filler(30), () => (clock += 20));
    const second = RELATED_INDEX.buildSliced(filler(6));
    await Promise.all([first, second]);
    expect(RELATED_INDEX.size).toBe(6);
  });

  it.each([
    { change: { added: ['x'] }, applied: 0, size: 100, want: false },
    { change: { added: Array.from({ length: 51 }, String) }, applied: 0, size: 100, want: true },
    { change: { updated: ['x'] }, applied: 20, size: 100, want: true },
    { change: { removed: ['x'] }, applied: 10, size: 300, want: false },
    { change: { removed: ['x'] }, applied: 30, size: 300, want: true },
  ])('asks for a full build on $change after $applied changes over $size items: $want', async ({ change, applied, size, want }) => {
    const items = filler(size);
    await RELATED_INDEX.buildSliced(items);
    for (let i = 0; i < applied; i += 1) RELATED_INDEX.update(items, { updated: [items[i]!.id] });
    expect(RELATED_INDEX.wantsFullBuild(change)).toBe(want);
  });

  it('applies an edited item incrementally: it gains and loses relations as its words change', async () => {
    const items = [
      item({ id: 'open', title: 'Open', body: 'kayak paddle river' }),
      item({ id: 'other', title: 'Other', body: 'kayak paddle river' }),
      item({ id: 'third', title: 'Third', body: 'violin cello' }),
      item({ id: 'fourth', title: 'Fourth', body: 'violin cello' }),
      ...filler(12),
    ];
    const links = await indexOf(items);
    expect(relatedNotes(items[0]!, links, everyone, null).map((entry) => entry.id)).toEqual(['other']);
    const edited = { ...items[0]!, body: 'violin cello' };
    const next = [edited, ...items.slice(1)];
    RELATED_INDEX.update(next, { updated: ['open'] });
    expect(RELATED_INDEX.wantsFullBuild({})).toBe(false);
    expect(relatedNotes(edited, links, everyone, null).map((entry) => entry.id).sort()).toEqual(['fourth', 'third']);
  });
});
