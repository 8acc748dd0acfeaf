import { describe, expect, it } from 'vitest';
import * as OTPAuth from 'otpauth';
import { generateTotpCode, parseTotpInput, parseTotpScan, totpLinkDigest, totpSecondsRemaining, type TotpAlgorithm } from './totp';

const seed = (length: number) => new TextEncoder().encode('1234567890'.repeat(7).slice(0, length));

// RFC 6238, appendix B: 8 digits, period 30, seeds of 20, 32 and 64 bytes of "1234567890" repeated.
const RFC_VECTORS: [number, string, string, string][] = [
  [59, '94287082', '46119246', '90693936'],
  [1111111109, '07081804', '68084774', '25091201'],
  [1111111111, '14050471', '67062674', '99943326'],
  [1234567890, '89005924', '91819424', '93441116'],
  [2000000000, '69279037', '90698825', '38618901'],
  [20000000000, '65353130', '77737706', '47863826'],
];

describe('one-time codes', () => {
  it.each(RFC_VECTORS)('reproduces the published codes at %i s', (seconds, sha1, sha256, sha512) => {
    const at = seconds * 1000;
    expect(generateTotpCode({ secret: seed(20), digits: 8, period: 30, algorithm: 'SHA1' }, at)).toBe(sha1);
    expect(generateTotpCode({ secret: seed(32), digits: 8, period: 30, algorithm: 'SHA256' }, at)).toBe(sha256);
    expect(generateTotpCode({ secret: seed(64), digits: 8, period: 30, algorithm: 'SHA512' }, at)).toBe(sha512);
  });

  it('agrees with the otpauth package over a generated table', () => {
    const algorithms: TotpAlgorithm[] = ['SHA1', 'SHA256', 'SHA512'];
    let state = 0x9e3779b9;
    const next = () => (state = (Math.imul(state, 1664525) + 1013904223) >>> 0);
    for (let round = 0; round < 60; round += 1) {
      const secret = Uint8Array.from({ length: 10 + (next() % 30) }, () => next() & 0xff);
      const params = { secret, digits: 6 + (next() % 3), period: [15, 30, 60, 300][next() % 4]!, algorithm: algorithms[next() % 3]! };
      const at = next() * 1000 * (1 + (next() % 5)) + (next() % 1000);
      const peer = new OTPAuth.TOTP({ secret: new OTPAuth.Secret({ buffer: secret.slice().buffer }), digits: params.digits, period: params.period, algorithm: params.algorithm });
      expect(generateTotpCode(params, at), JSON.stringify({ ...params, secret: Array.from(secret), at })).toBe(peer.generate({ timestamp: at }));
    }
  });

  it('reads setup links and bare secrets, refusing what is out of range', () => {
    const bare = parseTotpScan('jbsw y3dp-ehpk 3pxp', { allowBareSecret: true });
    expect(bare.ok && bare.value.uri).toBe('JBSWY3DPEHPK3PXP');
    expect(parseTotpScan('JBSWY3DPEHPK3PXP').ok).toBe(false);
    expect(parseTotpScan('otpauth://hotp/x?secret=JBSWY3DPEHPK3PXP')).toEqual({ ok: false, reason: 'hotp_unsupported' });
    expect(parseTotpScan('OTPAUTH-MIGRATION://offline?data=abc')).toEqual({ ok: false, reason: 'migration_unsupported' });
    for (const query of ['digits=9', 'period=4', 'period=301', 'algorithm=MD5']) {
      expect(parseTotpScan(`otpauth://totp/x?secret=JBSWY3DPEHPK3PXP&${query}`), query).toEqual({ ok: false, reason: 'invalid' });
    }
    expect(parseTotpInput('https://example.com/?secret=JBSWY3DPEHPK3PXP')).toBeNull();
    expect(parseTotpInput('ABC')).toBeNull();
    expect(parseTotpScan('x'.repeat(2049))).toEqual({ ok: false, reason: 'invalid' });
  });

  it.each([
    ['otpauth://totp/Acme:ada%40example.org?secret=jbswy3dpehpk3pxp&algorithm=sha256&period=60', 'otpauth://totp/Acme:ada%40example.org?secret=JBSWY3DPEHPK3PXP&issuer=Acme&algorithm=SHA256&period=60', 'Acme', 'ada@example.org'],
    ['otpauth://totp/Acme:?secret=JBSWY3DPEHPK3PXP', 'otpauth://totp/Acme?secret=JBSWY3DPEHPK3PXP&issuer=Acme', 'Acme', ''],
    ['otpauth://totp/Old:me?secret=JBSWY3DPEHPK3PXP&issuer=New%20Co&digits=8', 'otpauth://totp/New%20Co:me?secret=JBSWY3DPEHPK3PXP&issuer=New%20Co&digits=8', 'New Co', 'me'],
    ['otpauth://TOTP/?secret=JBSWY3DPEHPK3PXP', 'otpauth://totp/Account?secret=JBSWY3DPEHPK3PXP', '', ''],
    [`otpauth://totp/${'i'.repeat(120)}:${'a'.repeat(200)}?secret=${'A'.repeat(800)}`, `otpauth://totp/${'i'.repeat(48)}:${'a'.repeat(64)}?secret=${'A'.repeat(800)}&issuer=${'i'.repeat(48)}`, 'i'.repeat(120), 'a'.repeat(200)],
  ])('stores %s in its canonical form', (input, uri, issuer, account) => {
    const scan = parseTotpScan(input);
    expect(scan.ok && { uri: scan.value.uri, issuer: scan.value.issuer, account: scan.value.account }).toEqual({ uri, issuer, account });
    expect(parseTotpInput(uri)).not.toBeNull();
  });

  it('counts the seconds left in a period and digests links', () => {
    expect([totpSecondsRemaining(30, 29_900), totpSecondsRemaining(30, 30_000), totpSecondsRemaining(30, 59_999)]).toEqual([1, 30, 1]);
    expect(totpLinkDigest('abc')).toBe('ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad');
  });
});
