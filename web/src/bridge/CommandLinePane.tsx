// The command-line pane: installing the command-line client, local access for it and for AI apps
// (switch, shared folders, allowed actions, activity), and example commands to copy.
import { useCallback, useEffect, useRef, useState, useSyncExternalStore } from 'react';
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
      setMessage(next?.installed ? 'Installed. Open a new terminal and run tessellarium help.' : 'The command could not be installed. Try again.');
    } catch (error) {
      setMessage(
        error === 'not_ours'
          ? `${status?.command ?? 'tessellarium'} already exists and did not come from Tessellarium. Remove it, then install again.`
          : 'The command could not be installed. Try again.',
      );
    }
  }, [status]);
  return { status, message, install };
}

function InstallStep({ cli }: { cli: ReturnType<typeof useCliInstall> }) {
  const { status, message, install } = cli;
  return (
    <div data-cli-install="">
      {status && !status.installed && (
        <button type="button" onClick={() => void install()} data-install-cli="">
          Install
        </button>
      )}
      {message && <p data-install-message="">{message}</p>}
      {status && !status.onPath && status.pathLine && (
        <p data-path-hint="">
          Add the command to your PATH: <code>{status.pathLine}</code>
        </p>
      )}
      <p>
        Needs <a href={NODE_PAGE} target="_blank" rel="noreferrer">Node.js</a> 20 or newer.
      </p>
    </div>
  );
}

const RIGHTS: { key: keyof BridgeRights; label: string; help: string }[] = [
  { key: 'add', label: 'Add notes', help: '' },
  { key: 'organize', label: 'Organize', help: 'Move and tag notes, and create, rename or delete empty folders.' },
  { key: 'pictures', label: 'Pictures', help: 'Read pictures inside shared notes and attach local PNG, JPEG, GIF or WebP files. Agents cannot delete pictures.' },
  { key: 'edit', label: 'Edit notes', help: "An agent cannot edit the note you have open. The text from before an agent's edits is kept in the note's History." },
  { key: 'trash', label: 'Move to trash', help: 'The trash empties itself after the time set in your trash setting.' },
];

const pathOf = (folders: readonly Folder[], id: string) => folderPathNames(folders, id).join(' / ');
const noTray = { get: () => false, subscribe: () => () => {} };

function LocalAccess({ account, cli }: { account: string; cli: ReturnType<typeof useCliInstall> }) {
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
      if (live) setRows(activityRows(log, folders, (id) => titles.get(id)));
    });
    return () => {
      live = false;
    };
  }, [account, settings?.on, snapshot.activity, folders]);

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
        Read and manage notes on this computer
      </label>
      <p>Let tessellarium and AI apps work with your notes while Tessellarium is open and unlocked.</p>
      <p data-bridge-status={snapshot.status}>
        {snapshot.status === 'on' && <span className="zq-badge">On</span>}
        {snapshot.status === 'stopped' && (
          <>
            <span className="zq-badge">Stopped</span> Local access stopped after repeated timeouts. Turn it off and on again to restart.
          </>
        )}
        {snapshot.status === 'error' && (
          <span title={`Could not start local access on this computer: ${snapshot.error ?? ''}`} className="zq-badge zq-tone-danger">
            Could not start
          </span>
        )}
        {snapshot.status === 'off' && <span className="zq-badge">Off</span>}
      </p>
      {settings.on && <InstallStep cli={cli} />}

      <h3>What agents can see</h3>
      <ul data-shared-folders="">
        {settings.home && (
          <li>
            {pathOf(folders, settings.home)} <span>Always included</span>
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
            Notes outside folders
          </label>
        </li>
        {shared.map((id) => (
          <li key={id}>
            {pathOf(folders, id)}{' '}
            <button type="button" aria-label={`Remove ${folders.find((folder) => folder.id === id)?.name ?? ''} from local access`} onClick={() => setScope({ folders: stored.scope.folders.filter((entry) => entry !== id) })}>
              ×
            </button>
          </li>
        ))}
      </ul>
      {!settings.scope.all && addable.length > 0 && (
        <select value="" onChange={(event) => event.target.value && setScope({ folders: [...stored.scope.folders, event.target.value] })} data-add-folder="">
          <option value="">Add a folder...</option>
          {addable.map((folder) => (
            <option key={folder.id} value={folder.id}>
              {pathOf(folders, folder.id)}
            </option>
          ))}
        </select>
      )}
      <label>
        <input type="checkbox" checked={settings.scope.all} onChange={(event) => setScope({ all: event.target.checked })} />
        All notes
      </label>
      <p>Vault items, notes behind a PIN and protected sections are never shared. A shared folder shows with the names of the folders above it.</p>

      <h3>What agents can do</h3>
      <label>
        <input type="checkbox" checked disabled /> Read
      </label>
      <p>List, search and read notes in the folders above. Always on while local access is on.</p>
      {RIGHTS.map((right) => (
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
          Works while Tessellarium is open and unlocked. Turn on Keep running in the tray to keep it available after you close the window.{' '}
          <button type="button" onClick={() => window.dispatchEvent(new Event(TRAY_SETTINGS_EVENT))}>
            Open System settings
          </button>
        </p>
      )}
      <ul data-notices="">
        <li>An AI app that reads a note may send its text to the company that runs it.</li>
        <li>While this is on, any program running under your account on this computer can use it.</li>
        <li>In the tray Tessellarium stays unlocked, so this stays available until you lock or quit the app.</li>
      </ul>

      {settings.on && (
        <div data-activity="">
          <h3>Activity</h3>
          <button
            type="button"
            onClick={() => {
              void clearBridgeLog(account).then(() => setRows([]));
            }}
          >
            Clear
          </button>
          {rows.length === 0 ? (
            <p>No local activity yet.</p>
          ) : (
            <ul>
              {rows.map((row) => (
                <li key={row.key} data-activity-row="" data-verb={row.verb} data-client={row.client ?? ''}>
                  <code>{row.verb}</code> {row.client ?? ''} {row.subject} <time dateTime={row.at}>{new Date(row.at).toLocaleString()}</time>
                </li>
              ))}
            </ul>
          )}
        </div>
      )}
    </section>
  );
}

export function CommandLinePane({ onClose }: { onClose: () => void }) {
  const cli = useCliInstall();
  const { copied, copy } = useCopy();
  const account = bridgeAvailable() ? signedInAccount() : null;
  return (
    <Modal title="Command line" onClose={onClose} className="zq-command-line-pane">
      <div data-command-line-pane="">
        {isDesktop() && !account && <InstallStep cli={cli} />}
        {account && <LocalAccess account={account} cli={cli} />}
        <h3>Examples</h3>
        <ul data-examples="">
          {EXAMPLES.map((example) => (
            <li key={example}>
              <code>{example}</code>{' '}
              <button type="button" onClick={() => void copy(example, example)}>
                {copied === example ? 'Copied' : 'Copy'}
              </button>
            </li>
          ))}
        </ul>
      </div>
    </Modal>
  );
}
