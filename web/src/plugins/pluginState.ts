// The status of every plugin key (and of smart connections), published to the views that show it.
import { useSyncExternalStore } from 'react';

export type PluginStatus =
  | { status: 'off' }
  | { status: 'downloading'; loaded: number; total: number; waiting: boolean }
  | { status: 'loading' }
  | { status: 'on' }
  | { status: 'kept' }
  | { status: 'error'; reason?: 'space' }
  | { status: 'unavailable' };

const OFF: PluginStatus = { status: 'off' };

function same(a: PluginStatus, b: PluginStatus): boolean {
  if (a.status !== b.status) return false;
  if (a.status === 'downloading' && b.status === 'downloading') return a.loaded === b.loaded && a.total === b.total && a.waiting === b.waiting;
  if (a.status === 'error' && b.status === 'error') return a.reason === b.reason;
  return true;
}

export function createPluginState() {
  const statuses = new Map<string, PluginStatus>();
  const listeners = new Set<() => void>();
  let version = 0;
  return {
    /** The key's status; "off" until anything was learned. */
    get: (key: string): PluginStatus => statuses.get(key) ?? OFF,
    /** Writes the status; an unchanged one tells nobody. */
    set(key: string, next: PluginStatus): void {
      if (same(statuses.get(key) ?? OFF, next)) return;
      statuses.set(key, next);
      version += 1;
      for (const listener of [...listeners]) listener();
    },
    version: () => version,
    subscribe(listener: () => void): () => void {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

export type PluginStateStore = ReturnType<typeof createPluginState>;

export const pluginState: PluginStateStore = createPluginState();

/** Re-renders on every status change; the version is the snapshot. */
export function usePluginStateVersion(state: PluginStateStore = pluginState): number {
  return useSyncExternalStore(state.subscribe, state.version, state.version);
}
