import { describe, expect, it } from 'vitest';
import type { Folder } from '../folders/folders';
import type { NoteRecord } from '../notes/noteRecord';
import { item } from '../notesView/testItems';
import { mapFenceBodyWithTrack } from '../places/geoTrack';
import type { PostalAddress } from '../places/placeSearch';
import {
  buildExploreInbox,
  buildGraphSnapshot,
  buildLocalGraph,
  computeGraphSuggestions,
  createdAtMsOf,
  dismissedPairs,
  mergeDismissedPairs,
  pairKey,
  parseSavedGraphLayout,
  resolveMissingTarget,
  resolvePlacedItems,
  serializeGraphLayout,
  setPairDismissed,
  type GraphFilters,
  type PlaceLocator,
} from './graphModel';
import { buildLinkIndex } from './linkIndex';
import { RELATED_INDEX } from './relatedNotes';

const unlocked = () => false;
const snapshot = (items: NoteRecord[], filters: Partial<GraphFilters> = {}, folders: Folder[] = [], isLocked: (entry: NoteRecord) => boolean = unlocked) =>
  buildGraphSnapshot(items, buildLinkIndex(items), isLocked, {}, folders, [], filters);
const ids = (nodes: { id: string }[]) => nodes.map((node) => node.id).sort();
const folder = (id: string, parentId: string | null = null): Folder => ({ id, name: id.toUpperCase(), parentId, order: 0 });

