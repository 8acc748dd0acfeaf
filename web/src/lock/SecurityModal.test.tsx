import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { configureSignInLayer, createLocalVault, resetSignInLayer } from '../account/signInLayer';
import { configureAuthEnvironment, resetAuthEnvironment } from '../authStorage/environment';
import { buildPinVerifier, hasDuressRecord, hasPinVerifier, resetPinModuleState, setDuressPin, storePinVerifier } from '../authStorage/pin';
import { hasPinRecord } from '../authStorage/pinWrap';
import { installFakes } from '../authStorage/testFixture';
import { generatePhrase } from '../crypto/phrase';
import { db } from '../db/database';
import { loadLocalSettings, updateSettings } from '../settings/settingsStore';
import { setSyncPaused } from '../sync/syncPause';
import i18n, { ensureLocaleLoaded } from '../i18n';
import { CLEAR_CLIPBOARD_KEY } from '../ui/copySecret';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
vi.mock('../platform/platform', async (original) => ({ ...(await original<object>()), isDesktop: () => true }));
const { LockTab, clipboardLabel, platformHasCaptureBlock, timeoutLabel } = await import('./SecurityModal');

const PIN = '3579';
let root: Root;
let host: HTMLDivElement;

async function until(check: () => boolean): Promise<void> {
  for (let attempt = 0; attempt < 2_000 && !check(); attempt += 1) await act(async () => new Promise((resolve) => setTimeout(resolve, 10)));
  expect(check()).toBe(true);
}

function typeInto(element: HTMLInputElement, text: string): void {
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(element, text);
  element.dispatchEvent(new Event('input', { bubbles: true }));
}

describe('the Lock tab', () => {
  beforeEach(async () => {
    localStorage.clear();
    await db.kv.clear();
    const fakes = installFakes();
    configureSignInLayer({ client: () => null, appLockSetting: () => loadLocalSettings().appLockEnabled });
    fakes.state.phrase = null;
    await createLocalVault(generatePhrase());
  });
  afterEach(() => {
    act(() => root?.unmount());
    document.body.innerHTML = '';
    resetSignInLayer();
    resetPinModuleState();
    resetAuthEnvironment();
  });

  function render() {
    host = document.createElement('div');
    document.body.append(host);
    root = createRoot(host);
    act(() => root.render(<LockTab />));
  }

  test('without any PIN there is no switch to turn on', () => {
    render();
    expect(host.querySelector('[data-app-lock]')).toBeNull();
  });

  test('turning the lock on asks for the PIN, refuses a wrong one, and then shows the timeout choices', async () => {
    storePinVerifier(await buildPinVerifier(PIN));
    render();
    expect(host.querySelector('[data-lock-timeout]')).toBeNull();
    await act(async () => host.querySelector<HTMLInputElement>('[data-app-lock]')!.click());
    await until(() => host.querySelector('[data-app-lock-pin]') !== null);

    const submit = async (pin: string) => {
      await act(async () => typeInto(host.querySelector<HTMLInputElement>('[data-app-lock-pin] input')!, pin));
      await act(async () => host.querySelector<HTMLFormElement>('[data-app-lock-pin]')!.requestSubmit());
    };
    await submit('1111');
    await until(() => host.querySelector('[data-lock-error]')?.textContent === 'Incorrect PIN.');
    expect(loadLocalSettings().appLockEnabled).toBe(false);

    await submit(PIN);
    await until(() => host.querySelector('[data-lock-timeout]') !== null);
    expect(loadLocalSettings().appLockEnabled).toBe(true);
    expect(hasPinRecord()).toBe(true);
    expect([...host.querySelectorAll('[data-lock-timeout] option')].map((option) => option.textContent)).toEqual([
      '1 minute', '5 minutes', '15 minutes', '30 minutes', '1 hour', '4 hours', '8 hours', '12 hours', 'On app restart',
    ]);
    expect(host.querySelector('[data-short-pin-warning]')).not.toBeNull();
  });

  test('the clipboard choice reads an unknown stored value as a minute', () => {
    localStorage.setItem(CLEAR_CLIPBOARD_KEY, '45');
    render();
    const select = host.querySelector<HTMLSelectElement>('[data-clear-clipboard]')!;
    expect(select.value).toBe('60');
    expect([...select.options].map((option) => option.textContent)).toEqual(['Off', '10 seconds', '20 seconds', '30 seconds', '1 minute', '2 minutes', '5 minutes']);
  });

  test('labels and platforms', () => {
    const english = i18n.getFixedT('en', 'lock');
    expect(timeoutLabel(-1, false, english)).toBe('On browser restart');
    expect(clipboardLabel(300, english)).toBe('5 minutes');
    expect(platformHasCaptureBlock('Linux')).toBe(false);
  });
});

