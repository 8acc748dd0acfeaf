import { beforeEach, describe, expect, it } from 'vitest';
import {
  EMPTY_TABS, LAST_OPEN_KEY, MAX_PINNED_TABS, OPEN_TABS_KEY, REOPEN_LAST_KEY, addTabs, closeTabs, dropTabs, followTab, loadLastOpen, loadOpenTabs,
  moveTab, normalizeOpenTabs, pinsForAccount, saveLastOpen, saveOpenTabs, setPair, setPinned, withAccountPins,
} from './openTabs';
import { setListPlaceDemo, setReopenLastOpen } from '../settings/panes/listPlace';

beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
});

describe('reading stored tabs', () => {
  it('drops non-text and repeated ids, pins that are not open, and a pair naming a closed tab', () => {
    const tabs = normalizeOpenTabs({ ids: ['a', 7, 'b', 'a', 'c', ''], pinned: ['c', 'z'], pair: { left: 'a', right: 'gone' } });
    expect(tabs).toEqual({ ids: ['c', 'a', 'b'], pinned: ['c'], pair: null });
    expect(normalizeOpenTabs({ ids: ['a', 'b'], pinned: [], pair: { left: 'b', right: 'a' } }).pair).toEqual({ left: 'b', right: 'a' });
    expect(normalizeOpenTabs({ ids: ['a'], pinned: [], pair: { left: 'a', right: 'a' } }).pair).toBeNull();
    expect(normalizeOpenTabs('nonsense')).toEqual(EMPTY_TABS);
  });
});

describe('tab operations', () => {
  const base = normalizeOpenTabs({ ids: ['p', 'a', 'b'], pinned: ['p'], pair: { left: 'a', right: 'b' } });

  it('opening an item over a shown unpinned tab replaces it in place, keeping its side of the pair', () => {
    expect(followTab(base, 'b', 'n')).toEqual({ ids: ['p', 'a', 'n'], pinned: ['p'], pair: { left: 'a', right: 'n' } });
    // Over a pinned tab, or with nothing shown, the item gets a tab of its own.
    expect(followTab(base, 'p', 'n').ids).toEqual(['p', 'a', 'b', 'n']);
    expect(followTab(base, null, 'n').ids).toEqual(['p', 'a', 'b', 'n']);
    // An item that is already open keeps its tab.
    expect(followTab(base, 'a', 'b')).toBe(base);
  });

  it('closing keeps pinned tabs and drops the pair when one side closes', () => {
    expect(closeTabs(base, ['p', 'b'])).toEqual({ ids: ['p', 'a'], pinned: ['p'], pair: null });
    expect(addTabs(base, ['b', 'c']).ids).toEqual(['p', 'a', 'b', 'c']);
  });

  it('removes tabs of trashed items, pinned ones too', () => {
    expect(dropTabs(base, ['p', 'a'])).toEqual({ ids: ['b'], pinned: [], pair: null });
  });

  it('refuses a 51st pin and pins of templates', () => {
    const ids = Array.from({ length: MAX_PINNED_TABS + 1 }, (_, index) => `t${index}`);
    let tabs = addTabs(EMPTY_TABS, ids);
    for (const id of ids.slice(0, MAX_PINNED_TABS)) tabs = setPinned(tabs, id, true);
    expect(tabs.pinned).toHaveLength(MAX_PINNED_TABS);
    expect(setPinned(tabs, ids[MAX_PINNED_TABS]!, true)).toBe(tabs);
    expect(setPinned(base, 'a', true, (id) => id === 'a')).toBe(base);
    expect(setPinned(base, 'b', true)).toMatchObject({ ids: ['p', 'b', 'a'], pinned: ['p', 'b'] });
  });

  it('moves tabs within their own group and sets a pair that opens both sides', () => {
    const tabs = normalizeOpenTabs({ ids: ['p', 'a', 'b', 'c'], pinned: ['p'], pair: null });
    expect(moveTab(tabs, 'c', 1).ids).toEqual(['p', 'c', 'a', 'b']);
    // An unpinned tab cannot move in front of the pinned ones.
    expect(moveTab(tabs, 'c', 0).ids).toEqual(['p', 'c', 'a', 'b']);
    expect(setPair(tabs, { left: 'a', right: 'x' })).toMatchObject({ ids: ['p', 'a', 'b', 'c', 'x'], pair: { left: 'a', right: 'x' } });
  });
});

