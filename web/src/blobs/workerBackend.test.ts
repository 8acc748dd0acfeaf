import type { SupabaseClient } from '@supabase/supabase-js';
import { afterEach, describe, expect, it } from 'vitest';
import { clearAccountGates, uploadsHeldUntil } from './accountGates';
import { workerBackend, type FilesSessionSource, type FilesTransport } from './workerBackend';

const ACCOUNT = 'a'.repeat(64);
const UUID = '5e3a4c6d-7f8a-4b9c-8d0e-1f2a3b4c5d6e';
const AT_2300 = Date.parse('2026-03-10T23:00:00.000Z');
const MIDNIGHT = Date.parse('2026-03-11T00:00:00.000Z');

type Handler = (path: string, init: RequestInit) => Response | Promise<Response>;
const json = (status: number, body: unknown) => new Response(JSON.stringify(body), { status, headers: { 'content-type': 'application/json' } });
const refusal = (status: number, error: string) => json(status, { error, message: `${error}!`, code: error });

function harness(handler: Handler, start = AT_2300) {
  const calls: { path: string; method: string; token: string }[] = [];
  const waits: number[] = [];
  const clock = { now: start };
  let token = 'token-1';
  let refreshes = 0;
  const transport: FilesTransport = {
    async send(path, init) {
      const headers = init.headers as Record<string, string>;
      calls.push({ path, method: init.method ?? 'GET', token: headers.Authorization! });
      return handler(path, init);
    },
    wait: async (ms) => {
      waits.push(ms);
      clock.now += ms;
    },
    now: () => clock.now,
  };
  const session: FilesSessionSource = {
    read: async () => ({ accessToken: token, account: ACCOUNT }),
    refresh: async () => {
      refreshes += 1;
      await new Promise((resolve) => setTimeout(resolve, 5));
      token = `token-${refreshes + 1}`;
    },
  };
  const backend = workerBackend({} as SupabaseClient, ACCOUNT, transport, session);
  return { backend, calls, waits, clock, refreshes: () => refreshes, session };
}

afterEach(() => clearAccountGates());

