import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { RELAUNCH_SHOW_WINDOW_KEY } from '../desktop/loginStart';
import { BACKOFF_MS, CHECK_EVERY_MS, createUpdateController, SNOOZE_MS, STAGED_KEY, type DownloadEvent, type FoundUpdate, type UpdateController, type Updater } from './updateController';

const LINUX = 'Mozilla/5.0 (X11; Linux x86_64)';
const WINDOWS = 'Mozilla/5.0 (Windows NT 10.0; Win64; x64)';

function memoryStore() {
  const values = new Map<string, string>();
  return { values, getItem: (key: string) => values.get(key) ?? null, setItem: (key: string, value: string) => void values.set(key, value), removeItem: (key: string) => void values.delete(key) };
}

/** The updater plugin and process restart as switches: what the feed offers and how each step fails. */
class FakeUpdater implements Updater {
  offered: string | null = '1.0.0';
  checkFails = false;
  downloadFails = false;
  installFails = false;
  restartExits = true;
  events: DownloadEvent[] = [{ event: 'Finished' }];
  /** When set, a check waits for it before answering. */
  gate: Promise<void> | null = null;
  checks = 0;
  downloads = 0;
  installs: number[] = [];
  closed: number[] = [];
  restarts = 0;
  async check() {
    this.checks += 1;
    if (this.gate) await this.gate;
    if (this.checkFails) throw new Error('network down');
    return this.offered === null ? null : { version: this.offered, rid: 1 };
  }
  async download(_update: FoundUpdate, onEvent: (event: DownloadEvent) => void) {
    this.downloads += 1;
    if (this.downloadFails) throw new Error('connection reset');
    this.events.forEach(onEvent);
    return 40 + this.downloads;
  }
  async downloadAndInstall(_update: FoundUpdate, onEvent: (event: DownloadEvent) => void) {
    this.downloads += 1;
    if (this.downloadFails) throw new Error('connection reset');
    this.events.forEach(onEvent);
    if (this.installFails) throw new Error('installer exited with 1');
  }
  async install(handle: number) {
    this.installs.push(handle);
  }
  close(handle: number) {
    this.closed.push(handle);
  }
  async restart() {
    this.restarts += 1;
    // A real restart ends the page here; a broken one returns and the watchdog notices.
  }
}

interface Setup {
  userAgent?: string;
  canSelfUpdate?: boolean;
  scoop?: boolean;
  policyRead?: boolean;
  below?: boolean;
  fallback?: unknown;
  snoozed?: string;
}

function setUp(options: Setup = {}) {
  const updater = new FakeUpdater();
  const local = memoryStore();
  const session = memoryStore();
  if (options.snoozed) local.setItem('tessellarium.updateSnooze', JSON.stringify({ version: options.snoozed, until: Date.now() + SNOOZE_MS }));
  const calls: [string, unknown][] = [];
  const facts = { online: true, below: options.below ?? false, policyRead: options.policyRead ?? true, policyReads: 0, pendingSaves: 0, unloads: 0, holds: 0, logged: [] as string[] };
  const fetched: string[] = [];
  const controller = createUpdateController({
    invoke: async (command, args) => {
      calls.push([command, args]);
      if (command === 'updater_target_info') return { target: 'linux-x86_64', installOnRestart: false, relaunchSuppressedArgs: false };
      if (command === 'can_self_update') return options.canSelfUpdate ?? false;
      if (command === 'is_scoop_install') return options.scoop ?? false;
      return null;
    },
    updater,
    fetch: (async (input: RequestInfo | URL) => {
      fetched.push(String(input));
      if (options.fallback === undefined) return new Response('', { status: 404 });
      return new Response(typeof options.fallback === 'string' ? options.fallback : JSON.stringify(options.fallback));
    }) as typeof fetch,
    local,
    session,
    userAgent: options.userAgent ?? LINUX,
    online: () => facts.online,
    appVersion: '0.974.1',
    releaseHost: 'https://releases.test',
    applyPolicy: async () => {
      facts.policyReads += 1;
      return facts.policyRead;
    },
    belowFloor: () => facts.below,
    simulateUnload: () => void (facts.unloads += 1),
    savesPending: () => facts.pendingSaves > 0,
    holdReloads: () => {
      facts.holds += 1;
      return () => void (facts.holds -= 1);
    },
    log: (message) => void facts.logged.push(message),
  });
  const stop = controller.start({ isSimulatedUnload: () => false });
  stops.push(stop);
  return { controller, updater, local, session, calls, facts, fetched, stop };
}

