import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { saveSettings } from '../settings/settingsStore';
import { defaultSettings } from '../settings/userSettings';
import { SettingsSaveNotice } from './SettingsSaveNotice';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe('settings save notice', () => {
  afterEach(() => {
    vi.restoreAllMocks();
    vi.useRealTimers();
    document.body.innerHTML = '';
  });

  it('tells the user once per run of failed writes, and again after a write succeeded in between', async () => {
    vi.useFakeTimers();
    const host = document.createElement('div');
    document.body.append(host);
    await act(async () => createRoot(host).render(<SettingsSaveNotice />));
    expect(host.querySelector('[role="alert"]')).toBeNull();

    const full = () => vi.spyOn(localStorage, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    full();
    await act(async () => {
      saveSettings({ ...defaultSettings(), tintNotes: false });
      saveSettings({ ...defaultSettings(), tintNotes: true });
    });
    const alerts = host.querySelectorAll('[role="alert"]');
    expect(alerts).toHaveLength(1);
    expect(alerts[0]!.textContent).toBe('Your change could not be saved on this device. It stays in this window until you close it.');

    await act(async () => vi.advanceTimersByTime(6000));
    expect(host.querySelector('[role="alert"]')).toBeNull();
    await act(async () => saveSettings({ ...defaultSettings(), tintNotes: false }));
    expect(host.querySelector('[role="alert"]')).toBeNull();

    vi.mocked(localStorage.setItem).mockRestore();
    saveSettings({ ...defaultSettings(), viewMode: 'grid' });
    full();
    await act(async () => saveSettings({ ...defaultSettings(), viewMode: 'auto' }));
    expect(host.querySelector('[role="alert"]')).not.toBeNull();
  });
});
