// The desktop services on the real native shell; null in a plain browser.
import i18n from '../i18n';
import { nativeInternals } from '../platform/internals';
import { invoke, listen } from '../platform/nativeShell';
import { isDesktop, operatingSystem } from '../platform/platform';
import { registerCaptureShield } from '../ui/captureShield';
import type { KeyValueStore } from './host';
import { createDesktopServices, type DesktopServices } from './services';
import type { TrayTexts } from './trayMode';
import type { Platform } from './vedudKey';

// Local storage reached on each use: a page without it (or one that refuses it) still works.
const pageStore: KeyValueStore = {
  getItem: (key) => window.localStorage.getItem(key),
  setItem: (key, value) => window.localStorage.setItem(key, value),
  removeItem: (key) => window.localStorage.removeItem(key),
};

export function platformOf(system: string): Platform {
  if (system === 'Windows') return 'windows';
  if (system === 'macOS') return 'mac';
  return 'linux';
}

/** The tray menu's texts in the interface language. */
export function trayTexts(): TrayTexts {
  return {
    open: i18n.t('settings:appearance.trayOpen'),
    settings: i18n.t('shell:contextMenu.settings'),
    quit: i18n.t('settings:appearance.trayQuit'),
  };
}

let shared: DesktopServices | null | undefined;

export function desktopServices(): DesktopServices | null {
  if (shared !== undefined) return shared;
  shared = isDesktop()
    ? createDesktopServices({
        invoke: (command, args) => invoke(command, args),
        listen: (event, handler) => listen(event, (native) => handler(native.payload)),
        store: pageStore,
        platform: platformOf(operatingSystem),
        windowLabel: () => nativeInternals()?.metadata.currentWindow.label ?? '',
        texts: trayTexts,
        onLanguageChange: (handler) => {
          i18n.on('languageChanged', handler);
        },
        dispatch: (name) => window.dispatchEvent(new Event(name)),
      })
    : null;
  const block = shared?.captureBlock;
  if (block) registerCaptureShield(() => {
    const end = block.shield();
    return () => void end();
  });
  return shared;
}
