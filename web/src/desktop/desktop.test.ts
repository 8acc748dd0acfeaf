import { describe, expect, it } from 'vitest';

import { createCaptureBlock } from './captureBlock';
import { createAssocStatusCache, readAssocStatus } from './fileTypeStatus';
import { createAutostart, createStartMinimized, finishLoginStart, markRelaunchShowWindow, takeRelaunchShowWindow } from './loginStart';
import { memoryStore, recordingInvoke } from './testing';
import { createTrayMode } from './trayMode';
import { acceleratorOf, bindingFromKeyEvent, createVedudKey, isValidBinding, readStoredBinding } from './vedudKey';

describe('tray mode', () => {
  const texts = () => ({ open: 'Open Tessellarium', settings: 'Settings', quit: 'Quit' });

  it('sends the stored choice at start and again on a language change; a failed send turns it off', async () => {
    const store = memoryStore({ 'tessellarium.trayMode': '1' });
    let languageChanged = () => {};
    let fail = false;
    const { invoke, calls } = recordingInvoke(() => {
      if (fail) throw 'no tray host';
      return null;
    });
    const tray = createTrayMode({
      invoke, listen: null, store, texts, dispatch: () => {}, onTrayChange: () => {},
      onLanguageChange: (handler) => { languageChanged = handler; },
    });
    await tray.init();
    expect(calls).toEqual([{ command: 'set_tray_mode', args: { enabled: true, ...texts() } }]);
    fail = true;
    languageChanged();
    await Promise.resolve();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(tray.get()).toBe(false);
    expect(store.data.get('tessellarium.trayMode')).toBe('1'); // the stored choice stays
  });

  it('only the latest send may undo the choice; a plain browser sends nothing', async () => {
    const store = memoryStore();
    const pending: Array<(ok: boolean) => void> = [];
    const invoke = (command: string) => new Promise<unknown>((resolve, reject) => {
      void command;
      pending.push((ok) => (ok ? resolve(null) : reject('failed')));
    });
    const tray = createTrayMode({ invoke, listen: null, store, texts, dispatch: () => {}, onTrayChange: () => {}, onLanguageChange: () => {} });
    const first = tray.set(true);
    const second = tray.set(true);
    pending[0]?.(false); // an older send fails after a newer one started
    pending[1]?.(true);
    await Promise.all([first, second]);
    expect(tray.get()).toBe(true);

    const browser = createTrayMode({ invoke: null, listen: null, store: memoryStore(), texts, dispatch: () => {}, onTrayChange: () => {}, onLanguageChange: () => {} });
    await browser.set(true);
    expect(browser.get()).toBe(true);
  });
});

describe('quick-note shortcut binding', () => {
  it('builds accelerators and reads key events per platform', () => {
    expect(acceleratorOf({ key: 'Space', alt: true, shift: true }, 'linux')).toBe('Alt+Shift+Space');
    expect(acceleratorOf({ key: 'n', mod: true }, 'windows')).toBe('Control+KeyN');
    expect(acceleratorOf({ key: '3', mod: true, ctrl: true }, 'mac')).toBe('Super+Control+Digit3');
    expect(acceleratorOf({ key: 'F12', mod: true, ctrl: true }, 'linux')).toBe('Control+F12');
    const event = { code: 'KeyJ', ctrlKey: true, metaKey: false, altKey: false, shiftKey: true };
    expect(bindingFromKeyEvent(event, 'linux')).toEqual({ key: 'j', mod: true, shift: true });
    expect(bindingFromKeyEvent(event, 'mac')).toEqual({ key: 'j', ctrl: true, shift: true });
    expect(bindingFromKeyEvent({ ...event, ctrlKey: false }, 'linux')).toBeNull(); // Shift alone
    expect(bindingFromKeyEvent({ ...event, code: 'Minus' }, 'linux')).toBeNull();
  });

  it('validates stored bindings, falling back to the default', () => {
    for (const [value, valid] of [
      [{ key: 'a', alt: true }, true], [{ key: 'F24', mod: true }, true], [{ key: 'A', alt: true }, false],
      [{ key: 'F25', alt: true }, false], [{ key: 'a', shift: true }, false], [{ key: 'a', alt: 'yes' }, false], ['a', false],
    ] as const) {
      expect(isValidBinding(value)).toBe(valid);
    }
    expect(readStoredBinding(memoryStore({ 'tessellarium.vedudKey': 'off' }))).toBeNull();
    expect(readStoredBinding(memoryStore({ 'tessellarium.vedudKey': '{bad' }))).toEqual({ key: 'Space', alt: true, shift: true });
    expect(readStoredBinding(memoryStore({ 'tessellarium.vedudKey': '{"key":"k","mod":true}' }))).toEqual({ key: 'k', mod: true });
  });

  it('marks a taken, unavailable or refused shortcut and clears it on the next change', async () => {
    const store = memoryStore();
    const { invoke, calls } = recordingInvoke((_, args) => {
      if (args?.accelerator === 'Control+KeyN') throw 'taken';
      if (args?.accelerator === 'Control+KeyU') throw 'unavailable';
      if (args?.accelerator === 'Control+KeyR') throw 'refused';
      return null;
    });
    const toggles: string[] = [];
    const vedud = createVedudKey({ invoke, store, platform: 'linux', listenToggle: async (handler) => handler(), dispatch: (name) => toggles.push(name) });
    await vedud.init();
    expect(toggles).toEqual(['zq:vedud-toggle']);
    expect(calls[0]?.args).toEqual({ accelerator: 'Alt+Shift+Space' });
    await vedud.set({ key: 'n', mod: true });
    expect(vedud.state()).toMatchObject({ taken: true, unavailable: false, refused: false });
    await vedud.set({ key: 'u', mod: true });
    expect(vedud.state()).toMatchObject({ taken: false, unavailable: true, refused: false });
    await vedud.set({ key: 'r', mod: true });
    expect(vedud.state()).toMatchObject({ taken: false, unavailable: false, refused: true });
    await vedud.set(null);
    expect(vedud.state()).toEqual({ binding: null, taken: false, unavailable: false, refused: false, wayland: null });
    expect(store.data.get('tessellarium.vedudKey')).toBe('off');
    expect(calls.at(-1)?.args).toEqual({ accelerator: null });
  });

  it('stays released while a new key is recorded, and registers the recorded key on resume only', async () => {
    const { invoke, calls } = recordingInvoke();
    const vedud = createVedudKey({ invoke, store: memoryStore(), platform: 'linux', listenToggle: async () => {}, dispatch: () => {} });
    await vedud.init();
    await vedud.pause();
    await vedud.set({ key: 'j', alt: true, shift: true });
    expect(calls.map((call) => call.args)).toEqual([{ accelerator: 'Alt+Shift+Space' }, { accelerator: null }]);
    await vedud.resume();
    await vedud.resume();
    expect(calls.map((call) => call.args).slice(2)).toEqual([{ accelerator: 'Alt+Shift+KeyJ' }]);
  });
});

