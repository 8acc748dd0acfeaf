import { beforeEach, describe, expect, test, vi } from 'vitest';
import { checkReleaseNotice, decideRelease, RELEASE_NOTICE_SEEN_PREFIX, releaseCode } from './releases';

const ACCOUNT = 'c'.repeat(64);
const KEY = RELEASE_NOTICE_SEEN_PREFIX + ACCOUNT;

function noticeClient(answer: { data: unknown; error: unknown }) {
  const rpc = vi.fn(async () => ({ ...answer, status: answer.error ? 500 : 200 }));
  return { client: { rpc } as never, rpc };
}

beforeEach(() => localStorage.clear());

describe('phrase releases', () => {
  test('the code is the id without dashes, its first six characters in capitals', () => {
    expect(releaseCode('0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d')).toBe('0A1B2C');
  });

  test('a device without a seen mark shows nothing and only records the service\'s time', async () => {
    const { client, rpc } = noticeClient({ data: { now: '2026-12-16T06:00:00.000Z', times: ['2026-12-10T06:00:00.000Z'] }, error: null });
    expect(await checkReleaseNotice(client, ACCOUNT)).toBeNull();
    expect(rpc).toHaveBeenCalledWith('custodial_release_notices', { p_since: null });
    expect(localStorage.getItem(KEY)).toBe('2026-12-16T06:00:00.000Z');
  });

  test.each([
    ['a release since the mark is shown and marked seen', { now: '2026-12-16T06:00:00.000Z', times: ['2026-12-15T08:00:00.000Z', '2026-12-15T09:00:00.000Z'] }, null, '2026-12-15T08:00:00.000Z', '2026-12-15T08:00:00.000Z'],
    ['no release moves the mark to a minute before the service\'s time', { now: '2026-12-16T06:00:00.000Z', times: [] }, null, null, '2026-12-16T05:59:00.000Z'],
    ['a failure shows nothing and keeps the mark', null, { message: 'down' }, null, '2026-12-15T00:00:00.000Z'],
    ['a service time behind the mark does not move it back', { now: '2026-12-14T00:00:00.000Z', times: [] }, null, null, '2026-12-15T00:00:00.000Z'],
  ])('%s', async (_name, data, error, shown, mark) => {
    localStorage.setItem(KEY, '2026-12-15T00:00:00.000Z');
    const { client, rpc } = noticeClient({ data, error });
    expect(await checkReleaseNotice(client, ACCOUNT)).toBe(shown);
    expect(rpc).toHaveBeenCalledWith('custodial_release_notices', { p_since: '2026-12-15T00:00:00.000Z' });
    expect(localStorage.getItem(KEY)).toBe(mark);
  });

  test('a session without its id sends no decision', async () => {
    const invoke = vi.fn();
    const client = { auth: { getSession: async () => ({ data: { session: { access_token: 'x.e30.y', user: { id: 'u' } } } }) }, functions: { invoke } } as never;
    expect(await decideRelease(client, '0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d', true, ACCOUNT, new Uint8Array(32))).toBe(false);
    expect(invoke).not.toHaveBeenCalled();
  });
});
