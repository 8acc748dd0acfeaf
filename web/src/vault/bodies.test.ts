import { describe, expect, it } from 'vitest';
import { normalizeWebAddress, parseLoginBody, parsePersonaBody, parseWifiBody, readExtras, extrasMembers, mergeExtras, readBody, serializeLoginBody, serializeWifiBody, withLoginPersona, loginPersonaId, normalizeWifiSecurity } from './bodies';
import { mergeVaultBody } from './vaultMerge';
import { parseSitePasskey } from './passkeys';

async function passkey(credentialId: string, overrides: Record<string, unknown> = {}) {
  const pair = (await crypto.subtle.generateKey({ name: 'ECDSA', namedCurve: 'P-256' }, true, ['sign'])) as CryptoKeyPair;
  const pkcs8 = new Uint8Array(await crypto.subtle.exportKey('pkcs8', pair.privateKey));
  const b64url = (bytes: Uint8Array) => Buffer.from(bytes).toString('base64url');
  return {
    v: 1, credentialId, rpId: 'example.com', userHandle: b64url(new Uint8Array([1, 2, 3])), userName: 'me', displayName: 'Me',
    key: b64url(pkcs8), prfSecret: b64url(new Uint8Array(32).fill(7)), created: '2026-01-02T03:04:05Z', ...overrides,
  };
}

