import { useEffect, useLayoutEffect, useSyncExternalStore, type ReactNode } from 'react';
import { startDeviceWatch } from '../account/deviceWatch';
import { registerResolveClient } from '../account/identity';
import { lockSavesSettled } from '../lock/lockDrops';
import { configureSignInLayer, layerSnapshot, signOut, startSignInLayer, subscribe, AUTH_STORAGE_KEY } from '../account/signInLayer';
import { trustStore } from '../account/trustStorage';
import { deployment } from '../boot/config';
import { demoMode } from '../core/demoMode';
import { installVersionQueueHooks } from '../editor/versionQueue';
import { loadLocalSettings } from '../settings/settingsStore';
import { AccountContext, currentAccountProvider, registerAccountProvider, type AccountState } from './account';
import type { SupabaseClient } from '@supabase/supabase-js';

// The account provider of the application: the sign-in layer's state as the root reads it.

let client: SupabaseClient | null = null;
const serviceConfigured = deployment.syncServiceUrl !== '' && deployment.syncServiceAnonKey !== '';
// The service's client library is most of the start's code: it loads beside the first screen,
// and a deployment without a service never loads it. Every way into an account waits for it.
let clientModule: typeof import('../sync/serviceClient') | null = null;
export const clientReady: Promise<unknown> = serviceConfigured
  ? import('../sync/serviceClient').then((module) => {
      clientModule = module;
      serviceClient();
    })
  : Promise.resolve();

export function serviceClient(): SupabaseClient | null {
  if (!serviceConfigured) return null;
  if (client === null) {
    // Nothing that needs the service runs before the start's checks, which wait for the library.
    if (clientModule === null) throw new Error('The sync service client is not loaded yet.');
    client = clientModule.createSupabaseClient(deployment.syncServiceUrl, deployment.syncServiceAnonKey, { storage: trustStore, storageKey: AUTH_STORAGE_KEY });
    // The identity checks that run without a session (retired phrase, another account's phrase) ask through it.
    registerResolveClient(client, deployment.syncServiceAnonKey);
  }
  return client;
}

function appLockSetting(): boolean {
  try {
    return loadLocalSettings().appLockEnabled === true;
  } catch {
    return false;
  }
}

let started = false;

function SignInProvider({ children, initiallyLocked }: { children: ReactNode; initiallyLocked: boolean }) {
  const layer = useSyncExternalStore(subscribe, layerSnapshot);
  // Before the first paint: a start whose screen local storage decides (onboarding, the lock)
  // paints that screen in its first frame rather than a loading one.
  useLayoutEffect(() => {
    // A provider registered in this one's place before its first commit (a test's) owns the
    // account: this one starts nothing and installs none of its hooks over the other's.
    if (started || currentAccountProvider() !== SignInProvider) return;
    started = true;
    configureSignInLayer({ client: serviceClient, appLockSetting, savesSettled: lockSavesSettled, clientReady });
    const localOnly = () => layerSnapshot().account?.localOnly === true;
    installVersionQueueHooks({ syncKey: () => layerSnapshot().account?.encryptionKey ?? null, localOnly });
    // The demo opens its own account in place of whatever this device keeps.
    if (demoMode) void import('../demo/demoSignIn').then((module) => module.startDemoSession());
    else void startSignInLayer({ startsLocked: initiallyLocked });
  }, [initiallyLocked]);
  const account = layer.account;
  useEffect(() => {
    if (account === null || account.localOnly || demoMode) return;
    const service = serviceClient();
    if (service === null) return;
    return startDeviceWatch({ client: service, accountId: account.pubkey, deviceId: account.deviceId, onRevoked: () => void signOut() });
  }, [account]);
  const value: AccountState = {
    status: layer.status,
    locked: layer.locked,
    lockReloading: false,
    phraseCopyStored: layer.account !== null,
  };
  return <AccountContext.Provider value={value}>{children}</AccountContext.Provider>;
}

export function installSignInProvider(): void {
  registerAccountProvider(SignInProvider);
}
