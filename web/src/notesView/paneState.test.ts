import { beforeEach, describe, expect, it } from 'vitest';
import {
  PANE_KEYS, editorDockMaximum, listMaximum, readFullScreenScale, readPaneState, releaseEditorEdge, releaseSideEdge, sidebarMaximum,
  sidebarStartsOpen, stepFullScreenScale, viewModeKey, writePaneState,
} from './paneState';

beforeEach(() => localStorage.clear());

describe('stored pane state', () => {
  it.each([
    ['900', 420],
    ['150', 200],
    ['abc', 240],
    ['', 240],
    ['300.6', 301],
  ])('reads a sidebar width of %j as %d', (stored, expected) => {
    localStorage.setItem(PANE_KEYS.sidebarWidth, stored);
    expect(readPaneState().sidebarWidth).toBe(expected);
  });

  it('reads "1"/"0" and the older "true"/"false" for flags, and anything else as the default', () => {
    localStorage.setItem(PANE_KEYS.listCollapsed, 'true');
    localStorage.setItem(PANE_KEYS.viewsCollapsed, '1');
    localStorage.setItem(PANE_KEYS.sidebarTagsFolded, 'yes');
    localStorage.setItem(PANE_KEYS.openItemsInTabs, 'false');
    const state = readPaneState();
    expect([state.listCollapsed, state.viewsCollapsed, state.sidebarTagsFolded]).toEqual([true, true, false]);
    // Only "0" switches tabs off.
    expect(state.openItemsInTabs).toBe(true);
    localStorage.setItem(PANE_KEYS.openItemsInTabs, '0');
    expect(readPaneState().openItemsInTabs).toBe(false);
  });

  it('writes what it reads back, with an unknown view mode left unset', () => {
    const state = { ...readPaneState(), sidebarWidth: 333, listWidth: 410, listCollapsed: true, viewMode: 'grid' as const, sidebarTouch: 'rail' as const };
    writePaneState(state);
    expect(readPaneState()).toEqual(state);
    localStorage.setItem(viewModeKey(), 'tiles');
    expect(readPaneState().viewMode).toBeNull();
  });
});

describe('pane bounds', () => {
  it('limits the sidebar and list to a share of the window', () => {
    expect(sidebarMaximum(1000)).toBe(300);
    expect(sidebarMaximum(2000)).toBe(420);
    expect(listMaximum(1000)).toBe(400);
    expect(listMaximum(2000)).toBe(620);
  });

  it('gives the editor dock what the list share and sidebar leave, never less than its minimum', () => {
    // 1600 - 24 - min(320, 896) - min(260, 776) = 996
    expect(editorDockMaximum(1600, 260, false)).toBe(996);
    // A collapsed sidebar takes only the rail.
    expect(editorDockMaximum(1600, 260, true)).toBe(1600 - 24 - 320 - 52);
    // A sidebar width beyond its bounds counts as its bound.
    expect(editorDockMaximum(1600, 900, false)).toBe(1600 - 24 - 320 - 420);
    // Narrow windows: the sidebar gives way first (900 - 24 - 196 - 76).
    expect(editorDockMaximum(900, 240, false)).toBe(604);
    expect(editorDockMaximum(1100, 420, false)).toBe(480);
  });

  it('folds a side pane dragged below its minimum and the list when the editor passes its maximum', () => {
    expect(releaseSideEdge(150, 200, 420)).toEqual({ width: 200, collapse: true });
    expect(releaseSideEdge(500, 200, 420)).toEqual({ width: 420, collapse: false });
    expect(releaseEditorEdge(1200, 1000)).toEqual({ width: 1000, collapse: true });
    expect(releaseEditorEdge(300, 1000)).toEqual({ width: 480, collapse: false });
  });

  it.each([
    [{ width: 1280, touch: false, touchChoice: null }, true],
    [{ width: 1279, touch: false, touchChoice: null }, false],
    [{ width: 1100, touch: true, touchChoice: null }, true],
    [{ width: 1099, touch: true, touchChoice: null }, false],
    [{ width: 1400, touch: true, touchChoice: 'rail' }, false],
    [{ width: 800, touch: true, touchChoice: 'open' }, true],
    // The touch choice means nothing on a device with a pointer.
    [{ width: 800, touch: false, touchChoice: 'open' }, false],
  ] as const)('starts the sidebar open for %j: %s', (facts, open) => {
    expect(sidebarStartsOpen(facts)).toBe(open);
  });
});

describe('full-screen scale', () => {
  it('steps through the fixed scales, stops at the ends and starts from 1.5 off the list', () => {
    expect(stepFullScreenScale(1.5, 1)).toBe(1.75);
    expect(stepFullScreenScale(3, 1)).toBe(3);
    expect(stepFullScreenScale(0.75, -1)).toBe(0.75);
    expect(stepFullScreenScale(1.33, -1)).toBe(1.25);
    localStorage.setItem(PANE_KEYS.fullScreenScale, '7');
    expect(readFullScreenScale()).toBe(1.5);
    localStorage.setItem(PANE_KEYS.fullScreenScale, '2.5');
    expect(readFullScreenScale()).toBe(2.5);
  });
});
