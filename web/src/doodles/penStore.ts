// The last pen used, kept per device so that the next doodle starts the way the last one was
// drawn; beside it, in memory, the active tool and the one doodle shown in full screen. Every open
// doodle listens, so a change made in one shows in all.
import { useSyncExternalStore } from 'react';
import { readText, writeText } from '../core/storage';
import { openFlagKey } from '../ui/persistedOpenFlag';
import { DEFAULT_STYLE, INK_COLORS, PAPER_COLORS, normalizeStyle, styleDelta, type PenStyle } from './doodleDoc';

export type Pen = { style: PenStyle; fill: string; stroke: string; paper: string | null; panel: boolean };
export type Tool = 'draw' | 'erase';
type PenState = Pen & { tool: Tool; fullScreen: string | null };

const INKS: readonly string[] = INK_COLORS.map(([, color]) => color);
const PAPERS: readonly (string | null)[] = PAPER_COLORS.map(([, color]) => color);

export function readPen(text: string | null): Pen {
  let raw: Record<string, unknown> = {};
  try {
    const value: unknown = text === null ? null : JSON.parse(text);
    if (typeof value === 'object' && value !== null && !Array.isArray(value)) raw = value as Record<string, unknown>;
  } catch {
    // A damaged entry reads as the defaults.
  }
  const ink = (value: unknown) => (typeof value === 'string' && INKS.includes(value) ? value : '#000000');
  return {
    style: normalizeStyle(raw.style),
    fill: ink(raw.fill),
    stroke: ink(raw.stroke),
    paper: PAPERS.includes(raw.paper as string | null) && raw.paper !== undefined ? (raw.paper as string | null) : '#ffffff',
    panel: raw.panel === true,
  };
}

const key = () => openFlagKey('doodle.pen');
let state: PenState = { ...readPen(readText(key())), tool: 'draw', fullScreen: null };
const listeners = new Set<() => void>();

function change(next: Partial<PenState>, store: boolean): void {
  state = { ...state, ...next };
  if (store) {
    const { style, fill, stroke, paper, panel } = state;
    // Storage errors are ignored: the pen is a convenience, the defaults are always there.
    writeText(key(), JSON.stringify({ style: styleDelta(style), fill, stroke, paper, panel }));
  }
  listeners.forEach((listener) => listener());
}

export const penState = (): PenState => state;
export const setPen = (next: Partial<Pen>): void => change(next, true);
export const setTool = (tool: Tool): void => change({ tool }, false);
export const setFullScreen = (id: string | null): void => change({ fullScreen: id }, false);
export const resetPenStyle = (): void => change({ style: { ...DEFAULT_STYLE }, fill: '#000000', stroke: '#000000' }, true);

const subscribe = (listener: () => void) => {
  listeners.add(listener);
  return () => void listeners.delete(listener);
};

export function usePen(): PenState {
  return useSyncExternalStore(subscribe, penState, penState);
}
