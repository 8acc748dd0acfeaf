// The two notices of pulled deletions: the hold waiting for the user's "Delete" or "Restore",
// and the refused deletions put back, with the account's devices to check.
import { useCallback, useState, useSyncExternalStore } from 'react';
import { useTranslation } from 'react-i18next';
import { CURRENT_PUBKEY_KEY } from '../account/authStorage';
import { readText } from '../core/storage';
import { DeviceList } from '../devices/DeviceList';
import { applyHeldDeletions, currentHold, keepHeldDeletions, refusedDeletions, subscribeDeletionGuard, clearRefused } from '../merge/pulledDeletions';

type Snapshot = { account: string | null; held: number; refused: number };

let last: Snapshot = { account: null, held: 0, refused: 0 };
function snapshot(): Snapshot {
  const account = readText(CURRENT_PUBKEY_KEY);
  const hold = currentHold();
  const refused = refusedDeletions();
  const next = {
    account,
    held: account && hold?.pubkey === account ? hold.ids.length : 0,
    refused: account && refused?.pubkey === account ? refused.count : 0,
  };
  if (next.account !== last.account || next.held !== last.held || next.refused !== last.refused) last = next;
  return last;
}

export function DeletionNotices({ onChanged }: { onChanged(): void }) {
  const { t } = useTranslation('notes');
  const state = useSyncExternalStore(subscribeDeletionGuard, snapshot);
  const [devicesOpen, setDevicesOpen] = useState(false);
  const [busy, setBusy] = useState(false);
  const decide = useCallback(
    async (run: (account: string) => Promise<void>) => {
      if (!state.account || busy) return;
      setBusy(true);
      try {
        await run(state.account);
        onChanged();
      } finally {
        setBusy(false);
      }
    },
    [state.account, busy, onChanged],
  );
  return (
    <>
      {state.held > 0 ? (
        <section className="zq-note-notice" role="alertdialog" aria-label={t('deletions.heldTitle')} data-deletion-hold="">
          <h3>{t('deletions.heldTitle')}</h3>
          <p>{t('deletions.heldText', { count: state.held })}</p>
          <button type="button" disabled={busy} onClick={() => void decide(applyHeldDeletions)}>
            {t('deletions.delete')}
          </button>
          <button type="button" disabled={busy} onClick={() => void decide(keepHeldDeletions)}>
            {t('deletions.restore')}
          </button>
        </section>
      ) : null}
      {state.refused > 0 ? (
        <section className="zq-note-notice" role="status" aria-label={t('deletions.refusedTitle')} data-deletion-refused="">
          <h3>{t('deletions.refusedTitle')}</h3>
          <p>{t('deletions.refusedText', { count: state.refused })}</p>
          <button
            type="button"
            onClick={() => {
              clearRefused();
              setDevicesOpen(true);
            }}
          >
            {t('deletions.showDevices')}
          </button>
        </section>
      ) : null}
      {devicesOpen ? (
        <section className="zq-note-notice" aria-label={t('deletions.devicesTitle')} data-device-panel="">
          <h3>{t('deletions.devicesTitle')}</h3>
          <DeviceList />
          <button type="button" onClick={() => setDevicesOpen(false)}>
            {t('deletions.close')}
          </button>
        </section>
      ) : null}
    </>
  );
}
