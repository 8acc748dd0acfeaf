import { useSyncExternalStore } from 'react';
import { authEnvironment } from '../authStorage/environment';
import { readText, removeKey, writeText } from '../core/storage';
import { appVersion, compareVersions as compareDotted } from '../core/version';
import { registerVersionFloorReader } from '../ui/devices';

// Whether sync may run on this device: the user's pause, the release's version floor, and the
// hold an inactivity wipe takes. Every sync module asks `isSyncBlocked` before it reaches the
// service. The small storage helpers and the subscriber set here are shared by the other pieces
// of sync state (local-only flags, the pulled mark, the fault log), so that one storage event from
// another window reaches every view.

export const SYNC_PAUSED_KEY = 'tessellarium.syncPaused';
export const VERSION_FLOOR_KEY = 'tessellarium.versionFloor.signed';
const OLD_VERSION_FLOOR_KEY = 'tessellarium.versionFloor';

// ---- shared storage helpers and subscribers ----

/** True only for the stored text "1". */
export function readFlag(key: string): boolean {
  return readText(key) === '1';
}

export function writeFlag(key: string, on: boolean): void {
  if (on) writeText(key, '1');
  else removeKey(key);
}

/** The parsed JSON under a key, or null when absent or unreadable. */
export function readJson(key: string): unknown {
  const raw = readText(key);
  if (raw === null) return null;
  try {
    return JSON.parse(raw) as unknown;
  } catch {
    return null;
  }
}

export function writeJson(key: string, value: unknown): void {
  writeText(key, JSON.stringify(value));
}

/** A stored JSON list of ids; anything that is not a list of texts reads as empty. */
export function readIdList(key: string): string[] {
  const value = readJson(key);
  return Array.isArray(value) ? value.filter((entry): entry is string => typeof entry === 'string') : [];
}

const subscribers = new Set<() => void>();

export function subscribeSyncState(listener: () => void): () => void {
  subscribers.add(listener);
  return () => {
    subscribers.delete(listener);
  };
}

export function notifySyncState(): void {
  for (const listener of [...subscribers]) {
    try {
      listener();
    } catch {
      // one broken view does not keep the others stale
    }
  }
}

const storageListeners = new Set<(key: string) => void>();

/** Modules that keep a copy in memory reload it when another window writes their key. */
export function onSyncStorageChange(listener: (key: string) => void): void {
  storageListeners.add(listener);
}

if (typeof window !== 'undefined') {
  window.addEventListener('storage', (event) => {
    // `key` is null when another window cleared the whole storage.
    if (event.key !== null && !event.key.startsWith('tessellarium.')) return;
    for (const listener of storageListeners) listener(event.key ?? '');
    notifySyncState();
  });
}

// ---- the user's pause and the wipe hold ----

export function isSyncPaused(): boolean {
  return readFlag(SYNC_PAUSED_KEY);
}

export function setSyncPaused(on: boolean): void {
  if (isSyncPaused() === on) return;
  writeFlag(SYNC_PAUSED_KEY, on);
  notifySyncState();
}

export function useSyncPaused(): boolean {
  return useSyncExternalStore(subscribeSyncState, isSyncPaused, isSyncPaused);
}

// Held only in memory: the hold belongs to this run, and a restart reads it again from its owner.
let held = false;

export function setHoldPause(on: boolean): void {
  if (held === on) return;
  held = on;
  notifySyncState();
}

/** Whether an inactivity wipe holds this device; the device watch stays quiet meanwhile too. */
export function isWipeHeld(): boolean {
  return held;
}

/** A pass does not start, and a running one halts at its next check, while this is true. */
export function isSyncBlocked(): boolean {
  return isBelowVersionFloor() || isSyncPaused() || held;
}

// ---- the version floor ----

export type VersionFloor = { minVersion: string | null; issued: number | null };

export const compareVersions = compareDotted;

