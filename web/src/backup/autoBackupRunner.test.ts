// The runner on a fake clock over an in-memory folder: the cases a user meets, one table.
import { describe, expect, it, vi } from 'vitest';
import { DestinationError, type Destination, type DestinationStatus } from './autoBackupDestination';
import { RETRY_WAIT_MS, backupDeviceId, backupFileName, isDue, retryAllowed } from './autoBackupPlan';
import { CHECK_EVERY_MS, FIRST_CHECK_MS, PUBKEY_KEY, createAutoBackupRunner, type AutoBackupContext, type BackupFormats, type BackupItem, type LockLike } from './autoBackupRunner';

const HOUR = 3_600_000;
const START = new Date(2026, 2, 4, 9, 5).getTime();

function items(live: number, trashed = 0): BackupItem[] {
  const made: BackupItem[] = [];
  for (let index = 0; index < live + trashed; index++) made.push({ id: `id-${index}`, updatedAt: '2026-01-01T00:00:00.000Z', deleted: 0, trashed: index < live ? 0 : 1 });
  return [...made, { id: 'gone', updatedAt: 'x', deleted: 1, trashed: 0 }];
}

function fakeFolder() {
  const files = new Map<string, Uint8Array>();
  const calls: string[] = [];
  const folder = {
    files,
    calls,
    status: { label: 'Backups', path: '/home/a/Backups', reachable: true } as DestinationStatus | null,
    failPlace: null as DestinationError | null,
    refuseDelete: false,
    placeWait: null as Promise<void> | null,
  };
  const destination: Destination = {
    kind: 'native',
    destinationStatus: async () => folder.status,
    pickDestination: async () => folder.status,
    requestFolderPermission: async () => true,
    placeBackup: async (name, bytes, signal) => {
      calls.push(`place ${name}`);
      if (folder.placeWait) await folder.placeWait;
      signal?.throwIfAborted();
      if (folder.failPlace) throw folder.failPlace;
      files.set(name, bytes);
      return { ref: name, name, bytes: bytes.length, checked: true };
    },
    backupExists: async (ref) => files.has(ref),
    backupConfirmed: async (ref) => files.has(ref),
    removeBackup: async (ref) => {
      calls.push(`delete ${ref}`);
      return !folder.refuseDelete && files.delete(ref);
    },
    clearDestination: async () => void calls.push('clear'),
    revealDestination: async () => undefined,
  };
  return { folder, destination };
}

function setup(options: { live?: number; trashed?: number; formats?: Partial<BackupFormats>; locks?: LockLike | null } = {}) {
  const store = new Map<string, string>();
  let now = START;
  const timers: Array<{ at: number; run: () => Promise<void> }> = [];
  const { folder, destination } = fakeFolder();
  const formats: BackupFormats = {
    settingsDigest: () => '{"folders":[]}',
    build: async (type, list) => ({ bytes: new TextEncoder().encode(`${type}:${list.length}`), missing: [] }),
    verify: async () => true,
    ...options.formats,
  };
  const runner = createAutoBackupRunner({
    storage: { getItem: (key) => store.get(key) ?? null, setItem: (key, value) => void store.set(key, value), removeItem: (key) => void store.delete(key) },
    demo: () => false,
    now: () => now,
    destination,
    formats,
    locks: options.locks ?? null,
    online: () => true,
    restoreGateOpen: () => true,
    phone: false,
    label: 'desktop',
    metered: async () => false,
    setTimeout: (run, ms) => timers.push({ at: now + ms, run }),
    clearTimeout: () => undefined,
  });
  const context: AutoBackupContext = {
    notes: items(options.live ?? 30, options.trashed ?? 0),
    loaded: true,
    encryptionKey: new Uint8Array(32).fill(7),
    pubkey: 'pk-a',
    settings: {},
    deviceName: 'Anna\'s Laptop!',
    deviceId: '3F2A-9C41',
    exporting: false,
  };
  store.set(PUBKEY_KEY, 'pk-a');
  const unmount = runner.mount(context);
  const world = {
    runner, folder, store, context, unmount,
    advance: async (ms: number) => {
      const until = now + ms;
      for (;;) {
        timers.sort((a, b) => a.at - b.at);
        const next = timers[0];
        if (!next || next.at > until) break;
        timers.shift();
        now = next.at;
        await next.run();
      }
      now = until;
    },
    setNotes: (live: number) => runner.refresh({ ...context, notes: items(live) }),
    at: () => now,
  };
  return world;
}

