// The history panel of the open note: its versions on the service and those still waiting on this
// device, newest first, each restorable, and the copies of its text that sync or a restore
// replaced. A restore keeps the current text as a version first, so it can itself be undone from here.
import { useCallback } from 'react';
import { useTranslation } from 'react-i18next';
import { listReplacedCopies } from '../merge/replacedCopies';
import { ReplacedCopyList } from './ReplacedCopyList';
import { useItemHistory } from './itemHistory';
import { HistoryFrame } from './HistoryFrame';

export { historyOf } from './itemHistory';

export type VersionHistoryProps = {
  noteId: string;
  /** Saves what the editor holds before a restore reads the stored note. */
  flush(): Promise<void>;
  scheduleSync(): void;
  /** The note was restored: the open editor and the list show it. */
  onRestored(): Promise<void> | void;
  onClose(): void;
};

export function VersionHistory({ noteId, flush, scheduleSync, onRestored, onClose }: VersionHistoryProps) {
  const { t } = useTranslation('editor');
  const { versions, message, busy, restore, when } = useItemHistory(noteId, { flush, onRestored, scheduleSync });

  const copies = useCallback(() => listReplacedCopies(noteId), [noteId]);

  return (
    <HistoryFrame className="zq-version-history" texts={{ title: t('history.title'), close: t('history.close'), empty: t('history.empty') }} versions={versions} message={message} onClose={onClose}>
      <ol>
        {(versions ?? []).map((version) => (
          <li key={version.id} data-version-id={version.id}>
            <time dateTime={version.at}>{when(version.at)}</time>
            <span className="zq-version-excerpt">{version.body.split('\n', 1)[0]}</span>
            <button type="button" disabled={busy} onClick={() => void restore(version)}>
              {t('history.restore')}
            </button>
          </li>
        ))}
      </ol>
      <ReplacedCopyList load={copies} guarded={false} label={t('history.copiesTitle')} />
    </HistoryFrame>
  );
}
