// What the reminder engine keeps on the device (fired and snoozed alerts, unseen items, the plan
// kept for the lock screen) and the ringing loop: one timer for the next alert, re-planned on every
// wake, on a zone change and when asked. Storage, clock, timers and the notifier are handed in.

import { demoScopedKey } from '../authStorage/environment';
import { demoMode } from '../core/demoMode';
import { isValidDay, isValidTime, localDay } from '../syntax/days';
import { LATE_TOLERANCE_MS, LONGEST_WAIT_MS, SNOOZE_MS, ZONE_CHECK_MS, nid } from './reminderPlan';

export type KeyValue = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;

// The page's stores, reached on each use: a page that refuses them still rings.
const pageStore = (pick: () => Storage): KeyValue => ({
  getItem: (key) => pick().getItem(key),
  setItem: (key, value) => pick().setItem(key, value),
  removeItem: (key) => pick().removeItem(key),
});
export const pageLocal = pageStore(() => window.localStorage);
export const pageSession = pageStore(() => window.sessionStorage);

const FIRED_KEEP_MS = 172_800_000;
const SNOOZE_KEEP_MS = 86_400_000;
export const SHOWN_MEMORY_MS = 86_400_000;

const localKey = (name: string) => (demoMode ? `tessellarium.demo.${name}` : `tessellarium.${name}`);
// The session keys are the ones the sign-out clears (`LOCK_SESSION_KEYS`).
const sessionKey = (name: string) => demoScopedKey(`tessellarium.${name}`);

export const REMINDER_KEYS = {
  fired: () => localKey('reminderFired'),
  snoozes: () => localKey('reminderSnoozes'),
  unseen: () => localKey('calendarUnseenAlerts'),
  asked: () => localKey('reminderAsked'),
  checkIn: () => localKey('checkInReminder'),
  checkInSkipped: () => localKey('checkInSkipped'),
  medications: () => localKey('medicationReminders'),
  lockShown: () => sessionKey('lockShownReminder'),
  lockPlan: () => sessionKey('lockReminders'),
};

function readJson(store: KeyValue, key: string): unknown {
  try {
    const text = store.getItem(key);
    return text === null ? null : (JSON.parse(text) as unknown);
  } catch {
    return null; // unreadable counts as empty
  }
}

function writeJson(store: KeyValue, key: string, value: unknown): void {
  try {
    store.setItem(key, JSON.stringify(value));
  } catch {
    // a full or refused store only loses the record, never the ringing
  }
}

const isRecord = (value: unknown): value is Record<string, unknown> => typeof value === 'object' && value !== null && !Array.isArray(value);

function timeMap(value: unknown, keep: (time: number) => boolean): Record<string, number> {
  const out: Record<string, number> = {};
  if (!isRecord(value)) return out;
  for (const [key, time] of Object.entries(value)) if (typeof time === 'number' && Number.isFinite(time) && keep(time)) out[key] = time;
  return out;
}

/** Alert key → time it rang, the last two days. */
export function readFired(store: KeyValue, now: number): Record<string, number> {
  return timeMap(readJson(store, REMINDER_KEYS.fired()), (time) => time >= now - FIRED_KEEP_MS);
}

export function recordFired(store: KeyValue, key: string, now: number): void {
  writeJson(store, REMINDER_KEYS.fired(), { ...readFired(store, now), [key]: now });
}

/** Alert key → its new ring time, dropped a day after that time. */
export function readSnoozes(store: KeyValue, now: number): Record<string, number> {
  return timeMap(readJson(store, REMINDER_KEYS.snoozes()), (time) => time >= now - SNOOZE_KEEP_MS);
}

export function snooze(store: KeyValue, key: string, now: number): void {
  writeJson(store, REMINDER_KEYS.snoozes(), { ...readSnoozes(store, now), [key]: now + SNOOZE_MS });
}

/** Items that rang today and were not opened; another day's list counts as empty. */
export function readUnseen(store: KeyValue, now: number): string[] {
  const value = readJson(store, REMINDER_KEYS.unseen());
  if (!isRecord(value) || value.day !== localDay(new Date(now)) || !Array.isArray(value.ids)) return [];
  return value.ids.filter((id): id is string => typeof id === 'string');
}

