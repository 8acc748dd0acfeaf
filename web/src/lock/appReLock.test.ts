import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { effectiveLockTimeout, IDLE_CHECK_MS, reloadLockHold, startIdleLock, suspendIdleLock, whenReloadLockFree, type LockSettings } from './appReLock';

const MINUTE = 60_000;

function engine(settings: LockSettings, unlockRecordHere = true) {
  const onLock = vi.fn();
  const target = new EventTarget() as unknown as Window;
  const page = Object.assign(new EventTarget(), { visibilityState: 'visible' }) as unknown as Document;
  const stop = startIdleLock(onLock, { settings: () => settings, unlockRecordHere: () => unlockRecordHere, now: () => Date.now(), target, document: page });
  return { onLock, stop, touch: () => target.dispatchEvent(new Event('keydown')) };
}

describe('the idle lock', () => {
  beforeEach(() => void vi.useFakeTimers());
  afterEach(() => void vi.useRealTimers());

  test('locks at the first check after the timeout, and activity restarts the clock', () => {
    const { onLock, stop, touch } = engine({ appLockEnabled: true, appLockTimeoutMinutes: 1 });
    vi.advanceTimersByTime(MINUTE - IDLE_CHECK_MS);
    touch();
    vi.advanceTimersByTime(MINUTE - IDLE_CHECK_MS);
    expect(onLock).not.toHaveBeenCalled();
    vi.advanceTimersByTime(IDLE_CHECK_MS);
    expect(onLock).toHaveBeenCalledTimes(1);
    stop();
  });

  test.each<[string, LockSettings, boolean]>([
    ['the lock is off', { appLockEnabled: false, appLockTimeoutMinutes: 1 }, true],
    ['the timeout is "on app restart"', { appLockEnabled: true, appLockTimeoutMinutes: -1 }, true],
    ['nothing on the device could open the lock', { appLockEnabled: true, appLockTimeoutMinutes: 1 }, false],
  ])('never locks while %s', (_name, settings, recordHere) => {
    const { onLock, stop } = engine(settings, recordHere);
    vi.advanceTimersByTime(13 * 60 * MINUTE);
    expect(onLock).not.toHaveBeenCalled();
    stop();
  });

  test('a suspended clock does not lock, and resuming counts as activity', () => {
    const { onLock, stop } = engine({ appLockEnabled: true, appLockTimeoutMinutes: 1 });
    suspendIdleLock(true);
    vi.advanceTimersByTime(5 * MINUTE);
    suspendIdleLock(false);
    vi.advanceTimersByTime(MINUTE - IDLE_CHECK_MS);
    expect(onLock).not.toHaveBeenCalled();
    vi.advanceTimersByTime(IDLE_CHECK_MS);
    expect(onLock).toHaveBeenCalledTimes(1);
    stop();
  });

  test('a stopped engine no longer locks', () => {
    const { onLock, stop } = engine({ appLockEnabled: true, appLockTimeoutMinutes: 1 });
    stop();
    vi.advanceTimersByTime(10 * MINUTE);
    expect(onLock).not.toHaveBeenCalled();
  });

  test('a lock due under the reload-and-lock hold waits for the last release, and comes once', () => {
    const { onLock, stop } = engine({ appLockEnabled: true, appLockTimeoutMinutes: 1 });
    const first = reloadLockHold();
    const second = reloadLockHold();
    const reload = vi.fn();
    whenReloadLockFree('reload', reload);
    vi.advanceTimersByTime(3 * MINUTE);
    expect(onLock).not.toHaveBeenCalled();
    first();
    first();
    expect(onLock).not.toHaveBeenCalled();
    expect(reload).not.toHaveBeenCalled();
    second();
    expect(onLock).toHaveBeenCalledTimes(1);
    expect(reload).toHaveBeenCalledTimes(1);
    const later = vi.fn();
    whenReloadLockFree('reload', later);
    expect(later).toHaveBeenCalledTimes(1);
    stop();
  });

  test.each<[LockSettings, number]>([
    [{ appLockEnabled: true, appLockTimeoutMinutes: 0 }, 5],
    [{ appLockEnabled: true, pinTimeoutMinutes: 15 }, 15],
    [{ appLockEnabled: true, pinTimeoutMinutes: 0 }, 5],
    [{ appLockEnabled: true, appLockTimeoutMinutes: 240, pinTimeoutMinutes: 15 }, 240],
  ])('the timeout of %j is %i minutes', (settings, minutes) => {
    expect(effectiveLockTimeout(settings)).toBe(minutes);
  });
});
