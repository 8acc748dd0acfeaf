// The desktop program's update controller: when to ask the release feed, what to offer, how to
// restart into a new version, and how failures are remembered so that a broken release is not
// fetched again and again. Everything outside (native commands, the updater plugin, storage,
// saves, clocks) comes through `UpdateDeps`, so tests drive it with fakes and fake timers.
import { compareVersions } from '../core/version';
import type { KeyValueStore } from '../desktop/host';
import { readStored, writeStored } from '../desktop/host';
import { clearRelaunchShowWindow, markRelaunchShowWindow } from '../desktop/loginStart';

export type UpdateMode = 'restart' | 'download' | 'scoop';
export type UpdateStage = 'check' | 'download' | 'install';

export interface UpdateOffer {
  version: string;
  mode: UpdateMode;
  required?: boolean;
}

export type UpdateState =
  | { phase: 'idle' }
  | { phase: 'checking' }
  | { phase: 'upToDate' }
  | { phase: 'downloading'; version: string; progress?: number }
  | { phase: 'ready'; update: UpdateOffer }
  | { phase: 'restarting'; version: string }
  | { phase: 'error'; version?: string; stage: UpdateStage };

/** What the feed offered: its version and the plugin's handle on it. */
export interface FoundUpdate {
  version: string;
  rid: number;
}

export type DownloadEvent = { event: 'Started'; contentLength?: number } | { event: 'Progress'; chunkLength: number } | { event: 'Finished' };

/** The framework's updater plugin and process restart, as the controller uses them. */
export interface Updater {
  check(options: { timeout: number; headers: [string, string][] }): Promise<FoundUpdate | null>;
  /** Downloads only; answers the handle of the downloaded bytes. */
  download(update: FoundUpdate, onEvent: (event: DownloadEvent) => void, timeout: number): Promise<number>;
  downloadAndInstall(update: FoundUpdate, onEvent: (event: DownloadEvent) => void, timeout: number): Promise<void>;
  install(handle: number): Promise<void>;
  close(handle: number): void;
  restart(): Promise<void>;
}

export interface UpdateDeps {
  /** Native commands of the host (`updater_target_info`, `can_self_update`, ...). */
  invoke: (command: string, args?: Record<string, unknown>) => Promise<unknown>;
  updater: Updater;
  fetch: typeof fetch;
  local: KeyValueStore;
  session: KeyValueStore;
  userAgent: string;
  online: () => boolean;
  appVersion: string;
  releaseHost: string;
  /** Reads the signed policy into the version floor; answers whether a signed policy was read. */
  applyPolicy: () => Promise<boolean>;
  belowFloor: () => boolean;
  simulateUnload: () => void;
  savesPending: () => boolean;
  /** Keeps the app lock from reloading the page; answers the release. */
  holdReloads: () => () => void;
  log: (message: string, error: unknown) => void;
}

export const SNOOZE_KEY = 'tessellarium.updateSnooze';
export const STAGED_KEY = 'tessellarium.stagedUpdate';
export const SNOOZE_MS = 172_800_000;
export const CHECK_EVERY_MS = 14_400_000;
export const BACKOFF_MS = [30_000, 120_000, 600_000, 1_800_000, 3_600_000] as const;
export const CHECK_TIMEOUT_MS = 30_000;
export const DOWNLOAD_TIMEOUT_MS = 3_600_000;
export const ONLINE_DELAY_MS = 3_000;
export const SAVE_SETTLE_MS = 1_500;
export const SAVE_WAIT_MAX_MS = 5_000;
export const INSTALL_WAIT_MS = 15_000;
export const WATCHDOG_MS = 15_000;
export const FALLBACK_TIMEOUT_MS = 30_000;
export const SCOOP_COMMAND = 'winget install Corvanta.Tessellarium; scoop uninstall tessellarium';

