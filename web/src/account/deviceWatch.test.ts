import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import type { SupabaseClient } from '@supabase/supabase-js';
import type { TickAnswer } from '../devices/devices';
import { setHoldPause } from '../sync/syncPause';
import { startDeviceWatch } from './deviceWatch';

describe('the device watch', () => {
  beforeEach(() => void vi.useFakeTimers());
  afterEach(() => void vi.useRealTimers());

  test('signs out at the first tick that says the device was removed, and asks no more', async () => {
    const answers: TickAnswer[] = [{ kind: 'fallback' }, { kind: 'revoked' }];
    const tick = vi.fn(async () => answers.shift() ?? ({ kind: 'fallback' } as TickAnswer));
    const onRevoked = vi.fn();
    const stop = startDeviceWatch({ client: {} as SupabaseClient, accountId: 'a', deviceId: 'd', onRevoked, tick, intervalMs: 1_000 });
    await vi.advanceTimersByTimeAsync(1_000);
    expect(onRevoked).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1_000);
    expect(onRevoked).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(5_000);
    expect(tick).toHaveBeenCalledTimes(2);
    stop();
  });

  test('asks nothing while an inactivity wipe holds the device, and asks again once the hold is gone', async () => {
    const tick = vi.fn(async (): Promise<TickAnswer> => ({ kind: 'fallback' }));
    const stop = startDeviceWatch({ client: {} as SupabaseClient, accountId: 'held', deviceId: 'd', onRevoked: () => {}, tick, intervalMs: 1_000 });
    setHoldPause(true);
    try {
      await vi.advanceTimersByTimeAsync(3_000);
      expect(tick).not.toHaveBeenCalled();
    } finally {
      setHoldPause(false);
    }
    await vi.advanceTimersByTimeAsync(1_000);
    expect(tick).toHaveBeenCalledTimes(1);
    stop();
  });

  test('a stopped watch never signs out', async () => {
    const onRevoked = vi.fn();
    const stop = startDeviceWatch({
      client: {} as SupabaseClient, accountId: 'a', deviceId: 'd', onRevoked, tick: async () => ({ kind: 'revoked' }), intervalMs: 1_000,
    });
    stop();
    await vi.advanceTimersByTimeAsync(5_000);
    expect(onRevoked).not.toHaveBeenCalled();
  });
});
