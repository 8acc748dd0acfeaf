import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { SupabaseClient } from '@supabase/supabase-js';
import { registerUploadSweep } from '../blobs/uploadSweeps';
import { installListHooks } from '../notesView/listHooks';
import { NEVER_SYNCED_KEY } from './localOnly';
import { setHoldPause, SYNC_PAUSED_KEY } from './syncPause';
import type { SyncPassResult } from './syncPass';
import {
  backgroundPassDue, BACKGROUND_IDLE_PASS_MS, BACKGROUND_PASS_MS, BACKGROUND_SLOW_AFTER_MS, BACKGROUND_STOP_AFTER_MS, PERIODIC_PASS_MS,
  useSync, type BackgroundFacts, type SyncHook,
} from './useSync';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const steps: string[] = [];
const account = { pubkey: 'pk-a', deviceId: 'dev-1', encryptionKey: new Uint8Array(32).fill(7), localOnly: false };
let passResult: SyncPassResult;

const snapshot = { status: 'authenticated', locked: false, account, resumeNeeded: false };
vi.mock('../account/signInLayer', () => ({
  layerSnapshot: () => snapshot,
  subscribe: () => () => {},
  signOut: vi.fn(),
}));
vi.mock('./syncPass', () => ({
  installPassEnvironment: () => {},
  runSyncPass: vi.fn(async () => {
    steps.push('pass');
    return passResult;
  }),
}));
vi.mock('../editor/stashBoot', () => ({
  holdStashesForSync: () => steps.push('hold stashes'),
  applyStashesNow: async () => {
    steps.push('apply stashes');
    return false;
  },
}));
// The settings sync is where a pass most often meets a wipe; a test sets what it does.
let settingsPass: () => void = () => {};
vi.mock('../settings/settingsSync', () => ({ setPendingSettingsTick: () => {}, syncSettings: async () => settingsPass() }));
vi.mock('./noteVersions', () => ({ drainVersionQueue: async () => {} }));
// Reading the own-storage record again is the run's first request to the service.
const recheck = vi.fn(async (_pubkey: string) => false);
vi.mock('../ownStorage/ownStorageUse', async (importOriginal) => ({
  ...(await importOriginal<typeof import('../ownStorage/ownStorageUse')>()),
  recheckOwnStorage: (pubkey: string) => recheck(pubkey),
}));
vi.mock('../editor/syncConflicts', () => ({ askConflictChoice: async () => {}, withdrawSettledConflicts: async () => {} }));

let root: Root | null = null;
let hook: SyncHook | null = null;

let client = {} as SupabaseClient;

function Probe() {
  hook = useSync(() => client);
  return null;
}

async function mount(): Promise<void> {
  const host = document.createElement('div');
  document.body.append(host);
  root = createRoot(host);
  await act(async () => root!.render(<Probe />));
  await settle();
}

/** Lets the first pass, which reads the database, run to its end. */
async function settle(): Promise<void> {
  for (let tries = 0; tries < 500 && !steps.includes('apply stashes'); tries += 1) {
    await act(async () => new Promise((resolve) => setTimeout(resolve, 10)));
  }
}

beforeEach(() => {
  steps.length = 0;
  passResult = { ran: true, pullOk: true, changed: false, pushed: 0, pulled: 0 };
  installListHooks({
    saveOpenEditors: async () => {
      await new Promise((resolve) => setTimeout(resolve, 5));
      steps.push('editor saved');
    },
  });
});
afterEach(() => {
  client = {} as SupabaseClient;
  settingsPass = () => {};
  setHoldPause(false);
  act(() => root?.unmount());
  root = null;
  hook = null;
  installListHooks({ saveOpenEditors: () => Promise.resolve() });
});