describe('buildGraphSnapshot', () => {
  it('shows only eligible items: no vault item, trashed, deleted, PIN-protected, locked or template', () => {
    const items = [
      item({ id: 'note', title: 'Note' }),
      item({ id: 'canvas', title: 'Board', type: 'canvas' }),
      item({ id: 'login', title: 'Bank', type: 'login' }),
      item({ id: 'wifi', title: 'Home', type: 'wifi' }),
      item({ id: 'trashed', title: 'Gone', trashed: 1 }),
      item({ id: 'deleted', title: 'Deleted', deleted: 1 }),
      item({ id: 'pin', title: 'Secret', pinProtected: 1, body: '[[Note]]' }),
      item({ id: 'locked', title: 'Locked', body: '[[Note]]' }),
      item({ id: 'template', title: 'Tpl', type: 'template' }),
    ];
    const graph = snapshot(items, {}, [], (entry) => entry.id === 'locked');
    expect(ids(graph.nodes)).toEqual(['canvas', 'note']);
    expect(graph.nodes.find((node) => node.id === 'canvas')!.kind).toBe('drawing');
    expect(graph.protectedHiddenCount).toBe(2);
  });

  it('gives one missing node for many referrers, and none when missing targets are hidden', () => {
    const items = [
      item({ id: 'a', title: 'A', body: 'See [[Future plan]]' }),
      item({ id: 'b', title: 'B', body: 'And [[future  PLAN]] too', createdAt: '2026-01-01T00:00:00.000Z' }),
      item({ id: 'c', title: 'C', body: '[[Future plan#Goals]]' }),
    ];
    const graph = snapshot(items);
    const missing = graph.nodes.filter((node) => node.kind === 'missing');
    expect(missing).toHaveLength(1);
    expect(missing[0]).toMatchObject({ id: 'missing:future plan', memberCount: 3, createdAt: Date.parse('2026-01-01T00:00:00.000Z'), inCount: 3 });
    expect(graph.edges.map((edge) => edge.key).sort()).toEqual(['link:a->missing:future plan', 'link:b->missing:future plan', 'link:c->missing:future plan']);
    expect(snapshot(items, { showMissing: false }).nodes.some((node) => node.kind === 'missing')).toBe(false);
    expect(resolveMissingTarget('future plan', items, buildLinkIndex(items), unlocked)?.referrers.sort()).toEqual(['a', 'b', 'c']);
  });

  it('collapses items under the top-most folder that is not expanded into one hub, mapping edges onto it', () => {
    const folders = [folder('top'), folder('mid', 'top'), folder('leaf', 'mid'), folder('other')];
    const items = [
      item({ id: 't1', title: 'T1', folderId: 'top', body: '[[M1]] [[Loose]]' }),
      item({ id: 'm1', title: 'M1', folderId: 'mid', createdAt: '2025-05-01T00:00:00.000Z' }),
      item({ id: 'l1', title: 'L1', folderId: 'leaf', body: '[[O1]]' }),
      item({ id: 'o1', title: 'O1', folderId: 'other' }),
      item({ id: 'loose', title: 'Loose' }),
    ];
    const collapsed = snapshot(items, { collapseFolders: true }, folders);
    expect(ids(collapsed.nodes)).toEqual(['folder:other', 'folder:top', 'loose']);
    expect(collapsed.nodes.find((node) => node.id === 'folder:top')).toMatchObject({ kind: 'folderHub', memberCount: 3, title: 'TOP', createdAt: Date.parse('2025-05-01T00:00:00.000Z') });
    expect(collapsed.edges.map((edge) => edge.key).sort()).toEqual(['link:folder:top->folder:other', 'link:folder:top->loose']);

    const opened = snapshot(items, { collapseFolders: true, expandedFolderIds: ['top'] }, folders);
    expect(ids(opened.nodes)).toEqual(['folder:mid', 'folder:other', 'loose', 't1']);
    expect(opened.nodes.find((node) => node.id === 'folder:mid')!.memberCount).toBe(2);
    expect(ids(snapshot(items, {}, folders).nodes)).toEqual(['l1', 'loose', 'm1', 'o1', 't1']);
  });

  it('hides a check-in until another eligible item links to it', () => {
    const checkIn = item({ id: 'checkin', title: 'Monday', type: 'journal', trackers: { journalDate: '2026-03-02', mood: 7 } });
    const diary = item({ id: 'diary', title: 'Diary', type: 'journal', body: 'Long day', trackers: { mood: 4 } });
    const fromProtected = item({ id: 'pin', title: 'Pin', pinProtected: 1, body: '[[Monday]]' });
    expect(ids(snapshot([checkIn, diary, fromProtected]).nodes)).toEqual(['diary']);
    expect(ids(snapshot([checkIn, diary], { showCheckIns: true }).nodes)).toEqual(['checkin', 'diary']);
    expect(ids(snapshot([checkIn, diary], { keepCheckInId: 'checkin' }).nodes)).toEqual(['checkin', 'diary']);
    const linker = item({ id: 'linker', title: 'Linker', body: 'on [[Monday]]' });
    expect(ids(snapshot([checkIn, diary, linker]).nodes)).toEqual(['checkin', 'diary', 'linker']);
  });

  it('filters by kind, creation time, focus, search and orphans, and drops suggestions where a link exists', () => {
    const items = [
      item({ id: 'a', title: 'Alpha garden', body: '[[Beta]]', createdAt: '2026-01-01T00:00:00.000Z' }),
      item({ id: 'b', title: 'Beta', body: '[[Gamma]]', createdAt: '2026-02-01T00:00:00.000Z' }),
      item({ id: 'c', title: 'Gamma', createdAt: '2026-03-01T00:00:00.000Z' }),
      item({ id: 'j', title: 'Journal', type: 'journal', body: 'garden day', createdAt: '2026-04-01T00:00:00.000Z' }),
      item({ id: 'z', title: 'Zeta', tags: ['garden'], createdAt: '2026-05-01T00:00:00.000Z' }),
    ];
    const links = buildLinkIndex(items);
    const suggested = [
      { source: 'a', target: 'b', why: { kind: 'meaning' as const } },
      { source: 'z', target: 'a', why: { kind: 'tag' as const, tag: 'garden' } },
      { source: 'a', target: 'z', why: { kind: 'meaning' as const } },
    ];
    const full = buildGraphSnapshot(items, links, unlocked, {}, [], suggested, {});
    expect(full.edges.map((edge) => edge.key).sort()).toEqual(['link:a->b', 'link:b->c', 'smart:a|z']);
    expect(full.timeRange).toEqual({ min: Date.parse('2026-01-01T00:00:00.000Z'), max: Date.parse('2026-05-01T00:00:00.000Z') });
    expect(ids(buildGraphSnapshot(items, links, unlocked, {}, [], suggested, { maxCreatedAt: Date.parse('2026-02-15T00:00:00.000Z') }).nodes)).toEqual(['a', 'b']);
    expect(ids(snapshot(items, { showJournals: false }).nodes)).toEqual(['a', 'b', 'c', 'z']);
    expect(ids(snapshot(items, { showNotes: false }).nodes)).toEqual(['j']);
    expect(ids(snapshot(items, { focusNodeId: 'c', focusDepth: 1 }).nodes)).toEqual(['b', 'c']);
    expect(ids(snapshot(items, { focusNodeId: 'c', focusDepth: 2 }).nodes)).toEqual(['a', 'b', 'c']);
    expect(ids(snapshot(items, { searchQuery: 'GARDEN' }).nodes)).toEqual(['a', 'j', 'z']);
    const noOrphans = snapshot(items, { showOrphans: false });
    expect(ids(noOrphans.nodes)).toEqual(['a', 'b', 'c']);
    expect(noOrphans.nodes.find((node) => node.id === 'b')).toMatchObject({ degree: 2, inCount: 1, outCount: 1 });
  });
});

