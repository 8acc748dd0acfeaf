// The return dialog mounted as the app shows it, over a hold the real pass gate takes.
import type { SupabaseClient } from '@supabase/supabase-js';
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { withSealedTestDatabase } from '../db/sealedTestDatabase';
import { createNote } from '../notes/notesRepo';
import { pinnedWebdav } from '../ownStorage/testing';
import { emptyingAfterWipe, forgetOwnStorageMemory, ownStorageChoice, setOwnStorageLoader } from '../ownStorage/ownStorageUse';
import { DmsReturnModal } from './DmsReturnModal';
import { checkInactivityWipe, DMS_STATE_KEY, dropForeignWipeHold } from './inactivityWipe';
import { ACCOUNT } from './syncTestKit';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

withSealedTestDatabase();

let root: Root | null = null;
afterEach(() => {
  act(() => root?.unmount());
  root = null;
  document.body.innerHTML = '';
  dropForeignWipeHold('someone else');
  forgetOwnStorageMemory();
  localStorage.clear();
});

async function heldWith(notes: number) {
  for (let n = 0; n < notes; n += 1) await createNote(`Kept ${n}`, 'only here', []);
  localStorage.setItem(DMS_STATE_KEY, JSON.stringify({ pubkey: ACCOUNT, armed: true, dmsGen: 1, checkedAt: Date.now() - 1_000 }));
  const client = { rpc: async () => ({ data: { months: 12, wipe_gen: 2, wiped_at: '2026-05-01T12:00:00Z', deletes_on: null }, error: null }) } as unknown as SupabaseClient;
  expect(await checkInactivityWipe(client, ACCOUNT)).toBe('held');
}

async function mount(props: { onBackup?: () => void; remove?: () => Promise<void>; hidden?: boolean } = {}) {
  const host = document.createElement('div');
  document.body.append(host);
  root = createRoot(host);
  await act(async () => root!.render(<DmsReturnModal onBackup={props.onBackup ?? (() => {})} remove={props.remove ?? (async () => {})} hidden={props.hidden ?? false} />));
}

const dialog = () => document.querySelector<HTMLElement>('[data-dms-return]');

describe('the return dialog after an inactivity wipe', () => {
  it('names the wipe date and the notes this device holds, and deletes them only after the word is typed', async () => {
    await heldWith(5);
    const remove = vi.fn(async () => {});
    const onBackup = vi.fn();
    await mount({ remove, onBackup });
    await vi.waitFor(() => expect(dialog()?.dataset.dmsReturn).toBe('5'));
    expect(dialog()!.textContent).toContain(`on ${new Date('2026-05-01T12:00:00Z').toLocaleDateString()}. This device still has 5 notes.`);
    await act(async () => document.querySelector<HTMLElement>('[data-dms-action="backup"]')!.click());
    expect(onBackup).toHaveBeenCalledOnce();

    const del = () => document.querySelector<HTMLButtonElement>('[data-dms-action="delete"]')!;
    await act(async () => del().click());
    expect(del().disabled).toBe(true);
    const input = document.querySelector<HTMLInputElement>('[data-dms-confirm]')!;
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
    await act(async () => {
      setter.call(input, ' delete ');
      input.dispatchEvent(new Event('input', { bubbles: true }));
    });
    expect(remove).not.toHaveBeenCalled();
    await act(async () => del().click());
    expect(remove).toHaveBeenCalledOnce();
  });

  it('follows the emptying of the own storage, and "Try again" runs it again at once', async () => {
    await heldWith(1);
    const world = pinnedWebdav(ACCOUNT, ['00000000-0000-4000-8000-000000000001']);
    world.switches.refuseFiles = true;
    await mount();
    const run = emptyingAfterWipe(ACCOUNT, { native: world.native, wipesStorage: () => true });
    const line = () => document.querySelector<HTMLElement>('[data-dms-emptying]');
    await vi.waitFor(() => expect(line()?.dataset.dmsEmptying).toBe('left'));
    expect(line()!.textContent).toContain("Some of this account's objects are still in your own storage.");
    world.switches.refuseFiles = false;
    await act(async () => document.querySelector<HTMLElement>('[data-dms-action="retry-emptying"]')!.click());
    await act(async () => run);
    expect(line()!.textContent).toBe('Your own storage was emptied: nothing of this account is left there.');
    expect(world.removals).toEqual([ACCOUNT]);
  });

  it('a hold makes the app look again where the data lives, though no pass runs to ask', async () => {
    let loads = 0;
    setOwnStorageLoader(ACCOUNT, { load: async () => ((loads += 1), { use: 'ours' }), version: async () => null });
    await ownStorageChoice(ACCOUNT);
    await heldWith(1);
    await vi.waitFor(() => expect(loads).toBe(2));
  });

  it('shows nothing without a hold, and steps aside while the backup window is open', async () => {
    await mount();
    expect(dialog()).toBeNull();
    act(() => root?.unmount());
    await heldWith(1);
    await mount({ hidden: true });
    expect(dialog()).toBeNull();
  });
});
