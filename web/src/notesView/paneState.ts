// The device-local frame of the notes view: pane widths and folds, the display mode, and the
// bounds each pane keeps as the window changes size. Every value is read clamped, so a stored
// value from an older layout or a hand-edited one can never push a pane off the screen.
import { demoMode } from '../core/demoMode';
import { readClampedNumber, readText, writeFlag, writeText } from '../core/storage';

export const PANE_KEYS = {
  sidebarWidth: 'tessellarium.ui.sidebarWidth',
  listWidth: 'tessellarium.ui.notesListWidth',
  editorDockWidth: 'tessellarium.ui.editorDockWidth',
  listCollapsed: 'tessellarium.ui.notesListCollapsed',
  viewsCollapsed: 'tessellarium.ui.viewsCollapsed',
  sidebarSplit: 'tessellarium.ui.sidebarSplit',
  sidebarTagsFolded: 'tessellarium.ui.sidebarTagsFolded',
  sidebarTouch: 'tessellarium.ui.sidebarTouch',
  openItemsInTabs: 'tessellarium.ui.openItemsInTabs',
  fullScreenScale: 'tessellarium.fullScreenScale',
} as const;

export const viewModeKey = (demo: boolean = demoMode): string => (demo ? 'tessellarium.demo.viewMode' : 'tessellarium.viewMode');

export const SIDEBAR = { fallback: 240, min: 200, max: 420 } as const;
export const LIST = { fallback: 288, min: 200, max: 620 } as const;
export const EDITOR_DOCK = { fallback: 830, min: 480, max: 1600 } as const;
export const RAIL_WIDTH = 52;

export const SCREEN = { tabs: 768, calendarList: 1024, sidebarOpen: 1280, touchSidebarOpen: 1100 } as const;

export type ViewMode = 'auto' | 'list' | 'grid';

function readWidth(key: string, bounds: { fallback: number; min: number; max: number }): number {
  const value = readClampedNumber(key, bounds.min, bounds.max);
  return value === null ? bounds.fallback : Math.round(value);
}

/** "1"/"0" as written, "true"/"false" as older builds wrote them; anything else is the fallback. */
export function readStoredBoolean(key: string, fallback: boolean): boolean {
  const raw = readText(key);
  if (raw === '1' || raw === 'true') return true;
  if (raw === '0' || raw === 'false') return false;
  return fallback;
}

export interface PaneState {
  sidebarWidth: number;
  listWidth: number;
  editorDockWidth: number;
  listCollapsed: boolean;
  viewsCollapsed: boolean;
  sidebarSplit: number | null;
  sidebarTagsFolded: boolean;
  sidebarTouch: 'open' | 'rail' | null;
  viewMode: ViewMode | null;
  openItemsInTabs: boolean;
}

export function readPaneState(): PaneState {
  const touch = readText(PANE_KEYS.sidebarTouch);
  const mode = readText(viewModeKey());
  const split = readClampedNumber(PANE_KEYS.sidebarSplit, 0, Number.MAX_SAFE_INTEGER);
  return {
    sidebarWidth: readWidth(PANE_KEYS.sidebarWidth, SIDEBAR),
    listWidth: readWidth(PANE_KEYS.listWidth, LIST),
    editorDockWidth: readWidth(PANE_KEYS.editorDockWidth, EDITOR_DOCK),
    listCollapsed: readStoredBoolean(PANE_KEYS.listCollapsed, false),
    viewsCollapsed: readStoredBoolean(PANE_KEYS.viewsCollapsed, false),
    sidebarSplit: split === null ? null : Math.round(split),
    sidebarTagsFolded: readStoredBoolean(PANE_KEYS.sidebarTagsFolded, false),
    sidebarTouch: touch === 'open' || touch === 'rail' ? touch : null,
    viewMode: mode === 'auto' || mode === 'list' || mode === 'grid' ? mode : null,
    // On unless switched off explicitly.
    openItemsInTabs: readText(PANE_KEYS.openItemsInTabs) !== '0',
  };
}

