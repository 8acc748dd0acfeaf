import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { expect, test } from 'vitest';
import { PushErrorBanner } from './PushErrorBanner';
import type { PushError } from './pushFailures';
import { TOO_LARGE_MESSAGE } from './syncErrors';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

test('the banner counts failed notes but not oversized ones, and a dismissal lasts until the failures change', async () => {
  const host = document.createElement('div');
  const root = createRoot(host);
  const show = (errors: PushError[]) => act(() => root.render(<PushErrorBanner errors={errors} />));
  const first = [
    { id: 'a', message: TOO_LARGE_MESSAGE },
    { id: 'b', message: 'push failed' },
    { id: 'c', message: 'permission denied' },
  ];
  await show(first);
  expect(host.textContent).toContain("2 notes failed to sync. They'll retry automatically.");
  expect(host.textContent).toContain('Last error: permission denied');
  await act(() => host.querySelector('button')!.click());
  expect(host.textContent).toBe('');
  await show([...first]);
  expect(host.textContent).toBe('');
  await show([{ id: 'b', message: 'push failed' }]);
  expect(host.textContent).toContain("1 note failed to sync. It'll retry automatically.");
  await show([{ id: 'a', message: TOO_LARGE_MESSAGE }]);
  expect(host.textContent).toBe('');
  act(() => root.unmount());
});