describe('the PIN tab', () => {
  beforeEach(async () => {
    localStorage.clear();
    await db.kv.clear();
    installFakes();
    configureSignInLayer({ client: () => null, appLockSetting: () => loadLocalSettings().appLockEnabled });
    await createLocalVault(generatePhrase());
  });
  afterEach(() => {
    act(() => root?.unmount());
    document.body.innerHTML = '';
    resetSignInLayer();
    resetPinModuleState();
    resetAuthEnvironment();
  });

  async function renderPinTab() {
    const { PinTab } = await import('./SecurityModal');
    host = document.createElement('div');
    document.body.append(host);
    root = createRoot(host);
    act(() => root.render(<PinTab />));
  }

  async function fill(fields: Record<string, string>, action: string) {
    for (const [name, value] of Object.entries(fields)) await act(async () => typeInto(host.querySelector<HTMLInputElement>(`[data-${name}]`)!, value));
    await act(async () => host.querySelector<HTMLButtonElement>(`[data-action="${action}"]`)!.click());
  }

  const said = () => host.querySelector('[data-pin-error]')?.textContent ?? host.querySelector('[data-pin-notice]')?.textContent ?? null;

  test('sets a PIN only when both entries match, refuses the duress PIN as the main one, and switching kind clears the duress PIN', async () => {
    await renderPinTab();
    await fill({ new: '1234', confirm: '1243' }, 'save-pin');
    await until(() => said() === 'The PINs do not match.');
    await fill({ new: '1234', confirm: '1234' }, 'save-pin');
    await until(() => said() === 'PIN saved.');
    expect(hasPinVerifier()).toBe(true);
    expect(loadLocalSettings().pinHash).not.toBeNull();

    // a duress PIN exists only for a vault that syncs
    configureAuthEnvironment({ vaultSyncs: () => true });
    expect(await setDuressPin('8888')).toBe(true);
    await fill({ current: '1234', new: '8888', confirm: '8888' }, 'save-pin');
    await until(() => said() === 'Main PIN cannot match your active duress PIN.');

    await act(async () => host.querySelector<HTMLInputElement>('[data-kind="passcode"]')!.click());
    await fill({ current: '1234', new: 'long enough words', confirm: 'long enough words' }, 'save-pin');
    await until(() => said() === 'Your previous duress PIN was cleared when you switched to a passcode. Set a new duress passcode below.');
    expect(hasDuressRecord()).toBe(false);
  }, 60_000);

  test('the duress section warns while sync is paused and notes when the app lock is off', async () => {
    storePinVerifier(await buildPinVerifier('1234'));
    configureAuthEnvironment({ vaultSyncs: () => true });
    const cases = [
      { paused: false, lockOn: false, warning: false, note: true },
      { paused: true, lockOn: false, warning: true, note: true },
      { paused: true, lockOn: true, warning: true, note: false },
      { paused: false, lockOn: true, warning: false, note: false },
    ];
    for (const { paused, lockOn, warning, note } of cases) {
      setSyncPaused(paused);
      updateSettings((current) => ({ ...current, appLockEnabled: lockOn }));
      await renderPinTab();
      expect(host.querySelector('[data-duress-form]')).not.toBeNull();
      expect(host.querySelector('[data-duress-sync-paused]')?.textContent ?? null).toBe(
        warning ? 'Sync is paused. Notes changed since it paused are only on this device, so a duress PIN would erase them for good. Resume sync to keep them.' : null,
      );
      expect(host.querySelector('[data-duress-lock-off]') !== null).toBe(note);
      act(() => root.unmount());
      host.remove();
    }
    // translated like the rest of the security texts
    setSyncPaused(true);
    await ensureLocaleLoaded('de');
    await act(async () => void (await i18n.changeLanguage('de')));
    try {
      await renderPinTab();
      expect(host.querySelector('[data-duress-sync-paused]')?.textContent).toMatch(/^Die Synchronisierung ist pausiert\./);
    } finally {
      await act(async () => void (await i18n.changeLanguage('en')));
      setSyncPaused(false);
    }
  }, 60_000);

  test('a local vault gets no duress PIN, only the reason', async () => {
    storePinVerifier(await buildPinVerifier('1234'));
    setSyncPaused(true);
    await renderPinTab();
    expect(host.querySelector('[data-duress-form]')).toBeNull();
    expect(host.querySelector('[data-duress-sync-paused]')).toBeNull();
    expect(host.querySelector('[data-duress]')?.textContent).toContain('Duress PIN requires cloud sync so your notes can be recovered after signing out.');
    setSyncPaused(false);
  }, 60_000);

  test('removing the PIN needs the current one', async () => {
    storePinVerifier(await buildPinVerifier('1234'));
    await renderPinTab();
    await fill({ current: '0000' }, 'remove-pin');
    await until(() => said() === 'Incorrect PIN.');
    expect(hasPinVerifier()).toBe(true);
    await fill({ current: '1234' }, 'remove-pin');
    await until(() => said() === 'PIN removed.');
    expect(hasPinVerifier()).toBe(false);
  }, 60_000);
});

describe('the two-factor tab', () => {
  afterEach(() => {
    act(() => root?.unmount());
    document.body.innerHTML = '';
    resetSignInLayer();
    resetAuthEnvironment();
  });

  test('a vault kept on this device shows why the online feature is off instead of asking the service', async () => {
    localStorage.clear();
    await db.kv.clear();
    installFakes();
    const client = vi.fn(() => null);
    configureSignInLayer({ client, appLockSetting: () => false });
    await createLocalVault(generatePhrase());
    const { SecurityTabs } = await import('./SecurityModal');
    host = document.createElement('div');
    document.body.append(host);
    root = createRoot(host);
    act(() => root.render(<SecurityTabs />));
    client.mockClear();
    await act(async () => host.querySelector<HTMLButtonElement>('[data-tab="two-factor"]')!.click());
    const notice = host.querySelector('[data-local-only-notice]');
    expect(notice?.textContent).toContain('Sync is off on this device');
    expect(notice?.textContent).toContain('Two-factor sign-in and passkeys: turn on sync in Settings > ID & Sync to use this online feature.');
    expect(host.querySelector('[data-two-factor]')).toBeNull();
    expect(client).not.toHaveBeenCalled();
  });
});
