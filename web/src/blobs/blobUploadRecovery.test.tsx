import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { beforeEach, describe, expect, it } from 'vitest';
import { db, type DedupRow } from '../db/database';
import { setLocalOnlyFlags } from '../sync/localOnly';
import { claimRemoval, patchPending, restoreIfNotRemoving, REMOVAL_CLAIM_MS, RESTORE_GUARD_MS } from './blobUploadRecovery';
import { usePendingBlobCounts, useBlobQuotaBlocked, type PendingBlobCounts } from './usePendingUploads';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const A = '3c1e2a4b-5d6f-4a7b-8c9d-0e1f2a3b4c5d';
const B = '4d2f3b5c-6e7a-4b8c-9d0e-1f2a3b4c5d6e';
const row = (uuid: string, patch: Partial<DedupRow> = {}): DedupRow => ({ hash: `h-${uuid}`, uuid, encryptedSize: 10, pendingUpload: 1, quotaBlocked: 0, ...patch });

beforeEach(async () => {
  await db.imageDedup.clear();
  await db.attachmentDedup.clear();
  setLocalOnlyFlags({ localOnly: false });
});

describe('removal claims', () => {
  it('keeps an upload from putting back a row a removal claimed, until the guard has passed', async () => {
    const now = Date.now();
    await db.imageDedup.put(row(A));
    expect(await claimRemoval(db.imageDedup, A, () => now)).toBe(true);
    expect(await restoreIfNotRemoving(db.imageDedup, A, now + 1_000, { pendingUpload: 0 })).toBe(false);
    expect((await db.imageDedup.get(`h-${A}`))?.pendingUpload).toBe(1);

    expect(await restoreIfNotRemoving(db.imageDedup, A, now + RESTORE_GUARD_MS, { pendingUpload: 0, encryptedSize: 99 })).toBe(true);
    const restored = await db.imageDedup.get(`h-${A}`);
    expect(restored).toEqual({ hash: `h-${A}`, uuid: A, pendingUpload: 0, quotaBlocked: 0, encryptedSize: 99 });
  });

  it('holds no claim on a row that is not waiting, or with a mark too old', async () => {
    await db.imageDedup.bulkPut([row(A, { pendingUpload: 0 }), row(B)]);
    expect(await claimRemoval(db.imageDedup, A)).toBe(false);
    expect(await claimRemoval(db.imageDedup, '00000000-0000-4000-8000-000000000000')).toBe(false);
    // A clock that moved on past the claim's life between marking and checking.
    let tick = 0;
    expect(await claimRemoval(db.imageDedup, B, () => (tick += REMOVAL_CLAIM_MS))).toBe(false);
  });

  it('patches only rows still waiting', async () => {
    await db.attachmentDedup.bulkPut([row(A), row(B, { pendingUpload: 2 })]);
    expect(await patchPending(db.attachmentDedup, A, { quotaBlocked: 1 })).toBe(1);
    expect(await patchPending(db.attachmentDedup, B, { quotaBlocked: 1 })).toBe(0);
    expect((await db.attachmentDedup.get(`h-${B}`))?.quotaBlocked).toBe(0);
  });
});

describe('pending upload counts', () => {
  const mount = async () => {
    const seen: { counts?: PendingBlobCounts; blocked?: boolean } = {};
    function Probe() {
      seen.counts = usePendingBlobCounts();
      seen.blocked = useBlobQuotaBlocked(A);
      return null;
    }
    const root = createRoot(document.createElement('div'));
    await act(async () => root.render(<Probe />));
    return { seen, close: () => act(() => root.unmount()) };
  };
  const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 50)));

  it('counts waiting, blocked and refused rows of both tables and follows changes; zero in a local-only vault', async () => {
    await db.imageDedup.bulkPut([row(A, { quotaBlocked: 1 }), row(B, { hash: 'other' })]);
    await db.attachmentDedup.put(row(B, { pendingUpload: 2 }));
    const { seen, close } = await mount();
    await settle();
    expect(seen.counts).toEqual({ count: 2, blocked: 1, refused: 1 });
    expect(seen.blocked).toBe(true);

    await act(async () => void (await db.imageDedup.update(`h-${A}`, { pendingUpload: 0 })));
    await settle();
    expect(seen.counts).toEqual({ count: 1, blocked: 0, refused: 1 });
    expect(seen.blocked).toBe(false);

    await act(async () => setLocalOnlyFlags({ localOnly: true }));
    await settle();
    expect(seen.counts).toEqual({ count: 0, blocked: 0, refused: 0 });
    await close();
  });
});