const stops: (() => void)[] = [];
const SAVE_SETTLE = 1_500;const settle = () => vi.advanceTimersByTimeAsync(0);
const phaseOf = (controller: UpdateController) => controller.state().phase;

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date('2026-12-16T12:00:00Z'));
});

afterEach(() => {
  for (const stop of stops.splice(0)) stop();
  vi.useRealTimers();
});

describe('offers without self-update (the Linux package)', () => {
  it('offers "download"; below the floor it is required, shows through a snooze and cannot be dismissed', async () => {
    const { controller, calls } = setUp({ below: true, snoozed: '1.0.0' });
    await settle();
    expect(calls.map(([command]) => command)).toEqual(['updater_target_info', 'can_self_update', 'is_scoop_install']);
    expect(controller.state()).toEqual({ phase: 'ready', update: { version: '1.0.0', mode: 'download', required: true } });
    expect(controller.offer()).toEqual({ version: '1.0.0', mode: 'download', required: true });
    controller.dismiss();
    expect(controller.offer()).not.toBeNull();
    expect(controller.availableVersion()).toBe('1.0.0');
  });

  it('snoozes a dismissed offer for 48 hours; a floor raised meanwhile shows it as required', async () => {
    const { controller, updater, facts, local } = setUp();
    await settle();
    controller.dismiss();
    expect(controller.offer()).toBeNull();
    expect(JSON.parse(local.getItem('tessellarium.updateSnooze')!)).toEqual({ version: '1.0.0', until: Date.now() + SNOOZE_MS });
    await vi.advanceTimersByTimeAsync(CHECK_EVERY_MS);
    expect(updater.checks).toBe(2);
    expect(controller.offer()).toBeNull();
    facts.below = true;
    await vi.advanceTimersByTimeAsync(CHECK_EVERY_MS);
    expect(controller.offer()).toEqual({ version: '1.0.0', mode: 'download', required: true });
    facts.below = false;
    updater.offered = '1.0.1';
    await vi.advanceTimersByTimeAsync(CHECK_EVERY_MS);
    expect(controller.offer()).toEqual({ version: '1.0.1', mode: 'download', required: false });
  });

  it('drops the required mark and hides the toast once the floor no longer applies to a snoozed version', async () => {
    const { controller, facts, local } = setUp({ below: true });
    await settle();
    local.setItem('tessellarium.updateSnooze', JSON.stringify({ version: '1.0.0', until: Date.now() + SNOOZE_MS }));
    facts.below = false;
    await vi.advanceTimersByTimeAsync(CHECK_EVERY_MS);
    expect(controller.state()).toEqual({ phase: 'ready', update: { version: '1.0.0', mode: 'download', required: false } });
    expect(controller.offer()).toBeNull();
  });

  it('offers the Scoop command to a Scoop install and reads no policy there', async () => {
    const { controller, facts } = setUp({ scoop: true });
    await settle();
    expect(controller.offer()).toEqual({ version: '1.0.0', mode: 'scoop' });
    expect(facts.policyReads).toBe(0);
  });
});