describe('buildExploreInbox and buildLocalGraph', () => {
  const items = [
    item({ id: 'hub', title: 'Hub', body: '[[One]] [[Two]] [[Nowhere]]' }),
    item({ id: 'one', title: 'One', body: '[[Hub]] [[Elsewhere]] [[Nowhere]]' }),
    item({ id: 'two', title: 'Two', body: '[[Three]]' }),
    item({ id: 'three', title: 'Three' }),
    item({ id: 'old', title: 'Old orphan', createdAt: '2025-01-01T00:00:00.000Z' }),
    item({ id: 'new', title: 'New orphan', createdAt: '2026-06-01T00:00:00.000Z' }),
  ];
  const links = buildLinkIndex(items);

  it('lists suggestions, missing targets by referrers, orphans newest first and hubs by degree', () => {
    const inbox = buildExploreInbox(items, links, unlocked, [
      { source: 'old', target: 'new', why: { kind: 'meaning' } },
      { source: 'new', target: 'old', why: { kind: 'meaning' } },
      { source: 'hub', target: 'one', why: { kind: 'meaning' } },
    ]);
    expect(inbox.suggested.map((entry) => [entry.sourceTitle, entry.targetTitle])).toEqual([['Old orphan', 'New orphan']]);
    expect(inbox.missing.map((entry) => [entry.title, entry.referrers.length])).toEqual([['Nowhere', 2], ['Elsewhere', 1]]);
    expect(inbox.orphans.map((entry) => entry.id)).toEqual(['new', 'old']);
    expect(inbox.hubs.map((entry) => entry.id)).toEqual(['hub', 'one', 'two', 'three']);
  });

  it.each([
    { depth: 1 as const, nodes: ['hub', 'missing:nowhere', 'old', 'one', 'two'] },
    { depth: 2 as const, nodes: ['hub', 'missing:nowhere', 'old', 'one', 'three', 'two'] },
  ])('takes neighbours to depth $depth, suggestions not linked with the centre and the centre’s missing targets', ({ depth, nodes }) => {
    const local = buildLocalGraph('hub', depth, items, links, unlocked, {}, [
      { source: 'old', target: 'hub', why: { kind: 'meaning' } },
      { source: 'hub', target: 'one', why: { kind: 'meaning' } },
    ]);
    expect(ids(local.nodes)).toEqual(nodes);
    expect(local.edges.filter((edge) => edge.kind === 'smart').map((edge) => edge.key)).toEqual(['smart:hub|old']);
  });
});

