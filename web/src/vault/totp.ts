// Time-based one-time codes of logins: which setup texts are accepted, the canonical stored form
// of a key, and the codes themselves (HMAC over the time step, computed without 32-bit time math).
import { hmac } from '@noble/hashes/hmac.js';
import { sha1 } from '@noble/hashes/legacy.js';
import { sha256, sha512 } from '@noble/hashes/sha2.js';
import { bytesToHex, utf8ToBytes } from '@noble/hashes/utils.js';

export type TotpAlgorithm = 'SHA1' | 'SHA256' | 'SHA512';
export interface TotpParams {
  secret: Uint8Array;
  digits: number;
  period: number;
  algorithm: TotpAlgorithm;
}

export interface TotpScan {
  params: TotpParams;
  issuer: string;
  account: string;
  /** The stored form: a canonical otpauth link or a bare normalised secret. */
  uri: string;
}
export type TotpScanFailure = 'invalid' | 'hotp_unsupported' | 'migration_unsupported';

const BASE32 = 'ABCDEFGHIJKLMNOPQRSTUVWXYZ234567';
const MAX_STORED = 1024;
const MAX_SCANNED = 2048;

/** The secret as stored: upper case, without blanks, "-" or trailing "="; null when it is not base32. */
export function normalizeBase32(text: string): string | null {
  const cleaned = text.toUpperCase().replace(/[\s-]/g, '').replace(/=+$/, '');
  if (cleaned.length < 8 || [...cleaned].some((char) => !BASE32.includes(char))) return null;
  return cleaned;
}

function decodeBase32(text: string): Uint8Array {
  const out: number[] = [];
  let buffer = 0;
  let bits = 0;
  for (const char of text) {
    buffer = ((buffer << 5) | BASE32.indexOf(char)) & 0xffff;
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      out.push((buffer >> bits) & 0xff);
    }
  }
  return Uint8Array.from(out);
}

function wholeIn(text: string | null, low: number, high: number, fallback: number): number | null {
  if (text === null) return fallback;
  if (!/^\d+$/.test(text)) return null;
  const value = Number(text);
  return value >= low && value <= high ? value : null;
}

interface LinkParts {
  secret: string;
  digits: number;
  period: number;
  algorithm: TotpAlgorithm;
}

function linkParts(url: URL): LinkParts | null {
  const query = url.searchParams;
  const secret = normalizeBase32(query.get('secret') ?? '');
  if (secret === null) return null;
  const digits = wholeIn(query.get('digits'), 6, 8, 6);
  const period = wholeIn(query.get('period'), 5, 300, 30);
  const algorithm = (query.get('algorithm') ?? 'SHA1').toUpperCase();
  if (digits === null || period === null || !['SHA1', 'SHA256', 'SHA512'].includes(algorithm)) return null;
  return { secret, digits, period, algorithm: algorithm as TotpAlgorithm };
}

function parseUrl(text: string): URL | null {
  try {
    return new URL(text);
  } catch {
    return null;
  }
}

const toParams = (parts: LinkParts): TotpParams => ({ secret: decodeBase32(parts.secret), digits: parts.digits, period: parts.period, algorithm: parts.algorithm });

/** The parameters of an otpauth://totp link or a bare base32 secret; null for anything else. */
export function parseTotpInput(text: string): TotpParams | null {
  const trimmed = text.trim();
  if (/^[a-z][a-z0-9+.-]*:/i.test(trimmed)) {
    const url = parseUrl(trimmed);
    if (!url || url.protocol !== 'otpauth:' || url.host.toLowerCase() !== 'totp') return null;
    const parts = linkParts(url);
    return parts && toParams(parts);
  }
  const secret = normalizeBase32(trimmed);
  return secret === null ? null : toParams({ secret, digits: 6, period: 30, algorithm: 'SHA1' });
}

// Control characters (C0, DEL, C1) are dropped from labels before they are trimmed and cut.
// eslint-disable-next-line no-control-regex -- these are the characters being removed
const CONTROL = /[\u0000-\u001f\u007f-\u009f]/g;
const cleanLabel = (text: string, max: number): string => text.replace(CONTROL, '').trim().slice(0, max);

