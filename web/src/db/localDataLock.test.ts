import { afterEach, describe, expect, it } from 'vitest';
import { forgetLocalDataHold, holdLocalDataLock, waitForLocalDataLock, whileAlone } from './localDataLock';

type Mode = 'shared' | 'exclusive';

/** A lock manager for one lock name, shared by the "pages" of a test. */
function lockManager() {
  const holders = new Set<{ mode: Mode }>();
  const waiting: (() => void)[] = [];
  const free = (mode: Mode) => (mode === 'shared' ? [...holders].every((holder) => holder.mode === 'shared') : holders.size === 0);
  const wake = () => {
    for (const next of waiting.splice(0)) next();
  };
  return {
    holders,
    async request(_name: string, options: { mode?: Mode; ifAvailable?: boolean }, work: (lock: unknown) => unknown): Promise<unknown> {
      const mode = options.mode ?? 'exclusive';
      while (!free(mode)) {
        if (options.ifAvailable) return work(null);
        await new Promise<void>((resolve) => waiting.push(resolve));
      }
      const holder = { mode };
      holders.add(holder);
      try {
        return await work(holder);
      } finally {
        holders.delete(holder);
        wake();
      }
    },
  };
}

afterEach(() => forgetLocalDataHold());

describe('the local data lock', () => {
  it('lets this page work alone by setting its own hold aside, and takes the hold again after', async () => {
    const locks = lockManager();
    expect(await holdLocalDataLock(locks as never)).toBe(true);
    expect([...locks.holders].map((holder) => holder.mode)).toEqual(['shared']);
    let seen: Mode[] = [];
    expect(
      await whileAlone(async () => {
        seen = [...locks.holders].map((holder) => holder.mode);
        return 'done';
      }, locks as never),
    ).toBe('done');
    expect(seen).toEqual(['exclusive']);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect([...locks.holders].map((holder) => holder.mode)).toEqual(['shared']);
  });

  it('does nothing while another page holds it', async () => {
    const locks = lockManager();
    let release = () => {};
    void locks.request('x', { mode: 'shared' }, () => new Promise<void>((resolve) => (release = resolve)));
    await holdLocalDataLock(locks as never);
    let ran = false;
    expect(await whileAlone(async () => (ran = true), locks as never)).toBeNull();
    expect(ran).toBe(false);
    release();
  });

  it('answers false when this page does not get its hold in time', async () => {
    const locks = lockManager();
    let release = () => {};
    void locks.request('x', { mode: 'exclusive' }, () => new Promise<void>((resolve) => (release = resolve)));
    expect(await waitForLocalDataLock(20, locks as never)).toBe(false);
    release();
    expect(await waitForLocalDataLock(1000, locks as never)).toBe(true);
  });

  it('runs the work as it is in a browser without web locks', async () => {
    expect(await whileAlone(async () => 'done', null)).toBe('done');
    expect(await waitForLocalDataLock(0, null)).toBe(true);
  });
});
