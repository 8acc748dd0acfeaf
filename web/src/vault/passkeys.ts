// Site passkeys stored in logins by the browser extension: every entry is checked before it is shown
// or used; entries that fail stay in the body untouched, so a newer writer's data is never lost.

export interface SitePasskey {
  v: 1;
  credentialId: string;
  rpId: string;
  userHandle: string;
  userName: string;
  displayName: string;
  key: string;
  prfSecret: string;
  created: string;
}

const BASE64URL = /^[A-Za-z0-9_-]*$/;

function base64urlBytes(text: unknown, maxChars: number): Uint8Array | null {
  if (typeof text !== 'string' || text.length > maxChars || !BASE64URL.test(text) || text.length % 4 === 1) return null;
  const padded = text.replace(/-/g, '+').replace(/_/g, '/') + '='.repeat((4 - (text.length % 4)) % 4);
  try {
    const binary = atob(padded);
    return Uint8Array.from(binary, (char) => char.charCodeAt(0));
  } catch {
    return null;
  }
}

const hex = (text: string): Uint8Array => Uint8Array.from(text.match(/../g)!.map((pair) => parseInt(pair, 16)));
// PKCS#8 of a P-256 key: the full form carries the public point after the scalar, the short form not.
const P256_FULL_PREFIX = hex('308187020100301306072a8648ce3d020106082a8648ce3d030107046d306b0201010420');
const P256_SHORT_PREFIX = hex('3041020100301306072a8648ce3d020106082a8648ce3d030107042730250201010420');
const P256_ORDER = BigInt('0xffffffff00000000ffffffffffffffffbce6faada7179e84f3b9cac2fc632551');

const startsWith = (bytes: Uint8Array, prefix: Uint8Array): boolean => prefix.every((byte, index) => bytes[index] === byte);

/** The private scalar of a P-256 PKCS#8 key, or null when the bytes are not one or the scalar is out of range. */
export function p256Pkcs8(bytes: Uint8Array): Uint8Array | null {
  let scalar: Uint8Array | null = null;
  if (bytes.length === P256_SHORT_PREFIX.length + 32 && startsWith(bytes, P256_SHORT_PREFIX)) {
    scalar = bytes.slice(P256_SHORT_PREFIX.length);
  } else if (bytes.length === P256_FULL_PREFIX.length + 32 + 2 + 2 + 1 + 65 && startsWith(bytes, P256_FULL_PREFIX)) {
    scalar = bytes.slice(P256_FULL_PREFIX.length, P256_FULL_PREFIX.length + 32);
    const tail = bytes.slice(P256_FULL_PREFIX.length + 32);
    // [1] { BIT STRING of the uncompressed point }
    if (tail[0] !== 0xa1 || tail[1] !== 0x44 || tail[2] !== 0x03 || tail[3] !== 0x42 || tail[4] !== 0x00 || tail[5] !== 0x04) return null;
  }
  if (!scalar) return null;
  const value = BigInt(`0x${Array.from(scalar, (byte) => byte.toString(16).padStart(2, '0')).join('')}`);
  return value >= 1n && value < P256_ORDER ? scalar : null;
}

const RP_LABEL = /^[a-z0-9](?:[a-z0-9-]*[a-z0-9])?$/;
function validRpId(value: unknown): value is string {
  if (typeof value !== 'string' || value.length === 0 || value.length > 253) return false;
  const labels = value.split('.');
  if (!labels.every((label) => label.length <= 63 && RP_LABEL.test(label))) return false;
  return !/^\d+$/.test(labels[labels.length - 1]!);
}

const shortText = (value: unknown): value is string => typeof value === 'string' && value.length <= 256;
// A date-time with seconds and a zone, as the extension writes it.
const DATE_TIME = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(?:\.\d+)?(?:Z|[+-]\d{2}:\d{2})$/;

/** The entry as a usable passkey, or null when any member fails its check. */
export function parseSitePasskey(entry: unknown): SitePasskey | null {
  if (typeof entry !== 'object' || entry === null || Array.isArray(entry)) return null;
  const value = entry as Record<string, unknown>;
  if (value.v !== 1) return null;
  const credential = base64urlBytes(value.credentialId, 1366);
  if (!credential || credential.length === 0) return null;
  if (!validRpId(value.rpId)) return null;
  const handle = base64urlBytes(value.userHandle, 88);
  if (!handle || handle.length < 1 || handle.length > 64) return null;
  if (!shortText(value.userName) || !shortText(value.displayName)) return null;
  const key = base64urlBytes(value.key, 184);
  if (!key || !p256Pkcs8(key)) return null;
  const prf = base64urlBytes(value.prfSecret, 43);
  if (!prf || prf.length !== 32) return null;
  if (typeof value.created !== 'string' || !DATE_TIME.test(value.created) || Number.isNaN(Date.parse(value.created))) return null;
  return value as unknown as SitePasskey;
}

/** A stored list split into the entries that pass the check and those kept as they are. */
export function parseSitePasskeys(list: unknown): { valid: SitePasskey[]; invalid: unknown[] } {
  const valid: SitePasskey[] = [];
  const invalid: unknown[] = [];
  if (!Array.isArray(list)) return { valid, invalid };
  for (const entry of list) {
    const passkey = parseSitePasskey(entry);
    if (passkey) valid.push(passkey);
    else invalid.push(entry);
  }
  return { valid, invalid };
}
