import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, expect, test, vi } from 'vitest';
import type { SettingsCategory } from './settingsLayout';

// In the desktop shell the Help entry is handed to the system browser, never opened in the web view.
const shell = vi.hoisted(() => ({ openUrl: vi.fn(async (_url: string) => {}) }));
vi.mock('../../platform/platform', async (importOriginal) => ({ ...(await importOriginal<object>()), inNativeShell: true }));
vi.mock('../../platform/nativeShell', async (importOriginal) => ({ ...(await importOriginal<object>()), openUrl: shell.openUrl }));

const { SettingsWindow } = await import('./SettingsWindow');

afterEach(() => {
  document.body.innerHTML = '';
  vi.restoreAllMocks();
});

const conditions = { touchOnly: false, demo: false, desktopApp: true, captureBlock: false, clearClipboard: false, plugins: false, phoneApp: false, ownStorageOpen: false };

test.each([
  ['the help centre', 'https://tessellarium.app/help', ['https://tessellarium.app/help']],
  ['an address that is not a web page', 'file:///etc/passwd', []],
])('the Help entry opens %s outside the program, and the window stays where it was', async (_, href, opened) => {
  const categories: SettingsCategory[] = [
    { id: 'stats', label: 'Statistics', group: 'app', render: () => <p data-pane="stats">stats</p> },
    { id: 'help', label: 'Help', group: 'app', href },
  ];
  const tabOpen = vi.spyOn(window, 'open').mockImplementation(() => null);
  const host = document.body.appendChild(document.createElement('div'));
  await act(async () => createRoot(host).render(<SettingsWindow categories={categories} conditions={conditions} initialCategory="stats" onClose={() => {}} />));
  await act(async () => (host.querySelector('[data-settings-category="help"]') as HTMLButtonElement).click());
  expect(shell.openUrl.mock.calls.map(([url]) => url)).toEqual(opened);
  expect(tabOpen).not.toHaveBeenCalled();
  expect(host.querySelector('[data-pane="stats"]')).not.toBeNull();
  shell.openUrl.mockClear();
});
