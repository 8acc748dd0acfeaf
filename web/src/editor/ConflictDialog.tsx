import { useSyncExternalStore } from 'react';
import { useTranslation } from 'react-i18next';
import { Modal } from '../ui/Modal';
import { answerConflict, currentConflict, subscribeConflicts, type ConflictChoice, type ConflictVersion, type SyncConflict } from './syncConflicts';

// The question asked when a note changed here and on the service and the changes could not be merged.

function VersionSummary({ version }: { version: ConflictVersion }) {
  const { t, i18n } = useTranslation(['editor', 'notes']);
  const date = new Date(version.editedAt);
  const when = Number.isNaN(date.getTime()) ? version.editedAt : date.toLocaleString(i18n.language);
  return (
    <p className="zq-conflict-version">
      <strong>{version.title.trim() || t('notes:list.untitled')}</strong> <span className="zq-conflict-date">{when}</span>
    </p>
  );
}

export function ConflictDialog({ conflict, onChoose }: { conflict: SyncConflict; onChoose: (choice: ConflictChoice) => void }) {
  const { t } = useTranslation('editor');
  return (
    <Modal title={t('conflict.title')} escape={false} closeOnBackdrop={false} className="zq-conflict-dialog">
      <p>{t('conflict.explain')}</p>
      <section className="zq-conflict-server">
        <h3>{t('conflict.server')}</h3>
        <VersionSummary version={conflict.server} />
      </section>
      <details className="zq-conflict-local">
        <summary>{t('conflict.local')}</summary>
        <VersionSummary version={conflict.local} />
      </details>
      <div className="zq-conflict-actions">
        <button type="button" onClick={() => onChoose('local')}>
          {t('conflict.useMine')}
        </button>
        <button type="button" onClick={() => onChoose('both')}>
          {t('conflict.keepBoth')}
        </button>
        {/* Keeping the service's version is the default answer. */}
        <button type="button" className="zq-primary" autoFocus onClick={() => onChoose('server')}>
          {t('conflict.useNewer')}
        </button>
      </div>
    </Modal>
  );
}

/** Shows the waiting questions one after another; mounted once by the notes view. */
export function ConflictDialogHost() {
  const conflict = useSyncExternalStore(subscribeConflicts, currentConflict, currentConflict);
  if (!conflict) return null;
  return <ConflictDialog key={conflict.noteId} conflict={conflict} onChoose={(choice) => answerConflict(conflict.noteId, choice)} />;
}
