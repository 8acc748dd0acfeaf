import { deployment } from '../boot/config';
import { isDemoMode, trimmedPath, type RouteAddress } from '../boot/routes';
import { localStore, sessionStore, type StorageArea } from './storage';

// The demo runs the same front end signed in with a published phrase, on storage of its own: its
// database has its own name, and the keys it keeps credentials or demo state under end in ".demo".

/** Demo mode of this page, decided from its address once. */
export const demoMode: boolean = typeof location === 'undefined' ? false : isDemoMode(location, deployment.demoHost);

export const isDemo = (): boolean => demoMode;

export const DEMO_DB_NAME = 'tessellarium-demo';
export const DEMO_PHRASE = deployment.demoPhrase;
/** Set in session storage once this tab's demo session has started (and wiped what an earlier one left). */
export const DEMO_SESSION_KEY = 'zq:demo-session';

export function isDemoOwnedKey(key: string): boolean {
  return key.endsWith('.demo');
}

export function credentialKey(key: string, demo: boolean = demoMode): string {
  return demo ? `${key}.demo` : key;
}

type KeyedStorage = StorageArea & Pick<Storage, 'length' | 'key'>;

function ownedKeys(storage: KeyedStorage): string[] {
  const keys: string[] = [];
  for (let index = 0; index < storage.length; index += 1) {
    const key = storage.key(index);
    if (key !== null && isDemoOwnedKey(key)) keys.push(key);
  }
  return keys;
}

/**
 * The first load of a tab session starts the demo over: every ".demo" key goes, from both storages.
 * Reloads within the session keep what the visitor did.
 */
export function clearFreshDemoCredentials(
  demo: boolean = demoMode,
  stores: { local: KeyedStorage | null; session: KeyedStorage | null } = { local: localStore(), session: sessionStore() },
): void {
  if (!demo) return;
  try {
    if (stores.session?.getItem(DEMO_SESSION_KEY) === '1') return;
  } catch {
    // a session storage that cannot be read counts as a fresh session
  }
  for (const storage of [stores.local, stores.session]) {
    if (storage === null) continue;
    try {
      for (const key of ownedKeys(storage)) storage.removeItem(key);
    } catch {
      // a storage that refuses leaves its keys; the sign-in below still starts from the seed
    }
  }
}

/** True the first time it is asked in this tab's session (and marks the session); true where session storage fails. */
export function demoSessionIsFresh(session: StorageArea | null = sessionStore()): boolean {
  try {
    if (session === null) return true;
    if (session.getItem(DEMO_SESSION_KEY) === '1') return false;
    session.setItem(DEMO_SESSION_KEY, '1');
    return true;
  } catch {
    return true;
  }
}

const LOOPBACK = new Set(['localhost', '127.0.0.1']);

/**
 * The address a demo page should show on the web hosts: no trailing "/", and "?demo=1" on the
 * web-app host's root written as "/demo". Null when nothing changes or the host is not one of them.
 */
export function canonicalDemoAddress(address: RouteAddress, hosts: { webAppHost: string; demoHost: string }): string | null {
  if (LOOPBACK.has(address.hostname)) return null;
  const onWebApp = hosts.webAppHost !== '' && address.hostname === hosts.webAppHost;
  const onDemo = hosts.demoHost !== '' && address.hostname === hosts.demoHost;
  if (!onWebApp && !onDemo) return null;
  let path = trimmedPath(address.pathname);
  const query = new URLSearchParams(address.search);
  if (onWebApp && query.get('demo') === '1' && path === '/') {
    path = '/demo';
    query.delete('demo');
  }
  const search = query.toString();
  const next = `${path}${search ? `?${search}` : ''}`;
  if (next === `${address.pathname}${address.search}`) return null;
  return `${next}${address.hash === '#ui-catalog' ? address.hash : ''}`;
}

export function canonicalizeDemoUrl(): void {
  if (typeof window === 'undefined') return;
  const next = canonicalDemoAddress(window.location, deployment);
  if (next !== null) window.history.replaceState(window.history.state, '', next);
}