describe('the sync hook', () => {
  it('saves the open editor before the first pass and applies the last run\'s stashes after its pull', async () => {
    await mount();
    expect(steps).toEqual(['editor saved', 'pass', 'apply stashes']);
  });

  it.each([
    ['sync running', false, null],
    ['sync paused by the user', true, '1'],
  ])('a never-synced vault with %s loses its mark only when sync is on', async (_case, paused, left) => {
    localStorage.setItem(NEVER_SYNCED_KEY, '1');
    if (paused) localStorage.setItem(SYNC_PAUSED_KEY, '1');
    try {
      await mount();
      expect(localStorage.getItem(NEVER_SYNCED_KEY)).toBe(left);
    } finally {
      localStorage.removeItem(NEVER_SYNCED_KEY);
      localStorage.removeItem(SYNC_PAUSED_KEY);
    }
  });

  it('saves the open editor before every later pass too, and still passes when that save fails', async () => {
    await mount();
    steps.length = 0;
    installListHooks({ saveOpenEditors: () => Promise.reject(new Error('disk full')) });
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    await act(async () => hook!.runSync());
    expect(steps).toEqual(['pass']);
    expect(warn).toHaveBeenCalledWith('[sync] could not save the open editor before the pass');
    warn.mockRestore();
  });

  it('holds the reason of a quota refusal of the push until a pass meets none', async () => {
    await mount();
    expect(hook!.quota.refused).toBeNull();
    passResult = { ran: true, pullOk: true, changed: false, pushed: 0, pulled: 0, quotaRefused: true, quotaRefusedReason: 'noteCount' };
    await act(async () => hook!.runSync());
    expect(hook!.quota.refused).toBe('noteCount');
    passResult = { ran: false, pullOk: false, changed: false, pushed: 0, pulled: 0 };
    await act(async () => hook!.runSync());
    expect(hook!.quota.refused).toBe('noteCount');
    passResult = { ran: true, pullOk: true, changed: false, pushed: 3, pulled: 0 };
    await act(async () => hook!.runSync());
    expect(hook!.quota.refused).toBeNull();
  });

  it('ends a clean pass with the waiting uploads, and a pass whose pull failed without them', async () => {
    const unregister = registerUploadSweep('test', async () => void steps.push('uploads'));
    const failing = registerUploadSweep('broken', () => Promise.reject(new Error('offline')));
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    try {
      await mount();
      steps.length = 0;
      await act(async () => hook!.runSync());
      expect(steps).toEqual(['editor saved', 'pass', 'uploads']);
      expect(warn).toHaveBeenCalledWith('[blobStore] upload sweep failed:', 'broken', 'offline');
      steps.length = 0;
      passResult = { ran: true, pullOk: false, changed: false, pushed: 0, pulled: 0 };
      await act(async () => hook!.runSync());
      expect(steps).toEqual(['editor saved', 'pass']);
    } finally {
      unregister();
      failing();
      warn.mockRestore();
    }
  });

  it('a hold met by the settings sync stops what follows the pass, and later passes send nothing at all', async () => {
    const unregister = registerUploadSweep('test', async () => void steps.push('uploads'));
    const rpc = vi.fn(async () => ({ data: null, error: null }));
    client = { rpc } as unknown as SupabaseClient;
    try {
      await mount();
      steps.length = 0;
      settingsPass = () => setHoldPause(true);
      await act(async () => hook!.runSync());
      expect(steps).toEqual(['editor saved', 'pass']);
      steps.length = 0;
      rpc.mockClear();
      for (const trigger of [() => hook!.runSync(), () => void window.dispatchEvent(new Event('online'))]) {
        await act(async () => trigger());
        await act(async () => new Promise((resolve) => setTimeout(resolve, 20)));
      }
      expect(steps).toEqual([]);
      expect(rpc).not.toHaveBeenCalled();
    } finally {
      unregister();
    }
  });

  it('a hold taken while the open editor saves ends the run before its first request', async () => {
    await mount();
    steps.length = 0;
    recheck.mockClear();
    installListHooks({
      saveOpenEditors: async () => {
        steps.push('editor saved');
        setHoldPause(true);
      },
    });
    await act(async () => hook!.runSync());
    expect(steps).toEqual(['editor saved']);
    expect(recheck).not.toHaveBeenCalled();
  });

  it('reads the quota from the service after a pass that moved notes, and not again after one that moved nothing', async () => {
    const rpc = vi.fn(async () => ({ data: { quota_exceeded_since: '2026-01-01T00:00:00Z' as string | null, max_notes: 500, note_count: 501 }, error: null }));
    client = { rpc } as unknown as SupabaseClient;
    passResult = { ran: true, pullOk: true, changed: true, pushed: 2, pulled: 0 };
    await mount();
    expect(rpc).toHaveBeenCalledWith('get_my_quota_status');
    expect(hook!.quota).toMatchObject({ exceededSince: '2026-01-01T00:00:00Z', maxNotes: 500 });
    rpc.mockClear();
    passResult = { ran: true, pullOk: true, changed: false, pushed: 0, pulled: 0 };
    rpc.mockResolvedValue({ data: { quota_exceeded_since: null, max_notes: 500, note_count: 10 }, error: null });
    // The account is over its limit on screen: a quiet pass still asks, and the banner's state follows.
    await act(async () => hook!.runSync());
    expect(rpc).toHaveBeenCalledTimes(1);
    expect(hook!.quota.exceededSince).toBeNull();
    await act(async () => hook!.runSync());
    expect(rpc).toHaveBeenCalledTimes(1);
  });

  it('lets the timer pass in a visible window only, and counts a window coming back as activity with a pass', async () => {
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    let state: DocumentVisibilityState = 'hidden';
    const visibility = vi.spyOn(document, 'visibilityState', 'get').mockImplementation(() => state);
    try {
      await mount();
      steps.length = 0;
      await act(async () => void vi.advanceTimersByTime(PERIODIC_PASS_MS));
      await act(async () => new Promise((resolve) => setTimeout(resolve, 30)));
      // A browser page has no background passes.
      expect(steps).toEqual([]);
      state = 'visible';
      await act(async () => void vi.advanceTimersByTime(PERIODIC_PASS_MS));
      await act(async () => new Promise((resolve) => setTimeout(resolve, 30)));
      expect(steps).toEqual(['editor saved', 'pass']);
      steps.length = 0;
      await act(async () => void document.dispatchEvent(new Event('visibilitychange')));
      await act(async () => new Promise((resolve) => setTimeout(resolve, 30)));
      expect(steps).toEqual(['editor saved', 'pass']);
    } finally {
      visibility.mockRestore();
      vi.useRealTimers();
    }
  });
});

