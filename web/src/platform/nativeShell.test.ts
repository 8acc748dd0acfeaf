import { afterEach, describe, expect, it, vi } from 'vitest';
import type { NativeInternals } from './internals';

function installInternals() {
  const invoke = vi.fn<NativeInternals['invoke']>(async () => null);
  const internals: NativeInternals = {
    invoke,
    listen: vi.fn(async () => () => {}),
    emit: vi.fn(async () => {}),
    emitTo: vi.fn(async () => {}),
    metadata: { currentWindow: { label: 'main' } },
  };
  window.__TESSELLARIUM_INTERNALS__ = internals;
  return invoke;
}

describe('native-shell wrappers', () => {
  afterEach(() => {
    delete window.__TESSELLARIUM_INTERNALS__;
    vi.resetModules();
  });

  it('refuses every call in a plain browser without loading anything native', async () => {
    const shell = await import('./nativeShell');
    const platform = await import('./platform');
    expect(platform.inNativeShell).toBe(false);
    expect(platform.platformKind).toBe('web');
    await expect(shell.openUrl('https://example.org')).rejects.toThrow('not-native');
    await expect(shell.listen('zq-tray', () => {})).rejects.toThrow('not-native');
  });

  it('sends the commands with camelCase argument objects inside the shell', async () => {
    const invoke = installInternals();
    const shell = await import('./nativeShell');
    const platform = await import('./platform');
    expect(platform.platformKind).toBe('desktop');

    await shell.openUrl('https://example.org');
    await shell.openUrl('https://example.org', 'firefox');
    await shell.open();
    await shell.save({ defaultPath: 'notes.md' });
    await shell.revealItemInDir('/tmp/a.md');
    expect(invoke.mock.calls.map((call) => [call[0], call[1]])).toEqual([
      ['open_url', { url: 'https://example.org', with: null }],
      ['open_url', { url: 'https://example.org', with: 'firefox' }],
      ['open_dialog', { options: {} }],
      ['save_dialog', { options: { defaultPath: 'notes.md' } }],
      ['reveal_item_in_dir', { path: '/tmp/a.md' }],
    ]);
  });

  it('tells the dialog hook when the first dialog opens and the last one closes, failed ones too', async () => {
    const invoke = installInternals();
    const answers: Record<string, (value: unknown) => void> = {};
    const failures: Record<string, (error: unknown) => void> = {};
    invoke.mockImplementation((cmd) => new Promise((resolve, reject) => ((answers[cmd] = resolve), (failures[cmd] = reject))));
    const shell = await import('./nativeShell');
    const held: boolean[] = [];
    shell.installDialogHooks({ holding: (on) => held.push(on) });
    const opened = shell.open();
    const saved = shell.save();
    await vi.waitFor(() => expect(Object.keys(answers)).toHaveLength(2));
    expect(held).toEqual([true]);
    failures.open_dialog!('cancelled');
    await expect(opened).rejects.toBe('cancelled');
    expect(held).toEqual([true]);
    answers.save_dialog!('/tmp/a.md');
    await saved;
    expect(held).toEqual([true, false]);
  });

  it('passes a rejected command on as its error text', async () => {
    const invoke = installInternals();
    invoke.mockRejectedValueOnce('cancelled');
    const shell = await import('./nativeShell');
    await expect(shell.open()).rejects.toBe('cancelled');
  });
});
