// The signed-in account's picture and file stores, made from the running app's parts, and the editor's
// view of them. The notes view makes one pair per account and key and hands the editor `editorMediaOf`.
import type { SupabaseClient } from '@supabase/supabase-js';
import { currentPubkeyMatches } from '../account/authStorage';
import { demoMode } from '../core/demoMode';
import { currentKeyEpoch, isRingKey, openWithRingAt } from '../crypto/keyRing';
import { decryptBlob } from '../crypto/seal';
import { logEvent } from '../db/eventLog';
import { attachmentMetaOf, pictureMime, type EditorMedia } from '../editor/mediaStore';
import { filesInOwnStorage } from '../ownStorage/ownStorageUse';
import { isLocalOnly } from '../sync/localOnly';
import { recordSyncFault } from '../sync/syncFaults';
import { isSyncBlocked } from '../sync/syncPause';
import { blobBackend, uploadsHeldUntil } from './blobBackend';
import { abortSavedChunkedUpload, accountChunkKeys, decryptFormat2ToMemory, streamDecryptFormat2, uploadChunkedAttachment } from './chunkedUpload';
import { AttachmentStore, Format2TooLargeError, ImageStore, type ChunkedOps, type MediaStoreEnv, type PendingGcTable, type SaveSink, type UploadProgress } from './mediaStores';

export type AccountMediaCallbacks = {
  onUploadsHeld(time: number): void;
  onBackgroundError(error: Error, subject: { uuid: string; name?: string }): void;
  /** A file's upload in the foreground: its progress, and a way for the user to stop it. */
  onUploadStarted(name: string, abort: () => void): { progress(progress: UploadProgress): void; done(): void };
};

export type AccountStores = { images: ImageStore; attachments: AttachmentStore };

/** The chunked format's upload and readers with the account's keys. */
function accountChunkedOps(syncKey: Uint8Array): ChunkedOps {
  const keys = accountChunkKeys(syncKey);
  return {
    upload: (file, meta, backend, options) => uploadChunkedAttachment(file, meta, keys, backend, options),
    abortSaved: (file, backend) => abortSavedChunkedUpload(file, keys, backend),
    toMemory: (uuid, found, backend) => decryptFormat2ToMemory(uuid, found.trailer, found.trailerBytes, keys, backend),
    toSink: (uuid, found, backend, sink, onProgress) =>
      streamDecryptFormat2(uuid, found.trailer, found.trailerBytes, keys, backend, (piece) => sink.write(piece), { onProgress }),
  };
}

/** A place on disk chosen by the user, written piece by piece where the browser can, else saved at the end. */
async function browserSaveSink(name: string, mime: string): Promise<SaveSink | null> {
  const picker = (window as { showSaveFilePicker?: (options: { suggestedName: string }) => Promise<{ createWritable(): Promise<WritableStreamDefaultWriter & FileSystemWritableFileStream> }> }).showSaveFilePicker;
  if (picker) {
    let handle;
    try {
      handle = await picker({ suggestedName: name });
    } catch {
      // The user closed the dialog.
      return null;
    }
    const writable = await handle.createWritable();
    return { write: (bytes) => writable.write(bytes as Uint8Array<ArrayBuffer>), close: () => writable.close(), abort: () => writable.abort() };
  }
  const pieces: Uint8Array<ArrayBuffer>[] = [];
  return {
    write: async (bytes) => void pieces.push(bytes.slice()),
    close: async () => {
      const url = URL.createObjectURL(new Blob(pieces, { type: mime }));
      const link = document.createElement('a');
      link.href = url;
      link.download = name;
      link.click();
      setTimeout(() => URL.revokeObjectURL(url), 60_000);
    },
    abort: async () => void pieces.splice(0),
  };
}

/** The account's rows of the service's removal queue. */
export function pendingGcTable(supabase: SupabaseClient, pubkey: string): PendingGcTable {
  const errorOf = (error: { message: string } | null) => (error ? { message: error.message } : null);
  return {
    enqueue: async (uuids) => {
      const rows = uuids.map((uuid) => ({ user_pubkey: pubkey, uuid }));
      const answer = await supabase.from('pending_blob_gc').upsert(rows, { onConflict: 'user_pubkey,uuid', ignoreDuplicates: true });
      return { error: errorOf(answer.error) };
    },
    remove: async (uuids) => {
      const answer = await supabase.from('pending_blob_gc').delete().eq('user_pubkey', pubkey).in('uuid', uuids).select('uuid');
      const rows = (answer.data ?? []) as { uuid?: unknown }[];
      return { removed: rows.map((row) => row.uuid).filter((uuid): uuid is string => typeof uuid === 'string'), error: errorOf(answer.error) };
    },
    page: async (after, limit) => {
      let query = supabase.from('pending_blob_gc').select('uuid').eq('user_pubkey', pubkey);
      if (after !== null) query = query.gt('uuid', after);
      const answer = await query.order('uuid', { ascending: true }).limit(limit);
      const rows = (answer.data ?? []) as { uuid?: unknown }[];
      return { uuids: rows.map((row) => row.uuid).filter((uuid): uuid is string => typeof uuid === 'string'), error: errorOf(answer.error) };
    },
  };
}

