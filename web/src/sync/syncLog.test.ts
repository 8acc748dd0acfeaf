import { beforeEach, expect, test } from 'vitest';
import { readSyncLog, recordSyncPass, syncLogState } from './syncLog';

beforeEach(() => localStorage.clear());

test('quiet passes fold into one entry with a count; a pass with news starts a new one and the log keeps twelve', () => {
  for (let at = 0; at < 5; at += 1) recordSyncPass({ at, ms: 1, ok: true, up: 0, down: 0, failed: 0 });
  expect(readSyncLog().map((entry) => entry.n ?? 1)).toEqual([5]);
  recordSyncPass({ at: 9, ms: 1, ok: true, up: 2, down: 0, failed: 0 });
  for (let at = 10; at < 30; at += 1) recordSyncPass({ at, ms: 1, ok: at % 2 === 0, up: 1, down: 0, failed: 0 });
  expect(readSyncLog()).toHaveLength(12);
});

test.each([
  [[], 'never'],
  [[true], 'ok'],
  [[true, false], 'pullFailed'],
  [[false, false], 'never'],
] as const)('the log %j reads as %s', (oks, state) => {
  expect(syncLogState(oks.map((ok, at) => ({ at, ms: 1, ok, up: 0, down: 0, failed: 0 })))).toBe(state);
});
