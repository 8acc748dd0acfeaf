// The app's one automatic backup runner over the real surroundings: local storage, the host's
// backup folder on the desktop (a browser folder handle or downloads elsewhere), web locks, the
// restore gate; its operations under their own names, and the hooks views mount and read.
import { useEffect, useRef, useSyncExternalStore } from 'react';
import { registerSignOutCleaner } from '../account/authStorage';
import { layerSnapshot, subscribe as subscribeLayer } from '../account/signInLayer';
import { deviceName } from '../devices/deviceIdentity';
import { authEnvironment } from '../authStorage/environment';
import { invoke } from '../platform/nativeShell';
import { inNativeShell } from '../platform/platform';
import { restoreGate } from '../sync/pullState';
import { protectedFolder } from './saveFile';
import { removeDownloadTemps } from './downloadTemps';
import { appSaveDeps, downloadTempEnv, saveFile } from './saveFileNative';
import { createDestination, type DestinationKind, type FolderHandleStore, type SaveBlobResult } from './autoBackupDestination';
import { createAutoBackupRunner, type AutoBackupContext, type BackupFormats, type LockLike } from './autoBackupRunner';
import { settingsDigest } from './autoBackupPlan';
import type { NoteRecord } from '../notes/noteRecord';
import type { AutoBackupConfig } from './autoBackupState';

type DirectoryPicker = (options: { mode: 'readwrite'; id: string }) => Promise<FileSystemDirectoryHandle>;
const directoryPicker = (): DirectoryPicker | null => {
  const picker = (globalThis as { showDirectoryPicker?: DirectoryPicker }).showDirectoryPicker;
  return typeof picker === 'function' ? picker.bind(globalThis) : null;
};

export function destinationKind(): DestinationKind {
  if (inNativeShell) return 'native';
  return directoryPicker() !== null ? 'folder' : 'download';
}

const FOLDER_STORE = 'folder';
const FOLDER_KEY = 'destination';

function openFolderDatabase(): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    const request = indexedDB.open(authEnvironment().demo() ? 'tessellarium-backup-demo' : 'tessellarium-backup', 1);
    request.onupgradeneeded = () => request.result.createObjectStore(FOLDER_STORE);
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

async function folderRequest<T>(mode: IDBTransactionMode, act: (store: IDBObjectStore) => IDBRequest): Promise<T> {
  const database = await openFolderDatabase();
  try {
    return await new Promise<T>((resolve, reject) => {
      const request = act(database.transaction(FOLDER_STORE, mode).objectStore(FOLDER_STORE));
      request.onsuccess = () => resolve(request.result as T);
      request.onerror = () => reject(request.error);
    });
  } finally {
    database.close();
  }
}

/** The directory handle of the folder kind, kept in IndexedDB so it outlives the page. */
export const folderHandles: FolderHandleStore = {
  get: async () => (await folderRequest<FileSystemDirectoryHandle | undefined>('readonly', (store) => store.get(FOLDER_KEY))) ?? null,
  set: async (handle) => void (await folderRequest('readwrite', (store) => store.put(handle, FOLDER_KEY))),
  clear: async () => void (await folderRequest('readwrite', (store) => store.delete(FOLDER_KEY))),
};

/** The protected folder a backup file at `path` would land in (the save guard's rule), or null. */
export async function protectedFolderOf(path: string): Promise<string | null> {
  const deps = appSaveDeps();
  const [home, extra] = await Promise.all([deps.homeFolder().catch(() => null), deps.appFolders().catch(() => [])]);
  return protectedFolder(path, home, extra);
}

async function saveBlob(blob: Blob, name: string): Promise<SaveBlobResult> {
  const saved = await saveFile(blob, name);
  return saved.ok ? { ok: true } : { ok: false, reason: saved.reason };
}

export const destination = createDestination({
  kind: destinationKind(),
  invoke: (command, args, options) => invoke(command, args, options),
  folders: folderHandles,
  pickFolder: async () => {
    const picker = directoryPicker();
    if (picker === null) throw new Error('no directory picker');
    return picker({ mode: 'readwrite', id: 'zq-backups' });
  },
  saveBlob,
});

