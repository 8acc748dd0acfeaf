// The command-line pane: installing the command-line client, local access for it and for AI apps
// (switch, shared folders, allowed actions, activity), and example commands to copy.
import { useCallback, useEffect, useRef, useState, useSyncExternalStore } from 'react';
import type { TFunction } from 'i18next';
import { Trans, useTranslation } from 'react-i18next';
import { desktopServices } from '../desktop/nativeServices';
import { TRAY_SETTINGS_EVENT } from '../desktop/trayMode';
import { folderPathNames, type Folder } from '../folders/folders';
import { db } from '../db/database';
import { invoke } from '../platform/nativeShell';
import { isDesktop } from '../platform/platform';
import { loadLocalSettings, updateSettings } from '../settings/settingsStore';
import { useCopy } from '../ui/copySecret';
import { Modal } from '../ui/Modal';
import { activityRows, type ActivityRow } from './activityRows';
import { agentFolderFor, bridgeAvailable, signedInAccount, stopBridge, syncBridge, useBridgeSnapshot } from './bridgeSession';
import { clearBridgeLog, readBridgeLog, readBridgeSettings, writeBridgeSettings, type BridgeRights, type BridgeSettings } from './bridgeStore';
import { normalizeBridgeSettings } from './bridgePolicy';
import { BrowserExtensionTab, CommandLineCloud } from './ExtensionPairingPanes';

const NODE_PAGE = 'https://nodejs.org/en/download';
const EXAMPLES = [
  'tessellarium save --tag plan plan.md',
  'tessellarium mcp',
  'tessellarium save --tag nightly report.md',
  'git log --since=8am | tessellarium save',
  'pbpaste | tessellarium save --tag inbox',
  'zenity --text-info --editable | tessellarium save',
  'echo "# Hello" | tessellarium save',
  '"tessellarium": { "command": "tessellarium", "args": ["mcp"] }',
];

type CliStatus = { installed: boolean; command: string; onPath: boolean; pathLine: string | null };

function readCliStatus(value: unknown): CliStatus | null {
  if (typeof value !== 'object' || value === null) return null;
  const record = value as Record<string, unknown>;
  if (typeof record.installed !== 'boolean' || typeof record.command !== 'string' || typeof record.onPath !== 'boolean') return null;
  return { installed: record.installed, command: record.command, onPath: record.onPath, pathLine: typeof record.pathLine === 'string' ? record.pathLine : null };
}

/** `cli_status` when shown, `install_cli` from the button, with what the user should do next. */
function useCliInstall() {
  const { t } = useTranslation();
  const [status, setStatus] = useState<CliStatus | null>(null);
  const [message, setMessage] = useState<string | null>(null);
  useEffect(() => {
    if (!isDesktop()) return;
    let live = true;
    invoke('cli_status').then(
      (value) => live && setStatus(readCliStatus(value)),
      () => live && setStatus(null),
    );
    return () => {
      live = false;
    };
  }, []);
  const install = useCallback(async () => {
    try {
      const next = readCliStatus(await invoke('install_cli'));
      setStatus(next);
      setMessage(next?.installed ? t('commandLine.install.done') : t('commandLine.install.failed'));
    } catch (error) {
      setMessage(
        error === 'not_ours' ? t('commandLine.install.notOurs', { command: status?.command ?? 'tessellarium' }) : t('commandLine.install.failed'),
      );
    }
  }, [status, t]);
  return { status, message, install };
}

function InstallStep({ cli }: { cli: ReturnType<typeof useCliInstall> }) {
  const { status, message, install } = cli;
  const { t } = useTranslation();
  return (
    <div data-cli-install="">
      {status && !status.installed && (
        <button type="button" onClick={() => void install()} data-install-cli="">
          {t('commandLine.install.button')}
        </button>
      )}
      {message && <p data-install-message="">{message}</p>}
      {status && !status.onPath && status.pathLine && (
        <p data-path-hint="">
          {t('commandLine.install.pathHint')} <code>{status.pathLine}</code>
        </p>
      )}
      <p>
        <Trans t={t} i18nKey="commandLine.install.node" components={{ page: <a href={NODE_PAGE} target="_blank" rel="noreferrer" /> }} />
      </p>
    </div>
  );
}

/** The optional rights with their texts; reading stays on while local access is on. */
const rightsOf = (t: TFunction): { key: keyof BridgeRights; label: string; help: string | null }[] => [
  { key: 'add', label: t('commandLine.do.add'), help: null },
  { key: 'organize', label: t('commandLine.do.organize'), help: t('commandLine.do.organizeHelp') },
  { key: 'pictures', label: t('commandLine.do.pictures'), help: t('commandLine.do.picturesHelp') },
  { key: 'edit', label: t('commandLine.do.edit'), help: t('commandLine.do.editHelp') },
  { key: 'trash', label: t('commandLine.do.trash'), help: t('commandLine.do.trashHelp') },
];

