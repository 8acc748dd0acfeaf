// Reads the QR code in a picture file the person picked: the one reader for pictures of a recovery
// phrase and of one-time-code secrets. The scanner library loads on first use, so no first screen
// carries it; it decodes in a worker of its own, and the picture never leaves the page.

import { parseSignInCode } from '../crypto/transferCode';

/** Decodes the QR code in a picture; rejects (with anything) when there is none to read. */
export type QrScan = (picture: Blob) => Promise<string>;

/** No QR code could be read from the picture: not a picture, no code in it, or too blurred. */
export class QrPictureError extends Error {
  readonly kind = 'unreadable';
  constructor() {
    super('unreadable');
    this.name = 'QrPictureError';
  }
}

const scanWithLibrary: QrScan = async (picture) => {
  const { default: QrScanner } = await import('qr-scanner');
  const result = await QrScanner.scanImage(picture, { returnDetailedScanResult: true });
  return result.data;
};

/**
 * The text of the QR code in the picture. Throws `QrPictureError` when none can be read (the
 * library rejects with plain strings, so every failure is turned into it here).
 */
export async function readQrPicture(picture: Blob, scan: QrScan = scanWithLibrary): Promise<string> {
  let text: unknown;
  try {
    text = await scan(picture);
  } catch {
    throw new QrPictureError();
  }
  if (typeof text !== 'string' || text === '') throw new QrPictureError();
  return text;
}

/** What a picture gave for a phrase field. */
export type PhrasePicture = { phrase: string } | { error: 'unreadable' | 'notSignInCode' };

/**
 * The recovery phrase in a sign-in QR picture: a transfer code or a sign-in link. A picture
 * without a readable code gives "unreadable"; a code of something else "notSignInCode".
 */
export async function readPhrasePicture(picture: Blob, scan: QrScan = scanWithLibrary): Promise<PhrasePicture> {
  let text: string;
  try {
    text = await readQrPicture(picture, scan);
  } catch (error) {
    if (error instanceof QrPictureError) return { error: 'unreadable' };
    throw error;
  }
  const phrase = parseSignInCode(text);
  return phrase === null ? { error: 'notSignInCode' } : { phrase };
}
