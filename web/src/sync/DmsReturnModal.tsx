// The dialog a device meets when the inactivity switch deleted the service's copy while it still
// held notes: sync stays held, and the way out is a backup of what this device holds and then
// removing it from this device. Nothing here sends anything to the service.
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { removeOtherAccount } from '../account/signInLayer';
import { db } from '../db/database';
import { ensureSyncStatusLoaded } from '../i18n';
import { onStorageEmptying, retryStorageEmptying, storageEmptyingNow, type StorageEmptying } from '../ownStorage/ownStorageUse';
import { Modal } from '../ui/Modal';
import { onWipeHold, wipeHold, type WipeHold } from './inactivityWipe';

/** The word to type before this device's data goes. */
export const DELETE_WORD = 'DELETE';

const removeHere = async () => {
  await removeOtherAccount();
  window.location.assign('/');
};

export function DmsReturnModal({ onBackup, hidden = false, remove = removeHere }: { onBackup: () => void; hidden?: boolean; remove?: () => Promise<void> }) {
  const { t, ready } = useTranslation('syncStatus');
  const [hold, setHold] = useState<WipeHold | null>(wipeHold);
  const [count, setCount] = useState<number | null>(null);
  const [confirming, setConfirming] = useState(false);
  const [typed, setTyped] = useState('');
  const [busy, setBusy] = useState(false);
  const [emptying, setEmptying] = useState<StorageEmptying | null>(null);
  useEffect(() => onWipeHold(setHold), []);
  useEffect(() => {
    if (hold === null) return;
    setEmptying(storageEmptyingNow(hold.pubkey));
    return onStorageEmptying((pubkey) => {
      if (pubkey === hold.pubkey) setEmptying(storageEmptyingNow(pubkey));
    });
  }, [hold]);
  useEffect(() => {
    if (hold === null) return;
    // The texts come with the count, so the dialog never shows its keys.
    void Promise.all([ensureSyncStatusLoaded(), db.notes.where('deleted').equals(0).count()]).then(
      ([, notes]) => setCount(notes),
      () => setCount(0),
    );
  }, [hold]);
  if (hold === null || hidden || !ready || count === null) return null;
  const date = hold.wipedAt ? new Date(hold.wipedAt).toLocaleDateString() : '';
  const confirmed = typed.trim().toUpperCase() === DELETE_WORD;
  return (
    // The hold stays until this device's data is gone: the dialog cannot be dismissed.
    <Modal title={t('dms.title')} onClose={() => {}} escape={false} closeOnBackdrop={false} className="zq-dms-return">
      <div data-dms-return={count}>
        <p>{t('dms.body', { date, count })}</p>
        {emptying !== null && (
          <p data-dms-emptying={emptying.phase} aria-busy={emptying.phase === 'running'} aria-live="polite">
            {emptying.phase === 'running' ? t('dms.emptying') : emptying.phase === 'done' ? t('dms.emptied') : t('dms.emptyingLeft')}
            {emptying.phase === 'left' && (
              <button type="button" className="zq-button" data-dms-action="retry-emptying" onClick={() => retryStorageEmptying(hold.pubkey)}>
                {t('dms.emptyingRetry')}
              </button>
            )}
          </p>
        )}
        {confirming && (
          <label className="zq-dms-confirm">
            {t('dms.typeDelete', { word: DELETE_WORD })}
            <input type="text" value={typed} autoComplete="off" data-dms-confirm="" onChange={(event) => setTyped(event.target.value)} />
          </label>
        )}
        <div className="zq-own-storage-actions">
          <button type="button" className="zq-button zq-button-primary" data-dms-action="backup" onClick={onBackup}>
            {t('dms.backup')}
          </button>
          <button
            type="button"
            className="zq-button zq-button-danger"
            disabled={busy || (confirming && !confirmed)}
            data-dms-action="delete"
            onClick={() => {
              if (!confirming) return setConfirming(true);
              setBusy(true);
              void remove().finally(() => setBusy(false));
            }}
          >
            {t('dms.delete')}
          </button>
        </div>
      </div>
    </Modal>
  );
}
