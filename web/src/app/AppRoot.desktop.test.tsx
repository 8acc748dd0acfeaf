import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { describe, expect, it, vi } from 'vitest';

const startInMain = vi.fn(async () => {});
vi.mock('../desktop/nativeServices', () => ({ desktopServices: () => ({ startInMain }) }));

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe('application root on the desktop', () => {
  it('starts the desktop services once when it mounts', async () => {
    const { default: AppRoot } = await import('./AppRoot');
    const host = document.createElement('div');
    document.body.append(host);
    const root = createRoot(host);
    await act(async () => root.render(<AppRoot demo={false} initiallyLocked={false} />));
    await act(async () => root.render(<AppRoot demo={false} initiallyLocked={false} />));
    expect(startInMain).toHaveBeenCalledTimes(1);
    await act(async () => root.unmount());
    host.remove();
  });
});
