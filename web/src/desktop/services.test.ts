import { describe, expect, it } from 'vitest';

import type { Listen } from './host';
import { createDesktopServices, type DesktopDeps } from './services';
import { memoryStore, recordingInvoke } from './testing';

function harness(options: { label?: string; stored?: Record<string, string>; failing?: string[] } = {}) {
  const store = memoryStore(options.stored ?? {});
  const { invoke, calls } = recordingInvoke((command) => {
    if (options.failing?.includes(command)) throw 'refused';
    return null;
  });
  const handlers = new Map<string, (payload: unknown) => void>();
  const listen: Listen = async (event, handler) => {
    handlers.set(event, handler);
    return () => handlers.delete(event);
  };
  const dispatched: string[] = [];
  const deps: DesktopDeps = {
    invoke,
    listen,
    store,
    platform: 'linux',
    windowLabel: () => options.label ?? 'main',
    texts: () => ({ open: 'Open Tessellarium', settings: 'Settings', quit: 'Quit' }),
    onLanguageChange: () => {},
    dispatch: (name) => dispatched.push(name),
  };
  return { services: createDesktopServices(deps), calls, handlers, dispatched, store };
}

describe('desktop services at start', () => {
  it('in "main" settle capture block, tray, shortcut and login start once, the tray before the login start', async () => {
    const { services, calls, handlers, dispatched } = harness({
      stored: { 'tessellarium.trayMode': '1', 'tessellarium.startMinimized': '1' },
    });
    await Promise.all([services.startInMain(), services.startInMain()]);
    await services.startInMain();
    expect(calls.map((call) => call.command)).toEqual([
      'set_capture_block',
      'set_tray_mode',
      'set_vedud_shortcut',
      'finish_login_start',
    ]);
    expect(calls[2]?.args).toEqual({ accelerator: 'Alt+Shift+Space' });
    expect(calls[3]?.args).toEqual({ minimized: true, tray: true });

    handlers.get('zq-vedud-toggle')?.(null);
    handlers.get('zq-tray-settings')?.(null);
    expect(dispatched).toEqual(['zq:vedud-toggle', 'zq:tray-settings']);
    handlers.get('zq-tray')?.(true);
    expect(services.trayPresence.get()).toBe(true);
    handlers.get('zq-tray')?.(false);
    expect(services.trayPresence.get()).toBe(false);
  });

  it('a refused step leaves the later ones to run', async () => {
    const { services, calls } = harness({ failing: ['set_capture_block', 'set_vedud_shortcut'] });
    await services.startInMain();
    expect(calls.map((call) => call.command)).toEqual([
      'set_capture_block',
      'set_vedud_shortcut',
      'finish_login_start',
    ]);
    expect(services.vedudKey.state().taken).toBe(false);
    expect(calls[2]?.args).toEqual({ minimized: false, tray: false });
  });

  it('the quick-note window starts nothing', async () => {
    const { services, calls, handlers } = harness({ label: 'vedud' });
    await services.startInMain();
    expect(calls).toEqual([]);
    expect(handlers.size).toBe(0);
  });
});
