import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { configureAuthEnvironment, resetAuthEnvironment } from '../authStorage/environment';
import { clearAccountLocalState } from '../account/authStorage';
import { db } from '../db/database';
import { minClientVersion } from '../ui/devices';
import {
  commitLocalOnlyGraduation, hasUnsyncedLocalVault, isLocalOnly, isLocalTruthOnly, isNeverSyncedPausedVault, isUnsyncedLocalVault,
  LOCAL_ONLY_OWNER_KEY, markLocalOnlyVault, NEVER_SYNCED_OWNER_KEY, withBackendNetworkAllowed,
} from './localOnly';
import { forgetPulled, markPulled, pullGeneration, pulledBefore, restoreGate } from './pullState';
import { createSupabaseClient } from './serviceClient';
import { clearSyncFaults, recordStorageFault, recordSyncFault, syncFaultLog, SYNC_FAULTS_KEY } from './syncFaults';
import {
  isBelowVersionFloor, isSyncBlocked, setHoldPause, setSyncPaused, setVersionFloor, subscribeSyncState, versionFloor, VERSION_FLOOR_KEY,
  watchForNewVersion,
} from './syncPause';

beforeEach(async () => {
  localStorage.clear();
  clearSyncFaults();
  setHoldPause(false);
  forgetPulled();
  await db.kv.clear();
});

