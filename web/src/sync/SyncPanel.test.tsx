// The sidebar's status word and the panel it opens, mounted as the notes view shows them: the
// pause switch turns sync off (and the word says so), the own-storage tab's request opens it.
import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { openSyncPanel, SyncStatusEntry } from './SyncPanel';
import { isSyncPaused, setSyncPaused } from './syncPause';
import { recordSyncPass } from './syncLog';
import { clearSyncFaults, recordSyncFault } from './syncFaults';
import { db } from '../db/database';
import i18n from '../i18n';
import { compareWithServer, type Comparison } from './compareWithServer';
import { fakeClient } from './syncTestKit';
import { readQuotaUsage, STORAGE_USAGE_CHANGED, type QuotaUsage } from './quotaStatus';
import { listUnopenedRows, settleUnopened } from './unopenedRows';
import { note } from './syncTestKit';
import { forgetOwnStorageMemory, ownStorageChoice, setOwnStorageLoader, type OwnStorageChoice } from '../ownStorage/ownStorageUse';
import type { BlobBackend } from '../blobs/types';
import type { ObjectStore } from '../ownStorage/objectStore';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | null = null;
afterEach(() => {
  act(() => root?.unmount());
  root = null;
  document.body.innerHTML = '';
  setSyncPaused(false);
  localStorage.clear();
  clearSyncFaults();
  forgetOwnStorageMemory();
});

const ACCOUNT = '5e'.repeat(32);

async function mount(failedNotes = 0, options: { syncing?: boolean; account?: string | null; compare?: () => Promise<Comparison | null>; usage?: () => Promise<QuotaUsage | null> } = {}) {
  const host = document.createElement('div');
  document.body.append(host);
  root = createRoot(host);
  const syncNow = vi.fn();
  // The panel's words load on demand; a loaded machine can otherwise render before they arrive.
  await i18n.loadNamespaces('syncStatus');
  await act(async () => root!.render(<SyncStatusEntry failedNotes={failedNotes} syncing={options.syncing ?? false} onSyncNow={syncNow} onCompare={options.compare ?? null} onUsage={options.usage ?? null} account={options.account ?? null} />));
  await vi.waitFor(() => expect(document.querySelector('[data-sync-status]')).not.toBeNull());
  return syncNow;
}

