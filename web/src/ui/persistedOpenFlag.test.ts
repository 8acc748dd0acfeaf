import { beforeEach, describe, expect, it, vi } from 'vitest';
import { openFlagKey, persistedOpenFlag } from './persistedOpenFlag';

describe('persisted open flags', () => {
  beforeEach(() => localStorage.clear());

  it('stores "1" while open, removes the key when closed, and notifies', () => {
    const flag = persistedOpenFlag('todayOpen');
    const listener = vi.fn();
    flag.subscribe(listener);
    flag.set(true);
    expect(localStorage.getItem('tessellarium.todayOpen')).toBe('1');
    expect(flag.get()).toBe(true);
    flag.set(false);
    expect(localStorage.getItem('tessellarium.todayOpen')).toBeNull();
    expect(listener).toHaveBeenCalledTimes(2);
  });

  it('reads anything but "1" as closed and uses demo keys in demo mode', () => {
    localStorage.setItem('tessellarium.todayOpen', 'true');
    expect(persistedOpenFlag('todayOpen').get()).toBe(false);
    expect(openFlagKey('todayOpen', true)).toBe('tessellarium.demo.todayOpen');
  });
});