describe('where tabs are kept', () => {
  const tabs = normalizeOpenTabs({ ids: ['p', 'a'], pinned: ['p'], pair: null });

  it('uses local storage while the last items reopen at start, session storage otherwise', () => {
    saveOpenTabs(tabs, { demo: false });
    expect(localStorage.getItem(OPEN_TABS_KEY)).not.toBeNull();
    expect(loadOpenTabs({ demo: false })).toEqual(tabs);

    localStorage.setItem(REOPEN_LAST_KEY, '0');
    saveOpenTabs(normalizeOpenTabs({ ids: ['s'], pinned: [], pair: null }), { demo: false });
    // The session copy has no pins, so the locally kept pinned set goes in front.
    expect(loadOpenTabs({ demo: false })).toEqual({ ids: ['p', 's'], pinned: ['p'], pair: null });
  });

  it('keeps no pinned ids locally when the pins follow the account, and takes them from there', () => {
    saveOpenTabs(tabs, { demo: false, pinsSynced: true });
    expect(JSON.parse(localStorage.getItem(OPEN_TABS_KEY)!)).toMatchObject({ pinned: [] });
    expect(loadOpenTabs({ demo: false, syncedPins: ['q'] })).toMatchObject({ ids: ['q', 'p', 'a'], pinned: ['q'] });
  });

  it('remembers the last open item only when short enough, and only while reopening is on', () => {
    saveLastOpen('note-1', false);
    expect(loadLastOpen(false)).toBe('note-1');
    saveLastOpen('x'.repeat(65), false);
    expect(localStorage.getItem(LAST_OPEN_KEY)).toBeNull();
    localStorage.setItem(REOPEN_LAST_KEY, '0');
    saveLastOpen('note-2', false);
    expect(loadLastOpen(false)).toBeNull();
    saveLastOpen('demo-note', true);
    expect(sessionStorage.getItem(LAST_OPEN_KEY)).toBe('demo-note');
  });

  it('reads a demo\'s reopen switch from session storage, the one the settings pane writes there', () => {
    setListPlaceDemo(true);
    try {
      saveLastOpen('demo-note', true);
      setReopenLastOpen(false);
      expect(sessionStorage.getItem(REOPEN_LAST_KEY)).toBe('0');
      expect(localStorage.getItem(REOPEN_LAST_KEY)).toBeNull();
      expect(loadLastOpen(true)).toBeNull();
      expect(loadLastOpen(false)).toBeNull();
      setReopenLastOpen(true);
      expect(loadLastOpen(true)).toBe('demo-note');
    } finally {
      setListPlaceDemo(false);
    }
  });
});

describe('pins kept with the account', () => {
  const held = (ids: string[]) => (id: string) => ids.includes(id);

  it.each([
    ['a pin made here goes after the existing ones', { ids: ['a', 'b'], pinned: ['a', 'b'] }, ['a'], ['a', 'b'], ['a', 'b']],
    ['an unpinned item held here leaves the list', { ids: ['a', 'b'], pinned: ['b'] }, ['a', 'b'], ['a', 'b'], ['b']],
    ['a trashed pinned item leaves the list', { ids: ['b'], pinned: ['b'] }, ['a', 'b'], ['a', 'b'], ['b']],
    ['pins of items still on their way keep their places', { ids: ['b', 'c'], pinned: ['c', 'b'] }, ['b', 'far', 'c'], ['b', 'c'], ['c', 'far', 'b']],
  ])('%s', (_name, strip, kept, heldIds, expected) => {
    expect(pinsForAccount(normalizeOpenTabs({ ...strip, pair: null }), kept, held(heldIds))).toEqual(expected);
  });

  it('shows the account pins of items held here first, in the account order, and changes nothing when they match', () => {
    const strip = normalizeOpenTabs({ ids: ['x', 'b', 'a'], pinned: ['x'], pair: { left: 'b', right: 'a' } });
    const next = withAccountPins(strip, ['a', 'far', 'b'], held(['a', 'b', 'x']));
    expect(next).toEqual({ ids: ['a', 'b', 'x'], pinned: ['a', 'b'], pair: { left: 'b', right: 'a' } });
    expect(withAccountPins(next, ['a', 'b'], held(['a', 'b', 'x']))).toBe(next);
  });
});
