// The automatic backup runner: its settings, files list and history in local storage, its live
// state, one run at a time (per page, and across pages through a web lock), the checks its timers
// make, and the operations the Automatic tab calls. Everything outside (time, storage, the
// destination, the backup formats, locks) comes in through `RunnerDeps`, so tests drive it on a
// fake clock.
import {
  DAY_MS, SNOOZE_MS, backupDeviceId, backupFileName, daysSince, hasShrunk, isDue, isOverdue, libraryFingerprint, retentionVictims, retryAllowed, shrinkReference,
  type BackupType, type DeviceLabel, type ListedBackup,
} from './autoBackupPlan';
import { DestinationError, type Destination, type DestinationKind } from './autoBackupDestination';
import { CONFIG_KEY, FILES_KEY, LOG_KEY, formatConfig, readConfig, readFiles, readLog, withEntry, type AutoBackupConfig, type HistoryEntry } from './autoBackupState';

export const LOCK_NAME = 'tessellarium-auto-backup';
export const PUBKEY_KEY = 'tessellarium.currentPubkey';
export const PULLED_KEY = 'tessellarium.pulledBefore';
export const FIRST_CHECK_MS = 60_000;
export const FIRST_CHECK_PHONE_MS = 10_000;
export const CHECK_EVERY_MS = 1_800_000;

/** An item as the runner needs it; the notes view hands its records. */
export interface BackupItem {
  id: string;
  updatedAt: string;
  deleted: number;
  trashed: number;
}

/** What the notes view hands the runner while it is mounted. */
export interface AutoBackupContext<Item extends BackupItem = BackupItem> {
  notes: readonly Item[];
  loaded: boolean;
  /** The backup key; the runner works on a copy and never wipes this one. */
  encryptionKey: Uint8Array | null;
  pubkey?: string;
  settings: unknown;
  deviceName: string;
  deviceId: string;
  /** A manual export is running. */
  exporting: boolean;
}

export interface MissingMedia {
  id: string;
  kind: 'image' | 'file';
  reason: 'failed' | 'notFound' | 'tooLarge';
}

export interface BuildStep {
  step: string;
  done: number;
  total: number;
}

export interface BuiltBackup {
  bytes: Uint8Array;
  missing: readonly MissingMedia[];
}

/** The sealed formats, as automatic backups build and check them. */
export interface BackupFormats<Item extends BackupItem = BackupItem> {
  /** The JSON of the folders and the settings groups a backup carries. */
  settingsDigest(context: AutoBackupContext<Item>): string;
  build(type: BackupType, items: readonly Item[], key: Uint8Array, context: AutoBackupContext<Item>, onStep: (step: BuildStep) => void, signal: AbortSignal): Promise<BuiltBackup>;
  /** Opens the sealed bytes again: true when they hold what was built (`items` entries). */
  verify(type: BackupType, bytes: Uint8Array, key: Uint8Array, items: number): Promise<boolean>;
}

