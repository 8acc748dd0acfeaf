// The own-storage tab driven as a person does, over a fake native side (its prompt outcome is a
// switch) and a fake storage: the setup pages, where native refusals land, and that no pending
// account outlives a failed test or the tab.
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { StorageCommandError } from './ownStorageNative';
import { OwnStorageTab, type TabNative } from './OwnStorageTab';
import { RecordSaveError, type MoveParts, type OwnStorageTabPort, type SavedRecord } from './ownStorageTabPort';
import { moveWorld, S3_RECORD } from './notesMoveTesting';
import { settingsOf } from './ownStorageKind';
import type { FileCheck } from './ownStorageCheck';
import { newKey } from '../sync/syncTestKit';
import { fakeStorage, type StorageSwitches } from './testing';

vi.mock('./ownStoragePlatform', async (importOriginal) => ({ ...(await importOriginal<typeof import('./ownStoragePlatform')>()), ownStorageThroughNative: () => true }));

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const ACCOUNT = '3c'.repeat(32);

function fakeNative(options: { beginFails?: string; switches?: StorageSwitches } = {}) {
  const calls: string[] = [];
  const begun: unknown[] = [];
  let pinned: unknown = null;
  let pending: Record<string, unknown> | null = null;
  const storage = fakeStorage((options.switches?.mkcol !== undefined ? 'webdav' : 's3'), options.switches ?? {}, 'path', ACCOUNT);
  const native: TabNative = {
    async beginStorage(request) {
      calls.push('begin');
      begun.push(request);
      if (options.beginFails) throw new StorageCommandError(options.beginFails);
      pending = request as Record<string, unknown>;
      return null;
    },
    async cancelStorage() {
      calls.push('cancel');
      pending = null;
      return null;
    },
    async commitStorage() {
      calls.push('commit');
      pinned = { ...pending, host: 's3.example.net', port: null };
      pending = null;
      return 'device';
    },
    async storageStatus() {
      return { pinned, secret: pinned ? 'device' : 'none', pending, tested: false };
    },
    adoptStorage: async () => (calls.push('adopt'), 'device'),
    askStorageSecret: async () => (calls.push('ask'), 'device'),
    async removeStorage() {
      calls.push('remove');
      pinned = null;
      return null;
    },
    nativeS3Transport: () => storage.transport,
  };
  return { native, calls, begun, storage };
}

function fakePort(kind: 'records' | 'unsupported' | 'local-only' | 'unreadable' = 'records', removal: 'removed' | 'moved' = 'removed', parts: MoveParts | null = null) {
  const saved: SavedRecord[] = [];
  let unreadable = kind === 'unreadable';
  let removals = 0;
  const files = { count: null as number | null, check: null as FileCheck | null, uploaded: [] as string[] };
  const port: OwnStorageTabPort = {
    localOnly: () => kind === 'local-only',
    account: async () => ACCOUNT,
    load: async () =>
      unreadable ? { kind: 'unreadable' } : kind === 'unsupported' ? { kind: 'unsupported' } : saved.length ? { kind: 'record', record: saved[saved.length - 1]! } : { kind: 'none' },
    async save(_account, settings, state) {
      const record = { settings, state, raw: { ...settings, state } };
      saved.push(record);
      return record;
    },
    pinChanging: () => {},
    reset: () => {},
    sendWaiting: () => {},
    async removeUnreadable() {
      removals += 1;
      if (removal === 'moved') throw new RecordSaveError('moved');
      unreadable = false;
    },
    moveParts: () => parts,
    fileCount: async () => files.count,
    checkFiles: async () => files.check,
    uploadAgain: async (uuids) => (files.uploaded.push(...uuids), uuids.length),
  };
  return { port, saved, removals: () => removals, files };
}

let root: Root | null = null;
let host: HTMLElement;
afterEach(() => {
  act(() => root?.unmount());
  root = null;
  document.body.innerHTML = '';
});

async function mount(native: TabNative, port: OwnStorageTabPort) {
  host = document.createElement('div');
  document.body.append(host);
  root = createRoot(host);
  await act(async () => root!.render(<OwnStorageTab native={native} port={port} />));
  await vi.waitFor(() => expect(host.querySelector('[data-own-storage-page]')).not.toBeNull());
}

