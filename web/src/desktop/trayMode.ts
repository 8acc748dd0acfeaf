import { type Invoke, type KeyValueStore, type Listen, readStored, Subscribers, writeStored } from './host';

export const TRAY_MODE_KEY = 'tessellarium.trayMode';
export const TRAY_SETTINGS_EVENT = 'zq:tray-settings';

export interface TrayTexts {
  open: string; // "settings:appearance.trayOpen"
  settings: string; // "shell:contextMenu.settings"
  quit: string; // "settings:appearance.trayQuit"
}

export interface TrayModeDeps {
  invoke: Invoke | null; // null in a plain browser
  listen: Listen | null;
  store: KeyValueStore;
  texts: () => TrayTexts;
  onLanguageChange: (handler: () => void) => void;
  onTrayChange: (inTray: boolean) => void; // the idle lock's pause and restart
  dispatch: (name: string) => void; // a DOM event on window
}

export function createTrayMode(deps: TrayModeDeps) {
  const subscribers = new Subscribers();
  let cached: boolean | null = null;
  let sends = 0;
  let initialised = false;

  const get = (): boolean => {
    if (cached === null) cached = readStored(deps.store, TRAY_MODE_KEY) === '1';
    return cached;
  };

  const send = async (enabled: boolean): Promise<void> => {
    if (!deps.invoke) return;
    const mine = ++sends;
    try {
      await deps.invoke('set_tray_mode', { enabled, ...deps.texts() });
    } catch {
      // Only the latest send may turn the toggle off, and only while the choice is still on.
      if (enabled && mine === sends && get()) {
        cached = false;
        subscribers.notify();
      }
    }
  };

  return {
    get,
    subscribe: (listener: () => void) => subscribers.subscribe(listener),
    async set(on: boolean): Promise<void> {
      cached = on;
      writeStored(deps.store, TRAY_MODE_KEY, on ? '1' : '0');
      const sent = send(on);
      subscribers.notify();
      await sent;
    },
    async init(): Promise<void> {
      if (initialised) return;
      initialised = true;
      if (deps.listen) {
        await deps.listen('zq-tray', (payload) => deps.onTrayChange(payload === true));
        await deps.listen('zq-tray-settings', () => deps.dispatch(TRAY_SETTINGS_EVENT));
      }
      deps.onLanguageChange(() => {
        if (get()) void send(true);
      });
      if (get()) await send(true);
    },
  };
}
