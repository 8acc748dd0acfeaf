// Choosing a folder through the save guard's rule, and the status line's order.
import { describe, expect, it } from 'vitest';
import { protectedFolder } from './saveFile';
import { chooseFolder, statusLine } from './autoBackupView';
import { defaultConfig, type HistoryEntry } from './autoBackupState';

describe('choosing the backup folder', () => {
  const HOME = '/home/anna';
  it.each([
    ['a protected folder is cleared again', '/home/anna/.ssh', true, { kind: 'protected', folder: '/home/anna/.ssh' }, ['pick', 'clear', 'changed']],
    ['a folder inside a protected one too', '/home/anna/.config/app.tessellarium/x', false, { kind: 'protected', folder: '/home/anna/.config/app.tessellarium' }, ['pick', 'clear']],
    ['a folder merely named like one is taken', '/home/anna/ssh', true, { kind: 'chosen' }, ['pick', 'changed']],
    ['"appdata" in lower case is taken', '/home/anna/appdata', false, { kind: 'chosen' }, ['pick']],
    ['a cancel changes nothing', null, true, { kind: 'cancelled' }, ['pick']],
  ])('%s', async (_name, path, hadDestination, expected, calls) => {
    const seen: string[] = [];
    const choice = await chooseFolder(
      {
        pickDestination: async () => (seen.push('pick'), path === null ? null : { label: 'x', path, reachable: true }),
        clearDestination: async () => void seen.push('clear'),
        destinationChanged: () => void seen.push('changed'),
        protectedFolder: async (file) => protectedFolder(file, HOME),
      },
      hadDestination,
    );
    expect(choice).toMatchObject(expected);
    expect(seen).toEqual(calls);
  });
});

describe('status line', () => {
  const now = Date.UTC(2026, 2, 10);
  const day = 86_400_000;
  const ok: HistoryEntry = { at: now - day, result: 'ok', bytes: 10 };
  it.each([
    ['permission first', { lastGood: now - day }, [{ at: now, result: 'failed' } as HistoryEntry], { label: 'f', reachable: true, needsPermission: true }, 'statusPermission'],
    ['then a failure', { lastGood: now - day }, [{ at: now, result: 'failed' } as HistoryEntry, ok], null, 'statusFailed'],
    ['then nothing yet', {}, [], null, 'statusNone'],
    ['then overdue', { lastGood: now - 2 * day }, [ok], null, 'statusOverdue'],
    ['then unchanged', { lastGood: now }, [{ at: now, result: 'unchanged' } as HistoryEntry, ok], null, 'statusUnchanged'],
    ['else the last backup', { lastGood: now - day }, [ok], null, 'statusLast'],
  ])('%s', (_name, stored, log, status, key) => {
    expect(statusLine({ ...defaultConfig(false), ...stored }, log, status, now).key).toBe(key);
  });
});
