import { type Invoke, type KeyValueStore, readStored, Subscribers, writeStored } from './host';

export const START_MINIMIZED_KEY = 'tessellarium.startMinimized';
export const RELAUNCH_SHOW_WINDOW_KEY = 'tessellarium.relaunchShowWindow';
export const RELAUNCH_WINDOW_MS = 1_800_000;

// The update restart's marker: it counts for 30 minutes and is removed when read.
export function takeRelaunchShowWindow(store: KeyValueStore, now: number = Date.now()): boolean {
  const stored = readStored(store, RELAUNCH_SHOW_WINDOW_KEY);
  writeStored(store, RELAUNCH_SHOW_WINDOW_KEY, null);
  if (stored === null || stored.trim() === '') return false;
  const at = Number(stored);
  if (!Number.isFinite(at)) return false;
  const age = now - at;
  return age >= 0 && age < RELAUNCH_WINDOW_MS;
}

export function markRelaunchShowWindow(store: KeyValueStore, now: number = Date.now()): void {
  writeStored(store, RELAUNCH_SHOW_WINDOW_KEY, String(now));
}

export function clearRelaunchShowWindow(store: KeyValueStore): void {
  writeStored(store, RELAUNCH_SHOW_WINDOW_KEY, null);
}

export function createStartMinimized(store: KeyValueStore) {
  const subscribers = new Subscribers();
  let cached: boolean | null = null;
  return {
    get(): boolean {
      cached ??= readStored(store, START_MINIMIZED_KEY) === '1';
      return cached;
    },
    set(on: boolean): void {
      cached = on;
      writeStored(store, START_MINIMIZED_KEY, on ? '1' : '0');
      subscribers.notify();
    },
    subscribe: (listener: () => void) => subscribers.subscribe(listener),
  };
}

// Once per page, when the root mounts in "main": settles a login start.
export async function finishLoginStart(deps: {
  invoke: Invoke;
  store: KeyValueStore;
  startMinimized: () => boolean;
  trayMode: () => boolean;
  now?: number;
}): Promise<void> {
  const relaunched = takeRelaunchShowWindow(deps.store, deps.now);
  const minimized = !relaunched && deps.startMinimized();
  await deps.invoke('finish_login_start', { minimized, tray: deps.trayMode() }).catch(() => undefined);
}

/**
 * Whether the program starts at login, as the system's autostart entry says. `get` is null until
 * the first read answers; a failed read or write leaves the last known value and answers 'failed'.
 */
export function createAutostart(invoke: Invoke) {
  const subscribers = new Subscribers();
  let known: boolean | null = null;
  const publish = (value: boolean) => {
    known = value;
    subscribers.notify();
  };
  return {
    get: () => known,
    subscribe: (listener: () => void) => subscribers.subscribe(listener),
    async refresh(): Promise<boolean | 'failed'> {
      try {
        const value = (await invoke('autostart_enabled')) === true;
        publish(value);
        return value;
      } catch {
        return 'failed';
      }
    },
    async set(enabled: boolean): Promise<boolean | 'failed'> {
      try {
        const value = (await invoke('set_autostart', { enabled })) === true;
        publish(value);
        return value;
      } catch {
        return 'failed';
      }
    },
  };
}
