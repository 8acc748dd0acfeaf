import { act, type ReactNode } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { AccountContext, NO_ACCOUNT, registerAccountProvider, type AccountState } from './account';
import AppRoot from './AppRoot';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

async function screenFor(state: Partial<AccountState> | null) {
  if (state) {
    registerAccountProvider(({ children }: { children: ReactNode }) => (
      <AccountContext.Provider value={{ ...NO_ACCOUNT, ...state }}>{children}</AccountContext.Provider>
    ));
  }
  const host = document.createElement('div');
  document.body.append(host);
  await act(async () => createRoot(host).render(<AppRoot demo={false} initiallyLocked={false} />));
  for (let attempt = 0; attempt < 50 && !host.querySelector('[data-screen]'); attempt += 1) {
    await act(async () => new Promise((resolve) => setTimeout(resolve, 20)));
  }
  return host.querySelector('[data-screen]')?.getAttribute('data-screen') ?? null;
}

describe('application root', () => {
  // The stand-in screen is a lazy chunk; transforming it the first time is slow under test.
  beforeAll(async () => {
    await import('../screens/NotAvailableScreen');
    await import('../notesView/NotesView');
  });
  afterEach(() => (document.body.innerHTML = ''));

  it.each<[string, Partial<AccountState> | null, string]>([
    ['no account provider yet', null, 'onboarding'],
    ['signed in', { status: 'authenticated' }, 'notes'],
    ['locked', { status: 'authenticated', locked: true }, 'lock'],
    ['device limit', { status: 'device_limit_reached' }, 'not-available-onboarding'],
  ])('%s shows %s', async (_name, state, expected) => {
    expect(await screenFor(state)).toBe(expected);
  });
});