describe('files host backend', () => {
  it('takes a 200 answer to "bytes=-80" as the whole object', async () => {
    const bytes = new Uint8Array(300).fill(6);
    const { backend, calls } = harness(() => new Response(bytes, { status: 200, headers: { 'x-zq-format': '1' } }));
    expect(await backend.getRange!(UUID, 'bytes=-80')).toEqual({ bytes, total: 300, format: 1, whole: true });
    expect(calls[0]).toMatchObject({ path: `/o/${UUID}`, token: 'Bearer token-1' });
  });

  it('reads a 206 by its Content-Range and refuses one without it', async () => {
    let withRange = true;
    const { backend } = harness(() =>
      new Response(new Uint8Array(80), { status: 206, headers: { 'x-zq-format': '2', ...(withRange ? { 'content-range': 'bytes 920-999/1000' } : {}) } }),
    );
    expect(await backend.getRange!(UUID, 'bytes=-80')).toMatchObject({ total: 1000, format: 2, whole: false });
    withRange = false;
    await expect(backend.getRange!(UUID, 'bytes=-80')).rejects.toThrow('missing Content-Range on partial response');
  });

  it('counts a blob that is already gone as removed, and a refused removal as failed', async () => {
    const { backend } = harness((path) => (path.endsWith(UUID) ? refusal(404, 'not_found') : refusal(500, 'boom')));
    expect(await backend.remove([UUID, '6f4b5d7e-8a9b-4c0d-9e1f-2a3b4c5d6e7f'])).toEqual({ removed: [UUID], failed: ['6f4b5d7e-8a9b-4c0d-9e1f-2a3b4c5d6e7f'] });
    expect(await backend.get(UUID)).toBeNull();
  });

  it.each([
    [refusal(409, 'exists'), 'exists', 409],
    [refusal(413, 'quota'), 'quota', 413],
    [refusal(413, 'too_large'), 'too_large', 413],
    [refusal(403, 'mfa_required'), 'mfa', 403],
    [refusal(403, 'mfa_wrong_login'), 'mfa', 403],
    [refusal(403, 'phrase_replaced'), 'phrase_replaced', 403],
    [refusal(403, 'banned'), 'banned', 403],
    [refusal(400, 'checksum_mismatch'), 'transient', 400],
    [new Response('<html>bad gateway</html>', { status: 502 }), 'unavailable', 502],
  ])('maps a refusal to its kind (%#)', async (answer, kind, status) => {
    const { backend } = harness(() => answer.clone());
    await expect(backend.put(UUID, new Uint8Array([1]))).rejects.toMatchObject({ kind, status });
  });

  it('answers a network failure as "unavailable" with status 0, and a session of another account as unauthorized', async () => {
    const { backend, session } = harness(() => {
      throw new TypeError('Failed to fetch');
    });
    await expect(backend.get(UUID)).rejects.toMatchObject({ kind: 'unavailable', status: 0 });
    session.read = async () => ({ accessToken: 't', account: 'b'.repeat(64) });
    await expect(backend.get(UUID)).rejects.toMatchObject({ kind: 'unauthorized', message: 'session of another account' });
  });

  it('sends the body with its digest, and overwrites with ?overwrite=1', async () => {
    const seen: RequestInit[] = [];
    const { backend, calls } = harness((_, init) => {
      seen.push(init);
      return json(200, {});
    });
    await backend.overwrite(UUID, new TextEncoder().encode('abc'));
    expect(calls[0]).toMatchObject({ path: `/o/${UUID}?overwrite=1`, method: 'PUT' });
    expect((seen[0]!.headers as Record<string, string>)['X-ZQ-SHA256']).toBe('ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad');
  });

  it('refreshes an expired token once for two requests that meet it together', async () => {
    const { backend, calls, refreshes } = harness((_, init) =>
      (init.headers as Record<string, string>).Authorization === 'Bearer token-1' ? refusal(401, 'unauthorized') : new Response(new Uint8Array([7])),
    );
    const [first, second] = await Promise.all([backend.get(UUID), backend.get(UUID)]);
    expect([first, second]).toEqual([new Uint8Array([7]), new Uint8Array([7])]);
    expect(refreshes()).toBe(1);
    expect(calls.map((call) => call.token)).toEqual(['Bearer token-1', 'Bearer token-1', 'Bearer token-2', 'Bearer token-2']);
  });

  it('pauses the account 30 s on a rate limit and gives up after three attempts', async () => {
    const { backend, calls, waits } = harness(() => refusal(429, 'rate_limited'));
    await expect(backend.get(UUID)).rejects.toMatchObject({ kind: 'rate_limited' });
    expect(calls).toHaveLength(3);
    expect(waits).toEqual([30_000, 30_000]);
  });

  it('holds new uploads after the upload limit at 23:00 until 00:00 UTC, but not overwrites', async () => {
    let limit = true;
    const { backend, calls, clock } = harness((_, init) => (init.method === 'PUT' && limit ? refusal(429, 'upload_limit') : json(200, {})));
    await expect(backend.put(UUID, new Uint8Array([1]))).rejects.toMatchObject({ kind: 'upload_limit' });
    expect(uploadsHeldUntil(ACCOUNT, clock.now)).toBe(MIDNIGHT);
    limit = false;

    const sent = calls.length;
    await expect(backend.put(UUID, new Uint8Array([1]))).rejects.toMatchObject({ kind: 'upload_limit', message: 'upload limit' });
    await expect(backend.multipart!.create(UUID, 100, 1)).rejects.toMatchObject({ kind: 'upload_limit' });
    expect(calls.length).toBe(sent);
    await backend.overwrite(UUID, new Uint8Array([1]));

    clock.now = MIDNIGHT - 1;
    expect(uploadsHeldUntil(ACCOUNT, clock.now)).toBe(MIDNIGHT);
    clock.now = MIDNIGHT;
    expect(uploadsHeldUntil(ACCOUNT, clock.now)).toBeNull();
    await backend.put(UUID, new Uint8Array([1]));
  });

  it('refuses part answers without a receipt and create answers without an upload id', async () => {
    const { backend, calls } = harness((path) => (path.endsWith('/1') ? json(200, { etag: '"e"' }) : json(200, { partSize: 5 })));
    await expect(backend.multipart!.create(UUID, 10, 1)).rejects.toThrow('invalid multipart create response');
    await expect(backend.multipart!.uploadPart(UUID, 'up/1', 1, new Uint8Array(1), 'f'.repeat(64))).rejects.toThrow('invalid multipart part response');
    expect(calls.at(-1)!.path).toBe(`/mp/${UUID}/up%2F1/1`);
  });
});
