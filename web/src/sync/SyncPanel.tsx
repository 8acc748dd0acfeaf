// The sync status word in the sidebar and the sync panel it opens: last sync, sync now, the
// user's pause, recent activity and the support report.
import { useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { useTranslation } from 'react-i18next';
import { demoMode } from '../core/demoMode';
import { appVersion } from '../core/version';
import { readEventLog } from '../db/eventLog';
import { ensureSyncStatusLoaded } from '../i18n';
import { Modal } from '../ui/Modal';
import { SwitchRow } from '../ui/Presentational';
import { isLocalOnly } from './localOnly';
import { supportReport } from './supportReport';
import { syncFaultLog } from './syncFaults';
import { readSyncLog, subscribeSyncLog, syncLogState, type SyncLogEntry } from './syncLog';
import { isBelowVersionFloor, setSyncPaused, subscribeSyncState, useSyncPaused } from './syncPause';
import { statusWord, type StatusFacts } from './syncStatusWord';
import { usePendingBlobCounts } from '../blobs/usePendingUploads';
import { STORAGE_USAGE_CHANGED, type QuotaUsage } from './quotaStatus';
import { StorageBar } from '../ui/StorageMeter';
import { pendingFileList, type PendingFile } from './notBackedUp';
import { deleteEverywhere, listUnopened, sendMyCopyAgain, type UnopenedRow } from './unopenedRows';
import { db } from '../db/database';
import { queueFullReread, readVerifyStamp, storeVerifyStamp, type Comparison } from './compareWithServer';
import { notesInStorageNow, notesWaitingNow, onOwnStorageChoice, ownStorageStanding, usesOwnStorageNow } from '../ownStorage/ownStorageUse';

/** Asks the sync panel to open, from anywhere in the app (the own-storage tab, the quota notice). */
export const OPEN_SYNC_PANEL = 'tessellarium:open-sync-panel';

export function openSyncPanel(): void {
  window.dispatchEvent(new Event(OPEN_SYNC_PANEL));
}

/** Opens the sync panel at what uses the account's storage (the quota notice's "View usage"). */
export function openStorageUsage(): void {
  window.dispatchEvent(new CustomEvent(OPEN_SYNC_PANEL, { detail: 'usage' }));
}

let logCache: { text: string | null; entries: SyncLogEntry[] } = { text: null, entries: [] };
function syncLogSnapshot(): SyncLogEntry[] {
  const text = localStorage.getItem('tessellarium.syncLog');
  if (text !== logCache.text) logCache = { text, entries: readSyncLog() };
  return logCache.entries;
}

function useOnline(): boolean {
  const [online, setOnline] = useState(() => navigator.onLine);
  useEffect(() => {
    const update = () => setOnline(navigator.onLine);
    window.addEventListener('online', update);
    window.addEventListener('offline', update);
    return () => {
      window.removeEventListener('online', update);
      window.removeEventListener('offline', update);
    };
  }, []);
  return online;
}

/** Re-renders when the account's own-storage choice changes. */
function useOwnStorageChoiceTick(account: string | null): number {
  const [tick, setTick] = useState(0);
  useEffect(() => (account === null ? undefined : onOwnStorageChoice((changed) => changed === account && setTick((value) => value + 1))), [account]);
  return tick;
}

/** What this window knows for the status word: passes, waiting files and the own storage's standing. */
function useStatusFacts(failedNotes: number, syncing: boolean, account: string | null): StatusFacts {
  const paused = useSyncPaused();
  const files = usePendingBlobCounts();
  useOwnStorageChoiceTick(account);
  const belowFloor = useSyncExternalStore(subscribeSyncState, isBelowVersionFloor, isBelowVersionFloor);
  const log = useSyncExternalStore(subscribeSyncLog, syncLogSnapshot, syncLogSnapshot);
  const online = useOnline();
  const newest = log[log.length - 1];
  return {
    demo: demoMode,
    belowFloor,
    paused,
    online,
    syncing,
    failedNotes,
    haltedNotes: newest?.halted ? newest.halted.unreached : null,
    log: syncLogState(log),
    standing: account === null ? null : ownStorageStanding(account, files.count, syncFaultLog()),
    notesInStorage: account !== null && notesInStorageNow(account),
    waitingFiles: files.count,
    // The desktop uploads on any connection; only phone builds hold files for Wi-Fi.
    wifiHold: false,
    filesWaitingForSpace: files.blocked,
    refusedFiles: files.refused,
  };
}

type CompareNow = () => Promise<Comparison | null>;
type ReadUsage = () => Promise<QuotaUsage | null>;

export function SyncStatusEntry({
  failedNotes,
  syncing = false,
  onSyncNow,
  onCompare = null,
  onUsage = null,
  account,
}: {
  failedNotes: number;
  syncing?: boolean;
  onSyncNow: () => void;
  /** Compares this device with the service; null where there is no service. */
  onCompare?: CompareNow | null;
  /** Reads the account's usage of its allowance; null where there is no service. */
  onUsage?: ReadUsage | null;
  account: string | null;
}) {
  const { t, ready } = useTranslation('syncStatus');
  const [open, setOpen] = useState(false);
  const [atUsage, setAtUsage] = useState(false);
  const facts = useStatusFacts(failedNotes, syncing, account);
  useEffect(() => {
    void ensureSyncStatusLoaded();
    const show = (event: Event) => {
      setAtUsage(event instanceof CustomEvent && event.detail === 'usage');
      setOpen(true);
    };
    window.addEventListener(OPEN_SYNC_PANEL, show);
    return () => window.removeEventListener(OPEN_SYNC_PANEL, show);
  }, []);
  if (!ready || isLocalOnly()) return open ? <SyncPanel facts={facts} onSyncNow={onSyncNow} onCompare={onCompare} onUsage={onUsage} atUsage={atUsage} account={account} onClose={() => setOpen(false)} /> : null;
  const word = statusWord(facts);
  return (
    <>
      <button
        type="button"
        className="zq-sidebar-security zq-sync-word"
        data-sync-status={word.state}
        title={word.tooltip ? t(word.tooltip.key, word.tooltip.values ?? {}) : undefined}
        onClick={() => {
          setAtUsage(false);
          setOpen(true);
        }}
      >
        <span className={`zq-sync-dot zq-sync-${word.state}`} aria-hidden="true" />
        {t(word.word)}
      </button>
      {open && <SyncPanel facts={facts} onSyncNow={onSyncNow} onCompare={onCompare} onUsage={onUsage} atUsage={atUsage} account={account} onClose={() => setOpen(false)} />}
    </>
  );
}

function SyncPanel({
  facts,
  onSyncNow,
  onCompare,
  onUsage,
  atUsage = false,
  account,
  onClose,
}: {
  facts: StatusFacts;
  onSyncNow: () => void;
  onCompare: CompareNow | null;
  onUsage: ReadUsage | null;
  /** Opened to show the storage usage: that section is brought into view once it is read. */
  atUsage?: boolean;
  account: string | null;
  onClose: () => void;
}) {
  const { t } = useTranslation('syncStatus');
  const paused = useSyncPaused();
  const log = useSyncExternalStore(subscribeSyncLog, syncLogSnapshot, syncLogSnapshot);
  const [copied, setCopied] = useState(false);
  const localOnly = isLocalOnly();
  const last = [...log].reverse().find((entry) => entry.ok);
  const word = statusWord(facts);
  // Counted by the last pass; the panel draws again after each pass through the activity log.
  const waitingNotes = account === null ? 0 : notesWaitingNow(account);
  const copyReport = async () => {
    const text = supportReport({
      account: account ?? '',
      device: 'desktop',
      version: appVersion,
      filesInOwnStorage: account !== null && usesOwnStorageNow(account),
      storage: { notesBytes: 0, filesBytes: 0 },
      unsyncedNotes: facts.failedNotes,
      pendingUploads: facts.waitingFiles,
      refusedUploads: facts.refusedFiles,
      lastSync: last?.at ?? null,
      notBackedUp: [],
      passes: [...log].reverse(),
      faults: [...syncFaultLog()].reverse(),
      breadcrumbs: readEventLog(20),
    });
    await navigator.clipboard.writeText(text).then(() => setCopied(true), () => setCopied(false));
  };
  return (
    <Modal title={t('panel.title')} onClose={onClose} className="zq-sync-panel">
      <div className="zq-sync-panel-body" data-sync-panel="">
        {localOnly ? (
          <p>{t('panel.localOnly')}</p>
        ) : (
          <>
            <div className="zq-row">
              <div className="zq-row-text">
                <strong data-sync-panel-word={word.state}>{t(word.word)}</strong>
                <p className="zq-hint">{last ? t('panel.lastSync', { ago: new Date(last.at).toLocaleString() }) : t('panel.noSync')}</p>
              </div>
              <button type="button" className="zq-button" disabled={paused || !facts.online} onClick={onSyncNow}>
                {t('panel.syncNow')}
              </button>
            </div>
            {waitingNotes > 0 && (
              <p className="zq-hint" data-sync-notes-waiting={waitingNotes}>
                {t('panel.notesWaiting', { count: waitingNotes })}
              </p>
            )}
            <SwitchRow label={t('panel.pause')} description={t('panel.pauseHint')} checked={paused} onChange={(on) => setSyncPaused(on)} setting="pause-sync" />
            {onUsage && <UsageSection read={onUsage} focused={atUsage} />}
            <h3>{t('panel.where')}</h3>
            <p className="zq-hint">{t('panel.whereBody')}</p>
            {onCompare && <CompareSection compare={onCompare} facts={facts} />}
            <PendingFilesSection />
            <UnopenedSection onChanged={onSyncNow} />
            <h3>{t('panel.activity')}</h3>
            <ul className="zq-sync-activity">
              {log.length === 0 && <li className="zq-dim">{t('panel.noActivity')}</li>}
              {[...log]
                .reverse()
                .slice(0, 8)
                .map((entry) => (
                  <li key={`${entry.at}-${entry.ms}`}>
                    <span className="zq-dim">{new Date(entry.at).toLocaleTimeString()}</span>{' '}
                    {entry.ok
                      ? entry.up + entry.down === 0
                        ? t('panel.noActivity')
                        : `${t('panel.up', { count: entry.up })}, ${t('panel.down', { count: entry.down })}`
                      : t('panel.failed')}
                  </li>
                ))}
            </ul>
          </>
        )}
        <div className="zq-own-storage-actions">
          <button type="button" className="zq-button" data-sync-report="" onClick={() => void copyReport()}>
            {copied ? t('panel.reportCopied') : t('panel.report')}
          </button>
        </div>
      </div>
    </Modal>
  );
}


/** "Compare with server": the verdict, what differs, and reading everything again. */
function CompareSection({ compare, facts }: { compare: CompareNow; facts: StatusFacts }) {
  const { t } = useTranslation('syncStatus');
  const [checking, setChecking] = useState(false);
  const [result, setResult] = useState<Comparison | null>(null);
  const [reread, setReread] = useState(false);
  const [stamp, setStamp] = useState(readVerifyStamp);
  const run = async () => {
    setChecking(true);
    setReread(false);
    try {
      const answer = await compare();
      setResult(answer);
      if (answer?.verdict === 'in_sync' && facts.waitingFiles === 0 && facts.refusedFiles === 0) {
        storeVerifyStamp(answer.localTotal);
        setStamp(readVerifyStamp());
      }
    } finally {
      setChecking(false);
    }
  };
  const counts: [string, number][] = result
    ? [
        ['panel.compare.missing', result.missingLocally.length],
        ['panel.compare.stale', result.staleLocally],
        ['panel.compare.deleted', result.pendingTombstones],
        ['panel.compare.neverPushed', result.neverPushed],
      ]
    : [];
  return (
    <div className="zq-sync-compare" data-sync-compare={checking ? 'checking' : (result?.verdict ?? 'idle')}>
      <div className="zq-row">
        <div className="zq-row-text">
          <strong>{t('panel.compare.title')}</strong>
          {checking && <p className="zq-hint">{t('panel.compare.checking')}</p>}
          {!checking && result === null && stamp && <p className="zq-hint">{t('panel.compare.verified', { ago: new Date(stamp.at).toLocaleString(), count: stamp.items })}</p>}
        </div>
        <button type="button" className="zq-button" disabled={checking || !facts.online} data-sync-action="compare" onClick={() => void run()}>
          {checking ? t('panel.compare.busyButton') : t('panel.compare.title')}
        </button>
      </div>
      {!checking && result?.verdict === 'busy' && <p>{t('panel.compare.busy')}</p>}
      {!checking && result?.verdict === 'failed' && <p>{t('panel.compare.failed')}</p>}
      {!checking && result?.verdict === 'in_sync' && (
        <p>
          {facts.waitingFiles > 0
            ? t(facts.filesWaitingForSpace >= facts.waitingFiles ? 'panel.compare.inSyncNoRoom' : 'panel.compare.inSyncUploading', { count: facts.waitingFiles })
            : facts.refusedFiles > 0
              ? t('panel.compare.inSyncRefused', { count: facts.refusedFiles })
              : t('panel.compare.verified', { ago: new Date().toLocaleString(), count: result.localTotal })}
        </p>
      )}
      {!checking && result?.verdict === 'diverged' && (
        <>
          <p>{t('panel.compare.diverged')}</p>
          <ul>
            {counts
              .filter(([, count]) => count > 0)
              .map(([key, count]) => (
                <li key={key}>{t(key, { count })}</li>
              ))}
          </ul>
          {reread ? (
            <p className="zq-hint">{t('panel.compare.rereadQueued')}</p>
          ) : (
            <button
              type="button"
              className="zq-button"
              data-sync-action="reread"
              onClick={() => {
                queueFullReread();
                setReread(true);
              }}
            >
              {t('panel.compare.reread')}
            </button>
          )}
        </>
      )}
    </div>
  );
}

/** The usage bar, read when the panel opens, after every pass and after deleting for good. */
function UsageSection({ read, focused }: { read: ReadUsage; focused: boolean }) {
  const { t } = useTranslation('syncStatus');
  const [usage, setUsage] = useState<QuotaUsage | null>(null);
  const heading = useRef<HTMLHeadingElement>(null);
  const shown = usage !== null;
  useEffect(() => {
    if (!focused || !shown) return;
    heading.current?.scrollIntoView({ block: 'start' });
    heading.current?.focus();
  }, [focused, shown]);
  const passes = useSyncExternalStore(subscribeSyncLog, syncLogSnapshot, syncLogSnapshot).length;
  const [changes, setChanges] = useState(0);
  useEffect(() => {
    const changed = () => setChanges((value) => value + 1);
    window.addEventListener(STORAGE_USAGE_CHANGED, changed);
    return () => window.removeEventListener(STORAGE_USAGE_CHANGED, changed);
  }, []);
  useEffect(() => {
    let live = true;
    void read().then((next) => live && next !== null && setUsage(next));
    return () => {
      live = false;
    };
  }, [read, passes, changes]);
  if (usage === null) return null;
  return (
    <div className="zq-sync-usage" data-sync-usage={usage.used}>
      <h3 ref={heading} tabIndex={-1}>
        {t('panel.usage')}
      </h3>
      <StorageBar used={usage.used} max={usage.max} onRefresh={async () => void setUsage((await read()) ?? usage)} />
    </div>
  );
}

const UNOPENED_SHOWN = 50;

/** The service rows this device cannot open, with sending this device's copy again or deleting everywhere. */
/** The pictures and files not backed up yet, named by file and note, the most pressing first. */
function PendingFilesSection() {
  const { t } = useTranslation('syncStatus');
  const [files, setFiles] = useState<PendingFile[] | null>(null);
  useEffect(() => {
    let live = true;
    pendingFileList().then(
      (list) => live && setFiles(list),
      () => live && setFiles([]),
    );
    return () => {
      live = false;
    };
  }, []);
  if (files === null || files.length === 0) return null;
  const label = (file: PendingFile) => {
    const name = file.filename ?? t('panel.pending.unnamed');
    return file.noteTitle && !file.standalone ? t('panel.pending.inNote', { name, note: file.noteTitle }) : name;
  };
  return (
    <div className="zq-sync-pending" data-sync-pending={files.length}>
      <h3>{t('panel.pending.title', { count: files.length })}</h3>
      <ul>
        {files.map((file) => (
          <li key={file.uuid} data-pending-file={file.status}>
            <span>{label(file)}</span> <span className="zq-dim">{t(`panel.pending.${file.status}`)}</span>
          </li>
        ))}
      </ul>
    </div>
  );
}

function UnopenedSection({ onChanged }: { onChanged: () => void }) {
  const { t } = useTranslation('syncStatus');
  const [rows, setRows] = useState<(UnopenedRow & { title: string | null })[]>([]);
  const [busy, setBusy] = useState(false);
  const load = async () => {
    const { rows: listed } = await listUnopened(UNOPENED_SHOWN);
    const locals = await db.notes.bulkGet(listed.map((row) => row.id));
    setRows(listed.map((row, index) => ({ ...row, title: row.hasLocalCopy ? (locals[index]?.title ?? null) : null })));
  };
  useEffect(() => {
    void load().catch(() => setRows([]));
  }, []);
  if (rows.length === 0) return null;
  const act = async (action: (id: string) => Promise<boolean>, id: string) => {
    setBusy(true);
    try {
      if (await action(id)) onChanged();
      await load();
    } finally {
      setBusy(false);
    }
  };
  return (
    <div className="zq-sync-unopened" data-sync-unopened={rows.length}>
      <h3>{t('panel.unopened.title')}</h3>
      <p className="zq-hint">{t('panel.unopened.help')}</p>
      <ul>
        {rows.map((row) => (
          <li key={row.id} data-unopened-row={row.id}>
            <span>{row.hasLocalCopy ? row.title || t('panel.unopened.untitled') : t('panel.unopened.notHere')}</span>{' '}
            <span className="zq-dim">{t('panel.unopened.found', { ago: new Date(row.seenAt).toLocaleString() })}</span>{' '}
            {row.hasLocalCopy && (
              <button type="button" className="zq-button" disabled={busy} data-unopened-action="send" onClick={() => void act(sendMyCopyAgain, row.id)}>
                {t('panel.unopened.send')}
              </button>
            )}
            <button type="button" className="zq-button zq-button-danger" disabled={busy} data-unopened-action="delete" onClick={() => void act(deleteEverywhere, row.id)}>
              {t('panel.unopened.delete')}
            </button>
          </li>
        ))}
      </ul>
    </div>
  );
}
