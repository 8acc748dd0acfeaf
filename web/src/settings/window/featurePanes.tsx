// Panes of categories whose settings live in a feature's own window (transfer, backup, own storage,
// the command line): the pane offers the feature's window, and opens it at once when asked for one
// of its tabs.
import { lazy, Suspense, useState, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import type { DataTab, ImportedCounts } from '../../import/ImportModal';
import type { BackupTab } from '../../backup/BackupTabs';

const ImportModal = lazy(() => import('../../import/ImportModal'));
const OwnStoragePane = lazy(() => import('../../ownStorage/OwnStoragePane').then((module) => ({ default: module.OwnStoragePane })));
const CommandLinePane = lazy(() => import('../../bridge/CommandLinePane').then((module) => ({ default: module.CommandLinePane })));

// The wellness exports live on the transfer window's trackers tab.
const DATA_TAB_OF: Readonly<Record<string, DataTab>> = { import: 'import', export: 'export', wellness: 'trackers' };
const BACKUP_TABS: readonly string[] = ['manual', 'automatic', 'restore'];

function Launcher({ label, setting, marker, open, onOpen, children }: { label: string; setting?: string; marker: string; open: boolean; onOpen: () => void; children: ReactNode }) {
  return (
    <div className="zq-settings-launcher" {...(setting ? { 'data-setting': setting } : {})}>
      <button type="button" className="zq-button" {...{ [marker]: '' }} onClick={onOpen}>
        {label}
      </button>
      {open && <Suspense fallback={null}>{children}</Suspense>}
    </div>
  );
}

/** Transfer (imports and exports) or Backup; `initialTab` opens the window on that tab. */
export function TransferPane({ section, initialTab, onImported }: { section: 'data' | 'backup'; initialTab: string | undefined; onImported: (text: string) => void }) {
  const { t } = useTranslation('importExport');
  const tab = initialTab === undefined ? undefined : section === 'backup' ? (BACKUP_TABS.includes(initialTab) ? initialTab : undefined) : DATA_TAB_OF[initialTab];
  const [open, setOpen] = useState(tab !== undefined);
  return (
    <Launcher
      label={section === 'backup' ? t('backupWindow.entry') : t('entry')}
      setting={section === 'backup' ? 'backup.manual' : 'import.import'}
      marker={section === 'backup' ? 'data-open-backup' : 'data-open-transfer'}
      open={open}
      onOpen={() => setOpen(true)}
    >
      <ImportModal
        section={section}
        onClose={() => setOpen(false)}
        onImported={(_counts: ImportedCounts, text: string) => onImported(text)}
        {...(section === 'backup' && tab ? { initialBackupTab: tab as BackupTab } : {})}
        {...(section === 'data' && tab ? { initialTab: tab as DataTab } : {})}
      />
    </Launcher>
  );
}

export function OwnStorageLauncher() {
  const { t } = useTranslation('settings');
  const [open, setOpen] = useState(false);
  return (
    <Launcher label={t('ownStorageEntry')} setting="storage.own" marker="data-open-own-storage" open={open} onOpen={() => setOpen(true)}>
      <OwnStoragePane onClose={() => setOpen(false)} />
    </Launcher>
  );
}

/** The command-line window's launcher; asked for its "extension" tab (the clip window's tip), it opens there at once. */
export function CommandLineLauncher({ tab }: { tab?: string }) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(tab === 'extension');
  return (
    <Launcher label={t('commandLine.entry')} marker="data-open-command-line" open={open} onOpen={() => setOpen(true)}>
      <CommandLinePane onClose={() => setOpen(false)} initialTab={tab === 'extension' ? 'extension' : 'cli'} />
    </Launcher>
  );
}