describe('login start', () => {
  it('autostart reads and writes the system entry, keeping the last known value when a call fails', async () => {
    let entry = false;
    let failing = false;
    const autostart = createAutostart(async (command, args) => {
      if (failing) throw 'io';
      if (command === 'set_autostart') entry = args?.enabled === true;
      return entry;
    });
    expect(autostart.get()).toBeNull();
    expect(await autostart.refresh()).toBe(false);
    expect(await autostart.set(true)).toBe(true);
    failing = true;
    expect(await autostart.set(false)).toBe('failed');
    expect([autostart.get(), entry]).toEqual([true, true]);
  });

  it('the relaunch marker counts for 30 minutes and is read once', () => {
    const now = 10_000_000;
    for (const [stored, counts] of [
      [String(now), true], [String(now - 1_799_999), true], [String(now - 1_800_000), false],
      [String(now + 1), false], ['soon', false], ['', false],
    ] as const) {
      const store = memoryStore({ 'tessellarium.relaunchShowWindow': stored });
      expect(takeRelaunchShowWindow(store, now)).toBe(counts);
      expect(store.data.has('tessellarium.relaunchShowWindow')).toBe(false);
    }
  });

  it('settles minimized unless an update restart asks to show', async () => {
    const store = memoryStore({ 'tessellarium.startMinimized': '1' });
    const minimized = createStartMinimized(store);
    const { invoke, calls } = recordingInvoke();
    await finishLoginStart({ invoke, store, startMinimized: minimized.get, trayMode: () => true });
    markRelaunchShowWindow(store, 5000);
    await finishLoginStart({ invoke, store, startMinimized: minimized.get, trayMode: () => false, now: 6000 });
    expect(calls.map((call) => call.args)).toEqual([{ minimized: true, tray: true }, { minimized: false, tray: false }]);
  });
});

describe('capture block', () => {
  it('sends only changes of the combined value, in order', async () => {
    const { invoke, calls } = recordingInvoke();
    const block = createCaptureBlock({ invoke, store: memoryStore() });
    await block.apply();
    const endFirst = block.shield();
    const endSecond = block.shield();
    await endFirst();
    await endFirst(); // ending twice counts once
    await block.set(true);
    await block.set(true);
    await endSecond();
    await block.set(false);
    expect(calls.map((call) => call.args?.enabled)).toEqual([false, true, false]);
  });
});

describe('file-type status', () => {
  it('reads the host record leniently', () => {
    expect(readAssocStatus({ platform: 'linux', settable: true, owner: 'other', other_name: 'gedit', finder_only: false }))
      .toEqual({ platform: 'linux', settable: true, owner: 'other', otherName: 'gedit', finderOnly: false });
    expect(readAssocStatus({ platform: 'beos', settable: 'yes', owner: 'them' }))
      .toEqual({ platform: 'linux', settable: false, owner: 'unknown', otherName: null, finderOnly: false });
    expect(readAssocStatus(null)).toBeNull();
  });

  it('joins refreshes in flight and on Linux shows "ours" right after a claim', async () => {
    const { invoke, calls } = recordingInvoke((command) =>
      command === 'markdown_assoc_status' ? { platform: 'linux', settable: true, owner: 'other', other_name: 'gedit', finder_only: false } : null);
    const cache = createAssocStatusCache({ invoke });
    let heard = 0;
    cache.subscribe('markdown', () => (heard += 1));
    await Promise.all([cache.refresh('markdown'), cache.refresh('markdown')]);
    expect(calls.filter((call) => call.command === 'markdown_assoc_status')).toHaveLength(1);
    expect(heard).toBe(1);
    await cache.act('markdown');
    expect(calls.at(-1)?.command).toBe('markdown_assoc_claim');
    expect(cache.status('markdown')?.owner).toBe('ours');
  });
});
