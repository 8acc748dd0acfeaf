// The account provider (sign-in, unlock, onboarding) arrives with its own module. Until it is
// registered the root knows no account, which is the onboarding state of a fresh device.
import { createContext, useContext, type ComponentType, type ReactNode } from 'react';
import type { AccountStatus } from './appScreen';

export interface AccountState {
  status: AccountStatus;
  locked: boolean;
  lockReloading: boolean;
  phraseCopyStored: boolean;
}

export const NO_ACCOUNT: AccountState = {
  status: 'onboarding',
  locked: false,
  lockReloading: false,
  phraseCopyStored: false,
};

export const AccountContext = createContext<AccountState>(NO_ACCOUNT);

export function useAccountState(): AccountState {
  return useContext(AccountContext);
}

function NoAccountProvider({ children, initiallyLocked }: { children: ReactNode; initiallyLocked: boolean }) {
  return <AccountContext.Provider value={{ ...NO_ACCOUNT, locked: initiallyLocked }}>{children}</AccountContext.Provider>;
}

export type AccountProvider = ComponentType<{ children: ReactNode; initiallyLocked: boolean }>;

let provider: AccountProvider = NoAccountProvider;
const providerListeners = new Set<() => void>();

/** A provider registered after the root rendered replaces the one in use at once. */
export function registerAccountProvider(next: AccountProvider): void {
  provider = next;
  for (const listener of providerListeners) listener();
}

export function currentAccountProvider(): AccountProvider {
  return provider;
}

export function subscribeAccountProvider(listener: () => void): () => void {
  providerListeners.add(listener);
  return () => providerListeners.delete(listener);
}
