// Platform facts, each computed once per page.
import { nativeInternals } from './internals';

export type PlatformKind = 'desktop' | 'web';
export type OperatingSystem =
  | 'iPhone'
  | 'iPad'
  | 'Android'
  | 'Windows'
  | 'macOS'
  | 'ChromeOS'
  | 'Linux'
  | (string & {});

export const inNativeShell: boolean = nativeInternals() !== null;

export const platformKind: PlatformKind = inNativeShell ? 'desktop' : 'web';

export function isDesktop(): boolean {
  return platformKind === 'desktop';
}

/** First match wins; an iPad that announces itself as a Macintosh is told apart by touch points. */
export function detectOperatingSystem(
  userAgent: string,
  platform: string,
  maxTouchPoints: number,
): OperatingSystem {
  if (/iPhone/.test(userAgent)) return 'iPhone';
  if (/iPad/.test(userAgent) || (/Macintosh/.test(userAgent) && maxTouchPoints > 1)) return 'iPad';
  if (/Android/.test(userAgent)) return 'Android';
  if (/Windows NT/.test(userAgent)) return 'Windows';
  if (/Mac OS X|Macintosh/.test(userAgent)) return 'macOS';
  if (/CrOS/.test(userAgent)) return 'ChromeOS';
  if (/Linux/.test(userAgent)) return 'Linux';
  return platform || 'unknown';
}

export const operatingSystem: OperatingSystem =
  typeof navigator === 'undefined'
    ? 'unknown'
    : detectOperatingSystem(navigator.userAgent, navigator.platform, navigator.maxTouchPoints ?? 0);

export function deviceDescription(kind: PlatformKind = platformKind, os: OperatingSystem = operatingSystem) {
  return kind === 'desktop' ? `Desktop app on ${os}` : null;
}
