import { useSyncExternalStore } from 'react';
import { Trans, useTranslation } from 'react-i18next';
import { Modal } from '../ui/Modal';
import { chooseConflict, currentConflict, isResolvingConflict, subscribeConflicts, type ConflictChoice, type ConflictRecord } from './syncConflicts';

// The question asked when a note changed here and on another device and the changes could not be
// merged. Keeping the other device's version is the default answer, as it is what the account holds.

function useWhen() {
  const { i18n } = useTranslation();
  return (iso: string | undefined) => {
    const date = new Date(iso ?? '');
    return Number.isNaN(date.getTime()) ? (iso ?? '') : date.toLocaleString(i18n.language);
  };
}

export function ConflictDialog({ conflict, busy, onChoose }: { conflict: ConflictRecord; busy: boolean; onChoose: (choice: ConflictChoice) => void }) {
  const { t } = useTranslation(['editor', 'notes']);
  const when = useWhen();
  const title = (text: string | undefined) => (text ?? '').trim() || t('notes:list.untitled');
  return (
    <Modal title={t('conflict.title')} escape={false} closeOnBackdrop={false} className="zq-conflict-dialog">
      <p>
        <Trans t={t} i18nKey="conflict.explain" values={{ date: when(conflict.serverUpdatedAt) }} components={{ em: <em /> }} />
      </p>
      <section className="zq-conflict-server">
        <span className="zq-badge">{t('conflict.willBeKept')}</span> <strong>{title(conflict.serverTitle)}</strong>
      </section>
      <details className="zq-conflict-local">
        <summary>{t('conflict.showLocal', { date: when(conflict.localNote.updatedAt) })}</summary>
        <strong>{title(conflict.localNote.title)}</strong>
      </details>
      <div className="zq-conflict-actions">
        <button type="button" disabled={busy} onClick={() => onChoose('local')}>
          {t('conflict.useMine')}
        </button>
        <button type="button" disabled={busy} onClick={() => onChoose('both')}>
          {t('conflict.keepBoth')}
        </button>
        <button type="button" className="zq-primary" disabled={busy} autoFocus onClick={() => onChoose('server')}>
          {t('conflict.useOther')}
        </button>
      </div>
    </Modal>
  );
}

/** Shows the waiting questions one after another; mounted once by the notes view. */
export function ConflictDialogHost() {
  const conflict = useSyncExternalStore(subscribeConflicts, currentConflict, currentConflict);
  const resolving = () => conflict !== null && isResolvingConflict(conflict.noteId);
  const busy = useSyncExternalStore(subscribeConflicts, resolving, resolving);
  if (!conflict) return null;
  return (
    <ConflictDialog
      key={conflict.noteId}
      conflict={conflict}
      busy={busy}
      onChoose={(choice) => void chooseConflict(conflict.noteId, choice)}
    />
  );
}