describe('computeGraphSuggestions', () => {
  it('suggests related pairs once, leaving out dismissed and linked ones', async () => {
    const items = [
      item({ id: 'a', title: 'Kayak trip', body: 'kayak paddle river [[Linked]]' }),
      item({ id: 'b', title: 'Paddle', body: 'kayak paddle river' }),
      item({ id: 'linked', title: 'Linked', body: 'kayak paddle river' }),
      item({ id: 'c', title: 'Violin', body: 'violin cello bow' }),
      item({ id: 'd', title: 'Cello', body: 'violin cello bow' }),
      ...Array.from({ length: 20 }, (_, i) => item({ id: `f${i}`, title: `Filler ${i}`, body: `filler ${'q'.repeat(3 + i)}` })),
    ];
    await RELATED_INDEX.buildSliced(items);
    const links = buildLinkIndex(items);
    const pairs = (dismissed: string[]) =>
      computeGraphSuggestions(items, links, unlocked, new Set(dismissed), null)
        .map((edge) => pairKey(edge.source, edge.target))
        .sort();
    expect(pairs([])).toEqual(['a|b', 'b|linked', 'c|d']);
    expect(pairs(['c|d'])).toEqual(['a|b', 'b|linked']);
  });
});

describe('dismissed pairs', () => {
  it('counts toggles and converges after a merge of two devices', () => {
    let phone: string[] = [];
    phone = setPairDismissed(phone, 'a|b', true);
    phone = setPairDismissed(phone, 'a|b', true);
    expect(phone).toEqual(['a|b']);
    phone = setPairDismissed(phone, 'a|b', false);
    expect(phone).toEqual(['a|b#2']);
    expect(dismissedPairs(phone).has('a|b')).toBe(false);
    let laptop = setPairDismissed(setPairDismissed([], 'c|d', true), 'a|b', true);
    expect(dismissedPairs(laptop)).toEqual(new Set(['c|d', 'a|b']));
    const onPhone = mergeDismissedPairs(phone, laptop);
    const onLaptop = mergeDismissedPairs(laptop, phone);
    expect(dismissedPairs(onPhone)).toEqual(dismissedPairs(onLaptop));
    expect(dismissedPairs(onPhone)).toEqual(new Set(['c|d']));
    laptop = setPairDismissed(onLaptop, 'a|b', true);
    expect(dismissedPairs(mergeDismissedPairs(onPhone, laptop)).has('a|b')).toBe(true);
  });
});

describe('saved layout', () => {
  const id = (n: number) => `0000${n.toString(16).padStart(4, '0')}-aaaa-bbbb-cccc`;

  it('keeps the pinned positions first and 3,000 in all out of 5,000', () => {
    const positions = new Map(Array.from({ length: 5000 }, (_, n) => [id(n), { x: n + 0.4, y: -n, pinned: n >= 4000 }] as const));
    const read = parseSavedGraphLayout(serializeGraphLayout(positions));
    expect(read.size).toBe(3000);
    const entries = [...read];
    expect(entries.slice(0, 1000).every(([, at]) => at.pinned)).toBe(true);
    expect(entries[0]).toEqual([id(4000), { x: 4000, y: -4000, pinned: true }]);
    expect(entries.filter(([, at]) => !at.pinned)).toHaveLength(2000);
  });

  it.each([
    { text: null, size: 0 },
    { text: '{broken', size: 0 },
    { text: '[1,2]', size: 0 },
    { text: JSON.stringify({ 'not-an-id': [1, 2, 0], [id(1)]: [1, 'x', 0], [id(2)]: [1.6, 2, 1], [id(3)]: [null, 2, 0] }), size: 1 },
  ])('reads $text as $size positions', ({ text, size }) => {
    const read = parseSavedGraphLayout(text);
    expect(read.size).toBe(size);
    if (size === 1) expect(read.get(id(2))).toEqual({ x: 2, y: 2, pinned: true });
  });
});