const pathOf = (folders: readonly Folder[], id: string) => folderPathNames(folders, id).join(' / ');
const noTray = { get: () => false, subscribe: () => () => {} };

function LocalAccess({ account, cli }: { account: string; cli: ReturnType<typeof useCliInstall> }) {
  const { t, i18n } = useTranslation();
  const snapshot = useBridgeSnapshot();
  const [stored, setStored] = useState<BridgeSettings | null>(null);
  const [folders, setFolders] = useState<Folder[]>(() => loadLocalSettings().folders);
  const [rows, setRows] = useState<ActivityRow[]>([]);
  const writes = useRef(0);
  const tray = desktopServices()?.trayMode ?? noTray;
  const inTray = useSyncExternalStore(tray.subscribe, tray.get);

  useEffect(() => {
    const mine = writes.current;
    void readBridgeSettings(account).then((settings) => {
      if (writes.current === mine) setStored(settings);
    });
  }, [account]);

  const settings = stored ? normalizeBridgeSettings(stored, folders) : null;

  useEffect(() => {
    if (!settings?.on) return;
    let live = true;
    void readBridgeLog(account).then(async (log) => {
      const ids = [...new Set(log.flatMap((entry) => entry.ids))];
      const notes = await db.notes.bulkGet(ids);
      const titles = new Map(notes.flatMap((note) => (note ? [[note.id, note.title] as const] : [])));
      if (live) setRows(activityRows(log, folders, (id) => titles.get(id), t));
    });
    return () => {
      live = false;
    };
  }, [account, settings?.on, snapshot.activity, folders, t]);

  /** Stores the whole settings object; a read finishing after a newer write is dropped. */
  const save = async (next: BridgeSettings, sync = true) => {
    writes.current += 1;
    setStored(next);
    await writeBridgeSettings(account, next);
    if (sync) await syncBridge(true);
  };

  const switchOn = async () => {
    const current = stored ?? (await readBridgeSettings(account));
    let chosen = '';
    const after = updateSettings((record) => {
      const found = agentFolderFor(record, current.home);
      chosen = found.id;
      return found.created ? found.settings : record;
    });
    setFolders(after.folders);
    const existing = new Set(after.folders.map((folder) => folder.id));
    const shared = current.scope.folders.filter((id) => id !== chosen && existing.has(id));
    await save({ ...current, v: 1, on: true, home: chosen, scope: { ...current.scope, folders: [chosen, ...shared] } });
  };
  const switchOff = async () => {
    await stopBridge();
    await save({ ...(stored ?? (await readBridgeSettings(account))), on: false });
  };

  if (!settings || !stored) return null;
  const shared = settings.scope.folders.filter((id) => id !== settings.home);
  const addable = folders.filter((folder) => folder.id !== settings.home && !shared.includes(folder.id));
  const setRight = (key: keyof BridgeRights, value: boolean) => void save({ ...stored, can: { ...stored.can, [key]: value } }, false);
  const setScope = (scope: Partial<BridgeSettings['scope']>) => void save({ ...stored, scope: { ...stored.scope, ...scope } }, false);

  return (
    <section data-local-access="">
      <label>
        <input
          type="checkbox"
          role="switch"
          checked={settings.on}
          onChange={(event) => void (event.target.checked ? switchOn() : switchOff())}
          data-local-access-switch=""
        />
        {t('commandLine.access.switch')}
      </label>
      <p>{t('commandLine.access.intro')}</p>
      <p data-bridge-status={snapshot.status}>
        {snapshot.status === 'on' && <span className="zq-badge">{t('commandLine.status.on')}</span>}
        {snapshot.status === 'stopped' && (
          <>
            <span className="zq-badge">{t('commandLine.status.stopped')}</span> {t('commandLine.status.stoppedHelp')}
          </>
        )}
        {snapshot.status === 'error' && (
          <span title={t('commandLine.status.errorDetail', { error: snapshot.error ?? '' })} className="zq-badge zq-tone-danger">
            {t('commandLine.status.error')}
          </span>
        )}
        {snapshot.status === 'off' && <span className="zq-badge">{t('commandLine.status.off')}</span>}
      </p>
      {settings.on && <InstallStep cli={cli} />}

      <h3>{t('commandLine.see.title')}</h3>
      <ul data-shared-folders="">
        {settings.home && (
          <li>
            {pathOf(folders, settings.home)} <span>{t('commandLine.see.always')}</span>
          </li>
        )}
        <li>
          <label>
            <input
              type="checkbox"
              checked={settings.scope.all || settings.scope.unfiled}
              disabled={settings.scope.all}
              onChange={(event) => setScope({ unfiled: event.target.checked })}
            />
            {t('commandLine.see.unfiled')}
          </label>
        </li>
        {shared.map((id) => (
          <li key={id}>
            {pathOf(folders, id)}{' '}
            <button type="button" aria-label={t('commandLine.see.remove', { name: folders.find((folder) => folder.id === id)?.name ?? '' })} onClick={() => setScope({ folders: stored.scope.folders.filter((entry) => entry !== id) })}>
              ×
            </button>
          </li>
        ))}
      </ul>
      {!settings.scope.all && addable.length > 0 && (
        <select value="" onChange={(event) => event.target.value && setScope({ folders: [...stored.scope.folders, event.target.value] })} data-add-folder="">
          <option value="">{t('commandLine.see.addFolder')}</option>
          {addable.map((folder) => (
            <option key={folder.id} value={folder.id}>
              {pathOf(folders, folder.id)}
            </option>
          ))}
        </select>
      )}
      <label>
        <input type="checkbox" checked={settings.scope.all} onChange={(event) => setScope({ all: event.target.checked })} />
        {t('commandLine.see.all')}
      </label>
      <p>{t('commandLine.see.never')}</p>

      <h3>{t('commandLine.do.title')}</h3>
      <label>
        <input type="checkbox" checked disabled /> {t('commandLine.do.read')}
      </label>
      <p>{t('commandLine.do.readHelp')}</p>
      {rightsOf(t).map((right) => (
        <div key={right.key}>
          <label>
            <input type="checkbox" checked={stored.can[right.key]} onChange={(event) => setRight(right.key, event.target.checked)} data-right={right.key} />
            {right.label}
          </label>
          {right.help && <p>{right.help}</p>}
        </div>
      ))}

      {!inTray && (
        <p data-tray-hint="">
          {t('commandLine.tray.hint')}{' '}
          <button type="button" onClick={() => window.dispatchEvent(new Event(TRAY_SETTINGS_EVENT))}>
            {t('commandLine.tray.open')}
          </button>
        </p>
      )}
      <ul data-notices="">
        <li>{t('commandLine.notices.aiApps')}</li>
        <li>{t('commandLine.notices.anyProgram')}</li>
        <li>{t('commandLine.notices.tray')}</li>
      </ul>

      {settings.on && (
        <div data-activity="">
          <h3>{t('commandLine.activity.title')}</h3>
          <button
            type="button"
            onClick={() => {
              void clearBridgeLog(account).then(() => setRows([]));
            }}
          >
            {t('clear')}
          </button>
          {rows.length === 0 ? (
            <p>{t('commandLine.activity.empty')}</p>
          ) : (
            <ul>
              {rows.map((row) => (
                <li key={row.key} data-activity-row="" data-verb={row.verb} data-client={row.client ?? ''}>
                  <code>{row.verb}</code> {row.client ?? ''} {row.subject} <time dateTime={row.at}>{new Date(row.at).toLocaleString(i18n.language)}</time>
                </li>
              ))}
            </ul>
          )}
        </div>
      )}
    </section>
  );
}

