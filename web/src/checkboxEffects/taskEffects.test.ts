import { describe, expect, it } from 'vitest';
import { seededRandom } from '../testing/seededRandom';
import type { EffectsEngine, PlayEffectOptions } from './engineTypes';
import { createTaskEffects, EFFECT_BUSY_CAP_MS } from './taskEffects';

// A clock and a frame queue the test turns by hand.
function harness(engine: () => Promise<EffectsEngine>) {
  let now = 0;
  const timers = new Map<number, { at: number; callback: () => void }>();
  let next = 1;
  const frames: (() => void)[] = [];
  const warnings: string[] = [];
  const effects = createTaskEffects({
    loadEngine: engine,
    nextFrame: (callback) => frames.push(callback),
    setTimer: (callback, ms) => {
      timers.set(next, { at: now + ms, callback });
      return next++;
    },
    clearTimer: (handle) => timers.delete(handle as number),
    random: seededRandom(11),
    warn: (message) => warnings.push(message),
    now: () => now,
  });
  const advance = (ms: number) => {
    now += ms;
    for (const [id, timer] of [...timers].sort((a, b) => a[1].at - b[1].at)) {
      if (timer.at > now) continue;
      timers.delete(id);
      timer.callback();
    }
  };
  const frame = () => frames.splice(0).forEach((callback) => callback());
  return { effects, advance, frame, frames, warnings };
}

function laidOutBox(): HTMLInputElement {
  const row = document.createElement('li');
  const box = document.createElement('input');
  box.type = 'checkbox';
  row.append(box);
  document.body.append(row);
  box.getBoundingClientRect = () => ({ left: 10, top: 10, width: 16, height: 16, right: 26, bottom: 26, x: 10, y: 10, toJSON: () => ({}) });
  return box;
}

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('playing an effect after a tick', () => {
  it('plays nothing while effects are off or the list is empty', async () => {
    const played: string[] = [];
    const { effects } = harness(async () => ({ playCheckboxEffect: (id) => played.push(id) }));
    effects.setTaskEffectList(['coin']);
    effects.playTaskEffect(laidOutBox());
    effects.setTaskEffectsOn(true);
    effects.setTaskEffectList([]);
    effects.playTaskEffect(laidOutBox());
    await flush();
    expect(played).toEqual([]);
    expect(effects.effectsPlaying()).toBe(false);
  });

  it('plays over the box with its row and holds the busy count until the effect ends', async () => {
    const plays: { id: string; options: PlayEffectOptions }[] = [];
    const { effects } = harness(async () => ({ playCheckboxEffect: (id, _box, options) => plays.push({ id, options }) }));
    effects.setTaskEffectsOn(true);
    effects.setTaskEffectList(['coin', 'dice']);
    const box = laidOutBox();
    effects.playTaskEffect(box);
    await flush();
    expect(plays).toHaveLength(1);
    expect(plays[0]?.options.boxEl).toBe(box);
    expect(plays[0]?.options.rowEl).toBe(box.parentElement);
    const moved: string[] = [];
    effects.whenEffectsIdle(() => moved.push('moved'));
    expect(moved).toEqual([]);
    expect(effects.effectsPlaying()).toBe(true);
    plays[0]?.options.onDone?.(1.2);
    expect(moved).toEqual(['moved']);
    expect(effects.effectsPlaying()).toBe(false);
    effects.playTaskEffect(box);
    await flush();
    expect(plays[1]?.id).not.toBe(plays[0]?.id);
  });

  it('runs an idle action at once when nothing plays, and not at all once cancelled', async () => {
    const { effects, advance } = harness(async () => ({ playCheckboxEffect: () => {} }));
    const ran: number[] = [];
    effects.whenEffectsIdle(() => ran.push(1));
    expect(ran).toEqual([1]);
    effects.setTaskEffectsOn(true);
    effects.setTaskEffectList(['random']);
    effects.playTaskEffect(laidOutBox());
    const cancel = effects.whenEffectsIdle(() => ran.push(2));
    cancel();
    advance(EFFECT_BUSY_CAP_MS);
    expect(ran).toEqual([1]);
  });

  it.each([
    ['a box that never appears', () => null, async () => ({ playCheckboxEffect: () => {} })],
    ['a box that is detached', () => document.createElement('input'), async () => ({ playCheckboxEffect: () => {} })],
  ])('releases the busy count for %s once the frames run out', async (_, target, engine) => {
    const { effects, frame, frames } = harness(engine);
    effects.setTaskEffectsOn(true);
    effects.setTaskEffectList(['random']);
    effects.playTaskEffect(target, { waitFrames: 3 });
    for (let turn = 0; turn < 3; turn += 1) {
      expect(effects.effectsPlaying()).toBe(true);
      frame();
    }
    expect(frames).toHaveLength(0);
    expect(effects.effectsPlaying()).toBe(false);
  });

  it('finds a box that appears within the frames it waits', async () => {
    let box: HTMLElement | null = null;
    const played: string[] = [];
    const { effects, frame } = harness(async () => ({ playCheckboxEffect: (id) => played.push(id) }));
    effects.setTaskEffectsOn(true);
    effects.setTaskEffectList(['coin']);
    effects.playTaskEffect(() => box, { waitFrames: 2 });
    frame();
    box = laidOutBox();
    frame();
    await flush();
    expect(played).toEqual(['coin']);
  });

  it('releases the busy count when the effects module fails to load', async () => {
    const { effects, warnings } = harness(() => Promise.reject(new Error('chunk failed')));
    effects.setTaskEffectsOn(true);
    effects.setTaskEffectList(['random']);
    effects.playTaskEffect(laidOutBox());
    expect(effects.effectsPlaying()).toBe(true);
    await flush();
    expect(effects.effectsPlaying()).toBe(false);
    expect(warnings).toHaveLength(1);
  });

  it('releases the busy count at the cap when the effect never ends, and a late end does not release a later play', async () => {
    const ends: ((ownSeconds: number) => void)[] = [];
    const { effects, advance } = harness(async () => ({ playCheckboxEffect: (_id, _box, options) => void ends.push(options.onDone ?? (() => {})) }));
    effects.setTaskEffectsOn(true);
    effects.setTaskEffectList(['random']);
    effects.playTaskEffect(laidOutBox(), { delayMs: 1000 });
    advance(1000);
    await flush();
    advance(EFFECT_BUSY_CAP_MS - 1001);
    expect(effects.effectsPlaying()).toBe(true);
    advance(1);
    expect(effects.effectsPlaying()).toBe(false);
    effects.playTaskEffect(laidOutBox());
    await flush();
    ends[0]?.(2);
    expect(effects.effectsPlaying()).toBe(true);
    ends[1]?.(1);
    expect(effects.effectsPlaying()).toBe(false);
  });
});
