// The app's one update controller, over the host's commands and updater plugin, and what screens
// read from it: the state for the About pane, the offer for the toast, the newest version known
// for the settings rail's badge. It runs only in the desktop program of a build whose sync service
// is the maker's own; everywhere else the state stays "idle" and nothing is offered.
import { useSyncExternalStore } from 'react';
import { appVersion } from '../core/version';
import { hasPendingSaves, isSimulatedUnload, simulateUnload } from '../editor/flushStash';
import { reloadLockHold } from '../lock/appReLock';
import { invoke } from '../platform/nativeShell';
import { isDesktop } from '../platform/platform';
import { isBelowVersionFloor } from '../sync/syncPause';
import { makerPages, marketingBase } from '../about/aboutInfo';
import { openWebPage } from '../about/openPage';
import i18n, { helpPath } from '../i18n';
import { RELEASE_HOST, isMakersOwnService } from './releaseConfig';
import { applyUpdatePolicy, policyDeps } from './updatePolicy';
import { createUpdateController, SCOOP_COMMAND, type DownloadEvent, type FoundUpdate, type Updater, type UpdateOffer, type UpdateState } from './updateController';

export type { UpdateOffer, UpdateState } from './updateController';

/**
 * The plugin's update record as a version and handle; null is "no update". A malformed record
 * throws, so it counts as a failed check and leaves a shown offer as it was.
 */
function readFoundUpdate(reply: unknown): FoundUpdate | null {
  if (reply === null) return null;
  const { version, rid } = (typeof reply === 'object' ? reply : {}) as { version?: unknown; rid?: unknown };
  if (typeof version !== 'string' || version === '' || typeof rid !== 'number') throw new Error('The updater answered a malformed update record');
  return { version, rid };
}

// This host sends the plugin's progress events nowhere, so a download reports only its end.
const nativeUpdater: Updater = {
  check: async (options) => readFoundUpdate(await invoke('plugin:updater|check', options)),
  async download(update, onEvent: (event: DownloadEvent) => void, timeout) {
    const handle = await invoke('plugin:updater|download', { rid: update.rid, timeout });
    if (typeof handle !== 'number') throw new Error('The updater answered no package handle');
    onEvent({ event: 'Finished' });
    return handle;
  },
  async downloadAndInstall(update, onEvent, timeout) {
    await invoke('plugin:updater|download_and_install', { rid: update.rid, timeout });
    onEvent({ event: 'Finished' });
  },
  install: async (handle) => {
    await invoke('plugin:updater|install', { rid: handle });
  },
  close: (handle) => void invoke('plugin:resources|close', { rid: handle }).catch(() => undefined),
  restart: async () => {
    await invoke('plugin:process|restart');
  },
};

const storageOr = (pick: () => Storage) => {
  try {
    return pick();
  } catch {
    return { getItem: () => null, setItem: () => undefined, removeItem: () => undefined };
  }
};

const controller = createUpdateController({
  invoke: (command, args) => invoke(command, args),
  updater: nativeUpdater,
  fetch: (...args) => globalThis.fetch(...args),
  local: storageOr(() => localStorage),
  session: storageOr(() => sessionStorage),
  userAgent: typeof navigator === 'undefined' ? '' : navigator.userAgent,
  online: () => typeof navigator === 'undefined' || navigator.onLine !== false,
  appVersion,
  releaseHost: RELEASE_HOST,
  applyPolicy: () => applyUpdatePolicy(policyDeps),
  belowFloor: isBelowVersionFloor,
  simulateUnload,
  savesPending: hasPendingSaves,
  holdReloads: reloadLockHold,
  log: (message, error) => console.error(message, error),
});

/** Whether this page runs the controller: the desktop program built for the maker's own service. */
export function updatesEnabled(): boolean {
  return isDesktop() && isMakersOwnService();
}

/** Starts scheduling while the toast is shown; answers the stop. Nothing happens where updates are off. */
export function startUpdateScheduling(): () => void {
  if (!updatesEnabled()) return () => undefined;
  return controller.start({ isSimulatedUnload });
}

export function useUpdateState(): UpdateState {
  return useSyncExternalStore(controller.subscribe, controller.state, controller.state);
}

export function useUpdateOffer(): UpdateOffer | null {
  return useSyncExternalStore(controller.subscribe, controller.offer, controller.offer);
}

/** The newest version the feed reported, for the "Update available" badge; null when none. */
export function useAvailableVersion(): string | null {
  return useSyncExternalStore(controller.subscribe, controller.availableVersion, controller.availableVersion);
}

/** "Check for updates" and "Try again"; nothing where updates are off. */
export function manualUpdateCheck(): Promise<void> {
  if (!updatesEnabled()) return Promise.resolve();
  return controller.manualCheck();
}

export const restartToInstall = (): Promise<void> => controller.restartToInstall();

export const dismissUpdateOffer = (): void => controller.dismiss();

function openOrLog(address: string, failure: string): void {
  try {
    if (!openWebPage(address)) throw new Error(`refused ${address}`);
  } catch (error) {
    console.error(failure, error);
  }
}

/** The marketing site's home page in the active language, at its downloads. */
export function openDownloads(): void {
  const localePrefix = helpPath(i18n.language).replace(/\/help$/, '');
  openOrLog(`${marketingBase()}${localePrefix}/#downloads`, '[updater] open downloads failed');
}

export function openChangelog(): void {
  openOrLog(makerPages(i18n.language).changelog, '[updater] open changelog failed');
}

/** Answers whether the command reached the clipboard. */
export async function copyScoopCommand(): Promise<boolean> {
  try {
    await navigator.clipboard.writeText(SCOOP_COMMAND);
    return true;
  } catch (error) {
    console.error('[updater] clipboard write failed', error);
    return false;
  }
}
