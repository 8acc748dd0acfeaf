import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { describe, expect, it, vi } from 'vitest';
import { configureSignInLayer, startSignInLayer } from '../account/signInLayer';
import { installVersionQueueHooks } from '../editor/versionQueue';
import { currentAccountProvider, registerAccountProvider } from './account';
import { installSignInProvider } from './signInProvider';

vi.mock('../account/signInLayer', async (original) => ({
  ...(await original<typeof import('../account/signInLayer')>()),
  configureSignInLayer: vi.fn(),
  startSignInLayer: vi.fn(async () => {}),
}));
vi.mock('../editor/versionQueue', async (original) => ({
  ...(await original<typeof import('../editor/versionQueue')>()),
  installVersionQueueHooks: vi.fn(),
}));

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

async function mount(Provider: ReturnType<typeof currentAccountProvider>) {
  const host = document.createElement('div');
  document.body.append(host);
  const root = createRoot(host);
  await act(async () => root.render(<Provider initiallyLocked={false}>{null}</Provider>));
  return () => act(async () => root.unmount());
}

describe('the sign-in provider', () => {
  it('starts the sign-in layer only while it is the registered provider, and once', async () => {
    installSignInProvider();
    const signIn = currentAccountProvider();
    // Another provider (a test's) registered between its render and its commit owns the account:
    // the late commit must not put the layer's hooks over the other provider's.
    registerAccountProvider(({ children }) => <>{children}</>);
    let unmount = await mount(signIn);
    expect(startSignInLayer).not.toHaveBeenCalled();
    expect(configureSignInLayer).not.toHaveBeenCalled();
    expect(installVersionQueueHooks).not.toHaveBeenCalled();
    await unmount();

    registerAccountProvider(signIn);
    unmount = await mount(signIn);
    await unmount();
    unmount = await mount(signIn);
    await unmount();
    expect(startSignInLayer).toHaveBeenCalledTimes(1);
    expect(installVersionQueueHooks).toHaveBeenCalledTimes(1);
  });
});