/** The running app's parts for one account's stores. */
export function appMediaEnv(supabase: SupabaseClient, pubkey: string, syncKey: Uint8Array, callbacks: Pick<AccountMediaCallbacks, 'onUploadsHeld' | 'onBackgroundError'>): MediaStoreEnv {
  return {
    pubkey,
    backend: blobBackend(supabase, pubkey),
    syncKey,
    rpc: async (name, args) => {
      const answer = await supabase.rpc(name, args);
      return { data: answer.data as unknown, error: answer.error ? { message: answer.error.message, code: answer.error.code } : null, status: answer.status };
    },
    pendingGc: pendingGcTable(supabase, pubkey),
    demo: () => demoMode,
    localOnly: isLocalOnly,
    // The Wi-Fi hold joins here once the program has one.
    halted: () => (isSyncBlocked() ? 'paused' : null),
    ownsAccount: () => currentPubkeyMatches(pubkey),
    inOwnStorage: () => filesInOwnStorage(pubkey),
    heldUntil: () => uploadsHeldUntil(pubkey, Date.now()),
    openSealed: (sealed, key) => {
      const opened = openWithRingAt('sync', key, (ringKey) => decryptBlob(sealed, ringKey));
      return { plain: opened.value, stale: opened.epoch !== currentKeyEpoch() || isRingKey('sync', key) };
    },
    chunked: accountChunkedOps(syncKey),
    recordFault: (fault) => recordSyncFault(fault),
    log: (event, data) => logEvent(event, data),
    onUploadsHeld: callbacks.onUploadsHeld,
    onBackgroundError: callbacks.onBackgroundError,
    saveSink: browserSaveSink,
    now: Date.now,
  };
}

/** The editor's picture and file calls on the account's stores. */
export function editorMediaOf(stores: AccountStores, callbacks: Pick<AccountMediaCallbacks, 'onUploadStarted'>): EditorMedia {
  const { images, attachments } = stores;
  return {
    async loadPicture(uuid) {
      const bytes = await images.getImage(uuid);
      if (!bytes) return null;
      return new Blob([bytes as Uint8Array<ArrayBuffer>], { type: pictureMime(bytes) ?? 'application/octet-stream' });
    },
    async storePicture(picture) {
      return images.uploadImage(new Uint8Array(await picture.arrayBuffer()));
    },
    async loadAttachment(uuid) {
      try {
        const file = await attachments.getAttachment(uuid);
        if (!file) return null;
        return { blob: new Blob([file.data as Uint8Array<ArrayBuffer>], { type: file.meta.mime }), name: file.meta.name };
      } catch (error) {
        if (!(error instanceof Format2TooLargeError)) throw error;
        return { name: '', saveToDisk: () => attachments.saveAttachmentToDisk(uuid, null) };
      }
    },
    async storeAttachment(file, name, options = {}) {
      const meta = attachmentMetaOf(file, name);
      const stop = new AbortController();
      const abort = () => stop.abort(new DOMException('Upload aborted', 'AbortError'));
      options.signal?.addEventListener('abort', abort, { once: true });
      const shown = callbacks.onUploadStarted(meta.name, abort);
      try {
        const stored = await attachments.uploadAttachment(file, meta, {
          signal: stop.signal,
          onProgress: (progress) => {
            shown.progress(progress);
            options.onProgress?.(progress.fraction);
          },
        });
        return { uuid: stored.uuid, ...meta };
      } finally {
        shown.done();
        options.signal?.removeEventListener('abort', abort);
      }
    },
    mediaHidden: () => false,
  };
}

/** The account's two stores over the running app. */
export function accountStores(supabase: SupabaseClient, pubkey: string, syncKey: Uint8Array, callbacks: Pick<AccountMediaCallbacks, 'onUploadsHeld' | 'onBackgroundError'>): AccountStores {
  const env = appMediaEnv(supabase, pubkey, syncKey, callbacks);
  return { images: new ImageStore(env), attachments: new AttachmentStore(env) };
}