export function CommandLinePane({ onClose, initialTab = 'cli' }: { onClose: () => void; initialTab?: 'cli' | 'extension' }) {
  const cli = useCliInstall();
  const { copied, copy } = useCopy();
  const { t } = useTranslation();
  const [tab, setTab] = useState<'cli' | 'extension'>(initialTab);
  const account = bridgeAvailable() ? signedInAccount() : null;
  const tabs = [
    { key: 'cli', label: t('commandLine.entry') },
    { key: 'extension', label: t('extension.tab') },
  ] as const;
  return (
    <Modal title={t('commandLine.entry')} onClose={onClose} className="zq-command-line-pane">
      <div role="tablist" data-command-line-tabs="">
        {tabs.map(({ key, label }) => (
          <button key={key} type="button" role="tab" aria-selected={tab === key} onClick={() => setTab(key)} data-tab={key}>
            {label}
          </button>
        ))}
      </div>
      {tab === 'extension' ? (
        <div role="tabpanel">
          <BrowserExtensionTab />
        </div>
      ) : (
        <div role="tabpanel" data-command-line-pane="">
          {isDesktop() && !account && <InstallStep cli={cli} />}
          {account && <LocalAccess account={account} cli={cli} />}
          <CommandLineCloud />
          <h3>{t('commandLine.examples')}</h3>
          <ul data-examples="">
            {EXAMPLES.map((example) => (
              <li key={example}>
                <code>{example}</code>{' '}
                <button type="button" onClick={() => void copy(example, example)}>
                  {copied === example ? t('copied') : t('copy')}
                </button>
              </li>
            ))}
          </ul>
        </div>
      )}
    </Modal>
  );
}
