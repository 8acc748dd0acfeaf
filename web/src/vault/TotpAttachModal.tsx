// The dialog that puts a scanned one-time-code key on a login: the likely logins first, the live
// code of the key, and a warning before a login's different key is replaced.
import { useEffect, useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { NoteRecord } from '../notes/noteRecord';
import { Modal } from '../ui/Modal';
import { newLoginTitle, planAttach, type AttachCandidate } from './totpAttach';
import { generateTotpCode, totpSecondsRemaining, type TotpScan } from './totp';

export interface TotpAttachModalProps {
  scanned: TotpScan;
  notes: readonly NoteRecord[];
  /** Whether the item sits behind a PIN that is not open now. */
  isNoteLocked(item: NoteRecord): boolean;
  /** Writes the key to the login; rejects with the error to show. */
  onAttachExisting(item: NoteRecord): Promise<void>;
  /** Makes a new login holding the key; rejects with the error to show. */
  onCreateNew(title: string): Promise<void>;
  onClose(): void;
}

const FILTER_ABOVE = 4;

function useSecondTick(): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const handle = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(handle);
  }, []);
  return now;
}

export function TotpAttachModal({ scanned, notes, isNoteLocked, onAttachExisting, onCreateNew, onClose }: TotpAttachModalProps) {
  const { t } = useTranslation('vault');
  const plan = useMemo(() => planAttach(scanned, notes, isNoteLocked), [scanned, notes, isNoteLocked]);
  const [chosen, setChosen] = useState<string | null>(plan.preselected);
  const [filter, setFilter] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const [saved, setSaved] = useState(false);
  const now = useSecondTick();

  const all = [...plan.suggested, ...plan.others];
  const needle = filter.trim().toLowerCase();
  const shown = (list: AttachCandidate[]) =>
    needle === '' ? list : list.filter((candidate) => candidate.item.title.toLowerCase().includes(needle) || candidate.username.toLowerCase().includes(needle));
  const selected = all.find((candidate) => candidate.item.id === chosen) ?? null;
  const replacing = selected !== null && selected.hasKey && selected.key !== scanned.uri;
  const newTitle = newLoginTitle(scanned, t('totpAttach.fallbackTitle'));
  const remaining = totpSecondsRemaining(scanned.params.period, now);

  const save = async () => {
    if (chosen === null || busy || (selected?.gated ?? false)) return;
    setBusy(true);
    setError('');
    try {
      if (chosen === 'new') await onCreateNew(newTitle);
      else if (selected) await onAttachExisting(selected.item);
      setSaved(true);
    } catch (failure) {
      setError(failure instanceof Error && failure.message !== '' ? failure.message : t('totpAttach.failed'));
    } finally {
      setBusy(false);
    }
  };

  const row = (candidate: AttachCandidate) => (
    <li key={candidate.item.id}>
      <label className="zq-totp-candidate" data-login-id={candidate.item.id} data-score={candidate.score}>
        <input type="radio" name="totp-login" checked={chosen === candidate.item.id} disabled={candidate.gated} onChange={() => setChosen(candidate.item.id)} />
        <span>{candidate.item.title.trim() || t('totpAttach.untitled')}</span>
        {candidate.gated ? <small>{t('totpAttach.gated')}</small> : candidate.username !== '' && <small>{candidate.username}</small>}
        {candidate.hasKey && <small>{t('totpAttach.hasKey')}</small>}
      </label>
    </li>
  );
  const group = (label: string, list: AttachCandidate[], kind: string) =>
    list.length > 0 && (
      <section className="zq-totp-group" data-group={kind} aria-label={label}>
        <h3>{label}</h3>
        <ul>{shown(list).map(row)}</ul>
      </section>
    );

  return (
    <Modal title={t('totpAttach.title')} onClose={onClose} className="zq-totp-attach">
      <header className="zq-totp-scanned">
        <strong data-testid="totp-attach-issuer">{scanned.issuer || scanned.account || t('totpAttach.fallbackTitle')}</strong>
        {scanned.issuer !== '' && scanned.account !== '' && <span>{scanned.account}</span>}
        <p className="zq-totp-code">
          <span className="zq-totp-digits" data-testid="totp-attach-code">{generateTotpCode(scanned.params, now)}</span>
          <span className="zq-totp-left" data-danger={remaining <= 5}>{t('totp.expiresIn', { seconds: remaining })}</span>
        </p>
      </header>
      {saved ? (
        <>
          <p role="status" data-testid="totp-attach-saved">{t('totpAttach.saved')}</p>
          <button type="button" className="zq-primary" onClick={onClose}>{t('totpAttach.close')}</button>
        </>
      ) : (
        <>
          {all.length > FILTER_ABOVE && (
            <input type="search" className="zq-totp-filter" aria-label={t('totpAttach.filter')} placeholder={t('totpAttach.filter')} value={filter} onChange={(event) => setFilter(event.target.value)} />
          )}
          {group(t('totpAttach.suggested'), plan.suggested, 'suggested')}
          {group(plan.suggested.length > 0 ? t('totpAttach.others') : t('totpAttach.choose'), plan.others, 'others')}
          <label className="zq-totp-candidate" data-login-id="new">
            <input type="radio" name="totp-login" checked={chosen === 'new'} onChange={() => setChosen('new')} />
            <span>{t('totpAttach.createNew')}</span>
            <small>{t('totpAttach.createHint', { title: newTitle })}</small>
          </label>
          {replacing && <p role="alert" className="zq-vault-confirm">{t('totpAttach.replaceWarning')}</p>}
          {error !== '' && <p role="alert" className="zq-vault-error">{error}</p>}
          <footer className="zq-totp-actions">
            <button type="button" onClick={onClose}>{t('totp.cancel')}</button>
            <button type="button" className="zq-primary" data-testid="totp-attach-save" disabled={chosen === null || busy} onClick={() => void save()}>
              {chosen === 'new' ? t('totpAttach.createNew') : replacing ? t('totp.replace') : t('totpAttach.attach')}
            </button>
          </footer>
        </>
      )}
    </Modal>
  );
}
