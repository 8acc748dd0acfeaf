import { describe, expect, it } from 'vitest';
import { bytesToBase64 } from '../crypto/encoding';
import { encryptBytesAad } from '../crypto/seal';
import { openJobs, packJobs, type OpenJob } from './openJobs';

const key = new Uint8Array(32).fill(7);
const otherKey = new Uint8Array(32).fill(9);

function job(text: string, aad: string, sealKey = key): OpenJob {
  const { ciphertext, nonce } = encryptBytesAad(new TextEncoder().encode(text), sealKey, aad);
  return { n: bytesToBase64(nonce), ct: bytesToBase64(ciphertext), aad };
}

describe('batches of seals packed for a helper', () => {
  it('answers each job its own plaintext, and null for each one that does not open, in order', () => {
    const good = job('{"title":"first"}', 'a:1');
    const jobs = [
      good,
      job('', 'a:2'),
      { ...job('{"title":"moved"}', 'a:3'), aad: 'a:4' },
      job('{"title":"other key"}', 'a:5', otherKey),
      { n: good.n, ct: '!!not base64!!', aad: 'a:1' },
      { n: 'AAAA', ct: good.ct, aad: 'a:1' },
      { ...good, ct: bytesToBase64(new Uint8Array(10)) },
      job('{"title":"ünïcødé ✓"}', 'a:6'),
      job('x'.repeat(5000), 'a:7'),
    ];
    expect(openJobs(packJobs(1, key.slice(), jobs)).texts).toEqual([
      '{"title":"first"}', '', null, null, null, null, null, '{"title":"ünïcødé ✓"}', 'x'.repeat(5000),
    ]);
  });

  it('wipes the key it was sent', () => {
    const request = packJobs(2, key.slice(), [job('secret text', 'a:1')]);
    expect(openJobs(request).texts).toEqual(['secret text']);
    expect(request.key.every((byte) => byte === 0)).toBe(true);
  });

  it('answers plaintext that is not UTF-8 as unopened', () => {
    const { ciphertext, nonce } = encryptBytesAad(new Uint8Array([0xff, 0xfe, 0x41]), key, 'a:1');
    const request = packJobs(3, key.slice(), [{ n: bytesToBase64(nonce), ct: bytesToBase64(ciphertext), aad: 'a:1' }, job('ok', 'a:2')]);
    expect(openJobs(request).texts).toEqual([null, 'ok']);
  });
});