removeKey(OLD_VERSION_FLOOR_KEY);

export function versionFloor(): VersionFloor {
  const value = readJson(VERSION_FLOOR_KEY);
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return { minVersion: null, issued: null };
  const record = value as Record<string, unknown>;
  const minVersion = typeof record.minVersion === 'string' && record.minVersion.trim() !== '' ? record.minVersion : null;
  const issued = typeof record.issued === 'number' && Number.isSafeInteger(record.issued) ? record.issued : null;
  return { minVersion, issued };
}

/**
 * Takes a floor from the signed update policy. A policy never lowers the issue number nor changes
 * the floor of an issue already seen, so a replayed older policy cannot lift a floor.
 */
export function setVersionFloor(minVersion: string | null, issued: number | null): void {
  const stored = versionFloor();
  if (issued !== null && stored.issued !== null) {
    if (issued < stored.issued) return;
    if (issued === stored.issued && minVersion !== stored.minVersion) return;
  }
  if (minVersion === stored.minVersion && issued === stored.issued) return;
  if (minVersion === null && issued === null) removeKey(VERSION_FLOOR_KEY);
  else writeJson(VERSION_FLOOR_KEY, { minVersion, issued });
  if (minVersion !== stored.minVersion) notifySyncState();
}

export function isBelowVersionFloor(): boolean {
  const { minVersion } = versionFloor();
  return minVersion !== null && compareVersions(appVersion, minVersion) < 0;
}

export function useBelowVersionFloor(): boolean {
  return useSyncExternalStore(subscribeSyncState, isBelowVersionFloor, isBelowVersionFloor);
}

registerVersionFloorReader(() => versionFloor().minVersion);

// ---- a newer front end on the server ----

export const VERSION_CHECK_DELAY_MS = 30_000;
export const VERSION_CHECK_EVERY_MS = 600_000;
const VERSION_FETCH_TIMEOUT_MS = 30_000;

async function servedVersion(): Promise<string | null> {
  const response = await fetch('/version.json', {
    cache: 'no-store',
    headers: { 'cache-control': 'no-cache' },
    signal: AbortSignal.timeout(VERSION_FETCH_TIMEOUT_MS),
  });
  if (!response.ok) return null;
  const body = (await response.json()) as unknown;
  const version = body !== null && typeof body === 'object' ? (body as { version?: unknown }).version : undefined;
  return typeof version === 'string' ? version : null;
}

/**
 * Asks the server which front end it serves: first after a short delay, then every ten minutes
 * while the page is visible, and again on becoming visible after a long hidden spell. `onNewer`
 * gets a served version newer than this one. Answers a stop function.
 */
export function watchForNewVersion(onNewer: (version: string) => void): () => void {
  if (authEnvironment().demo() || typeof window === 'undefined') return () => undefined;
  let stopped = false;
  let lastCheck = 0;
  const hidden = () => typeof document !== 'undefined' && document.visibilityState === 'hidden';
  const check = async () => {
    if (stopped || hidden()) return;
    lastCheck = Date.now();
    try {
      const version = await servedVersion();
      if (!stopped && version !== null && compareVersions(version, appVersion) > 0) onNewer(version);
    } catch {
      // offline or a slow server: the next check asks again
    }
  };
  let interval: ReturnType<typeof setInterval> | null = null;
  const first = setTimeout(() => {
    void check();
    interval = setInterval(() => void check(), VERSION_CHECK_EVERY_MS);
  }, VERSION_CHECK_DELAY_MS);
  const onVisible = () => {
    if (!hidden() && lastCheck !== 0 && Date.now() - lastCheck >= VERSION_CHECK_EVERY_MS) void check();
  };
  document.addEventListener('visibilitychange', onVisible);
  return () => {
    stopped = true;
    clearTimeout(first);
    if (interval !== null) clearInterval(interval);
    document.removeEventListener('visibilitychange', onVisible);
  };
}
