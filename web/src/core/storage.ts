// Local-storage access for device preferences. Storage may be missing or throw (private modes,
// quota, a host that disabled it); every reader treats such a failure as an absent value and
// every writer ignores it, so a broken storage never breaks a screen.

export const KEY_PREFIX = 'tessellarium.';

/** What these helpers need of a store: the browser's storages, or an in-memory one with their methods. */
export type StorageArea = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;

function local(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

function session(): Storage | null {
  try {
    return globalThis.sessionStorage ?? null;
  } catch {
    return null;
  }
}

export function readText(key: string, storage: StorageArea | null = local()): string | null {
  try {
    return storage ? storage.getItem(key) : null;
  } catch {
    return null;
  }
}

export function writeText(key: string, value: string, storage: StorageArea | null = local()): boolean {
  try {
    if (!storage) return false;
    storage.setItem(key, value);
    return true;
  } catch {
    return false;
  }
}

export function removeKey(key: string, storage: StorageArea | null = local()): void {
  try {
    storage?.removeItem(key);
  } catch {
    // ignored: a value that cannot be removed reads the same next time
  }
}

/** Booleans are stored as "1" and "0"; anything else reads as absent. */
export function readFlag(key: string, storage: Storage | null = local()): boolean | null {
  const raw = readText(key, storage);
  if (raw === '1') return true;
  if (raw === '0') return false;
  return null;
}

export function writeFlag(key: string, value: boolean, storage: Storage | null = local()): void {
  writeText(key, value ? '1' : '0', storage);
}

/** Reads a stored number and clamps it to its bounds; unreadable values give null. */
export function readClampedNumber(
  key: string,
  min: number,
  max: number,
  storage: Storage | null = local(),
): number | null {
  const raw = readText(key, storage);
  if (raw === null || raw.trim() === '') return null;
  const value = Number(raw);
  if (!Number.isFinite(value)) return null;
  return Math.min(max, Math.max(min, value));
}

/** Reads a stored number that must be one of a fixed set of values. */
export function readChoice<T extends number>(
  key: string,
  allowed: readonly T[],
  fallback: T,
  storage: Storage | null = local(),
): T {
  const raw = readText(key, storage);
  if (raw === null || raw.trim() === '') return fallback;
  const value = Number(raw);
  return (allowed as readonly number[]).includes(value) ? (value as T) : fallback;
}

export function readJson(key: string, storage: Storage | null = local()): unknown {
  const raw = readText(key, storage);
  if (raw === null) return null;
  try {
    return JSON.parse(raw) as unknown;
  } catch {
    return null;
  }
}

export const localStore = local;
export const sessionStore = session;
