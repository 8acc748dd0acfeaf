// The backup section of the data window: "Manual" makes a backup file now, "Automatic" is filled
// by the automatic backups, "Restore" brings a sealed backup back (with this account's keys or
// another recovery phrase) once the restore gate is open.
import { useRef, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { layerSnapshot } from '../account/signInLayer';
import { afterImportWritten } from '../import/importLibrary';
import { restoreCallbacks } from './backupImporter';
import { runImport, type RunWords } from '../import/runImport';
import { reloadLockHold } from '../lock/appReLock';
import { listNotes } from '../notes/notesRepo';
import { revealItemInDir } from '../platform/nativeShell';
import { loadLocalSettings } from '../settings/settingsStore';
import { RESTORE_GATE_TEXT, restoreGate, useRestoreGate } from '../sync/pullState';
import { BackupWrongKeyError, backupFileName, buildEncryptedTextBackup, decryptFullBackupZip, decryptFullBackupZipWithForeignPhrase, type OpenWords } from './backupFormat';
import { importEncryptedBackup, type RestoreCounts, type RestoreDeps } from './backupRestore';
import {
  describeMissing,
  deviceMedia,
  exportAllMarkdownZip,
  exportEncryptedFullBackup,
  type ExportOutcome,
} from './backupActions';
import type { FullBackupInput, Progress } from './fullBackup';
import { readPhrasePicture } from './qrPicture';
import { SettingsExportRow, SettingsRestoreRow } from './SettingsFile';
import { manifestSettings } from './settingsGroups';
import { saveFailureText, saveFile, saveStream } from './saveFileNative';
import { missingWords } from './missingWords';

type Translate = (key: string, options?: Record<string, unknown>) => string;
export type BackupTab = 'manual' | 'automatic' | 'restore';

const hooks: { automatic: (() => ReactNode) | null; syncKey: () => Uint8Array | null } = {
  /** The Automatic tab's content. Until installed the tab is not shown. */
  automatic: null,
  /** The signed-in account's current "sync" key; null while locked or signed out. */
  syncKey: () => layerSnapshot().account?.encryptionKey ?? null,
};

/** Fills the Automatic tab; the test build also hands in its stand-in account's key. */
export function installBackupWindowHooks(next: Partial<typeof hooks>): void {
  Object.assign(hooks, next);
}

function openWords(t: Translate): OpenWords & { unreadable: string; writeFailed: string } {
  return {
    tooSmall: (size) => t('importExport:backup.tooSmall', { size }),
    wrongAccount: t('importExport:backup.wrongAccount'),
    invalidPhrase: t('importExport:backup.invalidPhrase'),
    wrongPhrase: t('importExport:backup.wrongPhrase'),
    unreadable: t('importExport:backupWindow.unreadable'),
    writeFailed: t('importExport:backupWindow.decryptFailed'),
  };
}

function runWords(t: Translate): RunWords {
  return {
    untitled: t('importLog:untitled'),
    part: (title, index, total) => t('importLog:partTitle', { title, index, total }),
    continued: (link) => t('importLog:continued', { link }),
    progress: (done, total) => t('importLog:mediaProgress', { done, total }),
    updating: t('importLog:updatingReferences'),
    colorName: (key) => key.charAt(0).toUpperCase() + key.slice(1),
  };
}

/** What the restore needs of the app: the gate, the key, the hold and the Import tab's writer. */
export function appRestoreDeps(t: Translate): RestoreDeps {
  return {
    gateClosed: () => {
      const gate = restoreGate();
      return gate === 'open' ? null : RESTORE_GATE_TEXT[gate];
    },
    syncKey: () => hooks.syncKey(),
    hold: reloadLockHold,
    write: async (parsed) => {
      const outcome = await runImport(parsed, { target: null, space: 'personal' }, restoreCallbacks, runWords(t));
      if (outcome.kind === 'written') afterImportWritten();
      return outcome;
    },
    words: openWords(t),
  };
}

/** Builds the sealed text backup of the whole library and saves it. */
async function exportEncryptedBackup(): Promise<ExportOutcome> {
  const settings = loadLocalSettings();
  const sealed = await buildEncryptedTextBackup(
    await listNotes(),
    hooks.syncKey(),
    settings.folders,
    settings.itemStyles as unknown as Record<string, unknown>,
    settings.customThemes as unknown as Record<string, unknown>,
    settings.factors,
    settings.customHabits,
    settings.customIcons as unknown as Record<string, unknown>,
    settings.spaceSlots as unknown as Record<string, unknown>,
  );
  const result = await saveFile(new Blob([sealed as BlobPart], { type: 'application/octet-stream' }), backupFileName('text'), {
    filters: [{ name: 'Tessellarium backup', extensions: ['zqbackup'] }],
  });
  if (result.ok) return { missing: [], ...(result.path ? { savedPath: result.path } : {}) };
  return result.reason === 'cancelled' ? { missing: [], cancelled: true } : { missing: [], failed: result };
}

async function libraryInput(progress: Progress): Promise<FullBackupInput> {
  const settings = loadLocalSettings();
  return { notes: await listNotes(), media: deviceMedia, folders: settings.folders, settings: manifestSettings(settings), progress };
}

const exportDeps = { saveBlob: saveFile, saveStream };

type ExportKind = 'zqbackupz' | 'zqbackup' | 'zip';
const EXPORT_ROWS: ReadonlyArray<{ kind: ExportKind; setting: string; title: string; text: string }> = [
  { kind: 'zqbackupz', setting: 'export.encryptedZip', title: 'encryptedZipTitle', text: 'encryptedZipText' },
  { kind: 'zqbackup', setting: 'export.encryptedBackup', title: 'encryptedBackupTitle', text: 'encryptedBackupText' },
  { kind: 'zip', setting: 'export.zipBackup', title: 'zipBackupTitle', text: 'zipBackupText' },
];

type ExportState =
  | { name: 'idle' }
  | { name: 'working'; step: string }
  | { name: 'done'; path: string | null; missing: string }
  | { name: 'failed'; message: string };

function ManualTab({ t }: { t: Translate }) {
  const [state, setState] = useState<ExportState>({ name: 'idle' });
  const run = async (kind: ExportKind) => {
    const progress: Progress = ({ step, done, total }) =>
      setState({ name: 'working', step: total !== undefined ? t('importExport:backupWindow.stepCount', { step: t(`importExport:backupWindow.steps.${step}`), done: (done ?? 0) + 1, total }) : t(`importExport:backupWindow.steps.${step}`) });
    setState({ name: 'working', step: t('importExport:backupWindow.preparing') });
    try {
      const outcome =
        kind === 'zqbackup'
          ? await exportEncryptedBackup()
          : kind === 'zqbackupz'
            ? await exportEncryptedFullBackup(await libraryInput(progress), hooks.syncKey(), backupFileName('full'), exportDeps)
            : await exportAllMarkdownZip(await libraryInput(progress), backupFileName('zip'), exportDeps);
      if (outcome.cancelled) setState({ name: 'idle' });
      else if (outcome.failed) setState({ name: 'failed', message: saveFailureText(outcome.failed, t('importExport:backupWindow.exportFailed')) });
      else setState({ name: 'done', path: outcome.savedPath ?? null, missing: describeMissing(outcome.missing, missingWords(t)) });
    } catch (error) {
      setState({ name: 'failed', message: error instanceof Error && error.message ? error.message : t('importExport:backupWindow.exportFailed') });
    }
  };
  return (
    <div data-backup-manual="">
      <p>{t('importExport:backupWindow.manualIntro')}</p>
      <h3>{t('importExport:backupWindow.fullHeading')}</h3>
      {EXPORT_ROWS.map((row) => (
        <div key={row.kind} className="zq-import-card" data-backup-row={row.setting}>
          <strong>{t(`importExport:backupWindow.${row.title}`)}</strong>
          <p>{t(`importExport:backupWindow.${row.text}`)}</p>
          <button type="button" className="zq-button zq-button-primary" disabled={state.name === 'working'} onClick={() => void run(row.kind)} data-backup-export={row.kind}>
            {t('importExport:backupWindow.exportButton')}
          </button>
        </div>
      ))}
      {state.name === 'working' && (
        <p role="status" aria-busy="true" data-backup-status="working">
          {t('importExport:backupWindow.exporting')} {state.step}
        </p>
      )}
      {state.name === 'done' && (
        <div role="status" data-backup-status={state.missing ? 'incomplete' : 'done'}>
          <p>{state.missing ? t('importExport:backupWindow.exportIncomplete') : t('importExport:backupWindow.exportComplete')}</p>
          {state.missing && <p data-backup-missing="">{state.missing}</p>}
          {state.path !== null && (
            <button type="button" className="zq-button" onClick={() => void revealItemInDir(state.path!).catch(() => undefined)} data-backup-reveal="">
              {t('importExport:backupWindow.showInFolder')}
            </button>
          )}
        </div>
      )}
      {state.name === 'failed' && (
        <p role="alert" data-backup-status="failed">
          {state.message}
        </p>
      )}
      <SettingsExportRow t={t} />
      <p className="zq-modal-subtitle">{t('importExport:backupWindow.manualFooter')}</p>
    </div>
  );
}

type RestoreKind = 'zqbackup' | 'zqbackupz' | 'zip';
const kindOf = (name: string): RestoreKind => (/\.zqbackupz$/i.test(name) ? 'zqbackupz' : /\.zqbackup$/i.test(name) ? 'zqbackup' : 'zip');

type RestorePhase =
  | { name: 'pick' }
  | { name: 'working'; status: string }
  | { name: 'foreignPhrase'; kind: RestoreKind; bytes: Uint8Array; message: string | null; busy: boolean }
  | { name: 'import'; file: File }
  | { name: 'error'; message: string };

/** Shows the own backup's import run for a zip: preview, write, pictures and files; `leave` returns to the Restore tab. */
export type BackupImporter = (zip: File, leave: () => void) => ReactNode;

function RestoreTab({ t, onRestored, onClose, importer }: { t: Translate; onRestored: (counts: RestoreCounts, toast: string) => void; onClose: () => void; importer: BackupImporter }) {
  const gate = useRestoreGate();
  const [phase, setPhase] = useState<RestorePhase>({ name: 'pick' });
  const input = useRef<HTMLInputElement>(null);

  const finish = (counts: RestoreCounts) =>
    onRestored(counts, t('importExport:backupWindow.restored', { count: counts.imported, updated: counts.updated }));

  const restore = async (kind: RestoreKind, bytes: Uint8Array, phrase: string | null) => {
    try {
      if (kind === 'zqbackup') finish(await importEncryptedBackup(bytes, phrase, appRestoreDeps(t)));
      else {
        // The sealed full backup opens to the zip the own backup's importer reads, as a picked one would be.
        const words = openWords(t);
        const zip = phrase === null ? decryptFullBackupZip(bytes, hooks.syncKey(), words) : decryptFullBackupZipWithForeignPhrase(bytes, phrase, words);
        setPhase({ name: 'import', file: new File([zip as BlobPart], 'backup.zip', { type: 'application/zip' }) });
      }
    } catch (error) {
      if (error instanceof BackupWrongKeyError) {
        setPhase({ name: 'foreignPhrase', kind, bytes, message: phrase === null ? null : error.message, busy: false });
        return;
      }
      setPhase({ name: 'error', message: error instanceof Error && error.message ? error.message : t('importExport:backupWindow.decryptFailed') });
    }
  };

  const picked = async (file: File) => {
    const kind = kindOf(file.name);
    if (kind === 'zip') {
      setPhase({ name: 'import', file });
      return;
    }
    setPhase({ name: 'working', status: t('importExport:backupWindow.decrypting') });
    await restore(kind, new Uint8Array(await file.arrayBuffer()), null);
  };

  const choose = (accept: string) => {
    if (!input.current) return;
    input.current.accept = accept;
    input.current.click();
  };

  return (
    <div data-backup-restore="" data-phase={phase.name}>
      <input
        ref={input}
        type="file"
        hidden
        data-backup-file-input=""
        onChange={(event) => {
          const file = event.target.files?.[0];
          event.target.value = '';
          if (file) void picked(file);
        }}
      />
      {phase.name === 'pick' && (
        <>
          <p>{t('importExport:backupWindow.restoreIntro')}</p>
          {gate !== 'open' && (
            <p role="note" data-restore-gate={gate}>
              {RESTORE_GATE_TEXT[gate]}
            </p>
          )}
          <div className="zq-import-card" data-backup-row="restore.fullBackup">
            <strong>{t('importExport:backupWindow.restoreFullTitle')}</strong>
            <p>{t('importExport:backupWindow.restoreFullText')}</p>
            <button type="button" className="zq-button zq-button-primary" disabled={gate !== 'open'} onClick={() => choose('.zip,application/zip')} data-backup-restore-pick="zip">
              {t('importExport:backupWindow.restoreButton')}
            </button>
          </div>
          <div className="zq-import-card" data-backup-row="restore.encryptedBackup">
            <strong>{t('importExport:backupWindow.restoreEncryptedTitle')}</strong>
            <p>{t('importExport:backupWindow.restoreEncryptedText')}</p>
            <button type="button" className="zq-button zq-button-primary" disabled={gate !== 'open'} onClick={() => choose('.zqbackup,.zqbackupz')} data-backup-restore-pick="encrypted">
              {t('importExport:backupWindow.restoreButton')}
            </button>
          </div>
          <SettingsRestoreRow t={t} gateOpen={gate === 'open'} onDone={(toast) => onRestored({ imported: 0, updated: 0, unchanged: 0 }, toast)} onClose={onClose} />
        </>
      )}
      {phase.name === 'working' && (
        <p role="status" aria-busy="true" data-backup-status="working">
          {phase.status}
        </p>
      )}
      {phase.name === 'foreignPhrase' && <ForeignPhrase t={t} phase={phase} onBack={() => setPhase({ name: 'pick' })} onUnlock={(phrase) => {
        setPhase({ ...phase, busy: true, message: null });
        void restore(phase.kind, phase.bytes, phrase);
      }} />}
      {phase.name === 'import' && importer(phase.file, () => setPhase({ name: 'pick' }))}
      {phase.name === 'error' && (
        <div role="alert" data-backup-error="">
          <p style={{ whiteSpace: 'pre-line' }}>{phase.message}</p>
          <div className="zq-modal-footer">
            <button type="button" className="zq-button" onClick={() => setPhase({ name: 'pick' })} data-backup-back="">
              {t('importExport:back')}
            </button>
          </div>
        </div>
      )}
    </div>
  );
}

function ForeignPhrase({ t, phase, onBack, onUnlock }: {
  t: Translate;
  phase: Extract<RestorePhase, { name: 'foreignPhrase' }>;
  onBack: () => void;
  onUnlock: (phrase: string) => void;
}) {
  const [phrase, setPhrase] = useState('');
  const [pictureError, setPictureError] = useState<string | null>(null);
  const pictureInput = useRef<HTMLInputElement>(null);
  const fromPicture = async (file: File) => {
    const read = await readPhrasePicture(file);
    if ('phrase' in read) {
      setPhrase(read.phrase);
      setPictureError(null);
    } else {
      setPictureError(t(read.error === 'unreadable' ? 'importExport:backupWindow.qrUnreadable' : 'importExport:backupWindow.qrNotSignIn'));
    }
  };
  return (
    <form
      data-backup-foreign-phrase=""
      onSubmit={(event) => {
        event.preventDefault();
        if (phrase.trim() !== '' && !phase.busy) onUnlock(phrase.trim());
      }}
    >
      <h3>{t('importExport:backupWindow.foreignTitle')}</h3>
      <p>{t('importExport:backupWindow.foreignText')}</p>
      <textarea className="zq-input" value={phrase} onChange={(event) => setPhrase(event.target.value)} autoComplete="off" spellCheck={false} rows={3} data-backup-phrase="" />
      <input
        ref={pictureInput}
        type="file"
        accept="image/*"
        hidden
        data-backup-phrase-picture-input=""
        onChange={(event) => {
          const file = event.target.files?.[0];
          event.target.value = '';
          if (file) void fromPicture(file);
        }}
      />
      <button type="button" className="zq-button" onClick={() => pictureInput.current?.click()} data-backup-phrase-picture="">
        {t('importExport:backupWindow.qrPicture')}
      </button>
      {pictureError !== null && (
        <p role="alert" data-backup-phrase-picture-error="">
          {pictureError}
        </p>
      )}
      {phase.message !== null && (
        <p role="alert" data-backup-phrase-error="">
          {phase.message}
        </p>
      )}
      <div className="zq-modal-footer">
        <button type="button" className="zq-button" onClick={onBack}>
          {t('importExport:back')}
        </button>
        <button type="submit" className="zq-button zq-button-primary" disabled={phrase.trim() === '' || phase.busy} data-backup-unlock="">
          {t('importExport:backupWindow.unlock')}
        </button>
      </div>
    </form>
  );
}

/** The backup section's tabs and their content. */
export function BackupTabs({
  importer,
  tab,
  onTab,
  onRestored,
  onClose,
}: {
  tab: BackupTab;
  onTab: (tab: BackupTab) => void;
  onRestored: (counts: RestoreCounts, toast: string) => void;
  onClose: () => void;
  importer: BackupImporter;
}) {
  const { t } = useTranslation();
  const automatic = hooks.automatic;
  const tabs: BackupTab[] = automatic ? ['manual', 'automatic', 'restore'] : ['manual', 'restore'];
  return (
    <>
      <nav role="tablist" aria-label={t('importExport:backupWindow.tabList')}>
        {tabs.map((name) => (
          <button key={name} type="button" role="tab" aria-selected={tab === name} data-tab={name} onClick={() => onTab(name)}>
            {t(`importExport:backupWindow.tabs.${name}`)}
          </button>
        ))}
      </nav>
      {tab === 'manual' && <ManualTab t={t} />}
      {tab === 'automatic' && automatic && <div data-backup-automatic="">{automatic()}</div>}
      {tab === 'restore' && <RestoreTab t={t} onRestored={onRestored} onClose={onClose} importer={importer} />}
    </>
  );
}