describe('createdAtMsOf', () => {
  it('counts a backfilled journal entry at local noon of its day', () => {
    const entry = item({ type: 'journal', createdAt: '2026-05-05T08:00:00.000Z', trackers: { journalDate: '2026-04-01', backfilled: true } });
    expect(createdAtMsOf(entry)).toBe(new Date(2026, 3, 1, 12).getTime());
    expect(createdAtMsOf(item({ createdAt: 'bad', updatedAt: '2026-01-01T00:00:00.000Z' }))).toBe(Date.parse('2026-01-01T00:00:00.000Z'));
  });
});

describe('resolvePlacedItems', () => {
  const atPlace = (lat: number, lng: number, label: string, track = false) =>
    '```map\n' + mapFenceBodyWithTrack({ lat, lng, label }, track ? { points: [[lat, lng], [lat + 0.01, lng]], waypoints: [] } : null) + '\n```';
  const items = [
    item({ id: 'cafe', title: 'Cafe', body: `Good coffee\n${atPlace(48.1, 11.5, 'Munich')}` }),
    item({ id: 'run', title: 'Run', body: atPlace(48.2, 11.6, 'Park', true) }),
    item({ id: 'ann', title: 'Ann Lee', type: 'contact', body: JSON.stringify({ addresses: [{ label: 'work', street: 'Far Rd 2', city: 'Nowhere' }, { label: 'home', street: 'Main St 1', city: 'Springfield', postal: '62701', region: 'IL' }] }) }),
    item({ id: 'bob', title: 'Bob', type: 'contact', body: JSON.stringify({ addresses: ['Elm Road 5, Shelbyville'] }) }),
    item({ id: 'nobody', title: 'Nobody', type: 'contact', body: '{}' }),
    item({ id: 'plain', title: 'Plain', body: 'no place' }),
    item({ id: 'safe', title: 'Safe', type: 'login', body: atPlace(1, 1, 'x') }),
  ];
  const asked: PostalAddress[] = [];
  const known: PlaceLocator = (address) => {
    asked.push(address);
    return address.city === '62701 Springfield' ? { name: 'Springfield', lat: 39.8, lng: -89.6 } : null;
  };

  it('places items at their place, contacts at a matching known place, and lists the rest', () => {
    const result = resolvePlacedItems(items, unlocked, {}, known);
    expect(result.placed.map((entry) => [entry.id, entry.exact, entry.label])).toEqual([
      ['cafe', true, 'Munich'],
      ['run', true, 'Park'],
      ['ann', false, 'Springfield'],
    ]);
    expect(result.placed[2]).toMatchObject({ initials: 'AL', address: 'Far Rd 2, Nowhere' });
    expect(result.unplacedContacts).toEqual([{ id: 'bob', title: 'Bob', address: 'Elm Road 5, Shelbyville' }]);
    // Each address is tried in turn, the postal code before the city; a bare text is read as street lines.
    expect(asked).toEqual([
      { street: 'Far Rd 2', city: 'Nowhere', region: '', country: '' },
      { street: 'Main St 1', city: '62701 Springfield', region: 'IL', country: '' },
      { street: 'Elm Road 5, Shelbyville' },
    ]);
    expect(resolvePlacedItems(items, unlocked, {}, null).unplacedContacts.map((entry) => entry.id)).toEqual(['ann', 'bob']);
  });

  it.each([
    { filters: { showTracks: false }, placed: ['cafe', 'ann'] },
    { filters: { showNotes: false }, placed: ['run', 'ann'] },
    { filters: { searchQuery: 'munich' }, placed: ['cafe'] },
    { filters: { searchQuery: 'springfield' }, placed: ['ann'] },
  ])('filters with $filters', ({ filters, placed }) => {
    expect(resolvePlacedItems(items, unlocked, {}, known, filters).placed.map((entry) => entry.id)).toEqual(placed);
  });
});
