// One item's kept versions as every history panel shows them, and the restore they all share. A
// restore writes what the open editor holds first and keeps the current state as a version, so the
// restore itself can be undone from the same list.
import { useEffect, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { accountVersions, listAccountVersions, versionsStayHere } from '../app/accountVersions';
import { keptVersions, type KeptVersion } from '../editor/versionHistory';
import { restoreVersion, type RestoreOutcome } from '../editor/versionRestore';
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

const RESTORE_MESSAGES: Record<Exclude<RestoreOutcome, 'unchanged'>, string> = {
  restored: 'history.restored',
  locked: 'history.locked',
  restoreFailed: 'history.restoreFailed',
  snapshotFailed: 'history.restoreSnapshotFailed',
};

export type ItemHistoryHost = {
  /** Writes what the open editor still holds, so the restore reads the stored item as the user left it. */
  flush(): Promise<unknown>;
  /** The stored item now holds the restored version. */
  onRestored(): Promise<void> | void;
  scheduleSync?: () => void;
};

/** The versions (null while listing), the outcome of the last restore, and the restore itself. */
export function useItemHistory(itemId: string, { flush, onRestored, scheduleSync }: ItemHistoryHost) {
  const { t, i18n } = useTranslation('editor');
  const [versions, setVersions] = useState<KeptVersion[] | null>(null);
  const [round, setRound] = useState(0);
  const [message, setMessage] = useState('');
  const [busy, setBusy] = useState(false);
  useEffect(() => {
    let live = true;
    void historyOf(itemId).then((found) => live && setVersions(found));
    return () => {
      live = false;
    };
  }, [itemId, round]);
  useEffect(() => onVersionsWritten(() => setRound((value) => value + 1)), []);

  const when = (at: string) => {
    const date = new Date(at);
    return Number.isNaN(date.getTime()) ? at : date.toLocaleString(i18n.language);
  };
  const restore = async (version: KeptVersion) => {
    if (busy) return;
    setBusy(true);
    try {
      await flush();
      const outcome = await restoreVersion(itemId, version, { versionStore: accountVersions, isLocalOnly: versionsStayHere, ...(scheduleSync ? { scheduleSync } : {}) });
      if (outcome === 'restored') await onRestored();
      setMessage(outcome === 'unchanged' ? '' : t(RESTORE_MESSAGES[outcome]));
      setRound((value) => value + 1);
    } finally {
      setBusy(false);
    }
  };
  return { versions, message, busy, restore, when };
}
