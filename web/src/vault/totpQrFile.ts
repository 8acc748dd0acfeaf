// A one-time-code setup key read from a picture file (a screenshot or photo of a site's QR code),
// through the one QR reader of pictures, with the text key of what went wrong.
import { readQrPicture, type QrScan } from '../backup/qrPicture';
import { parseTotpScan, type TotpScan } from './totp';

export type TotpQrErrorKey = 'qrScanner.imageUnreadable' | 'qrScanner.hotpUnsupported' | 'qrScanner.migrationUnsupported' | 'qrScanner.notTotpCode';

export interface TotpQrOptions {
  allowBareSecret?: boolean;
  /** The reader of the picture; the QR library unless a test hands in another. */
  scan?: QrScan;
}

/**
 * The key in the picture's QR code, or the text key (vault namespace) of why there is none:
 * no readable code, a counter-based key, another app's export, or a QR of something else.
 */
export async function decodeTotpQrFile(file: Blob, options: TotpQrOptions = {}): Promise<{ ok: true; value: TotpScan } | { ok: false; errorKey: TotpQrErrorKey }> {
  let text: string;
  try {
    text = await readQrPicture(file, options.scan);
  } catch {
    // readQrPicture turns every failure of the library into the one "unreadable" error.
    return { ok: false, errorKey: 'qrScanner.imageUnreadable' };
  }
  return totpScanOfText(text, options);
}

/** The key in a setup text (a QR code's or a link's), or the text key of why there is none. */
export function totpScanOfText(text: string, options: { allowBareSecret?: boolean } = {}): { ok: true; value: TotpScan } | { ok: false; errorKey: TotpQrErrorKey } {
  const scanned = parseTotpScan(text, { allowBareSecret: options.allowBareSecret });
  if (scanned.ok) return scanned;
  if (scanned.reason === 'hotp_unsupported') return { ok: false, errorKey: 'qrScanner.hotpUnsupported' };
  if (scanned.reason === 'migration_unsupported') return { ok: false, errorKey: 'qrScanner.migrationUnsupported' };
  return { ok: false, errorKey: 'qrScanner.notTotpCode' };
}