describe('sync status and panel', () => {
  it('the pause switch turns sync off and on, and the word follows', async () => {
    recordSyncPass({ at: Date.now(), ms: 10, ok: true, up: 1, down: 0, failed: 0 });
    await mount();
    expect(document.querySelector<HTMLElement>('[data-sync-status]')?.dataset.syncStatus).toBe('synced');
    await act(async () => document.querySelector<HTMLElement>('[data-sync-status]')!.click());
    const pause = () => document.querySelector<HTMLElement>('[data-setting="pause-sync"] [role="switch"]')!;
    await act(async () => pause().click());
    expect(isSyncPaused()).toBe(true);
    expect(document.querySelector<HTMLElement>('[data-sync-status]')?.textContent).toContain('Sync off');
    expect(pause().getAttribute('aria-checked')).toBe('true');
    await act(async () => pause().click());
    expect(isSyncPaused()).toBe(false);
  });

  it('notes that failed to push win over a clean log; another part of the app can open the panel', async () => {
    recordSyncPass({ at: Date.now(), ms: 10, ok: true, up: 0, down: 0, failed: 0 });
    await mount(2);
    const word = document.querySelector<HTMLElement>('[data-sync-status]')!;
    expect(word.dataset.syncStatus).toBe('notBackedUp');
    expect(word.title).toBe('2 notes are not backed up');
    expect(document.querySelector('[data-sync-panel]')).toBeNull();
    await act(async () => openSyncPanel());
    expect(document.querySelector('[data-sync-panel-word="notBackedUp"]')).not.toBeNull();
  });

  it.each<[string, { syncing?: boolean; waiting?: 1 | 2; storage?: boolean }, string]>([
    ['a pass running', { syncing: true, waiting: 1 }, 'syncing'],
    ['a file waiting to go up', { waiting: 1 }, 'uploading'],
    ['a file refused for good', { waiting: 2 }, 'refusedFiles'],
    ['a file waiting for an own storage that does not answer', { waiting: 1, storage: true }, 'ownStorage'],
  ])('the word sees %s', async (_name, facts, state) => {
    await db.imageDedup.clear();
    recordSyncPass({ at: Date.now(), ms: 10, ok: true, up: 0, down: 0, failed: 0 });
    if (facts.waiting) await db.imageDedup.put({ hash: 'h1', uuid: 'u1', pendingUpload: facts.waiting });
    if (facts.storage) {
      const choice: OwnStorageChoice = { use: 'bucket', backend: {} as BlobBackend, objects: {} as ObjectStore, kind: 's3', version: 'n' };
      setOwnStorageLoader(ACCOUNT, { load: async () => choice, version: async () => 'n' });
      await ownStorageChoice(ACCOUNT);
      recordSyncFault({ step: 'bucket', status: 503, code: 'ServiceUnavailable' });
    }
    await mount(0, { syncing: facts.syncing ?? false, account: ACCOUNT });
    await vi.waitFor(() => expect(document.querySelector<HTMLElement>('[data-sync-status]')?.dataset.syncStatus).toBe(state));
  });

  it('comparing while another device pushes says so instead of a divergence; a divergence offers reading everything again', async () => {
    recordSyncPass({ at: Date.now(), ms: 10, ok: true, up: 0, down: 0, failed: 0 });
    let newest = 0;
    let moving = true;
    const client = fakeClient((request) =>
      request.filters.some(([, op]) => op === 'gt')
        ? { data: [{ id: '00000000-0000-4000-8000-000000000001', updated_at: '2026-01-01T00:00:00Z', deleted_at: null }], error: null }
        : { data: [{ changed_at: `2026-02-01T00:00:0${moving ? newest++ : 0}Z` }], error: null },
    );
    await mount(0, { account: ACCOUNT, compare: () => compareWithServer(client, ACCOUNT) });
    await act(async () => document.querySelector<HTMLElement>('[data-sync-status]')!.click());
    const compare = () => document.querySelector<HTMLElement>('[data-sync-compare]')!;
    await act(async () => document.querySelector<HTMLElement>('[data-sync-action="compare"]')!.click());
    await vi.waitFor(() => expect(compare().dataset.syncCompare).toBe('busy'));
    expect(compare().textContent).toContain('Another device is syncing right now');
    moving = false;
    await act(async () => document.querySelector<HTMLElement>('[data-sync-action="compare"]')!.click());
    await vi.waitFor(() => expect(compare().dataset.syncCompare).toBe('diverged'));
    expect(compare().textContent).toContain('1 item on the server is missing here');
    localStorage.setItem('tessellarium.lastSync', 'cursor');
    await act(async () => document.querySelector<HTMLElement>('[data-sync-action="reread"]')!.click());
    expect(localStorage.getItem('tessellarium.lastSync')).toBeNull();
  });

  it('the usage bar reads the service when the panel opens and again after something was deleted for good', async () => {
    recordSyncPass({ at: Date.now(), ms: 10, ok: true, up: 0, down: 0, failed: 0 });
    let total = 800_000_000;
    const client = fakeClient(() => ({ data: { total_bytes: total, image_bytes: 300_000_000, max_total_bytes: 1_000_000_000 }, error: null }));
    await mount(0, { account: ACCOUNT, usage: () => readQuotaUsage(client, true) });
    await act(async () => document.querySelector<HTMLElement>('[data-sync-status]')!.click());
    const usage = () => document.querySelector<HTMLElement>('[data-sync-usage]')?.dataset.syncUsage;
    await vi.waitFor(() => expect(usage()).toBe('800000000'));
    expect(document.querySelector<HTMLElement>('.zq-storage-bar-fill')!.style.width).toBe('80%');
    total = 500_000_000;
    await act(async () => window.dispatchEvent(new Event(STORAGE_USAGE_CHANGED)));
    await vi.waitFor(() => expect(usage()).toBe('500000000'));
  });
  it('a note this device cannot open is listed, and sending this copy again queues it and starts a pass', async () => {
    recordSyncPass({ at: Date.now(), ms: 10, ok: true, up: 0, down: 0, failed: 0 });
    const id = '00000000-0000-4000-8000-000000000042';
    await db.notes.put(note(id, { title: 'Trip plans', dirty: 0 }));
    await settleUnopened({ failed: [{ id, nonce: 'row-nonce' }], settled: [] });
    const syncNow = await mount(0, { account: ACCOUNT });
    await act(async () => document.querySelector<HTMLElement>('[data-sync-status]')!.click());
    await vi.waitFor(() => expect(document.querySelector(`[data-unopened-row="${id}"]`)?.textContent).toContain('Trip plans'));
    await act(async () => document.querySelector<HTMLElement>('[data-unopened-action="send"]')!.click());
    await vi.waitFor(() => expect(document.querySelector('[data-sync-unopened]')).toBeNull());
    expect(syncNow).toHaveBeenCalled();
    expect(await listUnopenedRows()).toEqual([]);
    expect((await db.notes.get(id))?.syncedNonce).toBe('row-nonce');
  });
});