describe('passes while the window is hidden', () => {
  const NOW = 100_000_000;
  const due: BackgroundFacts = {
    desktop: true, extensionPaired: true, sessionExpired: false, lockedByHand: false, syncPaused: false,
    now: NOW, lastPassAt: NOW - BACKGROUND_PASS_MS - 1, lastActivityAt: NOW - 60_000,
  };
  it.each<[string, Partial<BackgroundFacts>, boolean]>([
    ['a paired extension on the desktop, last pass over 5 minutes ago', {}, true],
    ['the last pass just 5 minutes ago', { lastPassAt: NOW - BACKGROUND_PASS_MS }, false],
    ['in a browser page', { desktop: false }, false],
    ['with no extension paired', { extensionPaired: false }, false],
    ['with the session expired', { sessionExpired: true }, false],
    ['locked by hand', { lockedByHand: true }, false],
    ['with sync paused', { syncPaused: true }, false],
    ['idle 2 hours, last pass 10 minutes ago', { lastActivityAt: NOW - BACKGROUND_SLOW_AFTER_MS, lastPassAt: NOW - 600_000 }, false],
    ['idle 2 hours, last pass over 30 minutes ago', { lastActivityAt: NOW - BACKGROUND_SLOW_AFTER_MS, lastPassAt: NOW - BACKGROUND_IDLE_PASS_MS - 1 }, true],
    ['idle 8 hours', { lastActivityAt: NOW - BACKGROUND_STOP_AFTER_MS, lastPassAt: 0 }, false],
  ])('%s: %s', (_name, change, expected) => {
    expect(backgroundPassDue({ ...due, ...change })).toBe(expected);
  });
});
