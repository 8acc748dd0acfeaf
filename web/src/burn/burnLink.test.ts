import { describe, expect, it } from 'vitest';
import { base64ToBytes, utf8Bytes } from '../crypto/encoding';
import { burnPayload, createBurnLink, linkOrigin, type BurnEnvironment, type BurnRequest, type PageLooks } from './burnLink';
import type { StoreAnswer } from './burnService';
import { openBurnText, parseBurnFragment } from './burnView';

const LOOKS: PageLooks = { spacing: 'compact', noteFont: 'sans', nestedNumbers: 'flat', checkedTaskStyle: 'fade-strike' };

function environment(facts: Partial<{ demo: boolean; unsynced: boolean; online: boolean; looks: PageLooks; answer: StoreAnswer }> = {}) {
  const stored: { id: string; ciphertext: string; lifetimeHours: number }[] = [];
  const env: BurnEnvironment = {
    demo: () => facts.demo ?? false,
    unsynced: () => facts.unsynced ?? false,
    online: () => facts.online ?? true,
    looks: () => facts.looks ?? LOOKS,
    origin: () => 'https://zq.example',
    store: async (request) => {
      stored.push(request);
      return facts.answer ?? { ok: true };
    },
  };
  return { env, stored };
}

const request = (fields: Partial<BurnRequest> = {}): BurnRequest => ({
  title: 'Plan',
  body: 'Meet at noon',
  fields: [],
  readSeconds: 300,
  lifetimeHours: 24,
  color: null,
  font: null,
  ...fields,
});

describe('making a burn link', () => {
  // Each refusal is checked with every later condition also failing, so the order shows.
  it.each([
    { facts: { demo: true, unsynced: true, online: false }, error: 'Burn links are stored on a server, and the demo never contacts one. Sign up to create real burn links.' },
    { facts: { unsynced: true, online: false }, error: 'Burn links require an online account. Turn on sync in Settings > ID & Sync to share burn links.' },
    { facts: { online: false }, error: "You're offline. Burn links require a server round-trip. Try again when you're back online." },
  ])('refuses before sending anything: $error', async ({ facts, error }) => {
    const { env, stored } = environment(facts);
    expect(await createBurnLink(request({ body: 'x'.repeat(40_000) }), env)).toEqual({ ok: false, error });
    expect(stored).toEqual([]);
  });

  const overhead = utf8Bytes(JSON.stringify(burnPayload(request({ body: '' }), LOOKS))).length;
  it.each([
    { what: 'ASCII at the limit', body: 'a'.repeat(32_768 - overhead), accepted: true },
    { what: 'two-byte characters at the limit', body: 'é'.repeat((32_768 - overhead) / 2 - 1) + 'ab', accepted: true },
    { what: 'one byte over', body: 'a'.repeat(32_769 - overhead), accepted: false },
    // As many characters as the case at the limit, one of them two bytes long.
    { what: 'one two-byte character over', body: 'é'.repeat((32_768 - overhead) / 2 - 1) + 'aé', accepted: false },
  ])('counts the payload in UTF-8 bytes: $what', async ({ body, accepted }) => {
    expect(overhead % 2).toBe(0);
    const { env, stored } = environment();
    const made = await createBurnLink(request({ body }), env);
    if (accepted) {
      expect(made.ok).toBe(true);
      // Nonce, payload and tag: what the service is sized for.
      expect(base64ToBytes(stored[0]!.ciphertext).length).toBe(24 + 32_768 + 16);
    } else {
      expect(made).toEqual({ ok: false, error: 'Note is too large to share via burn link (33KB). Maximum is 33KB.' });
      expect(stored).toEqual([]);
    }
  });

  it('names the size rounded to whole kilobytes', async () => {
    const made = await createBurnLink(request({ body: 'a'.repeat(41_600) }), environment().env);
    expect(made).toEqual({ ok: false, error: 'Note is too large to share via burn link (42KB). Maximum is 33KB.' });
  });

  it('makes a link whose fragment alone opens what the service stored, and a new key and id each time', async () => {
    const { env, stored } = environment({ looks: { spacing: 'tight', noteFont: 'serif', nestedNumbers: 'outline', checkedTaskStyle: 'strike' } });
    const fields = [{ label: 'Password', value: 'hunter2', secret: true }];
    const first = await createBurnLink(request({ fields, color: 'teal', readSeconds: 900, lifetimeHours: 168 }), env);
    const second = await createBurnLink(request(), env);
    if (!first.ok || !second.ok) throw new Error('not made');
    const url = new URL(first.url);
    expect(`${url.origin}${url.pathname}`).toBe('https://zq.example/burn');
    expect(url.search).toBe('');
    const link = parseBurnFragment(url.hash);
    expect(link.key).toMatch(/^[0-9a-f]{64}$/);
    expect(link.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(stored[0]).toMatchObject({ id: link.id, lifetimeHours: 168 });
    // The key never goes to the service.
    expect(JSON.stringify(stored)).not.toContain(link.key);
    expect(openBurnText(stored[0]!.ciphertext, link.key!)).toEqual({
      title: 'Plan', body: 'Meet at noon', fields, spacing: 'tight', readSeconds: 900, color: 'teal', font: 'serif', nestedNumbers: 'outline', checkedTaskStyle: 'strike',
    });
    const other = parseBurnFragment(new URL(second.url).hash);
    expect(other.id).not.toBe(link.id);
    expect(other.key).not.toBe(link.key);
    expect(openBurnText(stored[1]!.ciphertext, link.key!)).toBeNull();
  });

  it('leaves out the defaults: no fields, sans, flat numbering, fade-and-strike tasks, no colour', () => {
    expect(burnPayload(request(), LOOKS)).toEqual({ title: 'Plan', body: 'Meet at noon', spacing: 'compact', readSeconds: 300 });
    // The note's own font wins over the page's, and carries its name.
    expect(burnPayload(request({ font: { family: 'mono', name: 'Fira Code' } }), { ...LOOKS, noteFont: 'serif' })).toMatchObject({ font: 'mono', fontName: 'Fira Code' });
  });

  it.each([
    { answer: { ok: false, code: 'rate_limited' } as StoreAnswer, error: 'Too many burn links were made from this connection. Try again later.' },
    { answer: { ok: false, code: 'invalid_ciphertext' } as StoreAnswer, error: 'Failed to store burn note on server.' },
    { answer: { ok: false, code: null } as StoreAnswer, error: 'Failed to store burn note on server.' },
  ])('reports the service refusing with $answer.code', async ({ answer, error }) => {
    expect(await createBurnLink(request(), environment({ answer }).env)).toEqual({ ok: false, error });
  });

  it.each([
    { platform: 'web' as const, page: 'https://www.zq.example', host: 'site.example', origin: 'https://zq.example' },
    { platform: 'web' as const, page: 'http://127.0.0.1:4173', host: '', origin: 'http://127.0.0.1:4173' },
    { platform: 'desktop' as const, page: 'tessellarium://localhost', host: 'site.example', origin: 'https://site.example' },
  ])('points $platform links from $page at $origin', ({ platform, page, host, origin }) => {
    expect(linkOrigin(platform, page, host)).toBe(origin);
  });
});