afterEach(() => {
  resetAuthEnvironment();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('the fault log', () => {
  it('counts a repeated fault up in one entry and starts a new one for any difference', () => {
    for (let i = 0; i < 3; i += 1) recordSyncFault({ step: 'push', status: 409, code: 'PGRST116', ref: 'abcd1234-ffff' });
    recordSyncFault({ step: 'push', status: 409, code: 'PGRST116', ref: 'other-id' });
    expect(syncFaultLog().map(({ step, status, code, ref, n }) => ({ step, status, code, ref, n }))).toEqual([
      { step: 'push', status: 409, code: 'PGRST116', ref: 'abcd1234', n: 3 },
      { step: 'push', status: 409, code: 'PGRST116', ref: 'other-id', n: undefined },
    ]);
    expect(JSON.parse(localStorage.getItem(SYNC_FAULTS_KEY)!)).toHaveLength(2);
  });

  it.each([
    ['3f2a9c1e-77ab', 'other'],
    ['note-9f8e7d6c5b', 'other'],
    ['a'.repeat(41), 'other'],
    ['no spaces', 'other'],
    ['', 'other'],
    [42, 'other'],
    ['23514', '23514'],
    ['PGRST202', 'PGRST202'],
    ['delete-refused', 'delete-refused'],
    ['deadbeef-cafe', 'deadbeef-cafe'],
  ])('stores the code %j as %j', (code, stored) => {
    recordSyncFault({ step: 'pull', status: 500, code });
    expect(syncFaultLog().at(-1)!.code).toBe(stored);
  });

  it('drops unknown steps and strange refs, clamps statuses, and keeps the last 20', () => {
    recordSyncFault({ step: 'upload', code: 'x' });
    expect(syncFaultLog()).toEqual([]);
    recordSyncFault({ step: 'bucket', status: 1234, code: 'x', ref: 'a/b' });
    expect(syncFaultLog()[0]).toMatchObject({ status: 0 });
    expect(syncFaultLog()[0]!.ref).toBeUndefined();
    for (let i = 0; i < 25; i += 1) recordSyncFault({ step: 'device', status: i, code: 'c' });
    expect(syncFaultLog()).toHaveLength(20);
    expect(syncFaultLog()[0]!.status).toBe(5);
  });

  it('reads the log again and tells its views when another window wrote it', () => {
    const seen = vi.fn();
    const stop = subscribeSyncState(seen);
    const elsewhere = [{ at: 1, step: 'settings', status: 500, code: 'boom', n: 2 }, { at: 2, step: 'nowhere', status: 1, code: 'x' }];
    localStorage.setItem(SYNC_FAULTS_KEY, JSON.stringify(elsewhere));
    window.dispatchEvent(new StorageEvent('storage', { key: SYNC_FAULTS_KEY }));
    expect(syncFaultLog()).toEqual([{ at: 1, step: 'settings', status: 500, code: 'boom', n: 2 }]);
    expect(seen).toHaveBeenCalled();
    stop();
  });

  it('names a storage fault by the error code, else its name; nothing in the demo', () => {
    recordStorageFault('file-up', Object.assign(new Error('quota'), { code: 'QuotaExceeded', status: 507 }), 'blob-1');
    recordStorageFault('file-down', new TypeError('failed'));
    expect(syncFaultLog().map((fault) => [fault.step, fault.status, fault.code])).toEqual([
      ['file-up', 507, 'QuotaExceeded'],
      ['file-down', 0, 'TypeError'],
    ]);
    configureAuthEnvironment({ demo: () => true });
    recordSyncFault({ step: 'push', code: 'x' });
    expect(syncFaultLog()).toHaveLength(2);
  });
});

describe('the version floor', () => {
  it.each([
    // stored, update, stored afterwards
    [{ minVersion: '0.975', issued: 5 }, ['0.980', 4], { minVersion: '0.975', issued: 5 }],
    [{ minVersion: '0.975', issued: 5 }, ['0.980', 5], { minVersion: '0.975', issued: 5 }],
    [{ minVersion: '0.975', issued: 5 }, ['0.980', 6], { minVersion: '0.980', issued: 6 }],
    [{ minVersion: '0.975', issued: 5 }, ['0.900', null], { minVersion: '0.900', issued: null }],
    [null, ['0.980', 1], { minVersion: '0.980', issued: 1 }],
    [{ minVersion: '0.975', issued: null }, [null, null], { minVersion: null, issued: null }],
  ] as const)('from %j, setVersionFloor(%j) leaves %j', (stored, [minVersion, issued], after) => {
    if (stored) localStorage.setItem(VERSION_FLOOR_KEY, JSON.stringify(stored));
    setVersionFloor(minVersion, issued as number | null);
    expect(versionFloor()).toEqual(after);
  });

  it('blocks sync and raises the devices minimum only while this version is below the floor', () => {
    const seen = vi.fn();
    const stop = subscribeSyncState(seen);
    setVersionFloor('0.974.1', 1);
    expect([isBelowVersionFloor(), isSyncBlocked()]).toEqual([false, false]);
    setVersionFloor('0.974.2', 2);
    expect([isBelowVersionFloor(), isSyncBlocked()]).toEqual([true, true]);
    expect(minClientVersion()).toBe('0.974.2');
    expect(seen).toHaveBeenCalledTimes(2);
    stop();
  });

  it('is blocked by the user pause and by a wipe hold', () => {
    setSyncPaused(true);
    expect(isSyncBlocked()).toBe(true);
    setSyncPaused(false);
    setHoldPause(true);
    expect(isSyncBlocked()).toBe(true);
    setHoldPause(false);
    expect(isSyncBlocked()).toBe(false);
  });
});

describe('watching for a newer front end', () => {
  it('asks after the delay and again every ten minutes, reporting only newer versions', async () => {
    vi.useFakeTimers();
    const answers = ['0.974.1', '0.975.0'];
    const fetchMock = vi.fn(async (_address: string) => new Response(JSON.stringify({ version: answers.shift() })));
    vi.stubGlobal('fetch', fetchMock);
    const onNewer = vi.fn();
    const stop = watchForNewVersion(onNewer);
    await vi.advanceTimersByTimeAsync(29_000);
    expect(fetchMock).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1_000);
    expect(onNewer).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(600_000);
    expect(onNewer).toHaveBeenCalledWith('0.975.0');
    expect(fetchMock.mock.calls[0]![0]).toBe('/version.json');
    stop();
    await vi.advanceTimersByTimeAsync(1_200_000);
    expect(fetchMock).toHaveBeenCalledTimes(2);
  });
});

describe('the pulled mark and the restore gate', () => {
  it('takes a mark only from the current generation', () => {
    const stale = pullGeneration();
    forgetPulled();
    markPulled(stale);
    expect(pulledBefore()).toBe(false);
    markPulled(pullGeneration());
    expect(pulledBefore()).toBe(true);
  });

  it.each([
    ['wait', {}],
    ['paused', { paused: true }],
    ['belowFloor', { paused: true, floor: '9.0' }],
    ['open', { pulled: true, paused: true }],
    ['open', { localOnly: true }],
  ] as const)('is %s for %j', (gate, state: { paused?: boolean; floor?: string; pulled?: boolean; localOnly?: boolean }) => {
    if (state.paused) setSyncPaused(true);
    if (state.floor) setVersionFloor(state.floor, 1);
    if (state.pulled) markPulled(pullGeneration());
    if (state.localOnly) localStorage.setItem('tessellarium.localOnly', '1');
    expect(restoreGate()).toBe(gate);
  });
});

describe('local-only and never-synced vaults', () => {
  it('a never-synced vault with sync paused counts as unsynced', () => {
    localStorage.setItem('tessellarium.neverSynced', '1');
    expect(isUnsyncedLocalVault()).toBe(false);
    setSyncPaused(true);
    expect([isUnsyncedLocalVault(), isNeverSyncedPausedVault(), isSyncBlocked()]).toEqual([true, true, true]);
    localStorage.setItem('tessellarium.lastSync', '2026-01-01T00:00:00Z|x');
    expect(isNeverSyncedPausedVault()).toBe(false);
  });

  it('restores the flags from the owner rows after local storage was cleared, pausing sync', async () => {
    await markLocalOnlyVault('a'.repeat(64));
    localStorage.clear();
    expect(isLocalOnly()).toBe(false);
    expect(await hasUnsyncedLocalVault()).toBe(true);
    expect([isLocalOnly(), isLocalTruthOnly(), isSyncBlocked()]).toEqual([true, true, true]);
    await commitLocalOnlyGraduation(false);
    expect([isLocalOnly(), isLocalTruthOnly()]).toEqual([false, true]);
    expect(await db.kv.get(LOCAL_ONLY_OWNER_KEY)).toBeUndefined();
    expect(await db.kv.get(NEVER_SYNCED_OWNER_KEY)).toBeDefined();
  });

  it('the demo is never local-only', async () => {
    configureAuthEnvironment({ demo: () => true });
    localStorage.setItem('tessellarium.localOnly', '1');
    expect([isLocalOnly(), await hasUnsyncedLocalVault()]).toEqual([false, false]);
  });

  it('sign-out clean-up takes the flags, their owner rows and the fault log', async () => {
    await markLocalOnlyVault('b'.repeat(64));
    recordSyncFault({ step: 'pull', code: 'x' });
    await clearAccountLocalState();
    expect([isLocalTruthOnly(), syncFaultLog().length, localStorage.getItem(SYNC_FAULTS_KEY)]).toEqual([false, 0, null]);
    expect(await db.kv.toArray()).toEqual([]);
  });

  it('service requests of a local-only vault never reach the network unless allowed for one task', async () => {
    const network = vi.fn(async () => new Response('[]', { headers: { 'content-type': 'application/json' } }));
    const client = createSupabaseClient('http://127.0.0.1:9', 'anon', { fetch: network as typeof fetch, persistSession: false });
    localStorage.setItem('tessellarium.localOnly', '1');
    // A write, which the client never retries: one refusal is one answer.
    const refused = await client.from('notes').insert({ id: 'n1' });
    expect(refused.error?.message).toContain('Network request blocked in local-only mode.');
    expect(network).not.toHaveBeenCalled();
    const allowed = await withBackendNetworkAllowed(async () => client.from('notes').insert({ id: 'n1' }));
    expect(allowed.error).toBeNull();
    expect(network).toHaveBeenCalledTimes(1);
  });
});