export function writePaneState(state: PaneState): void {
  writeText(PANE_KEYS.sidebarWidth, String(state.sidebarWidth));
  writeText(PANE_KEYS.listWidth, String(state.listWidth));
  writeText(PANE_KEYS.editorDockWidth, String(state.editorDockWidth));
  writeFlag(PANE_KEYS.listCollapsed, state.listCollapsed);
  writeFlag(PANE_KEYS.viewsCollapsed, state.viewsCollapsed);
  writeFlag(PANE_KEYS.sidebarTagsFolded, state.sidebarTagsFolded);
  writeFlag(PANE_KEYS.openItemsInTabs, state.openItemsInTabs);
  if (state.sidebarSplit !== null) writeText(PANE_KEYS.sidebarSplit, String(state.sidebarSplit));
  if (state.sidebarTouch !== null) writeText(PANE_KEYS.sidebarTouch, state.sidebarTouch);
  if (state.viewMode !== null) writeText(viewModeKey(), state.viewMode);
}

// Upper bounds that follow the window width.

export const sidebarMaximum = (windowWidth: number): number => Math.min(SIDEBAR.max, Math.floor(windowWidth * 0.3));
export const listMaximum = (windowWidth: number): number => Math.min(LIST.max, Math.floor(windowWidth * 0.4));

export function editorDockMaximum(windowWidth: number, sidebarWidth: number, sidebarCollapsed: boolean): number {
  const listShare = Math.min(320, windowWidth - 704);
  const sidebar = sidebarCollapsed
    ? RAIL_WIDTH
    : Math.min(Math.min(SIDEBAR.max, Math.max(SIDEBAR.min, sidebarWidth)), windowWidth - 824);
  return Math.max(EDITOR_DOCK.min, windowWidth - 24 - listShare - sidebar);
}

export type DragOutcome = { width: number; collapse: boolean };

/** Where a pane edge lands when released: below the minimum the pane folds away instead. */
export function releaseSideEdge(width: number, min: number, max: number): DragOutcome {
  if (width < min) return { width: min, collapse: true };
  return { width: Math.round(Math.min(max, width)), collapse: false };
}

/** The editor dock edge: past its maximum the list gives way and collapses. */
export function releaseEditorEdge(width: number, max: number): DragOutcome {
  if (width > max) return { width: max, collapse: true };
  return { width: Math.round(Math.max(EDITOR_DOCK.min, width)), collapse: false };
}

// Screen classes.

export interface ScreenFacts {
  width: number;
  touch: boolean;
  touchChoice: 'open' | 'rail' | null;
}

export const isSinglePane = (width: number): boolean => width < SCREEN.tabs;
export const showsTabStrip = (width: number): boolean => width >= SCREEN.tabs;

export function sidebarStartsOpen(facts: ScreenFacts): boolean {
  if (facts.touch && facts.touchChoice !== null) return facts.touchChoice === 'open';
  if (facts.width >= SCREEN.sidebarOpen) return true;
  return facts.touch && facts.width >= SCREEN.touchSidebarOpen;
}

/** The list collapse is only honoured on screens wide enough to show the list beside the editor. */
export const listIsCollapsed = (stored: boolean, width: number): boolean => stored && width >= SCREEN.tabs;

/** The calendar keeps its list only from the wider class up. */
export const calendarHidesList = (section: string, width: number): boolean =>
  section === 'calendar' && width >= SCREEN.tabs && width < SCREEN.calendarList;

// Full-screen text scale.

export const FULL_SCREEN_SCALES = [0.75, 1, 1.25, 1.5, 1.75, 2, 2.5, 3] as const;
export const DEFAULT_FULL_SCREEN_SCALE = 1.5;

export function readFullScreenScale(): number {
  const raw = readText(PANE_KEYS.fullScreenScale);
  const value = raw === null ? Number.NaN : Number(raw);
  return (FULL_SCREEN_SCALES as readonly number[]).includes(value) ? value : DEFAULT_FULL_SCREEN_SCALE;
}

export function stepFullScreenScale(current: number, direction: 1 | -1): number {
  const scales = FULL_SCREEN_SCALES as readonly number[];
  let index = scales.indexOf(current);
  if (index < 0) index = scales.indexOf(DEFAULT_FULL_SCREEN_SCALE);
  const next = Math.min(scales.length - 1, Math.max(0, index + direction));
  return scales[next] ?? DEFAULT_FULL_SCREEN_SCALE;
}

export const scaleAsPercent = (scale: number): string => `${Math.round(scale * 100)}%`;
