import { describe, expect, it } from 'vitest';
import { decodeTotpQrFile } from './totpQrFile';

const picture = new Blob([new Uint8Array([0x89, 0x50, 0x4e, 0x47])], { type: 'image/png' });
const reads = (text: string) => () => Promise.resolve(text);

describe('decodeTotpQrFile', () => {
  it('answers the canonical key of a totp link', async () => {
    const result = await decodeTotpQrFile(picture, { scan: reads('otpauth://totp/GitHub:ada?secret=jbsw y3dp-ehpk3pxp&algorithm=sha256') });
    expect(result).toMatchObject({ ok: true, value: { issuer: 'GitHub', account: 'ada', uri: 'otpauth://totp/GitHub:ada?secret=JBSWY3DPEHPK3PXP&issuer=GitHub&algorithm=SHA256' } });
  });

  it.each([
    ['no code in the picture', () => Promise.reject(new Error('No QR code found')), 'qrScanner.imageUnreadable'],
    ['an empty code', reads(''), 'qrScanner.imageUnreadable'],
    ['a counter-based key', reads('otpauth://hotp/Site:ada?secret=JBSWY3DPEHPK3PXP&counter=1'), 'qrScanner.hotpUnsupported'],
    ['an export of another app', reads('otpauth-migration://offline?data=CjEKCkhlbGxvIQ'), 'qrScanner.migrationUnsupported'],
    ['a Wi-Fi code', reads('WIFI:S:home;T:WPA;P:secret;;'), 'qrScanner.notTotpCode'],
    ['a bare secret when none is allowed', reads('JBSWY3DPEHPK3PXP'), 'qrScanner.notTotpCode'],
  ])('%s', async (_name, scan, errorKey) => {
    expect(await decodeTotpQrFile(picture, { scan })).toEqual({ ok: false, errorKey });
  });

  it('takes a bare secret when the caller allows it', async () => {
    const result = await decodeTotpQrFile(picture, { scan: reads('jbsw-y3dp ehpk-3pxp'), allowBareSecret: true });
    expect(result).toMatchObject({ ok: true, value: { uri: 'JBSWY3DPEHPK3PXP', issuer: '', account: '' } });
  });
});