function canonicalLink(parts: LinkParts, issuer: string, account: string): string {
  const label = issuer && account ? `${encodeURIComponent(issuer)}:${encodeURIComponent(account)}` : encodeURIComponent(issuer || account || 'Account');
  const query = [`secret=${parts.secret}`];
  if (issuer) query.push(`issuer=${encodeURIComponent(issuer)}`);
  if (parts.algorithm !== 'SHA1') query.push(`algorithm=${parts.algorithm}`);
  if (parts.digits !== 6) query.push(`digits=${parts.digits}`);
  if (parts.period !== 30) query.push(`period=${parts.period}`);
  return `otpauth://totp/${label}?${query.join('&')}`;
}

/** A scanned or pasted setup text as the key to store, or why it cannot be one. */
export function parseTotpScan(text: string, options: { allowBareSecret?: boolean } = {}): { ok: true; value: TotpScan } | { ok: false; reason: TotpScanFailure } {
  const invalid = { ok: false, reason: 'invalid' } as const;
  const trimmed = text.trim();
  if (trimmed === '' || trimmed.length > MAX_SCANNED) return invalid;
  if (/^otpauth-migration:/i.test(trimmed)) return { ok: false, reason: 'migration_unsupported' };
  if (/^otpauth:/i.test(trimmed)) {
    const url = parseUrl(trimmed);
    if (!url || url.protocol !== 'otpauth:') return invalid;
    const host = url.host.toLowerCase();
    if (host === 'hotp') return { ok: false, reason: 'hotp_unsupported' };
    if (host !== 'totp' || !parseTotpInput(trimmed)) return invalid;
    const parts = linkParts(url);
    if (!parts) return invalid;
    let label = url.pathname.replace(/^\/+/, '');
    try {
      label = decodeURIComponent(label);
    } catch {
      // A label that is not valid percent-encoding is kept as it was written.
    }
    const colon = label.indexOf(':');
    const labelIssuer = colon >= 0 ? label.slice(0, colon) : '';
    const account = cleanLabel(colon >= 0 ? label.slice(colon + 1) : label, 200);
    const issuerParam = url.searchParams.get('issuer');
    const issuer = cleanLabel(issuerParam !== null && cleanLabel(issuerParam, 120) !== '' ? issuerParam : labelIssuer, 120);
    const attempts: [string, string][] = [[issuer, account], [issuer.slice(0, 48), account.slice(0, 64)], ['', '']];
    for (const [tryIssuer, tryAccount] of attempts) {
      const uri = canonicalLink(parts, tryIssuer, tryAccount);
      if (uri.length <= MAX_STORED) {
        if (!parseTotpInput(uri)) return invalid;
        return { ok: true, value: { params: toParams(parts), issuer, account, uri } };
      }
    }
    return invalid;
  }
  if (options.allowBareSecret && !/^[a-z][a-z0-9+.-]*:/i.test(trimmed)) {
    const secret = normalizeBase32(trimmed);
    if (secret === null || secret.length > MAX_STORED) return invalid;
    return { ok: true, value: { params: toParams({ secret, digits: 6, period: 30, algorithm: 'SHA1' }), issuer: '', account: '', uri: secret } };
  }
  return invalid;
}

const HASHES = { SHA1: sha1, SHA256: sha256, SHA512: sha512 } as const;

/** The code at `nowMs`, `digits` digits long with leading zeros. */
export function generateTotpCode(params: TotpParams, nowMs: number): string {
  // The step is counted in a float (exact up to 2^53) and split with division, never with 32-bit shifts.
  let counter = Math.floor(Math.floor(nowMs / 1000) / params.period);
  const message = new Uint8Array(8);
  for (let index = 7; index >= 0; index -= 1) {
    message[index] = counter % 256;
    counter = Math.floor(counter / 256);
  }
  const mac = hmac(HASHES[params.algorithm], params.secret, message);
  const offset = mac[mac.length - 1]! & 0x0f;
  const value = ((mac[offset]! & 0x7f) * 2 ** 24 + mac[offset + 1]! * 2 ** 16 + mac[offset + 2]! * 2 ** 8 + mac[offset + 3]!) % 10 ** params.digits;
  return String(value).padStart(params.digits, '0');
}

export function totpSecondsRemaining(period: number, nowMs: number): number {
  return period - (Math.floor(nowMs / 1000) % period);
}

/** Hex SHA-256 of a link, to recognise one already handled. */
export const totpLinkDigest = (text: string): string => bytesToHex(sha256(utf8ToBytes(text)));
