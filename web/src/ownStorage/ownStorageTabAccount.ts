// The own-storage tab's port for a signed-in account: its record on the service, sealed with the
// account's sync key, and the account's own-storage state reset after its pinned account changed.
import type { SupabaseClient } from '@supabase/supabase-js';
import { currentKeyEpoch } from '../crypto/keyRing';
import { settingsOf } from './ownStorageKind';
import { loadRecord, recordOver, RecordReadError, RecordSaveError, removeUnreadableRecord, saveRecord, type OwnStorageRecord } from './ownStorageRecord';
import type { OwnStorageTabPort } from './ownStorageTabPort';
import { askToSendWaiting, bucketFor, ownStorageChoice, ownStorageSize, resetOwnStorage } from './ownStorageUse';
import { checkStorage, uploadAgain } from './ownStorageCheck';
import { ourBlobBackend } from '../blobs/blobBackend';
import { isLocalOnly } from '../sync/localOnly';
import { db } from '../db/database';
import type { BackLimits } from './ownStorageMove';

/** The account's usage and limit after the service recounted it (a failed recount is let pass). */
async function serviceRoom(supabase: SupabaseClient): Promise<BackLimits | null> {
  const queued = (await db.blobGC.toArray()).map((row) => row.uuid).slice(0, 5000);
  await supabase.rpc('recalculate_my_quota', { p_pending_gc: queued }).then(
    () => undefined,
    () => undefined,
  );
  const { data, error } = await supabase.rpc('get_my_quota_status');
  const record = (Array.isArray(data) ? data[0] : data) as Record<string, unknown> | null;
  if (error || typeof record !== 'object' || record === null) return null;
  const used = Number(record.total_bytes);
  const max = record.max_total_bytes === null ? null : Number(record.max_total_bytes);
  if (!Number.isFinite(used) || (max !== null && !Number.isFinite(max))) return null;
  return { maxBytes: max, usedBytes: used };
}

/** Bytes of this device's pictures and files still waiting to go up. */
async function waitingBytes(): Promise<number> {
  let bytes = 0;
  for (const table of [db.imageDedup, db.attachmentDedup]) {
    await table.each((row) => {
      if (row.pendingUpload === 1 && typeof row.encryptedSize === 'number') bytes += row.encryptedSize;
    });
  }
  return bytes;
}

export function accountTabPort(supabase: SupabaseClient, pubkey: string, syncKey: () => Uint8Array): OwnStorageTabPort {
  return {
    localOnly: () => isLocalOnly(),
    account: async () => pubkey,
    async load() {
      let loaded;
      try {
        loaded = await loadRecord(supabase, pubkey, syncKey());
      } catch (error) {
        if (error instanceof RecordReadError && error.code === 'no-table') return { kind: 'unsupported' };
        throw error;
      }
      if (loaded === null) return { kind: 'none' };
      if (loaded === 'unreadable') return { kind: 'unreadable' };
      const settings = settingsOf(loaded.record);
      if (settings === null) return { kind: 'unreadable' };
      return { kind: 'record', record: { settings, state: loaded.record.state, raw: loaded.record, nonce: loaded.nonce } };
    },
    async save(_account, settings, state, over) {
      const change = { ...settings, state } as OwnStorageRecord;
      const record = over === null ? change : recordOver(over.raw as OwnStorageRecord, change);
      const saved = await saveRecord(supabase, pubkey, record, { key: syncKey(), epoch: currentKeyEpoch() }, over?.nonce ? { nonce: over.nonce } : null);
      return { settings, state, raw: record, nonce: saved.nonce };
    },
    pinChanging: () => resetOwnStorage(pubkey),
    reset: () => resetOwnStorage(pubkey),
    sendWaiting: () => askToSendWaiting(),
    async removeUnreadable() {
      if ((await removeUnreadableRecord(supabase, pubkey, syncKey())) === 'moved') throw new RecordSaveError('moved');
    },
    fileCount: async () => (await ownStorageSize(pubkey))?.files ?? null,
    async checkFiles() {
      const choice = await ownStorageChoice(pubkey);
      return choice.use === 'bucket' ? checkStorage(choice.backend) : null;
    },
    async uploadAgain(uuids) {
      const marked = await uploadAgain(uuids);
      if (marked > 0) askToSendWaiting();
      return marked;
    },
    moveParts: () => ({
      async current() {
        const loaded = await loadRecord(supabase, pubkey, syncKey()).catch(() => null);
        return loaded === null || loaded === 'unreadable' ? null : { record: loaded.record, nonce: loaded.nonce };
      },
      open: ({ record, nonce }) => bucketFor(pubkey, record, nonce),
      limits: () => serviceRoom(supabase),
      waitingBytes,
      ours: ourBlobBackend(supabase, pubkey),
      notes: { supabase, pubkey, encryptionKey: syncKey() },
      async switchTo(over, state, notes) {
        const record = recordOver(over.record, { state, notes });
        try {
          const saved = await saveRecord(supabase, pubkey, record, { key: syncKey(), epoch: currentKeyEpoch() }, { nonce: over.nonce });
          return { record, nonce: saved.nonce };
        } catch (error) {
          if (error instanceof RecordSaveError) return null;
          throw error;
        } finally {
          // Every device-side answer about the storage follows the record's new state.
          resetOwnStorage(pubkey);
        }
      },
    }),
  };
}