export function writeUnseen(store: KeyValue, ids: readonly string[], now: number): void {
  writeJson(store, REMINDER_KEYS.unseen(), { day: localDay(new Date(now)), ids: [...new Set(ids)] });
}

/** The daily check-in's time, or null when it is off (or its stored value is not HH:MM). */
export function readCheckInTime(store: KeyValue): string | null {
  try {
    const value = store.getItem(REMINDER_KEYS.checkIn());
    return value !== null && isValidTime(value) ? value : null;
  } catch {
    return null;
  }
}

export function readCheckInSkipped(store: KeyValue): string | null {
  try {
    const value = store.getItem(REMINDER_KEYS.checkInSkipped());
    return value !== null && isValidDay(value) ? value : null;
  } catch {
    return null;
  }
}

/** The ids of medications whose doses ring. */
export function readMedicationReminders(store: KeyValue): string[] {
  const value = readJson(store, REMINDER_KEYS.medications());
  return Array.isArray(value) ? value.filter((id): id is string => typeof id === 'string') : [];
}

export type LockedAlert = { key: string; at: number; itemId: string; title: string; body: string };
export type ShownReminder = { key: string; itemId: string; at: number };

export function readLockPlan(session: KeyValue): LockedAlert[] {
  const value = readJson(session, REMINDER_KEYS.lockPlan());
  if (!Array.isArray(value)) return [];
  return value.filter((entry): entry is LockedAlert =>
    isRecord(entry) && typeof entry.key === 'string' && typeof entry.at === 'number' && typeof entry.itemId === 'string' &&
    typeof entry.title === 'string' && typeof entry.body === 'string');
}

export function writeLockPlan(session: KeyValue, plan: readonly LockedAlert[]): void {
  writeJson(session, REMINDER_KEYS.lockPlan(), plan);
}

export function readShown(session: KeyValue, now: number): ShownReminder | null {
  const value = readJson(session, REMINDER_KEYS.lockShown());
  if (!isRecord(value) || typeof value.key !== 'string' || typeof value.itemId !== 'string' || typeof value.at !== 'number') return null;
  return now - value.at <= SHOWN_MEMORY_MS ? { key: value.key, itemId: value.itemId, at: value.at } : null;
}

export function writeShown(session: KeyValue, shown: ShownReminder): void {
  writeJson(session, REMINDER_KEYS.lockShown(), shown);
}

/** The zone and its offset now: a change of either moves every local alert moment. */
export function zoneStamp(now: number): string {
  return `${Intl.DateTimeFormat().resolvedOptions().timeZone}|${new Date(now).getTimezoneOffset()}`;
}

export type RingClock = {
  now: () => number;
  setTimeout: (run: () => void, ms: number) => unknown;
  clearTimeout: (handle: unknown) => void;
  setInterval: (run: () => void, ms: number) => unknown;
  clearInterval: (handle: unknown) => void;
};

export const pageClock: RingClock = {
  now: () => Date.now(),
  setTimeout: (run, ms) => window.setTimeout(run, ms),
  clearTimeout: (handle) => window.clearTimeout(handle as number),
  setInterval: (run, ms) => window.setInterval(run, ms),
  clearInterval: (handle) => window.clearInterval(handle as number),
};

/**
 * Whether an alert has rung: a fired entry at or after a minute before its time. A key rung once
 * and not snoozed since counts as rung even when a zone change moved its time later.
 */
export function hasRung(alert: { key: string; at: number }, fired: Readonly<Record<string, number>>, snoozes: Readonly<Record<string, number>>): boolean {
  const time = fired[alert.key];
  if (time === undefined) return false;
  return time >= alert.at - LATE_TOLERANCE_MS || snoozes[alert.key] === undefined;
}

export type RingLoop = { replan: () => void; stop: () => void };

/**
 * Waits for the first alert of `plan()` that has not rung and hands it to `ring` at its time. A
 * wait longer than six hours, a zone change or a wake more than a minute late only plans again.
 */