describe('scheduling and back-off', () => {
  it('retries with growing back-off while no signed policy can be read, and not while offline', async () => {
    const { updater, facts } = setUp({ policyRead: false });
    await settle();
    const times: number[] = [];
    const start = Date.now();
    for (let step = 0; step < 6; step += 1) {
      const before = updater.checks;
      while (updater.checks === before) await vi.advanceTimersByTimeAsync(1_000);
      times.push(Date.now() - start);
    }
    const gaps = times.map((time, index) => time - (times[index - 1] ?? 0));
    expect(gaps).toEqual([...BACKOFF_MS, BACKOFF_MS[4]]);
    facts.online = false;
    await vi.advanceTimersByTimeAsync(BACKOFF_MS[4]);
    const offlineChecks = updater.checks;
    await vi.advanceTimersByTimeAsync(BACKOFF_MS[4] * 3);
    expect(updater.checks).toBe(offlineChecks);
    facts.online = true;
    window.dispatchEvent(new Event('online'));
    await vi.advanceTimersByTimeAsync(2_999);
    expect(updater.checks).toBe(offlineChecks);
    await vi.advanceTimersByTimeAsync(1);
    expect(updater.checks).toBe(offlineChecks + 1);
  });

  it('checks every 4 hours after a success, and on focus only once that is due', async () => {
    const { controller, updater } = setUp({ canSelfUpdate: false });
    updater.offered = null;
    await settle();
    expect(phaseOf(controller)).toBe('idle');
    window.dispatchEvent(new Event('focus'));
    await settle();
    expect(updater.checks).toBe(1);
    await vi.advanceTimersByTimeAsync(CHECK_EVERY_MS - 1);
    expect(updater.checks).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(updater.checks).toBe(2);
  });

  it.each([
    ['a newer version', { version: 'v1.2.0' }, { phase: 'ready', update: { version: '1.2.0', mode: 'download' } }, '1.2.0'],
    ['a number for a version', { version: 12 }, { phase: 'error', stage: 'check' }, null],
    ['no JSON at all', '<html>', { phase: 'error', stage: 'check' }, null],
  ])('after two failed checks in a row asks the fallback manifest: %s', async (_case, fallback, state, available) => {
    const { controller, updater, fetched } = setUp({ canSelfUpdate: true, fallback });
    updater.checkFails = true;
    await settle();
    expect(controller.state()).toEqual({ phase: 'error', stage: 'check' });
    expect(fetched).toEqual([]);
    await vi.advanceTimersByTimeAsync(BACKOFF_MS[0]);
    expect(fetched).toEqual([`https://releases.test/u/linux-x86_64/latest.json?t=${Date.now()}`]);
    expect(controller.state()).toEqual(state);
    expect(controller.availableVersion()).toBe(available);
  });

  it('drops the answer of a check that a page hide superseded', async () => {
    const { controller, updater } = setUp({ canSelfUpdate: true });
    let open = () => undefined as void;
    updater.gate = new Promise((resolve) => (open = resolve));
    await settle();
    expect(phaseOf(controller)).toBe('checking');
    window.dispatchEvent(new Event('pagehide'));
    open();
    await settle();
    expect([phaseOf(controller), controller.offer(), updater.downloads]).toEqual(['idle', null, 0]);
  });

  it('joins a running check and makes it manual: no update then reads "upToDate"', async () => {
    const { controller, updater } = setUp({ canSelfUpdate: true });
    updater.offered = null;
    const joined = controller.manualCheck();
    await joined;
    expect(updater.checks).toBe(1);
    expect(phaseOf(controller)).toBe('upToDate');
  });
});

