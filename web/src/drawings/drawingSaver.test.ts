import { describe, expect, it } from 'vitest';
import { createDrawingSaver, SAVE_DELAY_MS } from './drawingSaver';

/** A saver over a hand-driven clock; `scene` is what the library holds now. */
function harness(initialBody = '') {
  const saved: string[] = [];
  const timers = new Map<number, { at: number; run: () => void }>();
  let now = 0;
  let next = 1;
  const state = { scene: initialBody };
  const saver = createDrawingSaver({
    initialBody,
    serialize: () => state.scene,
    onBodyChange: (body) => saved.push(body),
    setTimer: (run, ms) => {
      timers.set(next, { at: now + ms, run });
      return next++;
    },
    clearTimer: (id) => timers.delete(id as number),
  });
  const advance = (ms: number) => {
    now += ms;
    for (const [id, timer] of [...timers]) {
      if (timer.at <= now) {
        timers.delete(id);
        timer.run();
      }
    }
  };
  return { saver, saved, state, advance };
}

describe('saving a drawing', () => {
  it('takes the first report as the baseline, so a blank body is not written on opening', () => {
    const { saver, saved, advance } = harness();
    saver.report('0|');
    advance(SAVE_DELAY_MS * 4);
    expect(saved).toEqual([]);
    expect(saver.flush()).toBe(false);
  });

  it('writes once, 500 ms after the last change', () => {
    const { saver, saved, state, advance } = harness('{"a":0}');
    saver.report('1');
    state.scene = '{"a":1}';
    saver.report('2');
    advance(400);
    state.scene = '{"a":2}';
    saver.report('3');
    advance(400);
    expect(saved).toEqual([]);
    advance(100);
    expect(saved).toEqual(['{"a":2}']);
  });

  it('ignores reports with an unchanged signature and skips a save whose text did not change', () => {
    const { saver, saved, advance } = harness('{"same":1}');
    saver.report('1');
    saver.report('1');
    advance(SAVE_DELAY_MS);
    saver.report('2');
    advance(SAVE_DELAY_MS);
    expect(saved).toEqual([]);
  });

  it('saves a waiting change at once when flushed, and a stored picture schedules a save', () => {
    const { saver, saved, state, advance } = harness();
    saver.report('1');
    state.scene = 'with a step';
    saver.report('2');
    expect(saver.flush()).toBe(true);
    expect(saved).toEqual(['with a step']);
    advance(SAVE_DELAY_MS);
    expect(saved).toHaveLength(1);
    state.scene = 'with its picture reference';
    saver.pictureStored();
    advance(SAVE_DELAY_MS);
    expect(saved).toEqual(['with a step', 'with its picture reference']);
    expect(saver.lastBody()).toBe('with its picture reference');
  });
});
