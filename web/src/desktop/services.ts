// The desktop program's per-page services, built once from the native shell and the page's
// storage and language, and started when the application root mounts in "main".
import type { Invoke, KeyValueStore, Listen } from './host';
import { createCaptureBlock } from './captureBlock';
import { createAssocStatusCache } from './fileTypeStatus';
import { createAutostart, createStartMinimized, finishLoginStart } from './loginStart';
import { createTrayMode, type TrayTexts } from './trayMode';
import { createVedudKey, type Platform } from './vedudKey';
import { Subscribers } from './host';

export interface DesktopDeps {
  invoke: Invoke;
  listen: Listen;
  store: KeyValueStore;
  platform: Platform;
  windowLabel: () => string;
  texts: () => TrayTexts;
  onLanguageChange: (handler: () => void) => void;
  dispatch: (name: string) => void;
}

export type DesktopServices = ReturnType<typeof createDesktopServices>;

export function createDesktopServices(deps: DesktopDeps) {
  // Whether "main" is away in the tray; the idle lock reads it so time there does not count.
  const trayPresence = (() => {
    const subscribers = new Subscribers();
    let inTray = false;
    return {
      get: () => inTray,
      subscribe: (listener: () => void) => subscribers.subscribe(listener),
      set(next: boolean) {
        if (next === inTray) return;
        inTray = next;
        subscribers.notify();
      },
    };
  })();
  const trayMode = createTrayMode({
    invoke: deps.invoke,
    listen: deps.listen,
    store: deps.store,
    texts: deps.texts,
    onLanguageChange: deps.onLanguageChange,
    onTrayChange: (inTray) => trayPresence.set(inTray),
    dispatch: deps.dispatch,
  });
  const vedudKey = createVedudKey({
    invoke: deps.invoke,
    store: deps.store,
    platform: deps.platform,
    listenToggle: async (handler) => {
      await deps.listen('zq-vedud-toggle', () => handler());
    },
    dispatch: deps.dispatch,
  });
  const startMinimized = createStartMinimized(deps.store);
  const autostart = createAutostart(deps.invoke);
  const captureBlock = createCaptureBlock({ invoke: deps.invoke, store: deps.store });
  const fileTypes = createAssocStatusCache({ invoke: deps.invoke });
  let started: Promise<void> | null = null;

  // Each step on its own: one that fails (a listener the shell refused) leaves the rest to run.
  const step = async (run: () => Promise<void>) => {
    try {
      await run();
    } catch {
      // the step's own state shows the failure (the tray toggle turns off, the key shows taken)
    }
  };

  return {
    trayMode,
    vedudKey,
    startMinimized,
    autostart,
    captureBlock,
    fileTypes,
    trayPresence,
    /** Once per page, in "main" only. The tray icon exists before a login start may hide into it. */
    startInMain(): Promise<void> {
      if (deps.windowLabel() !== 'main') return Promise.resolve();
      started ??= (async () => {
        await step(() => captureBlock.apply());
        await step(() => trayMode.init());
        await step(() => vedudKey.init());
        await step(() =>
          finishLoginStart({
            invoke: deps.invoke,
            store: deps.store,
            startMinimized: startMinimized.get,
            trayMode: trayMode.get,
          }),
        );
      })();
      return started;
    },
  };
}
