import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { InactivityWipe } from './inactivityWipe';
import { InactivityWipeSection, periodText, type InactivityWipePort } from './InactivityWipeSection';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | null = null;
afterEach(() => {
  act(() => root?.unmount());
  root = null;
  document.body.innerHTML = '';
});

const OFF: InactivityWipe = { months: null, wipeGen: 0, wipedAt: null, deletesOn: null };
const armed = (months: number): InactivityWipe => ({ months, wipeGen: 0, wipedAt: null, deletesOn: '2027-12-30T00:00:00Z' });

function port(overrides: Partial<InactivityWipePort> = {}) {
  let wipes: boolean | null = null;
  const value = {
    read: vi.fn(async (): Promise<InactivityWipe | null> => OFF),
    write: vi.fn(async (months: number | null): Promise<InactivityWipe | null> => (months === null ? OFF : armed(months))),
    notesInStorage: () => false,
    storageReachable: () => true,
    wipesStorage: () => wipes,
    setWipesStorage: vi.fn((on: boolean) => void (wipes = on)),
    ...overrides,
  };
  return value;
}

async function mount(given: InactivityWipePort) {
  const host = document.createElement('div');
  document.body.append(host);
  root = createRoot(host);
  await act(async () => root!.render(<InactivityWipeSection port={given} />));
  await vi.waitFor(() => expect(section()?.dataset.dmsSettings).not.toBe('loading'));
}

const section = () => document.querySelector<HTMLElement>('[data-setting="me.dms"]');
const click = (selector: string) => act(async () => document.querySelector<HTMLElement>(selector)!.click());
const choose = (months: number) =>
  act(async () => {
    const select = document.querySelector<HTMLSelectElement>('[data-dms-period]')!;
    Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value')!.set!.call(select, String(months));
    select.dispatchEvent(new Event('change', { bubbles: true }));
  });

describe('the inactivity switch in the settings', () => {
  it('asks before turning on, with the chosen period, and sends nothing until the answer', async () => {
    const given = port();
    await mount(given);
    expect(section()!.dataset.dmsSettings).toBe('off');
    await choose(6);
    await click('[role="switch"]');
    expect(section()!.querySelector('[data-dms-confirm-on]')!.textContent).toContain('for 6 months, the server deletes your encrypted data');
    expect(given.write).not.toHaveBeenCalled();
    // Cancelling leaves it off.
    await click('[role="switch"]');
    expect(section()!.querySelector('[data-dms-confirm-on]')).toBeNull();
    await click('[role="switch"]');
    await click('[data-dms-settings-action="turn-on"]');
    expect(given.write).toHaveBeenCalledWith(6);
    expect(section()!.dataset.dmsSettings).toBe('on');
    expect(section()!.querySelector('[data-dms-timer]')!.textContent).toContain('6 months');
    expect(section()!.querySelector('[data-dms-deletes-on]')!.textContent).toContain(new Date('2027-12-30T00:00:00Z').toLocaleDateString('en'));
  });

  it('takes a new period of an armed switch at once, and turns it off without asking', async () => {
    const given = port({ read: vi.fn(async () => armed(12)) });
    await mount(given);
    expect(section()!.querySelector('[data-dms-timer]')!.textContent).toContain('1 year');
    await choose(36);
    expect(given.write).toHaveBeenLastCalledWith(36);
    expect(section()!.querySelector('[data-dms-timer]')!.textContent).toContain('3 years');
    await click('[role="switch"]');
    expect(given.write).toHaveBeenLastCalledWith(null);
    expect(section()!.dataset.dmsSettings).toBe('off');
  });

  it('with notes in the own storage asks whether it is emptied too, and keeps the answer only once the switch is on', async () => {
    const failing = port({ notesInStorage: () => true, write: vi.fn(async () => null) });
    await mount(failing);
    await click('[role="switch"]');
    await click('[data-dms-empty-storage]');
    await click('[data-dms-settings-action="turn-on"]');
    expect(section()!.querySelector('[data-dms-save-failed]')).not.toBeNull();
    expect(failing.setWipesStorage).not.toHaveBeenCalled();
    expect(section()!.dataset.dmsSettings).toBe('off');
    act(() => root?.unmount());

    const given = port({ notesInStorage: () => true });
    await mount(given);
    await click('[role="switch"]');
    await click('[data-dms-empty-storage]');
    await click('[data-dms-settings-action="turn-on"]');
    expect(given.setWipesStorage).toHaveBeenCalledWith(true);
    expect(section()!.querySelector('[data-dms-storage]')?.getAttribute('data-dms-storage')).toBe('emptied');
  });

  it.each([
    ['armed before the notes moved', { read: vi.fn(async () => armed(12)) }, 'armed-before', true],
    ['a device that cannot reach the storage', { storageReachable: () => false }, 'unreachable', false],
  ] as const)('names the storage rule for %s, and asks about the storage only where it can be emptied', async (_name, overrides, shown, asks) => {
    await mount(port({ notesInStorage: () => true, ...overrides }));
    expect(section()!.querySelector('[data-dms-storage]')?.getAttribute('data-dms-storage')).toBe(shown);
    if (section()!.dataset.dmsSettings === 'on') await click('[role="switch"]');
    await click('[role="switch"]');
    expect(section()!.querySelector('[data-dms-empty-storage]') !== null).toBe(asks);
  });

  it('says when the switch could not be loaded, and reads it again on request', async () => {
    const read = vi.fn<() => Promise<InactivityWipe | null>>().mockResolvedValueOnce(null).mockRejectedValueOnce(new Error('offline')).mockResolvedValue(armed(60));
    await mount(port({ read }));
    expect(section()!.textContent).toContain('The dead man\'s switch could not be loaded.');
    await click('[data-dms-settings-action="retry"]');
    await vi.waitFor(() => expect(section()!.dataset.dmsSettings).toBe('failed'));
    await click('[data-dms-settings-action="retry"]');
    await vi.waitFor(() => expect(section()!.dataset.dmsSettings).toBe('on'));
    expect(section()!.querySelector('[data-dms-timer]')!.textContent).toContain('5 years');
  });

  it.each([
    [1, 'en', '1 month'],
    [9, 'en', '9 months'],
    [24, 'en', '2 years'],
    [12, 'de', '1 Jahr'],
  ])('names %i months in %s as "%s"', (months, locale, text) => {
    expect(periodText(months, locale)).toBe(text);
  });
});
