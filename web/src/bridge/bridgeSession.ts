// The bridge of this page: the notes view mounts it once per signed-in account on the desktop
// outside the demo, and the command-line pane reads its status and asks it to sync after a change.
import { useEffect, useRef, useSyncExternalStore } from 'react';
import { CURRENT_PUBKEY_KEY } from '../account/authStorage';
import { demoMode } from '../core/demoMode';
import { readText } from '../core/storage';
import { Subscribers } from '../desktop/host';
import { editorMedia } from '../editor/mediaStore';
import { cleanFolderName, type Folder } from '../folders/folders';
import type { NoteRecord } from '../notes/noteRecord';
import { listHooks } from '../notesView/listHooks';
import { invoke, listen } from '../platform/nativeShell';
import { folderStyleKey, setStyleFields } from '../itemStyles/itemStyles';
import { isDesktop } from '../platform/platform';
import { loadLocalSettings, onSettingsChanged } from '../settings/settingsStore';
import type { UserSettings } from '../settings/userSettings';
import { mountBridgeHost, nativeBridge, type BridgeController, type BridgeStatus } from './bridgeController';
import type { AttachResult, BridgeAppSettings, BridgeCallbacks } from './bridgeHost';

type Snapshot = { status: BridgeStatus; error: string | null; activity: number; account: string | null };
let snapshot: Snapshot = { status: 'off', error: null, activity: 0, account: null };
let controller: BridgeController | null = null;
const subscribers = new Subscribers();

function publish(next: Partial<Snapshot>): void {
  snapshot = { ...snapshot, ...next };
  subscribers.notify();
}

export function useBridgeSnapshot(): Snapshot {
  return useSyncExternalStore((listener) => subscribers.subscribe(listener), () => snapshot);
}

/** Asks the mounted bridge to follow the stored settings; a manual sync restarts a self-stopped bridge. */
export function syncBridge(manual: boolean): Promise<void> {
  return controller ? controller.syncListener({ manual }) : Promise.resolve();
}

export function stopBridge(): Promise<void> {
  return controller ? controller.stop() : Promise.resolve();
}

/** Whether local access can exist here: the desktop program outside the demo. */
export const bridgeAvailable = (): boolean => isDesktop() && !demoMode;
export const signedInAccount = (): string | null => {
  const account = readText(CURRENT_PUBKEY_KEY);
  return account && account !== '' ? account : null;
};

export type NotesViewBridge = {
  items: readonly NoteRecord[];
  ready: boolean;
  openIds: readonly string[];
  refresh: () => void;
  search: (query: string) => Promise<string[]>;
  readSettings: () => UserSettings;
  changeSettings: (change: (current: UserSettings) => UserSettings) => void;
  onFolderDeleted: (id: string) => void;
  /** The view takes up the stored settings again (the pane made the Agent folder). */
  adoptStoredSettings: () => void;
  /** The folders the view shows now. */
  shownFolders: readonly Folder[];
};

function appSettingsOf(settings: UserSettings): BridgeAppSettings {
  return {
    folders: settings.folders,
    foldersDeleted: settings.foldersDeleted,
    protectedViews: settings.protectedViews,
    itemStyles: settings.itemStyles as Record<string, unknown>,
  };
}

async function attachPicture(bytes: Uint8Array, mimeType: string): Promise<AttachResult> {
  try {
    const uuid = await editorMedia().storePicture(new Blob([bytes as Uint8Array<ArrayBuffer>], { type: mimeType }));
    return { uuid, bytes: bytes.length, mimeType };
  } catch (error) {
    if (error instanceof DOMException && error.name === 'QuotaExceededError') return { failure: 'storage' };
    return { failure: 'failed', message: 'Image store unavailable' };
  }
}

/** Mounts the bridge host for the signed-in account while the notes view is shown. */
export function useBridgeHost(view: NotesViewBridge): void {
  const latest = useRef(view);
  latest.current = view;
  const account = bridgeAvailable() ? signedInAccount() : null;
  const folders: readonly Folder[] = view.readSettings().folders;
  const folderKey = folders.map((folder) => folder.id).join(',');

  useEffect(() => {
    if (account === null) return;
    const cb: BridgeCallbacks = {
      account,
      isReady: () => latest.current.ready,
      candidateNotes: () => latest.current.items,
      searchCandidates: async (query, candidates) => {
        const allowed = new Set(candidates.map((note) => note.id));
        return (await latest.current.search(query)).filter((id) => allowed.has(id));
      },
      refresh: () => latest.current.refresh(),
      scheduleSync: () => listHooks().requestSyncPass(),
      openNoteIds: () => latest.current.openIds,
      hasBufferedTyping: (id) => listHooks().hasBufferedTyping(id),
      flushEditingBody: (id) => listHooks().flushEditingBody(id),
      recordEdit: (id, before, body) => listHooks().recordEdit(id, before, body),
      mutateFolders: (change) => {
        latest.current.changeSettings((current) => ({ ...current, ...change(appSettingsOf(current)) }) as UserSettings);
        return true;
      },
      onFolderDeleted: (id) => latest.current.onFolderDeleted(id),
      readImage: async (uuid) => {
        const blob = await editorMedia().loadPicture(uuid);
        return blob ? new Uint8Array(await blob.arrayBuffer()) : null;
      },
      attachImage: (bytes, mimeType) => attachPicture(bytes, mimeType),
      onActivity: () => publish({ activity: snapshot.activity + 1 }),
      readAppSettings: () => appSettingsOf(latest.current.readSettings()),
    };
    const mounted = mountBridgeHost(cb, (status, error) => publish({ status, error }), nativeBridge(invoke, (event, handler) => listen(event, () => handler(null))));
    controller = mounted;
    publish({ account, status: 'off', error: null });
    void mounted.syncListener();
    return () => {
      mounted.dispose();
      if (controller === mounted) controller = null;
      publish({ account: null, status: 'off', error: null });
    };
  }, [account]);

  // The pane writes the settings record itself when it makes the Agent folder; the view follows.
  useEffect(
    () =>
      onSettingsChanged(() => {
        const stored = loadLocalSettings().folders;
        if (JSON.stringify(stored) !== JSON.stringify(latest.current.shownFolders)) latest.current.adoptStoredSettings();
      }),
    [],
  );

  // A folder list change may remove the Agent folder or bring back a shared one.
  useEffect(() => {
    if (controller) void controller.syncListener();
  }, [folderKey]);
}

/** Finds or creates the Agent folder: the chosen one, else the stored home, else a new "Agent". */
export function agentFolderFor(settings: UserSettings, home: string | null): { settings: UserSettings; id: string; created: boolean } {
  const exists = (id: string | null) => id !== null && settings.folders.some((folder) => folder.id === id);
  if (exists(settings.agentFolder)) return { settings, id: settings.agentFolder as string, created: false };
  if (exists(home)) return { settings, id: home as string, created: false };
  const id = crypto.randomUUID();
  const siblings = settings.folders.filter((folder) => folder.parentId === null);
  const order = siblings.reduce((most, folder) => Math.max(most, folder.order), 0) + 1;
  const folder: Folder = { id, name: cleanFolderName('Agent'), parentId: null, order, updatedAt: new Date().toISOString() };
  const itemStyles = setStyleFields(settings.itemStyles, folderStyleKey(id), { icon: 'robot' });
  return { settings: { ...settings, folders: [...settings.folders, folder], itemStyles }, id, created: true };
}
