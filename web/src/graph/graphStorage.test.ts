import { describe, expect, it } from 'vitest';
import { DEFAULT_GRAPH_STATE } from '../settings/registries';
import { createGraphStorage, deleteGraphView, graphKeys, listGraphViews, saveGraphView } from './graphStorage';

function memoryStorage(entries: Record<string, string> = {}) {
  const map = new Map(Object.entries(entries));
  return { getItem: (key: string) => map.get(key) ?? null, setItem: (key: string, value: string) => void map.set(key, value), removeItem: (key: string) => void map.delete(key), map };
}

describe('graph storage', () => {
  it.each([
    { stored: {}, lens: 'graph', locked: false, view: null, panel: true },
    { stored: { lens: 'inbox', locked: '1', activeView: 'abcdefghij12', placesPanel: '0' }, lens: 'inbox', locked: true, view: 'abcdefghij12', panel: false },
    { stored: { lens: 'map', locked: 'yes', activeView: 'ABC', placesPanel: 'x' }, lens: 'graph', locked: false, view: null, panel: true },
  ])('reads $stored with unreadable values as defaults', ({ stored, lens, locked, view, panel }) => {
    const storage = memoryStorage(Object.fromEntries(Object.entries(stored).map(([key, value]) => [`tessellarium.graph.${key}`, value])));
    const graph = createGraphStorage(graphKeys(false), storage);
    expect([graph.readLens(), graph.readLocked(), graph.readActiveView(), graph.readPlacesPanel()]).toEqual([lens, locked, view, panel]);
  });

  it('keeps demo choices apart and survives a storage that throws', () => {
    const storage = memoryStorage();
    createGraphStorage(graphKeys(true), storage).writeLens('places');
    expect([...storage.map.keys()]).toEqual(['tessellarium.graph.lens.demo']);
    expect(createGraphStorage(graphKeys(false), storage).readLens()).toBe('graph');
    const broken = { getItem: () => { throw new Error('denied'); }, setItem: () => { throw new Error('full'); }, removeItem: () => { throw new Error('denied'); } };
    const graph = createGraphStorage(graphKeys(false), broken);
    expect(graph.readSavedGraphLayout().size).toBe(0);
    expect(() => graph.writeSavedGraphLayout({ '0123abcd-0000-0000-0000': { x: 1, y: 2, pinned: true } })).not.toThrow();
  });
});

describe('saved graph views', () => {
  it('saves named views up to 30, lists readable ones by name and drops deleted and unreadable ones', () => {
    const state = { ...DEFAULT_GRAPH_STATE, colorBy: 'kind' as const, expandedFolderIds: [] };
    expect(saveGraphView({}, '   ', state)).toBeNull();
    expect(saveGraphView({}, 'x'.repeat(61), state)).toBeNull();
    let map = saveGraphView({}, 'Work', state, 1000)!.map;
    const second = saveGraphView(map, 'Areas', state, 2000)!;
    map = { ...second.map, badbadbadbad: { v: '{not json', at: new Date(0).toISOString() } };
    expect(listGraphViews(map).map((view) => [view.name, view.state.colorBy])).toEqual([['Areas', 'kind'], ['Work', 'kind']]);
    map = deleteGraphView(map, second.id, 3000);
    expect(listGraphViews(map).map((view) => view.name)).toEqual(['Work']);
    for (let i = 0; i < 28; i += 1) map = saveGraphView(map, `View ${i}`, state, 4000 + i)!.map;
    expect(saveGraphView(map, 'One too many', state)).toBeNull();
  });
});