const $ = (selector: string) => host.querySelector<HTMLElement>(selector);
async function click(selector: string) {
  await vi.waitFor(() => expect($(selector)).not.toBeNull());
  await act(async () => $(selector)!.click());
}
async function type(field: string, value: string) {
  const input = $(`[data-own-storage-field="${field}"]`) as HTMLInputElement;
  const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
  await act(async () => {
    setter.call(input, value);
    input.dispatchEvent(new Event('input', { bubbles: true }));
  });
}
async function toConnect(kind: 's3' | 'webdav' = 's3') {
  await click('[data-own-storage-action="start"]');
  const tick = $('[data-own-storage-understand]') as HTMLInputElement;
  expect(($('[data-own-storage-action="next"]') as HTMLButtonElement).disabled).toBe(true);
  await act(async () => tick.click());
  await click('[data-own-storage-action="next"]');
  if (kind === 'webdav') {
    await click('[data-own-storage-kind="webdav"]');
    await type('address', 'https://dav.example.net/dav/');
    await type('user', 'davuser');
  } else {
    await type('endpoint', ' https://s3.example.net/ ');
    await type('bucket', 'notes');
    await type('keyId', 'GKTESTKEY');
  }
}

describe('OwnStorageTab', () => {
  it('sets up S3 from the intro to a saved record and a kept account', async () => {
    const { native, calls, begun } = fakeNative();
    const { port, saved } = fakePort();
    await mount(native, port);
    await toConnect();
    await click('[data-own-storage-action="test"]');
    await vi.waitFor(() => expect($('[data-own-storage-summary]')?.dataset.ownStorageSummary).toBe('pass'));
    expect(begun).toEqual([{ kind: 's3', endpoint: 'https://s3.example.net', bucket: 'notes', region: 'us-east-1', keyId: 'GKTESTKEY', style: 'path', account: ACCOUNT }]);
    expect([...host.querySelectorAll('[data-step]')].map((step) => (step as HTMLElement).dataset.state)).toEqual(['pass', 'pass', 'pass', 'pass', 'pass', 'pass']);
    expect(host.textContent).toContain('Your storage works. The test file was cleaned up.');
    await click('[data-own-storage-action="save"]');
    await vi.waitFor(() => expect($('[data-own-storage-page="connected"]')).not.toBeNull());
    expect(saved.map((record) => record.state)).toEqual(['moving']);
    expect(calls).toEqual(['begin', 'commit']);
    expect($('[data-own-storage-card]')?.dataset.secret).toBe('device');
  });

  it('offers nothing in a vault kept on this device, and touches no native command', async () => {
    const { native, calls } = fakeNative();
    await mount(native, fakePort('local-only').port);
    expect($('[data-own-storage-page="local-only"] [data-local-only-notice]')).not.toBeNull();
    expect($('[data-own-storage-action="start"]')).toBeNull();
    expect(calls).toEqual([]);
  });

  it.each([
    ['bad-bucket', '[data-own-storage-field="bucket"]', 'A bucket name has 3 to 63 lower-case letters, digits, dots and hyphens.'],
    ['refused-address', '[data-own-storage-field="endpoint"]', 'This address is not allowed. Use a public HTTPS address.'],
    ['cancelled', '[data-own-storage-danger]', 'The window was closed, so nothing was tested.'],
    ['paused', '[data-own-storage-danger]', 'Wait a moment, then try again.'],
    ['busy', '[data-own-storage-danger]', 'Another window of the app is open. Close it, then try again.'],
  ])('a begin refused with "%s" shows where it belongs and leaves nothing pending', async (word, where, text) => {
    const { native, calls } = fakeNative({ beginFails: word });
    await mount(native, fakePort().port);
    await toConnect();
    await click('[data-own-storage-action="test"]');
    await vi.waitFor(() => expect($('[data-own-storage-page="connect"]')).not.toBeNull());
    const shown = where.includes('field') ? $(where)!.closest('.zq-field')! : $(where)!;
    expect(shown.textContent).toContain(text);
    expect(calls).toEqual(['begin']);
  });

  it('a failed WebDAV test names the fault and cancels the pending account; a passed one is cancelled when the tab closes', async () => {
    const failing = fakeNative({ switches: { mkcol: 409 } });
    await mount(failing.native, fakePort().port);
    await toConnect('webdav');
    await click('[data-own-storage-action="test"]');
    await vi.waitFor(() => expect($('[data-own-storage-summary]')?.dataset.ownStorageSummary).toBe('fail'));
    expect($('[data-step="folder"]')?.textContent).toContain('The folder in the address does not exist.');
    expect(failing.calls).toEqual(['begin', 'cancel']);
    expect(failing.storage.ops.filter((op) => op.kind === 'put')).toEqual([]);
    act(() => root!.unmount());
    root = null;

    const passing = fakeNative({ switches: { mkcol: 405 } });
    await mount(passing.native, fakePort('unsupported').port);
    await toConnect('webdav');
    await click('[data-own-storage-action="test"]');
    await vi.waitFor(() => expect($('[data-own-storage-summary]')?.dataset.ownStorageSummary).toBe('pass'));
    // A service that keeps no records: the test passes, nothing can be saved.
    expect(($('[data-own-storage-action="save"]') as HTMLButtonElement).disabled).toBe(true);
    expect(host.textContent).toContain('This server does not keep own storage settings yet');
    await act(async () => root!.unmount());
    root = null;
    expect(passing.calls).toEqual(['begin', 'cancel']);
  });

  it('settings that do not open are removed only after the confirmation; a record changed meanwhile is kept and said', async () => {
    const removed = fakePort('unreadable');
    await mount(fakeNative().native, removed.port);
    expect($('[data-own-storage-page="connected"]')?.textContent).toContain('Your storage settings could not be opened on this device.');
    await click('[data-own-storage-action="remove-unreadable"]');
    expect(removed.removals()).toBe(0);
    expect($('[data-own-storage-confirm-remove]')?.textContent).toContain('nothing there is deleted');
    await click('[data-own-storage-action="remove-unreadable"]');
    await vi.waitFor(() => expect($('[data-own-storage-page="intro"]')).not.toBeNull());
    expect(removed.removals()).toBe(1);
    act(() => root!.unmount());
    root = null;

    const moved = fakePort('unreadable', 'moved');
    await mount(fakeNative().native, moved.port);
    await click('[data-own-storage-action="remove-unreadable"]');
    await click('[data-own-storage-action="remove-unreadable"]');
    await vi.waitFor(() => expect($('[data-own-storage-danger]')?.textContent).toContain('Another device changed your storage settings meanwhile.'));
    expect($('[data-own-storage-page="connected"]')).not.toBeNull();
  });

  it.each<[string, 'webdav' | 's3', number | null, boolean]>([
    ['warns when a WebDAV folder holds 80,000 files', 'webdav', 80_000, true],
    ['says nothing below 80,000 files', 'webdav', 79_999, false],
    ['says nothing when the folder cannot be listed', 'webdav', null, false],
    ['says nothing for S3, which lists page by page', 's3', 120_000, false],
  ])('the connected card %s', async (_case, kind, count, warned) => {
    const { port, saved, files } = fakePort();
    files.count = count;
    const settings = kind === 'webdav' ? ({ kind, address: 'https://dav.example.test/notes/', user: 'me' } as const) : settingsOf({ ...S3_RECORD })!;
    saved.push({ settings, state: 'active', raw: { ...settings, state: 'active' } });
    await mount(fakeNative().native, port);
    await act(async () => {});
    expect($('[data-own-storage-dav-warning]') !== null).toBe(warned);
    if (warned) expect(host.textContent).toContain('Your storage folder holds 80,000 files');
  });

  it('checks an active storage from the connected card and sends again the missing files this device holds', async () => {
    const { port, saved, files } = fakePort();
    const settings = settingsOf({ ...S3_RECORD })!;
    saved.push({ settings, state: 'active', raw: { ...settings, state: 'active' } });
    await mount(fakeNative().native, port);
    await click('[data-own-storage-action="check"]');
    await vi.waitFor(() => expect($('[data-own-storage-check]')?.dataset.ownStorageCheck).toBe('failed'));
    expect(host.textContent).toContain('Your storage did not list its files.');

    files.check = { expected: 5, found: 3, sizesWrong: 1, leftOver: 0, missingHere: ['b4'], missingElsewhere: 1 };
    await click('[data-own-storage-action="check"]');
    await vi.waitFor(() => expect($('[data-own-storage-check]')?.dataset.ownStorageCheck).toBe('done'));
    for (const line of ['5 files expected, 3 found', '1 file is there at another size', 'Nothing left over', '2 files are missing from your storage.', '1 is on this device.', '1 is not on this device.']) {
      expect(host.textContent).toContain(line);
    }
    await click('[data-own-storage-action="upload-again"]');
    await vi.waitFor(() => expect($('[data-own-storage-queued]')?.dataset.ownStorageQueued).toBe(''));
    expect(files.uploaded).toEqual(['b4']);
    expect($('[data-own-storage-action="upload-again"]')).toBeNull();
  });

  describe('moves from the connected card', () => {
    /** A tab whose record and data are the move world's: the card shows its state, the view runs its move. */
    async function mountMove(state: 'moving' | 'active') {
      const world = moveWorld(newKey(), 'in', state);
      const { native } = fakeNative();
      const { port } = fakePort('records', 'removed', world.deps);
      port.load = async () => {
        const current = world.saved()!;
        return { kind: 'record', record: { settings: settingsOf(current.record)!, state: current.record.state, raw: current.record, nonce: current.nonce } };
      };
      await mount(native, port);
      return world;
    }

    it('moves files and notes in from the saved record, and the card then says they are there', async () => {
      const world = await mountMove('moving');
      expect($('[data-own-storage-state]')?.dataset.ownStorageState).toBe('moving');
      await click('[data-own-storage-action="move-in"]');
      expect($('[data-own-storage-move]')?.dataset.phase).toBe('offer');
      await click('[data-own-storage-action="move-start"]');
      await vi.waitFor(() => expect($('[data-own-storage-move]')?.dataset.phase).toBe('done'));
      expect(host.textContent).toContain('2 files');
      expect(world.switches).toEqual([['active', 'storage']]);
      await click('[data-own-storage-action="move-done"]');
      await vi.waitFor(() => expect($('[data-own-storage-state]')?.dataset.ownStorageState).toBe('active'));
      expect(host.textContent).toContain('Your notes, their history, your settings, your pictures and your files are in your own storage.');
    });

    it('a storage that refuses pauses with its reason, and "Try now" finishes once it takes files again', async () => {
      const world = await mountMove('moving');
      world.theirs.switches.refusePuts = true;
      await click('[data-own-storage-action="move-in"]');
      await click('[data-own-storage-action="move-start"]');
      await vi.waitFor(() => expect($('[data-own-storage-move-paused]')?.dataset.ownStorageMovePaused).toBe('to'));
      expect(host.textContent).toContain('Paused: your storage did not take a file');
      expect(world.switches).toEqual([]);
      world.theirs.switches.refusePuts = false;
      await click('[data-own-storage-action="move-start"]');
      await vi.waitFor(() => expect($('[data-own-storage-move]')?.dataset.phase).toBe('done'));
    });

    it('going offline pauses the move, and it goes on by itself when the browser is online again', async () => {
      const world = await mountMove('moving');
      world.control.online = false;
      await click('[data-own-storage-action="move-in"]');
      await click('[data-own-storage-action="move-start"]');
      await vi.waitFor(() => expect($('[data-own-storage-move-paused]')?.dataset.ownStorageMovePaused).toBe('offline'));
      expect(host.textContent).toContain('Paused: no connection');
      world.control.online = true;
      await act(async () => window.dispatchEvent(new Event('online')));
      await vi.waitFor(() => expect($('[data-own-storage-move]')?.dataset.phase).toBe('done'));
    });

    it('a move back offers to start only when the storage files and the waiting uploads fit the service', async () => {
      const world = await mountMove('active');
      world.theirs.held.set('f-9', new Uint8Array(30));
      world.control.limits = { maxBytes: 60, usedBytes: 20 };
      world.control.waitingBytes = 11;
      await click('[data-own-storage-action="move-back"]');
      await vi.waitFor(() => expect($('[data-own-storage-fit]')?.dataset.ownStorageFit).toBe('no'));
      expect(host.textContent).toContain('Your files do not fit yet');
      expect($('[data-own-storage-action="move-start"]')).toBeNull();
      expect(world.switches).toEqual([]);

      world.control.waitingBytes = 10;
      await click('[data-own-storage-action="move-cancel"]');
      await click('[data-own-storage-action="move-back"]');
      await vi.waitFor(() => expect($('[data-own-storage-fit]')?.dataset.ownStorageFit).toBe('yes'));
      expect(host.textContent).toMatch(/Your 1 file, .*, is copied back/);
      await click('[data-own-storage-action="move-start"]');
      await vi.waitFor(() => expect($('[data-own-storage-move]')?.dataset.phase).toBe('done'));
      expect(world.switches.map(([state]) => state)).toEqual(['leaving', 'left']);
    });

    it('a move back whose limits the service does not give pauses before anything switches', async () => {
      const world = await mountMove('active');
      world.control.limits = null;
      await click('[data-own-storage-action="move-back"]');
      await vi.waitFor(() => expect($('[data-own-storage-move-paused]')?.dataset.ownStorageMovePaused).toBe('to'));
      expect(world.switches).toEqual([]);
      world.control.limits = { maxBytes: null, usedBytes: 0 };
      await click('[data-own-storage-action="move-start"]');
      await vi.waitFor(() => expect($('[data-own-storage-fit]')?.dataset.ownStorageFit).toBe('yes'));
    });

    it('a move back cancelled after the record switched to leaving returns it to active', async () => {
      const world = await mountMove('active');
      world.ours.switches.refusePuts = true;
      world.theirs.held.set('f-9', new Uint8Array(3));
      await click('[data-own-storage-action="move-back"]');
      await click('[data-own-storage-action="move-start"]');
      await vi.waitFor(() => expect($('[data-own-storage-move-paused]')?.dataset.ownStorageMovePaused).toBe('to'));
      expect(host.textContent).toContain('Paused: Tessellarium storage did not take a file');
      expect(world.saved()!.record.state).toBe('leaving');
      await click('[data-own-storage-action="move-cancel"]');
      await vi.waitFor(() => expect($('[data-own-storage-state]')?.dataset.ownStorageState).toBe('active'));
      expect(world.switches.map(([state]) => state)).toEqual(['leaving', 'active']);
    });
  });
});