describe('vault bodies', () => {
  it('reads anything but a JSON object as empty and keeps unknown keys through an edit', () => {
    for (const text of ['', 'not json', '[1,2]', 'null', '"text"', '{"url":']) expect(parseLoginBody(text)).toEqual({ url: '', username: '', password: '', totp: '', notes: '', passkeys: [] });
    const current = JSON.stringify({ url: 'https://a.example', password: 'old', foo: { deep: [1] }, notes: 'n' });
    const next = readBody(serializeLoginBody({ ...parseLoginBody(current), password: 'new', notes: '  ' }, current));
    expect(next).toEqual({ url: 'https://a.example', username: '', password: 'new', totp: '', foo: { deep: [1] } });
    expect(readBody('{"__proto__":{"x":1},"constructor":1,"ok":2}')).toEqual({ ok: 2 });
  });

  it('checks site passkeys, uses only valid ones and keeps the invalid ones on every write', async () => {
    const good = await passkey('AAAA');
    const bad = [
      await passkey('BBBB', { rpId: 'Example.com' }),
      await passkey('CCCC', { rpId: 'example.123' }),
      await passkey('DDDD', { prfSecret: Buffer.alloc(31).toString('base64url') }),
      await passkey('EEEE', { key: Buffer.alloc(67).toString('base64url') }),
      await passkey('FFFF', { created: '2026-01-02T03:04Z' }),
      await passkey('GGGG', { userHandle: Buffer.alloc(65).toString('base64url') }),
    ];
    expect(parseSitePasskey(good)).not.toBeNull();
    for (const entry of bad) expect(parseSitePasskey(entry), entry.credentialId).toBeNull();
    // A scalar of zero or of the group order is not a key.
    const keyBytes = Buffer.from(good.key, 'base64url');
    for (const scalar of ['00'.repeat(32), 'ffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551']) {
      const forged = Buffer.from(keyBytes);
      Buffer.from(scalar, 'hex').copy(forged, 36);
      expect(parseSitePasskey({ ...good, key: forged.toString('base64url') })).toBeNull();
    }
    const current = JSON.stringify({ passkeys: [bad[0], good] });
    const login = parseLoginBody(current);
    expect(login.passkeys.map((entry) => entry.credentialId)).toEqual(['AAAA']);
    const written = readBody(serializeLoginBody({ ...login, passkeys: [] }, current));
    expect(written.passkeys).toEqual([bad[0]]);
  });

  it('merges a form over a changed body: mine wins where it changed, passkeys join by id', async () => {
    const [a, b, c, d] = await Promise.all(['A', 'B', 'C', 'D'].map((id) => passkey(id)));
    const base = JSON.stringify({ username: 'u', password: 'p', notes: 'n', passkeys: [a, b] });
    const mine = JSON.stringify({ username: 'u2', password: 'p', notes: 'mine', passkeys: [a, c] });
    const theirs = JSON.stringify({ username: 'u', password: 'p2', notes: 'theirs', passkeys: [a, b, d], extra: 1 });
    const merged = readBody(mergeVaultBody(base, mine, theirs));
    expect(merged).toMatchObject({ username: 'u2', password: 'p2', notes: 'mine', extra: 1 });
    expect((merged.passkeys as { credentialId: string }[]).map((entry) => entry.credentialId)).toEqual(['A', 'D', 'C']);
    // Theirs deleted a passkey mine kept: it stays deleted; both added the same: it appears once.
    const both = readBody(mergeVaultBody(JSON.stringify({ passkeys: [a] }), JSON.stringify({ passkeys: [a, c] }), JSON.stringify({ passkeys: [c] })));
    expect((both.passkeys as { credentialId: string }[]).map((entry) => entry.credentialId)).toEqual(['C']);
    // A key mine removed is removed; an unparsable side gives mine.
    expect(readBody(mergeVaultBody('{"x":1,"y":1}', '{"y":1}', '{"x":1,"y":2}'))).toEqual({ y: 2 });
    expect(mergeVaultBody('{', '{"m":1}', '{"t":1}')).toBe('{"m":1}');
  });

  it.each([
    ['example.com/path', 'https://example.com/path'],
    ['  http://a.example ', 'http://a.example/'],
    ['localhost:8080', 'https://localhost:8080/'],
    ['ftp://example.com', null],
    ['intranet', null],
    ['two words.com', null],
    ['javascript:alert(1)', null],
    ['', null],
  ])('web address %j reads as %j', (input, expected) => {
    expect(normalizeWebAddress(input)).toBe(expected);
  });

  it('keeps custom fields with all four members and removes the holder when empty', () => {
    const body = { login: { fields: [{ id: '1', label: 'L', value: 'V', type: 'text' }, { id: '2', label: 'no value', type: 'text' }], extraUrls: ['https://b.example'], other: true } };
    const extras = readExtras('login', body);
    expect(extras.fields.map((field) => field.id)).toEqual(['1']);
    expect(extrasMembers('login', body, { fields: [], extraUrls: ['https://b.example'] })).toEqual({ login: { fields: [], extraUrls: ['https://b.example'], other: true } });
    expect(extrasMembers('login', body, { fields: [], extraUrls: [] })).toEqual({ login: undefined });
    const merged = mergeExtras({ fields: [{ id: '1', label: 'first', value: '', type: 'text' }], extraUrls: ['a'] }, { fields: [{ id: '1', label: 'second', value: '', type: 'text' }, { id: '3', label: 'x', value: '', type: 'text' }], extraUrls: ['b', 'a'] });
    expect(merged).toEqual({ fields: [{ id: '1', label: 'first', value: '', type: 'text' }, { id: '3', label: 'x', value: '', type: 'text' }], extraUrls: ['b', 'a'] });
  });

  it('reads Wi-Fi security, persona defaults and the login persona link', () => {
    expect([2, 9, '', 'WEP', 'WPA2/WPA3 mixed', 'Open', 'psk'].map(normalizeWifiSecurity)).toEqual(['WPA2', 'WPA2', 'WPA2', 'WEP', 'WPA3', 'none', 'WPA2']);
    expect(parseWifiBody('{"hidden":"true","security":1}')).toMatchObject({ hidden: false, security: 'WPA' });
    expect(readBody(serializeWifiBody({ ...parseWifiBody('{"k":1}'), ssid: 'net' }, '{"k":1}'))).toEqual({ k: 1, ssid: 'net', password: '', security: 'WPA2', hidden: false });
    expect(parsePersonaBody('{"avatar":{"style":"pixel","n":2147483648}}')).toMatchObject({ country: 'US', avatar: { style: 'initials', n: 0 } });
    const linked = withLoginPersona('{"u":1}', 'p-1');
    expect(loginPersonaId(linked)).toBe('p-1');
    expect(readBody(withLoginPersona(linked, null))).toEqual({ u: 1 });
  });
});
