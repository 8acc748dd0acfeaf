import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { deployment } from '../boot/config';
import { setLocalOnlyFlags } from '../sync/localOnly';
import { burnNoteExists, storeBurnNote } from './burnService';

describe('the burn-link service clients in a browser that keeps a local-only vault', () => {
  const requests: string[] = [];
  const saved = { url: deployment.syncServiceUrl, key: deployment.syncServiceAnonKey };

  beforeEach(() => {
    requests.length = 0;
    deployment.syncServiceUrl = 'https://service.test';
    deployment.syncServiceAnonKey = 'anon';
    setLocalOnlyFlags({ localOnly: true });
    vi.stubGlobal('fetch', async (input: RequestInfo | URL) => {
      requests.push(String(input instanceof Request ? input.url : input));
      return new Response('true', { status: 200, headers: { 'content-type': 'application/json' } });
    });
  });

  afterEach(() => {
    setLocalOnlyFlags({ localOnly: false });
    deployment.syncServiceUrl = saved.url;
    deployment.syncServiceAnonKey = saved.key;
    vi.unstubAllGlobals();
  });

  it('reads a link someone shared: the reader sends nothing of this vault, so the guard does not stop it', async () => {
    await expect(burnNoteExists('4f0c1a2b-0000-4000-8000-000000000000')).resolves.toBe(true);
    expect(requests).toEqual(['https://service.test/rest/v1/rpc/burn_note_exists']);
  });

  it('still sends no shared copy of a note from the local-only vault', async () => {
    await expect(storeBurnNote({ id: '4f0c1a2b-0000-4000-8000-000000000000', ciphertext: 'x', lifetimeHours: 24 })).resolves.toEqual({ ok: false, code: null });
    expect(requests).toEqual([]);
  });
});
