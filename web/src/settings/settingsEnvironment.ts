// What the settings store needs from outside: demo mode, the device trust test with its
// trust-aware session store, and the session fence. The PIN and sign-in modules install theirs;
// until then the device counts as trusted and the session as current.

import { demoMode } from '../core/demoMode';
import { readText, removeKey, sessionStore, writeText } from '../core/storage';

export interface TrustAwareStore {
  get(key: string): string | null;
  set(key: string, value: string): boolean;
  remove(key: string): void;
  /** Re-checks sealed entries after a write; optional. */
  recheck?(): void;
}

export interface SettingsEnvironment {
  demo: () => boolean;
  trusted: () => boolean;
  trustStore: TrustAwareStore;
  sessionToken: () => unknown;
  sessionCurrent: () => boolean;
  sessionStale: (token: unknown) => boolean;
}

const defaultEnvironment: SettingsEnvironment = {
  demo: () => demoMode,
  trusted: () => true,
  trustStore: {
    get: (key) => readText(key, sessionStore()),
    set: (key, value) => writeText(key, value, sessionStore()),
    remove: (key) => removeKey(key, sessionStore()),
  },
  sessionToken: () => null,
  sessionCurrent: () => true,
  sessionStale: () => false,
};

let environment: SettingsEnvironment = defaultEnvironment;

export function configureSettingsEnvironment(changes: Partial<SettingsEnvironment>): void {
  environment = { ...environment, ...changes };
}

export function resetSettingsEnvironment(): void {
  environment = defaultEnvironment;
}

export function settingsEnvironment(): SettingsEnvironment {
  return environment;
}