/** The back-off before the next try after `failures` failed checks in a row. */
export function backoffDelay(failures: number): number {
  return BACKOFF_MS[Math.min(Math.max(failures, 1), BACKOFF_MS.length) - 1] ?? BACKOFF_MS[0];
}

/** The release target a fallback manifest is asked for when the host did not name one. */
export function guessTarget(userAgent: string): string {
  if (/Windows/i.test(userAgent)) return 'windows-x86_64';
  if (/Mac OS X|Macintosh/i.test(userAgent)) return 'darwin-aarch64';
  if (/aarch64|arm64/i.test(userAgent)) return 'linux-aarch64';
  return 'linux-x86_64';
}

/** Whether `version` is snoozed by the stored snooze record at `now`. */
export function isSnoozed(store: KeyValueStore, version: string, now: number): boolean {
  const raw = readStored(store, SNOOZE_KEY);
  if (raw === null) return false;
  try {
    const record = JSON.parse(raw) as unknown;
    if (record === null || typeof record !== 'object') return false;
    const { version: snoozed, until } = record as { version?: unknown; until?: unknown };
    return snoozed === version && typeof until === 'number' && until > now;
  } catch {
    return false;
  }
}

// Errors of the signature check happen after the download too; they do not mean the installer broke.
const NOT_AN_INSTALL_FAILURE = /signature|minisign|verify|signed|pubkey|version/i;

interface CheckRun {
  manual: boolean;
  promise: Promise<void>;
}

interface PendingInstall {
  finished: boolean;
  done: Promise<unknown>;
}