export function startRingLoop<T extends { key: string; at: number }>(options: {
  plan: () => readonly T[];
  store: KeyValue;
  ring: (alert: T) => void;
  clock?: RingClock;
}): RingLoop {
  const clock = options.clock ?? pageClock;
  let timer: unknown = null;
  let stopped = false;
  let zone = zoneStamp(clock.now());

  const replan = () => {
    if (stopped) return;
    if (timer !== null) clock.clearTimeout(timer);
    timer = null;
    const now = clock.now();
    zone = zoneStamp(now);
    const fired = readFired(options.store, now);
    const snoozes = readSnoozes(options.store, now);
    const next = options.plan().find((alert) => !hasRung(alert, fired, snoozes));
    if (!next) return;
    const wait = Math.max(0, next.at - now);
    const cut = wait > LONGEST_WAIT_MS;
    timer = clock.setTimeout(() => {
      timer = null;
      const woke = clock.now();
      if (cut || zoneStamp(woke) !== zone || woke - next.at > LATE_TOLERANCE_MS) {
        replan();
        return;
      }
      recordFired(options.store, next.key, woke);
      try {
        options.ring(next);
      } finally {
        replan();
      }
    }, Math.min(wait, LONGEST_WAIT_MS));
  };

  const zoneCheck = clock.setInterval(() => {
    if (zoneStamp(clock.now()) !== zone) replan();
  }, ZONE_CHECK_MS);
  replan();
  return {
    replan,
    stop: () => {
      stopped = true;
      if (timer !== null) clock.clearTimeout(timer);
      clock.clearInterval(zoneCheck);
    },
  };
}

export type Permission = 'prompt' | 'granted' | 'denied';

type PageNotification = { permission?: string; requestPermission?: () => Promise<string> } & (new (title: string, options?: Record<string, unknown>) => unknown);

function pageNotification(): PageNotification | null {
  return typeof window !== 'undefined' && typeof (window as { Notification?: unknown }).Notification === 'function'
    ? ((window as unknown as { Notification: PageNotification }).Notification)
    : null;
}

/** The page's notification permission; on the desktop the notification plugin answers for it. */
export function notificationPermission(): Permission {
  const permission = pageNotification()?.permission;
  return permission === 'granted' ? 'granted' : permission === 'denied' ? 'denied' : 'prompt';
}

export async function askNotificationPermission(store: KeyValue): Promise<Permission> {
  try {
    store.setItem(REMINDER_KEYS.asked(), '1');
  } catch {
    // the ask still goes out
  }
  try {
    await pageNotification()?.requestPermission?.();
  } catch {
    // a refused ask leaves the state as the page reports it
  }
  return notificationPermission();
}

/** Sends a system notification when permission is granted; answers whether it went out. */
export function sendNotification(title: string, body: string, id: number): boolean {
  const Notification = pageNotification();
  if (!Notification || notificationPermission() !== 'granted') return false;
  try {
    new Notification(title, { body, id, sound: 'default', tag: String(id) });
    return true;
  } catch {
    return false;
  }
}

/** The plan with the lock screen's texts (titles never shown), kept current by the mounted hook. */
let lockPlan: readonly LockedAlert[] = [];

export function setLockPlan(plan: readonly LockedAlert[]): void {
  lockPlan = plan;
}

/** Stores the current plan in the session so that reminders keep ringing while the app is locked. */
export function keepLockedPlan(session: KeyValue = pageSession): void {
  writeLockPlan(session, lockPlan);
}

/** Rings from the kept plan while locked, with the same fired record; answers the stop function. */
export function ringWhileLocked(options: { clock?: RingClock; store?: KeyValue; session?: KeyValue } = {}): () => void {
  const session = options.session ?? pageSession;
  const plan = readLockPlan(session);
  const loop = startRingLoop({
    plan: () => plan,
    store: options.store ?? pageLocal,
    clock: options.clock ?? pageClock,
    ring: (alert) => {
      sendNotification(alert.title, alert.body, nid(alert.key));
      writeShown(session, { key: alert.key, itemId: alert.itemId, at: alert.at });
    },
  });
  return loop.stop;
}