export interface KeyValue {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

export interface LockLike {
  request<T>(name: string, options: { ifAvailable: true }, callback: (lock: unknown) => Promise<T>): Promise<T>;
}

export interface RunnerDeps<Item extends BackupItem = BackupItem> {
  storage: KeyValue;
  demo(): boolean;
  now(): number;
  destination: Destination;
  formats: BackupFormats<Item>;
  /** Web locks, or null where the browser has none (runs go without). */
  locks: LockLike | null;
  online(): boolean;
  restoreGateOpen(): boolean;
  phone: boolean;
  label: DeviceLabel;
  /** Phones only: the connection is metered. */
  metered(): Promise<boolean>;
  /** The callback's promise settles when the check it starts is done. */
  setTimeout(callback: () => Promise<void>, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export type BackupMessage =
  | { kind: 'failed'; cause: string }
  | { kind: 'overdue'; days: number }
  | { kind: 'due' }
  | { kind: 'permission'; folder: string }
  | { kind: 'shrunk'; items: number; previous: number };

export interface LiveState {
  running: boolean;
  step: BuildStep | null;
  message: BackupMessage | null;
}

class RunFailure extends Error {
  constructor(readonly cause: 'gone' | 'permission' | 'seal') {
    super(cause);
  }
}

/** The history's cause word for a failed run. */
export function failureCause(error: unknown, online: boolean): string {
  if (error instanceof DestinationError) return error.cause;
  if (error instanceof RunFailure) return error.cause;
  const message = error instanceof Error ? error.message : '';
  if (error instanceof RangeError || /allocat|out of memory|array ?buffer/i.test(message)) return 'tooLarge';
  if (!online) return 'offline';
  return 'unknown';
}

const isAllZero = (bytes: Uint8Array) => bytes.every((byte) => byte === 0);

export function createAutoBackupRunner<Item extends BackupItem>(deps: RunnerDeps<Item>) {
  const scoped = (key: string) => (deps.demo() ? `${key}.demo` : key);
  const pageStarted = deps.now();
  let context: AutoBackupContext<Item> | null = null;
  let generation = 0;
  let controller: AbortController | null = null;
  let live: LiveState = { running: false, step: null, message: null };
  const shown = new Map<string, number>();
  const listeners = new Set<() => void>();
  let snapshot: { config: AutoBackupConfig; files: ListedBackup[]; log: HistoryEntry[] } | null = null;

  const notify = () => {
    for (const listener of [...listeners]) listener();
  };
  const setLive = (next: Partial<LiveState>) => {
    live = { ...live, ...next };
    notify();
  };

  function stored() {
    snapshot ??= {
      config: readConfig(deps.storage.getItem(scoped(CONFIG_KEY)), deps.phone),
      files: readFiles(deps.storage.getItem(scoped(FILES_KEY))),
      log: readLog(deps.storage.getItem(scoped(LOG_KEY))),
    };
    return snapshot;
  }
  const write = (key: string, value: string) => {
    try {
      deps.storage.setItem(scoped(key), value);
    } catch {
      // a full or refused store keeps the values of this page; the next write tries again
    }
  };
  function save(changes: { config?: AutoBackupConfig; files?: ListedBackup[]; log?: HistoryEntry[] }) {
    const current = stored();
    snapshot = { ...current, ...changes };
    if (changes.config) write(CONFIG_KEY, formatConfig(changes.config));
    if (changes.files) write(FILES_KEY, JSON.stringify(changes.files));
    if (changes.log) write(LOG_KEY, JSON.stringify(changes.log));
    notify();
  }
  const readSettings = () => stored().config;
  function updateSettings(patch: Partial<AutoBackupConfig>) {
    const next = { ...stored().config, ...patch };
    for (const key of Object.keys(patch) as Array<keyof AutoBackupConfig>) if (patch[key] === undefined) delete next[key];
    save({ config: next });
  }

  /** Shows `message` unless one with the same key was shown within a day of this page's life. */
  function showMessage(message: BackupMessage, key: string, immediate = false) {
    const now = deps.now();
    const last = shown.get(key);
    if (!immediate && last !== undefined && now - last < DAY_MS) return;
    shown.set(key, now);
    setLive({ message });
  }

  /** Starts a new generation: runs of the old one end quietly, a running build is aborted. */
  function stopBackup() {
    generation += 1;
    controller?.abort();
  }

  function reset() {
    stopBackup();
    shown.clear();
    snapshot = null;
    setLive({ message: null });
  }

  async function withLock(run: () => Promise<boolean>): Promise<boolean> {
    if (deps.locks === null) return run();
    return deps.locks.request(LOCK_NAME, { ifAvailable: true }, async (lock) => (lock === null ? false : run()));
  }

  /** One backup; true when a backup was written or nothing had changed. */
  async function runBackup(manual: boolean): Promise<boolean> {
    const ctx = context;
    if (ctx === null || live.running) return false;
    // Held for the whole run, before the lock is asked, so a second call in this page answers false.
    live = { ...live, running: true };
    try {
      return await withLock(() => runLocked(ctx, manual));
    } finally {
      setLive({ running: false, step: null });
    }
  }

  async function runLocked(ctx: AutoBackupContext<Item>, manual: boolean): Promise<boolean> {
    const started = generation;
    const storedAtStart = deps.storage.getItem(PUBKEY_KEY);
    const owned = () => {
      if (generation !== started) return false;
      if (deps.demo()) return true;
      const now = deps.storage.getItem(PUBKEY_KEY);
      if (storedAtStart !== null ? now !== storedAtStart : now !== null && now !== ctx.pubkey) return false;
      return ctx.pubkey === undefined || now === null || now === ctx.pubkey;
    };
    if (!owned() || ctx.encryptionKey === null || isAllZero(ctx.encryptionKey)) return false;
    const key = ctx.encryptionKey.slice();
    const abort = new AbortController();
    controller = abort;
    try {
      return await attempt(ctx, key, manual, owned, abort.signal);
    } catch (error) {
      if (!owned() && !abort.signal.aborted) return false;
      const { config, log } = stored();
      if (abort.signal.aborted) {
        // A stop pressed here still logs, unless the account changed meanwhile.
        if (generation === started + 1 && deps.storage.getItem(PUBKEY_KEY) === storedAtStart) save({ log: withEntry(log, { at: deps.now(), result: 'stopped' }) });
        return false;
      }
      const cause = failureCause(error, deps.online());
      save({ config: { ...config, lastFailure: deps.now() }, log: withEntry(log, { at: deps.now(), result: 'failed', cause }) });
      showMessage({ kind: 'failed', cause }, `failed:${cause}`, manual);
      return false;
    } finally {
      key.fill(0);
      if (controller === abort) controller = null;
    }
  }

  async function attempt(ctx: AutoBackupContext<Item>, key: Uint8Array, manual: boolean, owned: () => boolean, signal: AbortSignal): Promise<boolean> {
    const { destination } = deps;
    const kind: DestinationKind = destination.kind;
    const status = kind === 'download' ? null : await destination.destinationStatus();
    if (!owned()) return false;
    if (kind !== 'download') {
      if (status === null || !status.reachable) throw new RunFailure('gone');
      if (status.needsPermission) {
        if (manual) throw new RunFailure('permission');
        showMessage({ kind: 'permission', folder: status.label }, 'permission');
        return false;
      }
    }
    if (!manual && deps.phone && stored().config.wifiOnly && (await deps.metered())) return false;
    if (!owned()) return false;

    const type = stored().config.type;
    const items = ctx.notes.filter((item) => item.deleted !== 1);
    const liveCount = items.filter((item) => item.trashed !== 1).length;
    const fingerprint = await libraryFingerprint({ type, destination: status?.path ?? status?.label ?? kind, items, settingsDigest: deps.formats.settingsDigest(ctx) });
    if (!owned()) return false;
    const newest = newestListed(stored().files);
    if (fingerprint === stored().config.lastFingerprint && newest !== null && (await destination.backupConfirmed(newest.ref))) {
      if (!owned()) return false;
      const { config, log } = stored();
      const { lastFailure: _dropped, ...kept } = config;
      save({ config: { ...kept, lastGood: deps.now() }, log: withEntry(log, { at: deps.now(), result: 'unchanged' }) });
      return true;
    }

    setLive({ step: null });
    const built = await deps.formats.build(type, items, key, ctx, (step) => setLive({ step }), signal);
    if (!owned()) return false;
    signal.throwIfAborted();
    if (!(await deps.formats.verify(type, built.bytes, key, items.length))) throw new RunFailure('seal');
    if (!owned()) return false;

    const now = deps.now();
    const name = backupFileName(now, backupDeviceId(ctx.deviceName, deps.label, ctx.deviceId), type);
    const placed = await destination.placeBackup(name, built.bytes, signal);
    if (!owned()) return false;

    let files: ListedBackup[] = [];
    if (kind !== 'download') {
      for (const entry of stored().files) {
        if (entry.ref !== placed.ref && (await destination.backupExists(entry.ref))) files.push(entry);
        if (!owned()) return false;
      }
      files.push({ ref: placed.ref, name: placed.name, at: now, bytes: placed.bytes, items: liveCount });
    }
    let config = stored().config;
    const reference = shrinkReference(config.shrunk, files.filter((entry) => entry.ref !== placed.ref));
    const shrunk = hasShrunk(reference, liveCount);
    if (shrunk && !config.shrinkAck) {
      config = { ...config, shrunk: { items: liveCount, previous: reference ?? 0 } };
      showMessage({ kind: 'shrunk', items: liveCount, previous: reference ?? 0 }, 'shrunk');
    } else {
      for (const victim of retentionVictims(files, config.keep, placed.ref)) {
        const gone = (await destination.removeBackup(victim.ref, signal)) || !(await destination.backupExists(victim.ref));
        if (!owned()) return false;
        if (gone) files = files.filter((entry) => entry.ref !== victim.ref);
      }
      if (!shrunk) {
        const { shrunk: _warning, shrinkAck: _ack, ...rest } = config;
        config = rest;
      }
    }
    const failedMedia = built.missing.some((entry) => entry.reason === 'failed');
    const { lastFailure: _failure, snoozedUntil: _snooze, lastFingerprint: _print, ...rest } = config;
    const finalConfig: AutoBackupConfig = { ...rest, lastGood: now, ...(failedMedia ? {} : { lastFingerprint: fingerprint }) };
    const entry: HistoryEntry = { at: now, result: 'ok', bytes: placed.bytes, checked: placed.checked, ...(built.missing.length > 0 ? { missing: built.missing.length } : {}) };
    save({ config: finalConfig, files, log: withEntry(stored().log, entry) });
    return true;
  }

  function newestListed(files: readonly ListedBackup[]): ListedBackup | null {
    return files.reduce<ListedBackup | null>((newest, entry) => (newest === null || entry.at > newest.at ? entry : newest), null);
  }

  /** What the timers do: a due reminder for downloads, else an automatic run when everything allows. */
  async function checkBackup(): Promise<void> {
    const ctx = context;
    const config = stored().config;
    if (ctx === null || !config.on) return;
    const now = deps.now();
    if (deps.destination.kind === 'download') {
      if (ctx.loaded && isDue(config, now) && (config.snoozedUntil === undefined || now >= config.snoozedUntil)) showMessage({ kind: 'due' }, 'due');
      return;
    }
    const pulled = deps.storage.getItem(scoped(PULLED_KEY)) === '1';
    if (
      !live.running && ctx.loaded && ctx.encryptionKey !== null && !ctx.exporting && (deps.restoreGateOpen() || pulled) &&
      isDue(config, now) && retryAllowed(config, now, pageStarted)
    ) {
      await runBackup(false);
    }
    const after = stored().config;
    if (!live.running && isOverdue(after, deps.now()) && after.lastGood !== undefined) showMessage({ kind: 'overdue', days: daysSince(after.lastGood, deps.now()) }, 'overdue');
  }

  async function turnOnWithFirstBackup(): Promise<boolean> {
    const done = await runBackup(true);
    if (done) updateSettings({ on: true });
    return done;
  }

  function turnOffBackups() {
    stopBackup();
    updateSettings({ on: false });
    setLive({ message: null });
  }

  function snoozeBackup() {
    updateSettings({ snoozedUntil: deps.now() + SNOOZE_MS });
    setLive({ message: null });
  }

  function confirmShrunk() {
    updateSettings({ shrinkAck: true, shrunk: undefined });
    setLive({ message: null });
  }

  function destinationChanged() {
    save({ files: [] });
    updateSettings({ lastFingerprint: undefined, shrunk: undefined, shrinkAck: undefined });
  }

  const dismissBackupMessage = () => setLive({ message: null });

  /** Leaving the account: nothing of automatic backups stays on this device. */
  async function forgetAutoBackup(): Promise<void> {
    generation += 1;
    controller?.abort();
    const keys = [CONFIG_KEY, FILES_KEY, LOG_KEY].map(scoped);
    const drop = () => {
      for (const key of [...keys, scoped(PULLED_KEY)]) {
        try {
          deps.storage.removeItem(key);
        } catch {
          // a store that refuses removal holds nothing this page can reach either
        }
      }
    };
    drop();
    await deps.destination.clearDestination();
    // Another page may have written while the destination was cleared.
    drop();
    snapshot = null;
    shown.clear();
    setLive({ message: null, step: null });
  }

  let timer: unknown = null;
  function schedule(ms: number) {
    timer = deps.setTimeout(
      () =>
        checkBackup().finally(() => {
          if (context !== null) schedule(CHECK_EVERY_MS);
        }),
      ms,
    );
  }

  /** Installs the context and starts the timers; the answer removes both and stops a run. */
  function mount(next: AutoBackupContext<Item>): () => void {
    const first = context === null;
    context = next;
    if (first) schedule(deps.phone ? FIRST_CHECK_PHONE_MS : FIRST_CHECK_MS);
    return () => {
      context = null;
      if (timer !== null) deps.clearTimeout(timer);
      timer = null;
      stopBackup();
    };
  }

  /** Hands a newer context (notes, key, settings) to the mounted runner. */
  function refresh(next: AutoBackupContext<Item>) {
    if (context !== null) context = next;
  }

  /** Another page changed a stored value: re-read ours, and reset when the account changed. */
  function storageChanged(key: string | null) {
    if (key === null || key === PUBKEY_KEY) {
      reset();
      return;
    }
    if ([CONFIG_KEY, FILES_KEY, LOG_KEY].map(scoped).includes(key)) {
      snapshot = null;
      notify();
    }
  }

  return {
    runBackup, checkBackup, stopBackup, turnOnWithFirstBackup, turnOffBackups, snoozeBackup, confirmShrunk, destinationChanged, dismissBackupMessage,
    forgetAutoBackup, readSettings, updateSettings, mount, refresh, storageChanged,
    files: () => stored().files,
    log: () => stored().log,
    stored,
    live: () => live,
    subscribe(listener: () => void): () => void {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

export type AutoBackupRunner<Item extends BackupItem = BackupItem> = ReturnType<typeof createAutoBackupRunner<Item>>;
