import { describe, expect, it } from 'vitest';
import { ClipError, clipErrorReason, fetchClip, unframeClip, type ClipFetchDeps } from './fetchClip';

function frame(header: unknown, body: string): Uint8Array {
  const head = new TextEncoder().encode(JSON.stringify(header));
  const rest = new TextEncoder().encode(body);
  const out = new Uint8Array(4 + head.length + rest.length);
  new DataView(out.buffer).setUint32(0, head.length, false);
  out.set(head, 4);
  out.set(rest, 4 + head.length);
  return out;
}

function deps(answer: (args: Record<string, unknown>) => unknown, online = true): ClipFetchDeps & { calls: Record<string, unknown>[] } {
  const calls: Record<string, unknown>[] = [];
  return {
    calls,
    online: () => online,
    invoke: async (command, args) => {
      expect(command).toBe('clip_fetch');
      calls.push(args);
      return answer(args);
    },
  };
}

describe('fetchClip', () => {
  it('unframes the reply and puts a fragment back when no redirect moved the address', async () => {
    const same = deps((args) => frame({ contentType: 'text/calendar', url: args.url }, 'BEGIN:VCALENDAR'));
    const download = await fetchClip('https://example.org/cal.ics#part', 'calendar', same);
    expect(same.calls).toEqual([{ url: 'https://example.org/cal.ics', kind: 'calendar' }]);
    expect(download.url).toBe('https://example.org/cal.ics#part');
    expect(download.contentType).toBe('text/calendar');
    expect(new TextDecoder().decode(download.bytes)).toBe('BEGIN:VCALENDAR');
    const moved = deps(() => frame({ contentType: 'text/html', url: 'https://example.org/other' }, ''));
    expect((await fetchClip('https://example.org/a#part', 'page', moved)).url).toBe('https://example.org/other');
  });

  it('sends an unparsable address as given and refuses offline before any call', async () => {
    const sent = deps(() => Promise.reject('bad-url'));
    await expect(fetchClip('not a url#x', 'page', sent)).rejects.toMatchObject({ reason: 'refused' });
    expect(sent.calls[0]!.url).toBe('not a url#x');
    const offline = deps(() => frame({ contentType: '', url: '' }, ''), false);
    await expect(fetchClip('https://example.org', 'page', offline)).rejects.toMatchObject({ reason: 'offline' });
    expect(offline.calls).toEqual([]);
  });

  it.each([
    ['status:401', 'blocked'], ['status:403', 'blocked'], ['status:405', 'blocked'], ['status:429', 'blocked'], ['status:451', 'blocked'],
    ['status:404', 'failed'], ['status:500', 'failed'],
    ['bad-url', 'refused'], ['blocked-address', 'refused'], ['bad-redirect', 'refused'], ['too-many-redirects', 'refused'],
    ['too-large', 'too-large'], ['wrong-type', 'wrong-type'], ['timeout', 'timeout'], ['no-https', 'insecure'],
    ['dns', 'failed'], ['tls', 'failed'], ['bad-request', 'failed'], [new Error('status:403'), 'failed'], [undefined, 'failed'],
  ])('maps %j to %s', (word, reason) => {
    expect(clipErrorReason(word)).toBe(reason);
  });

  it('refuses frames it cannot read', () => {
    const short = new Uint8Array([0, 0, 0]);
    const past = frame({ contentType: 'x', url: 'y' }, '').slice(0, 8);
    const noUrl = frame({ contentType: 'x' }, 'body');
    for (const reply of [short, past, noUrl, 'text']) {
      expect(() => unframeClip(reply)).toThrow(ClipError);
    }
  });
});