// The writers and readers of backup files load with the first run, not with the notes view.
const loadFormats = () => import('./autoBackupFormatsApp').then((module) => module.appBackupFormats);

const formats: BackupFormats<NoteRecord> = {
  settingsDigest: (context) => settingsDigest(context.settings),
  build: async (...args) => (await loadFormats()).build(...args),
  verify: async (...args) => (await loadFormats()).verify(...args),
};

const locks = (): LockLike | null => {
  const manager = (globalThis.navigator as Navigator | undefined)?.locks;
  return manager ? (manager as unknown as LockLike) : null;
};

export const autoBackup = createAutoBackupRunner<NoteRecord>({
  storage: {
    getItem: (key) => {
      try {
        return globalThis.localStorage?.getItem(key) ?? null;
      } catch {
        return null;
      }
    },
    setItem: (key, value) => globalThis.localStorage?.setItem(key, value),
    removeItem: (key) => globalThis.localStorage?.removeItem(key),
  },
  demo: () => authEnvironment().demo(),
  now: () => Date.now(),
  destination,
  formats,
  locks: locks(),
  online: () => globalThis.navigator?.onLine !== false,
  restoreGateOpen: () => restoreGate() === 'open',
  phone: false,
  label: inNativeShell ? 'desktop' : 'web',
  metered: async () => false,
  setTimeout: (callback, ms) => globalThis.setTimeout(() => void callback(), ms),
  clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
});

export const {
  runBackup, checkBackup, stopBackup, turnOnWithFirstBackup, turnOffBackups, snoozeBackup, confirmShrunk, destinationChanged, dismissBackupMessage, forgetAutoBackup,
  readSettings: readAutoBackupSettings, updateSettings: updateAutoBackupSettings,
} = autoBackup;

registerSignOutCleaner('autoBackup', forgetAutoBackup);
registerSignOutCleaner('downloadTemps', () => removeDownloadTemps(downloadTempEnv));
// Temporary download files a closed or crashed page left behind; those another page holds stay.
void removeDownloadTemps(downloadTempEnv, { keepRunning: true });

/** Mounted with the notes view: installs the context, starts the timers, follows other pages. */
export function useAutoBackupRunner(context: AutoBackupContext<NoteRecord>): void {
  const latest = useRef(context);
  latest.current = context;
  useEffect(() => autoBackup.refresh(context));
  useEffect(() => {
    const unmount = autoBackup.mount(latest.current);
    const onStorage = (event: StorageEvent) => autoBackup.storageChanged(event.key);
    globalThis.addEventListener('storage', onStorage);
    return () => {
      globalThis.removeEventListener('storage', onStorage);
      unmount();
    };
  }, []);
}

/** The live state (running, build step, message) for views. */
export function useBackupLive() {
  return useSyncExternalStore(autoBackup.subscribe, autoBackup.live, autoBackup.live);
}

/** The stored settings, files list and history, kept current for views. */
export function useAutoBackupStored(): { config: AutoBackupConfig; files: ReturnType<typeof autoBackup.files>; log: ReturnType<typeof autoBackup.log> } {
  return useSyncExternalStore(autoBackup.subscribe, autoBackup.stored, autoBackup.stored);
}

/** The notes view's part: its items and settings, with the unlocked account's key and identity. */
export function useNotesViewAutoBackup(notes: readonly NoteRecord[], loaded: boolean, settings: unknown): void {
  const layer = useSyncExternalStore(subscribeLayer, layerSnapshot);
  const account = layer.locked ? null : layer.account;
  useAutoBackupRunner({
    notes,
    loaded,
    encryptionKey: account?.encryptionKey ?? null,
    ...(account ? { pubkey: account.pubkey } : {}),
    settings,
    deviceName: deviceName(),
    deviceId: account?.deviceId ?? '',
    exporting: false,
  });
}
