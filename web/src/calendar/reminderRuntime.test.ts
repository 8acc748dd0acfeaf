import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { planAlerts, type ReminderSource } from './reminderPlan';
import {
  REMINDER_KEYS, keepLockedPlan, readCheckInTime, readFired, readLockPlan, readSnoozes, readUnseen, setLockPlan, snooze, startRingLoop,
  writeUnseen, type KeyValue,
} from './reminderRuntime';

function memoryStore(): KeyValue & { data: Map<string, string> } {
  const data = new Map<string, string>();
  return { data, getItem: (key) => data.get(key) ?? null, setItem: (key, value) => void data.set(key, value), removeItem: (key) => void data.delete(key) };
}

const clock = {
  now: () => Date.now(),
  setTimeout: (run: () => void, ms: number) => setTimeout(run, ms),
  clearTimeout: (handle: unknown) => clearTimeout(handle as ReturnType<typeof setTimeout>),
  setInterval: (run: () => void, ms: number) => setInterval(run, ms),
  clearInterval: (handle: unknown) => clearInterval(handle as ReturnType<typeof setInterval>),
};

const start = new Date(2025, 2, 3, 9, 0, 0).getTime();
const dueAt = (time: number): ReminderSource => {
  const date = new Date(time);
  const pad = (value: number) => String(value).padStart(2, '0');
  return {
    id: 'e', kind: 'item', title: 'e', gated: false,
    schedule: { day: `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`, time: `${pad(date.getHours())}:${pad(date.getMinutes())}`, alerts: [{ before: 0 }] },
  };
};

describe('the ringing loop', () => {
  let store: ReturnType<typeof memoryStore>;
  let stop: (() => void) | null = null;
  beforeEach(() => {
    vi.useFakeTimers({ now: start });
    store = memoryStore();
  });
  afterEach(() => {
    stop?.();
    stop = null;
    vi.useRealTimers();
  });

  function run(sources: ReminderSource[]) {
    const rung: { key: string; at: number }[] = [];
    const loop = startRingLoop({
      plan: () => planAlerts(sources, Date.now(), readSnoozes(store, Date.now())),
      store,
      clock,
      ring: (alert) => rung.push({ key: alert.key, at: Date.now() }),
    });
    stop = loop.stop;
    return { rung, loop };
  }

  it.each([
    ['30 s late rings at once', 30_000, 1],
    ['2 min late stays silent', 120_000, 0],
  ])('%s', async (_name, late, count) => {
    vi.setSystemTime(start + late);
    const { rung } = run([dueAt(start)]);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(rung).toHaveLength(count);
  });

  it('rings once at its time and records it; a new loop on the same record stays silent', async () => {
    const { rung } = run([dueAt(start + 3_600_000)]);
    await vi.advanceTimersByTimeAsync(3_599_000);
    expect(rung).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(2_000);
    expect(rung).toEqual([{ key: `e|2025-03-03|b0`, at: start + 3_600_000 }]);
    expect(Object.keys(readFired(store, Date.now()))).toEqual(['e|2025-03-03|b0']);
    stop?.();
    const again = run([dueAt(start + 3_600_000)]);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(again.rung).toHaveLength(0);
  });

  it('snoozed twice rings 10 minutes after the second snooze', async () => {
    const { rung, loop } = run([dueAt(start)]);
    await vi.advanceTimersByTimeAsync(0);
    expect(rung).toHaveLength(1);
    snooze(store, rung[0]!.key, Date.now());
    loop.replan();
    await vi.advanceTimersByTimeAsync(600_000);
    expect(rung).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(120_000);
    snooze(store, rung[0]!.key, Date.now());
    loop.replan();
    const second = Date.now();
    await vi.advanceTimersByTimeAsync(599_000);
    expect(rung).toHaveLength(2);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(rung.map((entry) => entry.at)).toEqual([start, start + 600_000, second + 600_000]);
  });

  it('splits waits longer than six hours and still rings on time', async () => {
    const later = start + 15 * 3_600_000;
    const { rung } = run([dueAt(later)]);
    await vi.advanceTimersByTimeAsync(15 * 3_600_000 - 1_000);
    expect(rung).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1_000);
    expect(rung.map((entry) => entry.at)).toEqual([later]);
  });
});

describe('stored reminder values', () => {
  const now = start;
  it.each([
    ['not JSON', '{'],
    ['a list', '[1,2]'],
    ['bad times', '{"a":"soon","b":null}'],
  ])('%s reads as empty', (_name, text) => {
    const store = memoryStore();
    store.setItem(REMINDER_KEYS.fired(), text);
    store.setItem(REMINDER_KEYS.snoozes(), text);
    store.setItem(REMINDER_KEYS.unseen(), text);
    expect([readFired(store, now), readSnoozes(store, now), readUnseen(store, now)]).toEqual([{}, {}, []]);
  });

  it('drops fired entries after two days, snoozes a day after their time, unseen lists of another day', () => {
    const store = memoryStore();
    store.setItem(REMINDER_KEYS.fired(), JSON.stringify({ old: now - 172_800_001, kept: now - 172_800_000 }));
    store.setItem(REMINDER_KEYS.snoozes(), JSON.stringify({ old: now - 86_400_001, kept: now - 86_400_000 }));
    expect(Object.keys(readFired(store, now))).toEqual(['kept']);
    expect(Object.keys(readSnoozes(store, now))).toEqual(['kept']);
    writeUnseen(store, ['a', 'a', 'b'], now);
    expect(readUnseen(store, now)).toEqual(['a', 'b']);
    expect(readUnseen(store, now + 86_400_000)).toEqual([]);
  });

  it.each([['20:00', '20:00'], ['8:00', null], ['24:00', null]])('check-in time %s reads as %s', (value, time) => {
    const store = memoryStore();
    store.setItem(REMINDER_KEYS.checkIn(), value);
    expect(readCheckInTime(store)).toBe(time);
  });

  it('keeps the lock plan in the session and drops malformed entries', () => {
    const session = memoryStore();
    setLockPlan([{ key: 'k|2025-03-03|b0', at: now, itemId: 'k', title: 'Reminder', body: '09:00' }]);
    keepLockedPlan(session);
    expect(readLockPlan(session)).toEqual([{ key: 'k|2025-03-03|b0', at: now, itemId: 'k', title: 'Reminder', body: '09:00' }]);
    session.setItem(REMINDER_KEYS.lockPlan(), JSON.stringify([{ key: 'x' }, 'y']));
    expect(readLockPlan(session)).toEqual([]);
  });
});
