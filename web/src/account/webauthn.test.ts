import { describe, expect, it, vi, afterEach } from 'vitest';
import { utf8Bytes } from '../crypto/encoding';
import { hkdfSha256 } from '../crypto/keys';
import { hkdfAesKey, prfOutput32, prfResults, signalUnknownCredential, toArrayBuffer } from './webauthn';

const buffer = (bytes: Uint8Array): ArrayBuffer => toArrayBuffer(bytes);

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('byte views', () => {
  it('toArrayBuffer hands over a whole buffer and copies exactly the viewed bytes of a part', () => {
    const whole = Uint8Array.of(1, 2, 3, 4);
    expect(toArrayBuffer(whole)).toBe(whole.buffer);
    const part = whole.subarray(1, 3);
    const copied = toArrayBuffer(part);
    expect(copied).not.toBe(whole.buffer);
    expect([...new Uint8Array(copied)]).toEqual([2, 3]);
  });

  it.each<[string, BufferSource | undefined, number[] | undefined]>([
    ['31 bytes', new Uint8Array(31), undefined],
    ['33 bytes', new Uint8Array(33), undefined],
    ['an empty value', new Uint8Array(0), undefined],
    ['nothing', undefined, undefined],
    ['32 bytes inside a larger buffer', new Uint8Array(40).fill(7).subarray(4, 36), Array(32).fill(7)],
  ])('prfOutput32 of %s', (_, value, expected) => {
    const output = prfOutput32(value);
    expect(output === undefined ? undefined : [...output]).toEqual(expected);
  });

  it('prfOutput32 of a 32-byte ArrayBuffer is a view of that very buffer', () => {
    const buffer = new Uint8Array(32).fill(9).buffer;
    const output = prfOutput32(buffer)!;
    expect(output.buffer).toBe(buffer);
    expect(output.length).toBe(32);
  });

  it('prfResults reads the extension results and gives nothing when the browser throws', () => {
    const first = new Uint8Array(32);
    expect(prfResults({ getClientExtensionResults: () => ({ prf: { results: { first } } }) })?.results?.first).toBe(first);
    expect(prfResults({ getClientExtensionResults: () => { throw new Error('not allowed'); } })).toBeUndefined();
  });
});

describe('hkdfAesKey', () => {
  it('is HKDF-SHA256 with an empty salt and the label, to a non-extractable AES-GCM key', async () => {
    const secret = Uint8Array.from({ length: 32 }, (_, index) => index);
    const label = 'tessellarium-device-wrap-v1';
    const key = await hkdfAesKey(secret, label);
    expect(key.extractable).toBe(false);
    expect(key.usages.sort()).toEqual(['decrypt', 'encrypt']);
    await expect(crypto.subtle.exportKey('raw', key)).rejects.toBeDefined();

    // The same bytes by the reference derivation open what the key sealed; another label does not.
    const iv = new Uint8Array(12);
    const sealed = await crypto.subtle.encrypt({ name: 'AES-GCM', iv }, key, buffer(utf8Bytes('phrase')));
    const reference = await crypto.subtle.importKey('raw', buffer(hkdfSha256(secret, utf8Bytes(label), 32, new Uint8Array(0))), 'AES-GCM', false, ['decrypt']);
    expect(new TextDecoder().decode(await crypto.subtle.decrypt({ name: 'AES-GCM', iv }, reference, sealed))).toBe('phrase');
    const other = await hkdfAesKey(secret, 'tessellarium-pin-wrap-v1');
    await expect(crypto.subtle.decrypt({ name: 'AES-GCM', iv }, other, sealed)).rejects.toBeDefined();
    expect(secret[31]).toBe(31);
  });
});

describe('signalUnknownCredential', () => {
  it('does nothing without the browser function and swallows its failures', async () => {
    vi.stubGlobal('PublicKeyCredential', undefined);
    expect(() => signalUnknownCredential('example.org', 'abc')).not.toThrow();

    const signal = vi.fn(() => Promise.reject(new Error('later')));
    vi.stubGlobal('PublicKeyCredential', { signalUnknownCredential: signal });
    const unhandled = vi.fn();
    process.on('unhandledRejection', unhandled);
    signalUnknownCredential('example.org', 'abc');
    await new Promise((resolve) => setTimeout(resolve, 10));
    process.off('unhandledRejection', unhandled);
    expect(signal).toHaveBeenCalledWith({ rpId: 'example.org', credentialId: 'abc' });
    expect(unhandled).not.toHaveBeenCalled();

    vi.stubGlobal('PublicKeyCredential', { signalUnknownCredential: () => { throw new Error('now'); } });
    expect(() => signalUnknownCredential('example.org', 'abc')).not.toThrow();
  });
});