describe('what is not backed up', () => {
  const blob = (n: number) => `b10b0000-0000-4000-8000-${String(n).padStart(12, '0')}`;

  it('lists each waiting file once at its most severe status, named by its link and its note, refused first', async () => {
    await Promise.all([db.notes.clear(), db.imageDedup.clear(), db.attachmentDedup.clear()]);
    await db.notes.bulkPut([
      note('00000000-0000-4000-8000-000000000001', { title: 'Trip', body: `![beach.jpg](zq:img/${blob(1)}) [plan.pdf](zq:file/${blob(2)})` }),
      note('00000000-0000-4000-8000-000000000002', { title: 'Secret', body: `[pin.pdf](zq:file/${blob(3)})`, pinProtected: 1 }),
      note('00000000-0000-4000-8000-000000000003', { title: 'Old', body: `[gone.pdf](zq:file/${blob(2)})`, deleted: 1 }),
    ]);
    await db.imageDedup.bulkPut([
      { hash: 'a', uuid: blob(1), pendingUpload: 1 },
      { hash: 'b', uuid: blob(1), pendingUpload: 1, quotaBlocked: 1 },
      { hash: 'c', uuid: blob(9), pendingUpload: 0 },
    ]);
    await db.attachmentDedup.bulkPut([
      { hash: 'd', uuid: blob(2), pendingUpload: 1 },
      { hash: 'e', uuid: blob(3), pendingUpload: 2 },
    ]);
    recordSyncPass({ at: Date.now(), ms: 10, ok: true, up: 0, down: 0, failed: 0 });
    await mount(0, { account: ACCOUNT });
    await act(async () => document.querySelector<HTMLElement>('[data-sync-status]')!.click());
    await vi.waitFor(() => expect(document.querySelector('[data-sync-pending]')).not.toBeNull());
    const rows = [...document.querySelectorAll<HTMLElement>('[data-pending-file]')].map((row) => [row.dataset.pendingFile, row.textContent]);
    expect(rows).toEqual([
      ['refused', 'A file in Secret Refused by the storage'],
      ['quota', 'beach.jpg in Trip Waiting for space'],
      ['uploading', 'plan.pdf in Trip Uploading'],
    ]);
    expect(document.querySelector('[data-sync-pending] h3')?.textContent).toBe('3 files are not backed up yet');
  });
});

describe('the account usage the bar shows', () => {
  it.each([
    ['files on the service count', true, { used: 800, max: 1000 }],
    ['files in own storage do not', false, { used: 500, max: 1000 }],
  ])('%s', async (_name, filesCount, expected) => {
    const client = fakeClient(() => ({ data: [{ total_bytes: 800, image_bytes: 300, max_total_bytes: 1000 }], error: null }));
    expect(await readQuotaUsage(client, filesCount)).toEqual(expected);
  });

  it('an answer of another shape or an error reads as nothing', async () => {
    expect(await readQuotaUsage(fakeClient(() => ({ data: { total_bytes: 'x' }, error: null })), true)).toBeNull();
    expect(await readQuotaUsage(fakeClient(() => ({ data: null, error: { code: '500' } })), true)).toBeNull();
  });
});
