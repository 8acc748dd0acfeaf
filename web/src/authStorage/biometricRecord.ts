// The biometric enrollment record as the other unlock methods see it: whether one exists and
// whether this device can offer biometric unlock at all.

import { parseJsonRecord } from '../core/json';
import { authLog } from '../core/authLog';
import { authEnvironment, demoScopedKey } from './environment';

export const BIO_ENROLLMENT_KEY = 'tessellarium.bio.enrollment';
export const BIO_LEGACY_CREDENTIAL_KEY = 'tessellarium.bio.credentialId';
export const BIO_LEGACY_WRAPPED_KEY = 'tessellarium.bio.wrapped';

export type BioRecord =
  | { v: 2; handle: string; iv: string; wrapped: string }
  | { v: 1; credentialId: string; prfSalt: string; iv: string; wrapped: string };

const filled = (value: unknown): value is string => typeof value === 'string' && value !== '';

export function parseBioRecord(text: string): BioRecord | null {
  const record = parseJsonRecord(text);
  if (record === null) return null;
  if (record.v === 2 && [record.handle, record.iv, record.wrapped].every(filled)) {
    return { v: 2, handle: record.handle as string, iv: record.iv as string, wrapped: record.wrapped as string };
  }
  if (record.v === 1 && [record.credentialId, record.prfSalt, record.iv, record.wrapped].every(filled)) {
    return {
      v: 1,
      credentialId: record.credentialId as string,
      prfSalt: record.prfSalt as string,
      iv: record.iv as string,
      wrapped: record.wrapped as string,
    };
  }
  return null;
}

let lastMalformed: string | null = null;

export function readBioRecord(): BioRecord | null {
  const environment = authEnvironment();
  let text: string | null;
  try {
    text = environment.local()?.getItem(demoScopedKey(BIO_ENROLLMENT_KEY)) ?? null;
  } catch {
    return null;
  }
  if (text === null) return null;
  const record = parseBioRecord(text);
  if (!record && !environment.demo() && text !== lastMalformed) {
    lastMalformed = text;
    authLog('auth:bio-record-malformed');
  }
  return record;
}

export function hasBioRecord(): boolean {
  if (readBioRecord()) return true;
  try {
    const local = authEnvironment().local();
    return (
      filled(local?.getItem(demoScopedKey(BIO_LEGACY_WRAPPED_KEY))) &&
      filled(local?.getItem(demoScopedKey(BIO_LEGACY_CREDENTIAL_KEY)))
    );
  } catch {
    return false;
  }
}

/** The native probe; false outside the shell and on any failure. */
export async function biometricAvailable(): Promise<boolean> {
  const environment = authEnvironment();
  if (!environment.nativeShell()) return false;
  try {
    return (await environment.invoke('biometric_available')) === true;
  } catch {
    return false;
  }
}

type WebAuthnProbe = { isUserVerifyingPlatformAuthenticatorAvailable?: () => Promise<boolean> };

/**
 * Inside the desktop shell only the native probe counts: the page's origin is the shell's own
 * scheme, which no WebAuthn relying party can name, so the browser path could never enrol there.
 */
export async function biometricCapable(): Promise<boolean> {
  if (await biometricAvailable()) return true;
  if (authEnvironment().nativeShell()) return false;
  const credential = (globalThis as { PublicKeyCredential?: WebAuthnProbe }).PublicKeyCredential;
  if (typeof credential?.isUserVerifyingPlatformAuthenticatorAvailable !== 'function') return false;
  try {
    return (await credential.isUserVerifyingPlatformAuthenticatorAvailable()) === true;
  } catch {
    return false;
  }
}

export function resetBioRecordLog(): void {
  lastMalformed = null;
}
