// Open/closed flags that survive a reload: "1" while open, removed when closed. Demo mode keeps
// its own keys so a demo never changes the real workspace's layout.
import { useSyncExternalStore } from 'react';
import { demoMode } from '../core/demoMode';
import { readText, removeKey, writeText } from '../core/storage';

const listeners = new Map<string, Set<() => void>>();

export function openFlagKey(name: string, demo: boolean = demoMode): string {
  return demo ? `tessellarium.demo.${name}` : `tessellarium.${name}`;
}

export function readOpenFlag(name: string): boolean {
  return readText(openFlagKey(name)) === '1';
}

export function setOpenFlag(name: string, open: boolean): void {
  if (open) writeText(openFlagKey(name), '1');
  else removeKey(openFlagKey(name));
  listeners.get(name)?.forEach((listener) => listener());
}

export function persistedOpenFlag(name: string) {
  const subscribe = (listener: () => void) => {
    const set = listeners.get(name) ?? new Set();
    set.add(listener);
    listeners.set(name, set);
    return () => set.delete(listener);
  };
  return {
    get: () => readOpenFlag(name),
    set: (open: boolean) => setOpenFlag(name, open),
    subscribe,
    use: function usePersistedOpenFlag(): [boolean, (open: boolean) => void] {
      const open = useSyncExternalStore(subscribe, () => readOpenFlag(name), () => false);
      return [open, (next: boolean) => setOpenFlag(name, next)];
    },
  };
}
