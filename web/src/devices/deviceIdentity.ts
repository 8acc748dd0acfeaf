// Who this installation is to the sync service: a device secret of its own, the per-account id
// derived from it, and the name and description shown in the account's device list.

import { authEnvironment } from '../authStorage/environment';
import { bytesToHex, hexToBytes } from '../crypto/encoding';
import { deriveDeviceId, generateDeviceSecret, type DeviceDescription } from '../crypto/keys';
import { detectOperatingSystem } from '../platform/platform';

export const DEVICE_SECRET_KEY = 'tessellarium.deviceSecret';
export const DEVICE_EVER_REGISTERED_KEY = 'tessellarium.deviceEverRegistered';
export const DEVICE_REGISTERED_AT_KEY = 'tessellarium.deviceRegisteredAt';
export const ACCOUNT_FLAGS_KEY = 'tessellarium.accountFlags';

/** The 32-byte secret of this browser profile; made on first use, replaced when damaged. */
export function deviceSecret(): Uint8Array {
  const local = authEnvironment().local();
  let stored: string | null;
  try {
    stored = local?.getItem(DEVICE_SECRET_KEY) ?? null;
  } catch {
    stored = null;
  }
  if (stored !== null && /^[0-9a-fA-F]{64}$/.test(stored)) return hexToBytes(stored);
  const secret = generateDeviceSecret();
  try {
    local?.setItem(DEVICE_SECRET_KEY, bytesToHex(secret));
  } catch {
    // an unwritable profile gets a new id each start, which the service treats as a new device
  }
  return secret;
}

export function deviceIdFor(accountId: string): string {
  return deriveDeviceId(accountId, deviceSecret());
}

export function platformWord(): string {
  if (typeof navigator === 'undefined') return 'unknown';
  return detectOperatingSystem(navigator.userAgent, navigator.platform, navigator.maxTouchPoints ?? 0);
}

export function applicationKind(): 'desktop' | 'web' {
  return authEnvironment().nativeShell() ? 'desktop' : 'web';
}

export function deviceName(word: string = platformWord()): string {
  return applicationKind() === 'desktop' ? `Desktop app on ${word}` : word;
}

function gpuRenderer(): string {
  try {
    const canvas = document.createElement('canvas');
    const context = canvas.getContext('webgl') as WebGLRenderingContext | null;
    if (!context) return 'unknown';
    const info = context.getExtension('WEBGL_debug_renderer_info');
    const renderer: unknown = context.getParameter(info ? info.UNMASKED_RENDERER_WEBGL : context.RENDERER);
    return typeof renderer === 'string' && renderer !== '' ? renderer : 'unknown';
  } catch {
    return 'unknown';
  }
}

export function deviceDescription(): DeviceDescription {
  const hasNavigator = typeof navigator !== 'undefined';
  return {
    platform: platformWord(),
    gpu: gpuRenderer(),
    cores: hasNavigator && Number.isFinite(navigator.hardwareConcurrency) ? navigator.hardwareConcurrency : 0,
    language: (hasNavigator && navigator.language) || 'unknown',
  };
}

/** Whether this device registered for the account before; older markers are converted. */
export function deviceEverRegistered(accountId: string, deviceId: string): boolean {
  const local = authEnvironment().local();
  if (!local) return false;
  try {
    if (local.getItem(DEVICE_EVER_REGISTERED_KEY) === `${accountId}:${deviceId}`) return true;
    const older = JSON.parse(local.getItem(DEVICE_REGISTERED_AT_KEY) ?? 'null') as { pubkey?: unknown; deviceId?: unknown } | null;
    const flags = JSON.parse(local.getItem(ACCOUNT_FLAGS_KEY) ?? 'null') as { pubkey?: unknown } | null;
    if ((older?.pubkey === accountId && older.deviceId === deviceId) || flags?.pubkey === accountId) {
      // The registration stamp and the account flags stay: they have readers of their own.
      markDeviceRegistered(accountId, deviceId);
      return true;
    }
  } catch {
    return false;
  }
  return false;
}

export function markDeviceRegistered(accountId: string, deviceId: string): void {
  try {
    authEnvironment().local()?.setItem(DEVICE_EVER_REGISTERED_KEY, `${accountId}:${deviceId}`);
  } catch {
    // the marker only decides whether reactivate is sent next time
  }
}