type World = ReturnType<typeof setup>;

const cases: Array<{ name: string; options?: Parameters<typeof setup>[0]; run: (world: World) => Promise<void> }> = [
  {
    name: 'two runs started together: the second answers false and one file is written',
    run: async ({ runner, folder }) => {
      const both = await Promise.all([runner.runBackup(true), runner.runBackup(true)]);
      expect(both).toEqual([true, false]);
      expect(folder.files.size).toBe(1);
    },
  },
  {
    name: 'an unchanged library whose file is there logs "unchanged" and writes nothing; deleted by hand, it writes again',
    run: async ({ runner, folder, advance }) => {
      await runner.runBackup(true);
      await advance(60_000);
      expect(await runner.runBackup(true)).toBe(true);
      expect(runner.log().map((entry) => entry.result)).toEqual(['unchanged', 'ok']);
      expect(folder.calls.filter((call) => call.startsWith('place'))).toHaveLength(1);
      folder.files.clear();
      await advance(60_000);
      await runner.runBackup(true);
      expect(runner.log()[0]?.result).toBe('ok');
      expect(folder.files.size).toBe(1);
    },
  },
  {
    name: '9 live items after 40: warning, nothing deleted; after "That is expected" the next run prunes',
    options: { live: 40 },
    run: async ({ runner, folder, advance, setNotes }) => {
      runner.updateSettings({ keep: 3 });
      for (let index = 0; index < 3; index++) {
        await runner.runBackup(true);
        await advance(HOUR);
        setNotes(40 + index + 1);
      }
      setNotes(9);
      await runner.runBackup(true);
      expect(runner.readSettings().shrunk).toEqual({ items: 9, previous: 42 });
      expect(runner.live().message).toEqual({ kind: 'shrunk', items: 9, previous: 42 });
      expect(folder.files.size).toBe(4);
      expect(folder.calls.some((call) => call.startsWith('delete'))).toBe(false);
      runner.confirmShrunk();
      await advance(HOUR);
      setNotes(8);
      await runner.runBackup(true);
      expect(folder.files.size).toBe(3);
      expect(runner.readSettings().shrunk).toBeUndefined();
      expect(runner.readSettings().shrinkAck).toBeUndefined();
    },
  },
  {
    name: '9 live items after 19: no warning, the reference is below the floor of 20',
    options: { live: 19 },
    run: async ({ runner, advance, setNotes }) => {
      await runner.runBackup(true);
      await advance(HOUR);
      setNotes(9);
      await runner.runBackup(true);
      expect(runner.readSettings().shrunk).toBeUndefined();
      expect(runner.live().message).toBeNull();
    },
  },
  {
    name: 'keep 3 with four listed: the oldest goes after the new one is placed; keep 0 deletes nothing',
    run: async ({ runner, folder, advance, setNotes }) => {
      runner.updateSettings({ keep: 3 });
      const names: string[] = [];
      for (let index = 0; index < 4; index++) {
        await runner.runBackup(true);
        names.push(runner.files().at(-1)?.name ?? '');
        await advance(HOUR);
        setNotes(30 + index + 1);
      }
      expect([...folder.files.keys()]).toEqual(names.slice(1));
      expect(folder.calls.indexOf(`place ${names[3]}`)).toBeLessThan(folder.calls.indexOf(`delete ${names[0]}`));
      runner.updateSettings({ keep: 0 });
      await runner.runBackup(true);
      expect(folder.files.size).toBe(4);
      expect(runner.files()).toHaveLength(4);
    },
  },
  {
    name: 'a file that cannot be deleted stays listed while it exists',
    run: async ({ runner, folder, advance, setNotes }) => {
      runner.updateSettings({ keep: 3 });
      folder.refuseDelete = true;
      for (let index = 0; index < 4; index++) {
        await runner.runBackup(true);
        await advance(HOUR);
        setNotes(31 + index);
      }
      expect(runner.files()).toHaveLength(4);
    },
  },
  {
    name: 'names carry the local date, time and device id',
    run: async ({ runner, folder }) => {
      await runner.runBackup(true);
      expect([...folder.files.keys()]).toEqual(['tessellarium-backup-2026-03-04-0905-anna-s-laptop.zqbackupz']);
    },
  },
  {
    name: 'the timers run the first due backup a minute after mounting, then every 30 minutes only when due',
    run: async ({ runner, folder, advance }) => {
      runner.updateSettings({ on: true });
      await advance(FIRST_CHECK_MS - 1);
      expect(folder.files.size).toBe(0);
      await advance(1);
      expect(folder.files.size).toBe(1);
      await advance(22 * HOUR);
      expect(folder.files.size).toBe(1);
      await advance(2 * HOUR);
      expect(runner.log()[0]?.result).toBe('unchanged');
    },
  },
  {
    name: 'a failed automatic run is retried after 6 hours, and told once a day',
    run: async ({ runner, folder, advance }) => {
      runner.updateSettings({ on: true });
      folder.failPlace = new DestinationError('full');
      await advance(FIRST_CHECK_MS);
      expect(runner.log()[0]).toMatchObject({ result: 'failed', cause: 'full' });
      expect(runner.live().message).toEqual({ kind: 'failed', cause: 'full' });
      runner.dismissBackupMessage();
      await advance(RETRY_WAIT_MS - CHECK_EVERY_MS);
      expect(runner.log()).toHaveLength(1);
      await advance(CHECK_EVERY_MS);
      expect(runner.log()).toHaveLength(2);
      expect(runner.live().message).toBeNull();
      folder.failPlace = null;
      await advance(RETRY_WAIT_MS);
      expect(runner.log()[0]?.result).toBe('ok');
      expect(runner.readSettings().lastFailure).toBeUndefined();
    },
  },
  {
    name: 'a revoked folder permission: an automatic run shows "permission", a manual run fails with it',
    run: async ({ runner, folder, advance }) => {
      runner.updateSettings({ on: true });
      folder.status = { label: 'Backups', reachable: true, needsPermission: true };
      await advance(FIRST_CHECK_MS);
      expect(runner.live().message).toEqual({ kind: 'permission', folder: 'Backups' });
      expect(runner.log()).toEqual([]);
      expect(await runner.runBackup(true)).toBe(false);
      expect(runner.log()[0]).toMatchObject({ result: 'failed', cause: 'permission' });
    },
  },
  {
    name: 'a folder that is gone fails with "gone" and writes nothing',
    run: async ({ runner, folder }) => {
      folder.status = null;
      expect(await runner.runBackup(true)).toBe(false);
      expect(runner.log()[0]).toMatchObject({ result: 'failed', cause: 'gone' });
      expect(folder.calls).toEqual([]);
    },
  },
  {
    name: 'a backup that does not open again fails with "seal" before anything is placed',
    options: { formats: { verify: async () => false } },
    run: async ({ runner, folder }) => {
      expect(await runner.runBackup(true)).toBe(false);
      expect(runner.log()[0]).toMatchObject({ result: 'failed', cause: 'seal' });
      expect(folder.calls).toEqual([]);
    },
  },
  {
    name: 'an allocation failure reads "tooLarge"',
    options: { formats: { build: async () => { throw new RangeError('Array buffer allocation failed'); } } },
    run: async ({ runner }) => {
      await runner.runBackup(true);
      expect(runner.log()[0]?.cause).toBe('tooLarge');
    },
  },
  {
    name: 'a picture that failed to load leaves no fingerprint, so the next run writes again',
    options: { formats: { build: async () => ({ bytes: new Uint8Array([1]), missing: [{ id: 'p', kind: 'image', reason: 'failed' }] }) } },
    run: async ({ runner, folder, advance }) => {
      await runner.runBackup(true);
      expect(runner.log()[0]).toMatchObject({ result: 'ok', missing: 1 });
      await advance(HOUR);
      await runner.runBackup(true);
      expect(folder.calls.filter((call) => call.startsWith('place'))).toHaveLength(2);
    },
  },
  {
    name: 'another account signing in during the run ends it quietly: nothing recorded',
    run: async ({ runner, folder, store }) => {
      let release = () => {};
      folder.placeWait = new Promise((resolve) => (release = resolve));
      const running = runner.runBackup(true);
      await vi.waitFor(() => expect(folder.calls).toHaveLength(1));
      store.set(PUBKEY_KEY, 'pk-b');
      release();
      expect(await running).toBe(false);
      expect(runner.log()).toEqual([]);
      expect(runner.readSettings().lastGood).toBeUndefined();
    },
  },
  {
    name: 'stop during placement logs "stopped" and leaves the last good time alone',
    run: async ({ runner, folder }) => {
      let release = () => {};
      folder.placeWait = new Promise((resolve) => (release = resolve));
      const running = runner.runBackup(true);
      await vi.waitFor(() => expect(folder.calls).toHaveLength(1));
      runner.stopBackup();
      release();
      expect(await running).toBe(false);
      expect(runner.log().map((entry) => entry.result)).toEqual(['stopped']);
      expect(folder.files.size).toBe(0);
    },
  },
  {
    name: 'no backup key, or an all-zero one: false without a trace',
    run: async ({ runner, context, folder }) => {
      runner.refresh({ ...context, encryptionKey: new Uint8Array(32) });
      expect(await runner.runBackup(true)).toBe(false);
      runner.refresh({ ...context, encryptionKey: null });
      expect(await runner.runBackup(true)).toBe(false);
      expect(runner.log()).toEqual([]);
      expect(folder.calls).toEqual([]);
    },
  },
  {
    name: 'a web lock held elsewhere: false',
    options: { locks: { request: async (_name, _options, callback) => callback(null) } },
    run: async ({ runner, folder }) => {
      expect(await runner.runBackup(true)).toBe(false);
      expect(folder.calls).toEqual([]);
    },
  },
  {
    name: 'leaving the account removes every stored trace and clears the destination',
    run: async ({ runner, folder, store }) => {
      await runner.runBackup(true);
      store.set('tessellarium.pulledBefore', '1');
      await runner.forgetAutoBackup();
      expect([...store.keys()]).toEqual([PUBKEY_KEY]);
      expect(folder.calls.at(-1)).toBe('clear');
      expect(runner.log()).toEqual([]);
    },
  },
];

