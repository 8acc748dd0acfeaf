// Registered devices: what system and kind of device a row describes, and whether its version
// is below the minimum the service still accepts.
import { compareVersions } from '../core/version';

export const BUILT_IN_MIN_VERSION = '0.811.1';

export type DeviceSystem = 'apple' | 'windows' | 'android' | 'chromeos' | 'linux' | 'other';
export type DeviceKind = 'tablet' | 'phone' | 'computer' | 'browser';

export interface DeviceRow {
  device_name?: string | null;
  platform?: string | null;
}

export function deviceKind(row: DeviceRow): { system: DeviceSystem; kind: DeviceKind } {
  const name = (row.device_name ?? '').toLowerCase();
  const platform = (row.platform ?? '').toLowerCase();
  let system: DeviceSystem;
  if (/iphone|ipad|\bios\b|mac/.test(name)) system = 'apple';
  else if (name.includes('windows')) system = 'windows';
  else if (name.includes('android')) system = 'android';
  else if (/chrome ?os/.test(name)) system = 'chromeos';
  else if (name.includes('linux')) system = 'linux';
  else if (platform === 'ios') system = 'apple';
  else if (platform === 'android') system = 'android';
  else system = 'other';
  let kind: DeviceKind;
  if (platform === 'ios') kind = name.includes('ipad') ? 'tablet' : 'phone';
  else if (platform === 'android') kind = 'phone';
  else if (platform === 'desktop') kind = 'computer';
  else kind = 'browser';
  return { system, kind };
}

// The signed version floor arrives with the updates module; it registers its reader here.
let floorReader: () => string | null = () => null;

export function registerVersionFloorReader(reader: () => string | null): void {
  floorReader = reader;
}

export function minClientVersion(floor: string | null = floorReader()): string {
  return floor && compareVersions(floor, BUILT_IN_MIN_VERSION) === 1 ? floor : BUILT_IN_MIN_VERSION;
}

export function isBelowMinVersion(version: string | null | undefined, minimum: string = minClientVersion()): boolean {
  return Boolean(version) && compareVersions(version as string, minimum) === -1;
}