describe('downloading and restarting (self-updating hosts)', () => {
  it('downloads and installs, publishes progress, stages the version and restarts into it', async () => {
    const { controller, updater, session, local, calls, facts } = setUp({ canSelfUpdate: true });
    updater.events = [{ event: 'Started', contentLength: 1000 }, { event: 'Progress', chunkLength: 333 }, { event: 'Progress', chunkLength: 1 }, { event: 'Progress', chunkLength: 666 }, { event: 'Finished' }];
    const seen: unknown[] = [];
    controller.subscribe(() => seen.push(controller.state()));
    await settle();
    expect(seen.filter((state) => (state as { phase: string }).phase === 'downloading')).toEqual([
      { phase: 'downloading', version: '1.0.0' },
      { phase: 'downloading', version: '1.0.0', progress: 0 },
      { phase: 'downloading', version: '1.0.0', progress: 0.33 },
      { phase: 'downloading', version: '1.0.0', progress: 1 },
    ]);
    expect(controller.offer()).toEqual({ version: '1.0.0', mode: 'restart' });
    expect(session.getItem(STAGED_KEY)).toBe('1.0.0');

    facts.pendingSaves = 1;
    const restart = controller.restartToInstall();
    void controller.restartToInstall();
    expect(controller.state()).toEqual({ phase: 'restarting', version: '1.0.0' });
    expect(local.getItem(RELAUNCH_SHOW_WINDOW_KEY)).toBe(String(Date.now()));
    expect([facts.unloads, facts.holds]).toEqual([1, 1]);
    await vi.advanceTimersByTimeAsync(4_950);
    expect(updater.restarts).toBe(0);
    await vi.advanceTimersByTimeAsync(50);
    await restart;
    expect(calls.at(-1)).toEqual(['prepare_update_restart', { active: true }]);
    expect([updater.restarts, facts.holds]).toEqual([1, 0]);
  });

  it('a restart that does not end the process within 15 seconds fails: marker removed, "download" offered', async () => {
    const { controller, updater, local, calls, facts, session } = setUp({ canSelfUpdate: true });
    await settle();
    const restart = controller.restartToInstall();
    await vi.advanceTimersByTimeAsync(SAVE_SETTLE);
    await restart;
    expect(updater.restarts).toBe(1);
    await vi.advanceTimersByTimeAsync(15_000);
    expect(controller.state()).toEqual({ phase: 'error', version: '1.0.0', stage: 'install' });
    expect(controller.offer()).toEqual({ version: '1.0.0', mode: 'download' });
    expect(calls.at(-1)).toEqual(['prepare_update_restart', { active: false }]);
    expect(local.getItem(RELAUNCH_SHOW_WINDOW_KEY)).toBeNull();
    expect(session.getItem(STAGED_KEY)).toBeNull();
    expect(facts.logged).toContain('[updater] relaunch failed');
    // The failed version is not fetched again by the automatic checks.
    await vi.advanceTimersByTimeAsync(CHECK_EVERY_MS);
    expect([updater.checks, updater.downloads]).toEqual([2, 1]);
    expect(controller.state()).toEqual({ phase: 'error', version: '1.0.0', stage: 'install' });
  });

  it('on Windows installs the kept package on restart and leaves the exit to the installer', async () => {
    const { controller, updater, session } = setUp({ userAgent: WINDOWS, canSelfUpdate: true });
    await settle();
    expect(session.getItem(STAGED_KEY)).toBeNull();
    const restart = controller.restartToInstall();
    await vi.advanceTimersByTimeAsync(SAVE_SETTLE);
    await restart;
    expect([updater.installs, updater.restarts]).toEqual([[41], 0]);
  });

  it('on Windows a page hide forgets the package, so a restart then fails with the handle missing', async () => {
    const { controller, updater, facts } = setUp({ userAgent: WINDOWS, canSelfUpdate: true });
    await settle();
    window.dispatchEvent(new Event('pagehide'));
    expect(updater.closed).toEqual([41]);
    expect(phaseOf(controller)).toBe('idle');
    const restart = controller.restartToInstall();
    await vi.advanceTimersByTimeAsync(SAVE_SETTLE);
    await restart;
    expect(controller.state()).toEqual({ phase: 'error', version: '1.0.0', stage: 'install' });
    expect(facts.logged).toEqual(['[updater] relaunch failed']);
  });

  it('gives up on a version after its third failed download, and a manual check tries it again', async () => {
    const { controller, updater } = setUp({ canSelfUpdate: true });
    updater.downloadFails = true;
    await settle();
    expect(controller.state()).toEqual({ phase: 'error', version: '1.0.0', stage: 'download' });
    expect(controller.offer()).toBeNull();
    await vi.advanceTimersByTimeAsync(BACKOFF_MS[0]);
    expect(controller.offer()).toEqual({ version: '1.0.0', mode: 'download' });
    await vi.advanceTimersByTimeAsync(BACKOFF_MS[1]);
    expect(updater.downloads).toBe(3);
    await vi.advanceTimersByTimeAsync(CHECK_EVERY_MS);
    expect([updater.checks, updater.downloads]).toEqual([4, 3]);
    updater.downloadFails = false;
    await controller.manualCheck();
    expect(updater.downloads).toBe(4);
    expect(controller.state()).toEqual({ phase: 'ready', update: { version: '1.0.0', mode: 'restart' } });
  });

  it('an installer that fails after the download finished marks the version install-failed', async () => {
    const { controller, updater } = setUp({ canSelfUpdate: true });
    updater.installFails = true;
    await settle();
    expect(controller.state()).toEqual({ phase: 'error', version: '1.0.0', stage: 'install' });
    expect(controller.offer()).toEqual({ version: '1.0.0', mode: 'download' });
  });
});
