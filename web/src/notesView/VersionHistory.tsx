// The history panel of the open note: its versions on the service and those still waiting on this
// device, newest first, each restorable, and the copies of its text that sync or a restore
// replaced. A restore keeps the current text as a version first, so it can itself be undone from here.
import { useCallback, useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { versionsStayHere, accountVersions, listAccountVersions } from '../app/accountVersions';
import { keptVersions, type KeptVersion } from '../editor/versionHistory';
import { restoreVersion, type RestoreOutcome } from '../editor/versionRestore';
import { listReplacedCopies } from '../merge/replacedCopies';
import { ReplacedCopyList } from './ReplacedCopyList';
import { onVersionsWritten } from '../sync/noteVersions';

/** The service's versions and the queued ones in one list, newest first; a failed listing shows what is here. */
export async function historyOf(noteId: string): Promise<KeptVersion[]> {
  const [queued, sent] = await Promise.all([
    keptVersions(noteId),
    listAccountVersions(noteId).catch((error: unknown) => {
      console.warn('[history] service versions unavailable:', error);
      return [];
    }),
  ]);
  const fromService: KeptVersion[] = sent.map((entry) => ({
    id: entry.id,
    title: entry.title,
    body: entry.body,
    tags: entry.tags,
    ...(entry.trackers ? { trackers: entry.trackers } : {}),
    at: entry.createdAt,
  }));
  return [...fromService, ...queued].sort((left, right) => Date.parse(right.at) - Date.parse(left.at));
}

export type VersionHistoryProps = {
  noteId: string;
  /** Saves what the editor holds before a restore reads the stored note. */
  flush(): Promise<void>;
  scheduleSync(): void;
  /** The note was restored: the open editor and the list show it. */
  onRestored(): Promise<void> | void;
  onClose(): void;
};

const MESSAGES: Record<Exclude<RestoreOutcome, 'unchanged'>, string> = {
  restored: 'history.restored',
  locked: 'history.locked',
  restoreFailed: 'history.restoreFailed',
  snapshotFailed: 'history.restoreSnapshotFailed',
};

export function VersionHistory({ noteId, flush, scheduleSync, onRestored, onClose }: VersionHistoryProps) {
  const { t, i18n } = useTranslation('editor');
  const [versions, setVersions] = useState<KeptVersion[] | null>(null);
  const [message, setMessage] = useState('');
  const [round, setRound] = useState(0);
  useEffect(() => {
    let live = true;
    void historyOf(noteId).then((found) => live && setVersions(found));
    return () => {
      live = false;
    };
  }, [noteId, round]);
  useEffect(() => onVersionsWritten(() => setRound((value) => value + 1)), []);

  const restore = async (version: KeptVersion) => {
    await flush();
    const outcome = await restoreVersion(noteId, version, { versionStore: accountVersions, isLocalOnly: versionsStayHere, scheduleSync });
    if (outcome === 'restored') await onRestored();
    setMessage(outcome === 'unchanged' ? '' : t(MESSAGES[outcome]));
    setRound((value) => value + 1);
  };

  const copies = useCallback(() => listReplacedCopies(noteId), [noteId]);

  const when = (at: string) => {
    const date = new Date(at);
    return Number.isNaN(date.getTime()) ? at : date.toLocaleString(i18n.language);
  };
  return (
    <section className="zq-version-history" aria-label={t('history.title')}>
      <header>
        <h3>{t('history.title')}</h3>
        <button type="button" onClick={onClose}>
          {t('history.close')}
        </button>
      </header>
      {versions !== null && versions.length === 0 ? <p>{t('history.empty')}</p> : null}
      <ol>
        {(versions ?? []).map((version) => (
          <li key={version.id} data-version-id={version.id}>
            <time dateTime={version.at}>{when(version.at)}</time>
            <span className="zq-version-excerpt">{version.body.split('\n', 1)[0]}</span>
            <button type="button" onClick={() => void restore(version)}>
              {t('history.restore')}
            </button>
          </li>
        ))}
      </ol>
      <ReplacedCopyList load={copies} guarded={false} label={t('history.copiesTitle')} />
      {message ? <p role="status">{message}</p> : null}
    </section>
  );
}
