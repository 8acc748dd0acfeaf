// Playing an effect after a task is ticked: the switch and list fed from the settings, the last
// effect played, and a busy count that actions such as moving a ticked task down wait on.
import { pickCheckboxEffect, type RandomSource } from './pick';
import type { EffectsEngine } from './engineTypes';

/** The latest a play holds the busy count, whatever the effects module does. */
export const EFFECT_BUSY_CAP_MS = 4500;

export interface TaskEffectsDeps {
  loadEngine: () => Promise<EffectsEngine>;
  nextFrame: (callback: () => void) => void;
  setTimer: (callback: () => void, ms: number) => unknown;
  clearTimer: (handle: unknown) => void;
  random: RandomSource;
  /** Reports a play that could not start (module failed to load or threw). */
  warn: (message: string, error: unknown) => void;
  now: () => number;
}

/** How a play gave back the busy count. */
export type PlayRelease = 'done' | 'cap' | 'missing' | 'failed';

// Slots for the test build; the defaults do nothing.
const hooks = {
  /** Told of every play when it gives back the busy count: its effect, how, and after how many ms. */
  onRelease: (_id: string, _how: PlayRelease, _ms: number): void => {},
  /** Told when the effects module ends a play, even after the cap released it: its length in the effects' own time. */
  onEnded: (_id: string, _ownSeconds: number): void => {},
};

export function installTaskEffectsHooks(partial: Partial<typeof hooks>): void {
  Object.assign(hooks, partial);
}

export type CheckboxTarget = HTMLElement | null | (() => HTMLElement | null);

export interface PlayTaskOptions {
  /** The row the effect runs along; the box's list item when absent. */
  rowEl?: HTMLElement | null;
  /** Frames to wait for a box that is not laid out yet (a re-rendered row). */
  waitFrames?: number;
  delayMs?: number;
}

export interface TaskEffects {
  playTaskEffect: (target: CheckboxTarget, options?: PlayTaskOptions) => void;
  whenEffectsIdle: (action: () => void) => () => void;
  effectsPlaying: () => boolean;
  setTaskEffectsOn: (on: boolean) => void;
  setTaskEffectList: (list: readonly string[]) => void;
}

function usable(element: HTMLElement | null): element is HTMLElement {
  if (!element || !element.isConnected) return false;
  const rect = element.getBoundingClientRect();
  return rect.width > 0 && rect.height > 0;
}

/** How far the row reaches from the box's centre towards its text, and where the text starts. */
function rowMeasures(box: DOMRect, row: HTMLElement | null, rtl: boolean): { rowWidth?: number; textOffset?: number } {
  if (!row) return {};
  const rect = row.getBoundingClientRect();
  const centre = box.left + box.width / 2;
  const rowWidth = rtl ? centre - rect.left : rect.right - centre;
  return rowWidth > 0 ? { rowWidth, textOffset: box.width / 2 + 8 } : {};
}

export function createTaskEffects(deps: TaskEffectsDeps): TaskEffects {
  let on = false;
  let list: readonly string[] = [];
  let last: string | null = null;
  let busy = 0;
  const idleActions = new Set<() => void>();

  const runIdle = () => {
    for (const action of [...idleActions]) {
      idleActions.delete(action);
      action();
    }
  };

  const startPlay = (id: string) => {
    busy += 1;
    let released = false;
    const started = deps.now();
    const cap = deps.setTimer(() => release('cap'), EFFECT_BUSY_CAP_MS);
    function release(how: PlayRelease) {
      if (released) return;
      released = true;
      deps.clearTimer(cap);
      busy -= 1;
      hooks.onRelease(id, how, deps.now() - started);
      if (busy === 0) runIdle();
    }
    return release;
  };

  const playTaskEffect = (target: CheckboxTarget, options: PlayTaskOptions = {}) => {
    if (!on) return;
    const id = pickCheckboxEffect(list, last, deps.random);
    if (id === null) return;
    last = id;
    const release = startPlay(id);
    let frames = Math.max(0, options.waitFrames ?? 0);
    const look = () => {
      const element = typeof target === 'function' ? target() : target;
      if (!usable(element)) {
        if (frames <= 0) return release('missing');
        frames -= 1;
        deps.nextFrame(look);
        return;
      }
      const row = options.rowEl ?? (element.closest('li') as HTMLElement | null);
      const rtl = (row ?? element).closest('[dir="rtl"]') !== null || getComputedStyle(row ?? element).direction === 'rtl';
      const box = element.getBoundingClientRect();
      const onDone = (ownSeconds: number) => {
        hooks.onEnded(id, ownSeconds);
        release('done');
      };
      deps
        .loadEngine()
        .then((engine) => engine.playCheckboxEffect(id, box, { ...rowMeasures(box, row, rtl), rowEl: row, boxEl: element, rtl, onDone }))
        .catch((error: unknown) => {
          deps.warn('[effects] play failed:', error);
          release('failed');
        });
    };
    if (options.delayMs !== undefined && options.delayMs > 0) deps.setTimer(look, options.delayMs);
    else look();
  };

  return {
    playTaskEffect,
    whenEffectsIdle: (action) => {
      if (busy === 0) {
        action();
        return () => {};
      }
      idleActions.add(action);
      return () => {
        idleActions.delete(action);
      };
    },
    effectsPlaying: () => busy > 0,
    setTaskEffectsOn: (value) => {
      on = value;
    },
    setTaskEffectList: (value) => {
      list = [...value];
    },
  };
}

const shared = createTaskEffects({
  loadEngine: () => import('./engine'),
  nextFrame: (callback) => requestAnimationFrame(() => callback()),
  setTimer: (callback, ms) => setTimeout(callback, ms),
  clearTimer: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
  random: Math.random,
  warn: (message, error) => console.warn(message, error),
  now: () => performance.now(),
});

export const { playTaskEffect, whenEffectsIdle, effectsPlaying, setTaskEffectsOn, setTaskEffectList } = shared;
