// Hands the editor the signed-in account's picture and file stores while an account and its key are
// in, and the device's own store otherwise; starts upload sweeps and shows their notices.
import { useEffect, useState, useSyncExternalStore } from 'react';
import { useTranslation } from 'react-i18next';
import type { SupabaseClient } from '@supabase/supabase-js';
import { layerSnapshot, subscribe } from '../account/signInLayer';
import { accountStores, editorMediaOf } from '../blobs/accountMedia';
import { QUOTA_EXCEEDED } from '../blobs/mediaStores';
import { registerUploadSweep } from '../blobs/uploadSweeps';
import { onBodyChanged, onNotesDeleted, reconcileOrphanBlobs, registerBlobCleanup, sweepBlobGC, type CleanupEnv } from '../blobs/blobCleanup';
import { blobBackend } from '../blobs/blobBackend';
import { currentPubkeyMatches } from '../account/authStorage';
import { demoMode } from '../core/demoMode';
import { installRepositoryHooks } from '../notes/notesRepo';
import { notesStore } from '../ownStorage/ownStorageUse';
import { isLocalOnly } from '../sync/localOnly';
import { isSyncBlocked } from '../sync/syncPause';
import { copyLocalDataKey, onLocalDataKeyChanged, onLocalDataKeyCleared } from '../crypto/keyRing';
import { fillEditorSlots } from '../editor/editorSlots';
import { setEditorMedia } from '../editor/mediaStore';
import { dismissToast, showToast, updateToast } from './toasts';

export const UPLOAD_TOAST_MS = 8_000;
export const PICTURE_ERROR_TOAST_MS = 6_000;

/** Mounted once by the notes view; `onQuotaExceeded` is told when a file waits for room. */
export function useAccountMedia(client: () => SupabaseClient | null, onQuotaExceeded: () => void): void {
  const { t } = useTranslation('notes');
  const layer = useSyncExternalStore(subscribe, layerSnapshot);
  const account = layer.locked ? null : layer.account;
  // A new or cleared local key belongs to another session: the stores go, and come back for the account in.
  const [keyGeneration, setKeyGeneration] = useState(0);
  useEffect(() => {
    const drop = () => {
      setEditorMedia(null);
      setKeyGeneration((generation) => generation + 1);
    };
    const stopCleared = onLocalDataKeyCleared(drop);
    const stopChanged = onLocalDataKeyChanged(drop);
    return () => {
      stopCleared();
      stopChanged();
    };
  }, []);

  useEffect(() => fillEditorSlots({ showError: (message) => void showToast(message, PICTURE_ERROR_TOAST_MS) }), []);

  const pubkey = account && !account.localOnly ? account.pubkey : null;
  const syncKey = account?.encryptionKey ?? null;
  useEffect(() => {
    const supabase = client();
    const localKey = copyLocalDataKey();
    const keyHeld = localKey !== null;
    localKey?.fill(0);
    if (pubkey === null || syncKey === null || supabase === null || !keyHeld) {
      setEditorMedia(null);
      return;
    }
    const stores = accountStores(supabase, pubkey, syncKey, {
      onUploadsHeld: (time) =>
        void showToast(t('media.uploadsHeld', { time: new Date(time).toLocaleTimeString([], { hour: '2-digit', minute: '2-digit' }) }), UPLOAD_TOAST_MS),
      onBackgroundError: (error, subject) => {
        const text = subject.name === undefined ? t('media.imageUploadFailed', { error: error.message }) : t('media.fileUploadFailed', { filename: subject.name, error: error.message });
        showToast(text, UPLOAD_TOAST_MS);
        if (error.message === QUOTA_EXCEEDED) onQuotaExceeded();
      },
    });
    setEditorMedia(
      editorMediaOf(stores, {
        onUploadStarted: (name, abort) => {
          const id = showToast(t('media.uploading', { filename: name }), undefined, { progress: 0, cancel: abort });
          return { progress: (progress) => updateToast(id, { progress: progress.fraction }), done: () => dismissToast(id) };
        },
      }),
    );
    const sweepImages = () => stores.images.processPendingUploads({ queueIfRunning: true });
    const sweepFiles = () => stores.attachments.processPendingUploads({ queueIfRunning: true });
    void sweepImages();
    void sweepFiles();
    // Later sweeps follow each clean sync pass.
    const stopImages = registerUploadSweep('imageStore', sweepImages);
    const stopFiles = registerUploadSweep('attachmentStore', sweepFiles);
    // Pictures and files no note needs any more leave once nothing could still need them.
    const cleanup: CleanupEnv = {
      supabase,
      pubkey,
      encryptionKey: syncKey,
      notes: () => notesStore(pubkey),
      now: Date.now,
      barred: () => demoMode || isLocalOnly() || isSyncBlocked() || !navigator.onLine,
      current: () => currentPubkeyMatches(pubkey),
    };
    installRepositoryHooks({
      bodyChanged: (id, oldBody, newBody) =>
        void onBodyChanged(stores.images, oldBody, newBody, id, cleanup, stores.attachments).catch((error: unknown) => console.warn('[imageGC] onBodyChanged failed:', error)),
      notesDeleted: (items) => void onNotesDeleted(stores.images, items, stores.attachments).catch((error: unknown) => console.warn('[imageGC] onNotesDeleted failed:', error)),
    });
    const stopCleanup = registerBlobCleanup('accountMedia', async () => {
      await sweepBlobGC(stores.images, stores.attachments, cleanup);
      await reconcileOrphanBlobs(cleanup, blobBackend(supabase, pubkey), stores.images);
    });
    return () => {
      stopImages();
      stopFiles();
      stopCleanup();
      installRepositoryHooks({ bodyChanged: () => {}, notesDeleted: () => {} });
      setEditorMedia(null);
    };
  }, [client, pubkey, syncKey, keyGeneration, t, onQuotaExceeded]);
}
