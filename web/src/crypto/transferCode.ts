import { bytesToHex, hexToBytes, zeroBytes } from './encoding';
import { collapsePhrase, entropyToPhrase, isValidPhrase, phraseToEntropy } from './phrase';

const CODE_PREFIX = 'ZQQR1-';
const CODE_SHAPE = /^ZQQR1-(?:[0-9A-F]{8}){4,8}$/;

/** The phrase transfer code shown as a QR code: "ZQQR1-" and the phrase's entropy in uppercase hex. */
export function phraseSignInCode(phrase: string): string {
  const entropy = phraseToEntropy(phrase);
  try {
    return CODE_PREFIX + bytesToHex(entropy).toUpperCase();
  } finally {
    zeroBytes(entropy);
  }
}

/**
 * A scanned text as a phrase: a transfer code, or an http(s) link whose fragment carries a valid
 * `phrase` parameter. Anything else gives null.
 */
export function parseSignInCode(text: string): string | null {
  if (typeof text !== 'string') return null;
  if (CODE_SHAPE.test(text)) {
    const entropy = hexToBytes(text.slice(CODE_PREFIX.length));
    try {
      return entropyToPhrase(entropy);
    } catch {
      return null;
    } finally {
      zeroBytes(entropy);
    }
  }
  let url: URL;
  try {
    url = new URL(text.trim());
  } catch {
    return null;
  }
  if (url.protocol !== 'http:' && url.protocol !== 'https:') return null;
  const phrase = new URLSearchParams(url.hash.replace(/^#/, '')).get('phrase');
  if (phrase === null) return null;
  const collapsed = collapsePhrase(phrase);
  return isValidPhrase(collapsed) ? collapsed : null;
}