export function createUpdateController(deps: UpdateDeps) {
  const windowsAgent = /Windows/i.test(deps.userAgent);
  let target: string | null = null;
  let installOnRestart = windowsAgent;
  let staged: string | null = windowsAgent ? null : readStored(deps.session, STAGED_KEY);
  let packageHandle: number | null = null;
  let generation = 0;
  let inFlight: CheckRun | null = null;
  let restarting = false;
  let scheduling = false;
  let lastSuccess = 0;
  let lastFailure = 0;
  let failures = 0;
  let downloadFailedVersion: string | null = null;
  let installFailedVersion: string | null = null;
  let downloadFailures: { version: string; count: number } | null = null;
  let pendingInstall: PendingInstall | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let watchdog: ReturnType<typeof setTimeout> | null = null;

  let state: UpdateState = { phase: 'idle' };
  let offer: UpdateOffer | null = null;
  let available: string | null = null;
  const listeners = new Set<() => void>();
  const notify = () => {
    for (const listener of [...listeners]) listener();
  };
  const publish = (next: UpdateState) => {
    state = next;
    notify();
  };
  const show = (next: UpdateOffer | null) => {
    offer = next;
    notify();
  };
  const setAvailable = (version: string | null) => {
    available = version;
    notify();
  };
  const snoozed = (version: string) => isSnoozed(deps.local, version, Date.now());
  const setStaged = (version: string | null) => {
    staged = version;
    if (!installOnRestart) writeStored(deps.session, STAGED_KEY, version);
  };
  const dropPackage = () => {
    if (packageHandle !== null) deps.updater.close(packageHandle);
    packageHandle = null;
  };
  const forgetFailedVersions = () => {
    downloadFailedVersion = null;
    installFailedVersion = null;
    downloadFailures = null;
  };
  const recordSuccess = () => {
    lastSuccess = Date.now();
    failures = 0;
  };
  const recordFailure = () => {
    lastFailure = Date.now();
    failures += 1;
  };
  const clearTimer = () => {
    if (timer !== null) clearTimeout(timer);
    timer = null;
  };
  const scheduleIn = (ms: number) => {
    clearTimer();
    if (!scheduling || restarting) return;
    timer = setTimeout(() => {
      timer = null;
      void requestCheck(false);
    }, ms);
  };
  const scheduleNext = () => scheduleIn(CHECK_EVERY_MS);
  const retryWithBackoff = () => {
    if (!deps.online()) return clearTimer();
    scheduleIn(backoffDelay(failures));
  };
  const showDownloadUnlessSnoozed = (version: string) => {
    if (!snoozed(version)) show({ version, mode: 'download' });
  };

  // The policy may raise the floor, which turns a shown "download" offer into a required one.
  async function readPolicy(): Promise<boolean> {
    // A policy reader that throws has read nothing.
    const read = await deps.applyPolicy().catch(() => false);
    const required = deps.belowFloor();
    if (state.phase === 'ready' && state.update.mode === 'download') {
      const update = { ...state.update, required };
      publish({ phase: 'ready', update });
      if (offer === null && required) show(update);
    }
    if (offer !== null && offer.mode === 'download') {
      if (!required && offer.required && snoozed(offer.version)) show(null);
      else if (Boolean(offer.required) !== required) show({ ...offer, required });
    }
    return read;
  }

  async function fallbackVersion(): Promise<string | null> {
    const name = target ?? guessTarget(deps.userAgent);
    const ask = async (path: string): Promise<{ status: number; version: string | null }> => {
      const response = await deps.fetch(`${deps.releaseHost}${path}?t=${Date.now()}`, { cache: 'no-store', signal: AbortSignal.timeout(FALLBACK_TIMEOUT_MS) });
      if (!response.ok) return { status: response.status, version: null };
      const body = (await response.json()) as unknown;
      const version = body !== null && typeof body === 'object' ? (body as { version?: unknown }).version : undefined;
      return { status: response.status, version: typeof version === 'string' && version.trim() !== '' ? version.trim().replace(/^v/, '') : null };
    };
    try {
      if (name.startsWith('windows-')) {
        const first = await ask(`/u2/${name}/latest.json`);
        if (first.version !== null) return first.version;
        if (first.status !== 404) return null;
      }
      return (await ask(`/u/${name}/latest.json`)).version;
    } catch {
      return null;
    }
  }

  function noUpdate(run: CheckRun, selfUpdate: boolean, scoop: boolean, policyRead: boolean) {
    forgetFailedVersions();
    if (installOnRestart) {
      setStaged(null);
      dropPackage();
    }
    if (staged !== null) publish({ phase: 'ready', update: { version: staged, mode: 'restart' } });
    else {
      setAvailable(null);
      show(null);
      publish({ phase: run.manual ? 'upToDate' : 'idle' });
    }
    if (!selfUpdate && !scoop && !policyRead) {
      recordFailure();
      retryWithBackoff();
    } else {
      recordSuccess();
      scheduleNext();
    }
  }

  function offerWithoutSelfUpdate(run: CheckRun, version: string, scoop: boolean, policyRead: boolean, fromFallback: boolean) {
    if (scoop) {
      recordSuccess();
      scheduleNext();
      const update: UpdateOffer = { version, mode: 'scoop' };
      publish({ phase: 'ready', update });
      show(run.manual || !snoozed(version) ? update : null);
      return;
    }
    const update: UpdateOffer = { version, mode: 'download', required: deps.belowFloor() };
    publish({ phase: 'ready', update });
    if (run.manual || update.required || !snoozed(version)) show(update);
    if (policyRead) {
      recordSuccess();
      scheduleNext();
    } else {
      if (!fromFallback) recordFailure();
      retryWithBackoff();
    }
  }

  async function checkForUpdate(run: CheckRun): Promise<void> {
    const mine = generation;
    const live = () => !restarting && scheduling && mine === generation;
    let stage: UpdateStage = 'check';
    let version: string | null = null;
    let downloaded = false;
    let selfUpdate = true;
    let scoop = false;
    let policyRead = false;
    let policyAsked = false;
    // Nothing is checked while the toast is not mounted or a restart is under way.
    if (!live()) return;
    try {
      if (!((state.phase === 'ready' || state.phase === 'restarting') && !run.manual)) publish({ phase: 'checking' });
      if (target === null) {
        const info = await deps.invoke('updater_target_info').catch(() => null);
        if (!live()) return;
        if (info !== null && typeof info === 'object') {
          const { target: named, installOnRestart: onRestart } = info as { target?: unknown; installOnRestart?: unknown };
          if (typeof named === 'string' && named !== '') {
            target = named;
            installOnRestart = windowsAgent || onRestart === true;
          }
        }
      }
      selfUpdate = (await deps.invoke('can_self_update').catch(() => true)) !== false;
      if (!live()) return;
      if (!selfUpdate) {
        scoop = (await deps.invoke('is_scoop_install').catch(() => false)) === true;
        if (!live()) return;
        if (!scoop) {
          policyAsked = true;
          policyRead = await readPolicy();
          if (!live()) return;
        }
      }
      const found = await deps.updater.check({ timeout: CHECK_TIMEOUT_MS, headers: [['Cache-Control', 'no-cache'], ['X-App-Version', deps.appVersion]] });
      if (!live()) return;
      if (found === null) return noUpdate(run, selfUpdate, scoop, policyRead);
      setAvailable(found.version);
      if (!selfUpdate) return offerWithoutSelfUpdate(run, found.version, scoop, policyRead, false);
      version = found.version;
      if (!run.manual) {
        const failedStage = installFailedVersion === version ? 'install' : downloadFailedVersion === version ? 'download' : null;
        if (failedStage !== null) {
          publish({ phase: 'error', version, stage: failedStage });
          showDownloadUnlessSnoozed(version);
          recordSuccess();
          return scheduleNext();
        }
      }
      if (staged === version) {
        const update: UpdateOffer = { version, mode: 'restart' };
        publish({ phase: 'ready', update });
        show(update);
        recordSuccess();
        return scheduleNext();
      }
      stage = 'download';
      publish({ phase: 'downloading', version });
      const progress = trackProgress(version, live);
      if (installOnRestart) {
        const handle = await deps.updater.download(found, progress, DOWNLOAD_TIMEOUT_MS);
        downloaded = true;
        if (!live()) return deps.updater.close(handle);
        dropPackage();
        packageHandle = handle;
      } else {
        const install: PendingInstall = { finished: false, done: Promise.resolve() };
        const call = deps.updater.downloadAndInstall(
          found,
          (event) => {
            if (event.event === 'Finished') install.finished = downloaded = true;
            progress(event);
          },
          DOWNLOAD_TIMEOUT_MS,
        );
        install.done = call.catch(() => undefined);
        pendingInstall = install;
        try {
          await call;
        } finally {
          if (pendingInstall === install) pendingInstall = null;
        }
        if (!live()) return;
      }
      setStaged(version);
      forgetFailedVersions();
      recordSuccess();
      const update: UpdateOffer = { version, mode: 'restart' };
      publish({ phase: 'ready', update });
      show(update);
      scheduleNext();
    } catch (error) {
      if (!live()) return;
      await checkFailed(run, error, { stage, version, downloaded, selfUpdate, scoop, policyRead, policyAsked, live });
    }
  }

  function trackProgress(version: string, live: () => boolean) {
    let total: number | null = null;
    let received = 0;
    let progress: number | undefined;
    return (event: DownloadEvent) => {
      if (!live()) return;
      if (event.event === 'Started') {
        total = typeof event.contentLength === 'number' && event.contentLength > 0 ? event.contentLength : null;
        progress = total === null ? undefined : 0;
      } else if (event.event === 'Progress') {
        received += event.chunkLength;
        if (total === null) return;
        const next = Math.min(1, Math.round((received / total) * 100) / 100);
        if (next === progress) return;
        progress = next;
      } else {
        if (progress === 1) return;
        progress = 1;
      }
      publish(progress === undefined ? { phase: 'downloading', version } : { phase: 'downloading', version, progress });
    };
  }

  interface Failure {
    stage: UpdateStage;
    version: string | null;
    downloaded: boolean;
    selfUpdate: boolean;
    scoop: boolean;
    policyRead: boolean;
    policyAsked: boolean;
    live: () => boolean;
  }

  async function checkFailed(run: CheckRun, error: unknown, failed: Failure): Promise<void> {
    deps.log('[updater] update check failed', error);
    recordFailure();
    const { stage, version, live } = failed;
    if (!installOnRestart && failed.downloaded && version !== null && !NOT_AN_INSTALL_FAILURE.test(String(error))) {
      installFailedVersion = version;
      recordSuccess();
      publish({ phase: 'error', version, stage: 'install' });
      if (staged === null && (run.manual || !snoozed(version))) show({ version, mode: 'download' });
      return scheduleNext();
    }
    if (stage === 'check' && (run.manual || failures >= 2)) {
      let policyRead = failed.policyRead;
      if (!failed.policyAsked && !failed.selfUpdate && !failed.scoop) {
        policyRead = await readPolicy();
        if (!live()) return;
      }
      const fallback = await fallbackVersion();
      if (!live()) return;
      if (fallback !== null) {
        if (compareVersions(fallback, deps.appVersion) <= 0) return noUpdate(run, failed.selfUpdate, failed.scoop, policyRead);
        setAvailable(fallback);
        if (!failed.selfUpdate) return offerWithoutSelfUpdate(run, fallback, failed.scoop, policyRead, true);
        if (staged === null) {
          const update: UpdateOffer = { version: fallback, mode: 'download' };
          if (run.manual || !snoozed(fallback)) show(update);
          publish({ phase: 'ready', update });
          return retryWithBackoff();
        }
      }
    }
    if (stage === 'download' && version !== null) {
      const count = downloadFailures?.version === version ? downloadFailures.count + 1 : 1;
      downloadFailures = { version, count };
      if (count >= 2 && staged === null) showDownloadUnlessSnoozed(version);
      if (count >= 3 && !run.manual) {
        downloadFailedVersion = version;
        recordSuccess();
        publish({ phase: 'error', version, stage: 'download' });
        return scheduleNext();
      }
    }
    if (staged !== null && !run.manual) publish({ phase: 'ready', update: { version: staged, mode: 'restart' } });
    else if (!(state.phase === 'ready' && !run.manual)) publish(stage === 'check' || version === null ? { phase: 'error', stage } : { phase: 'error', version, stage });
    retryWithBackoff();
  }

  /** Runs a check, or joins the one running (making it manual when this request is). */
  function requestCheck(manual: boolean): Promise<void> {
    if (inFlight !== null) {
      if (manual) inFlight.manual = true;
      return inFlight.promise;
    }
    const run: CheckRun = { manual, promise: Promise.resolve() };
    inFlight = run;
    run.promise = checkForUpdate(run).finally(() => {
      if (inFlight === run) inFlight = null;
    });
    return run.promise;
  }

  const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

  async function restartFailed(version: string, error: unknown): Promise<void> {
    if (watchdog !== null) clearTimeout(watchdog);
    watchdog = null;
    restarting = false;
    clearRelaunchShowWindow(deps.local);
    await deps.invoke('prepare_update_restart', { active: false }).catch(() => undefined);
    deps.log('[updater] relaunch failed', error);
    dropPackage();
    setStaged(null);
    installFailedVersion = version === '' ? null : version;
    publish(version === '' ? { phase: 'error', stage: 'install' } : { phase: 'error', version, stage: 'install' });
    if (version !== '') show({ version, mode: 'download' });
    scheduleNext();
  }

  function armWatchdog(version: string) {
    watchdog = setTimeout(() => {
      watchdog = null;
      if (restarting) void restartFailed(version, new Error('Updater restart did not exit process'));
    }, WATCHDOG_MS);
  }

  async function restartToInstall(): Promise<void> {
    if (restarting) return;
    restarting = true;
    generation += 1;
    clearTimer();
    const version = staged ?? (state.phase === 'ready' ? state.update.version : null) ?? offer?.version ?? available ?? '';
    publish({ phase: 'restarting', version });
    markRelaunchShowWindow(deps.local);
    const release = deps.holdReloads();
    try {
      deps.simulateUnload();
      const began = Date.now();
      await sleep(SAVE_SETTLE_MS);
      while (deps.savesPending() && Date.now() - began < SAVE_WAIT_MAX_MS) await sleep(50);
      if (!installOnRestart && pendingInstall?.finished) await Promise.race([pendingInstall.done, sleep(INSTALL_WAIT_MS)]);
      await deps.invoke('prepare_update_restart', { active: true }).catch(() => undefined);
      if (packageHandle !== null) {
        await deps.updater.install(packageHandle);
        if (windowsAgent) return armWatchdog(version);
        dropPackage();
      } else if (installOnRestart) {
        throw new Error('Update installer handle missing');
      }
      await deps.updater.restart();
      armWatchdog(version);
    } catch (error) {
      await restartFailed(version, error);
    } finally {
      release();
    }
  }

  function checkIsDue(): boolean {
    const now = Date.now();
    if (failures > 0) return now - lastFailure >= backoffDelay(failures);
    return now - lastSuccess >= CHECK_EVERY_MS;
  }

  const onAttention = () => {
    if (typeof document !== 'undefined' && document.visibilityState === 'hidden') return;
    if (inFlight !== null || restarting || !deps.online()) return;
    if (checkIsDue()) void requestCheck(false);
  };
  const onOnline = () => {
    if (restarting) return;
    if (failures > 0 || checkIsDue()) scheduleIn(ONLINE_DELAY_MS);
  };

  /** The page goes away for real: the next start checks afresh. */
  function pageHidden() {
    generation += 1;
    inFlight = null;
    dropPackage();
    if (installOnRestart) setStaged(null);
    if (state.phase === 'checking' || state.phase === 'downloading' || (state.phase === 'ready' && state.update.mode === 'restart')) publish({ phase: 'idle' });
    if (offer?.mode === 'restart') show(null);
  }

  return {
    state: () => state,
    offer: () => offer,
    availableVersion: () => available,
    subscribe(listener: () => void): () => void {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
    /** Enables scheduling (the toast is mounted) and checks at once; answers the stop. */
    start(events: { isSimulatedUnload: () => boolean }): () => void {
      scheduling = true;
      const onPageHide = () => {
        if (!events.isSimulatedUnload()) pageHidden();
      };
      window.addEventListener('focus', onAttention);
      document.addEventListener('visibilitychange', onAttention);
      window.addEventListener('online', onOnline);
      window.addEventListener('pagehide', onPageHide);
      void requestCheck(false);
      return () => {
        scheduling = false;
        generation += 1;
        inFlight = null;
        clearTimer();
        window.removeEventListener('focus', onAttention);
        document.removeEventListener('visibilitychange', onAttention);
        window.removeEventListener('online', onOnline);
        window.removeEventListener('pagehide', onPageHide);
      };
    },
    /** "Check for updates" and "Try again": forgets the failed versions and checks as a manual check. */
    manualCheck(): Promise<void> {
      forgetFailedVersions();
      return requestCheck(true);
    },
    restartToInstall,
    /** The toast's Dismiss: hides it; every mode but "restart" snoozes the version for 48 hours. */
    dismiss(): void {
      if (offer === null || offer.required || (offer.mode === 'restart' && restarting)) return;
      if (offer.mode !== 'restart') writeStored(deps.local, SNOOZE_KEY, JSON.stringify({ version: offer.version, until: Date.now() + SNOOZE_MS }));
      show(null);
    },
  };
}

export type UpdateController = ReturnType<typeof createUpdateController>;
