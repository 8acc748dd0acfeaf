import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setVersionFloor, versionFloor, VERSION_FLOOR_KEY } from '../sync/syncPause';
import { verifyMinisign } from './minisign';
import { applyUpdatePolicy, parsePolicy, POLICY_TIMEOUT_MS, type PolicyDeps } from './updatePolicy';
import { FLOOR_7, FLOOR_7_LEGACY, FLOOR_7_OTHER_KEY, LOWER_ISSUE_5, NO_FLOOR_8, TEST_POLICY_KEY, WINDOWS_CHANNEL } from './testFixtures';

const HOST = 'https://releases.test';
type Served = { body: string; signature: string };

function depsServing(served: Served | null, fetchImpl?: typeof fetch): PolicyDeps & { asked: string[] } {
  const asked: string[] = [];
  const fetch = fetchImpl ?? (async (input: RequestInfo | URL) => {
    const url = String(input);
    asked.push(url);
    if (served === null) return new Response('gone', { status: 404 });
    return new Response(url.includes('.minisig?') ? served.signature : served.body);
  });
  return {
    asked,
    fetch: fetch as typeof globalThis.fetch,
    now: () => 1_700_000_000_000,
    releaseHost: HOST,
    channel: 'linux',
    publicKey: TEST_POLICY_KEY,
    verify: async (message, signature, key) => verifyMinisign(message, signature, key),
    setFloor: setVersionFloor,
  };
}

beforeEach(() => localStorage.removeItem(VERSION_FLOOR_KEY));
afterEach(() => vi.useRealTimers());

describe('applyUpdatePolicy', () => {
  it("reads the channel's policy and signature fresh, and hands the signed floor to the sync engine", async () => {
    const deps = depsServing(FLOOR_7);
    expect(await applyUpdatePolicy(deps)).toBe(true);
    expect(versionFloor()).toEqual({ minVersion: '0.990.0', issued: 7 });
    expect(deps.asked.sort()).toEqual([`${HOST}/linux/update-policy.json.minisig?t=1700000000000`, `${HOST}/linux/update-policy.json?t=1700000000000`]);
  });

  it.each([
    ['a flipped byte', { ...FLOOR_7, body: FLOOR_7.body.replace('"issued":7', '"issued":8') }],
    ['another key', FLOOR_7_OTHER_KEY],
    ['a legacy signature', FLOOR_7_LEGACY],
    ['a signed policy of another channel', WINDOWS_CHANNEL],
    ['a policy without its signature file', { ...FLOOR_7, signature: '' }],
  ])('ignores %s and keeps the stored floor', async (_case, served) => {
    setVersionFloor('0.900.0', 3);
    expect(await applyUpdatePolicy(depsServing(served))).toBe(false);
    expect(versionFloor()).toEqual({ minVersion: '0.900.0', issued: 3 });
  });

  it('never lets a replayed older issue lower the floor, and a policy without a floor leaves it', async () => {
    await applyUpdatePolicy(depsServing(FLOOR_7));
    expect(await applyUpdatePolicy(depsServing(LOWER_ISSUE_5))).toBe(true);
    expect(await applyUpdatePolicy(depsServing(NO_FLOOR_8))).toBe(true);
    expect(versionFloor()).toEqual({ minVersion: '0.990.0', issued: 7 });
  });

  it('answers false for a missing policy and for a host that never answers', async () => {
    expect(await applyUpdatePolicy(depsServing(null))).toBe(false);
    vi.useFakeTimers();
    const pending = applyUpdatePolicy(depsServing(null, () => new Promise<Response>(() => undefined)));
    await vi.advanceTimersByTimeAsync(POLICY_TIMEOUT_MS);
    expect(await pending).toBe(false);
    expect(versionFloor()).toEqual({ minVersion: null, issued: null });
  });
});

describe('parsePolicy', () => {
  const bytes = (text: string) => new TextEncoder().encode(text);
  it.each([
    ['{"channel":"linux","issued":0}', { channel: 'linux', issued: 0 }],
    ['{"channel":"linux","issued":3,"minVersion":"1.2"}', { channel: 'linux', issued: 3, minVersion: '1.2' }],
    ['{"channel":"linux","issued":3,"minVersion":12}', { channel: 'linux', issued: 3 }],
    ['[{"channel":"linux","issued":3}]', null],
    ['{"channel":"linux","issued":-1}', null],
    ['{"channel":"linux","issued":1.5}', null],
    ['{"channel":"linux","issued":9007199254740992}', null],
    ['{"channel":"linux","issued":"3"}', null],
    ['{"channel":"windows","issued":3}', null],
    ['{"issued":3}', null],
    ['not json', null],
    ['null', null],
  ])('%s gives %j', (text, expected) => {
    expect(parsePolicy(bytes(text), 'linux')).toEqual(expected);
  });
});