describe('automatic backup runner', () => {
  it.each(cases)('$name', async ({ options, run }) => {
    const world = setup(options);
    try {
      await run(world);
    } finally {
      world.unmount();
    }
  });
});

describe('backup plan', () => {
  it.each([
    ['Anna\'s Laptop!', 'desktop', '3F2A-9C41', 'anna-s-laptop'],
    ['', 'desktop', '3F2A-9C41', 'desktop-3f2a'],
    ['  ', '', '', 'device'],
    ['!!!', 'web', '--a-b', 'web-ab'],
    ['x'.repeat(39) + '-y', 'web', '', 'x'.repeat(39)],
  ])('device id of %j (%s, %s) is %s', (name, label, id, expected) => {
    expect(backupDeviceId(name, label, id)).toBe(expected);
  });

  it('names a run at 09:05 local time on 4 March 2026 with 2026-03-04-0905', () => {
    expect(backupFileName(START, 'desk', 'text')).toBe('tessellarium-backup-2026-03-04-0905-desk.zqbackup');
  });

  it.each([
    [{ period: 'day' as const, lastGood: START - (23 * 60 + 10) * 60_000 }, true],
    [{ period: 'day' as const, lastGood: START - (22 * 60 + 50) * 60_000 }, false],
    [{ period: 'day' as const, lastGood: START + HOUR }, true],
    [{ period: 'week' as const }, true],
  ])('due for %j: %s', (timing, expected) => {
    expect(isDue(timing, START)).toBe(expected);
  });

  const clock = (hours: number, minutes = 0) => new Date(2026, 2, 4, hours, minutes).getTime();
  it.each([
    ['not at 15:59', clock(15, 59), clock(8), false],
    ['from 16:00', clock(16), clock(8), true],
    ['at once after a reload', clock(10, 31), clock(10, 30), true],
  ])('a run failed at 10:00 is retried %s', (_when, now, pageStarted, expected) => {
    expect(retryAllowed({ period: 'day', lastFailure: clock(10) }, now, pageStarted)).toBe(expected);
  });
});
