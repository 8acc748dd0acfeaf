// Which top-level screen a page shows, decided once from its address at load.
import type { PlatformKind } from '../platform/platform';

export type TopRoute = 'catalogue' | 'about' | 'vedud' | 'burn' | 'app';

export interface RouteAddress {
  hostname: string;
  pathname: string;
  search: string;
  hash: string;
}

export function trimmedPath(pathname: string): string {
  const trimmed = pathname.replace(/\/+$/, '');
  return trimmed === '' ? '/' : trimmed;
}

export function isDemoMode(address: RouteAddress, demoHost: string): boolean {
  if (demoHost && address.hostname === demoHost) return true;
  if (trimmedPath(address.pathname) === '/demo') return true;
  return new URLSearchParams(address.search).get('demo') === '1';
}

export function chooseRoute(address: RouteAddress, platform: PlatformKind, demoHost: string): TopRoute {
  const query = new URLSearchParams(address.search);
  if (address.hash === '#ui-catalog' && isDemoMode(address, demoHost)) return 'catalogue';
  if (query.has('about-window') && platform === 'desktop') return 'about';
  if (query.has('vedud-window') && platform === 'desktop') return 'vedud';
  if (trimmedPath(address.pathname) === '/burn') return 'burn';
  return 'app';
}

/** "/privacy" and "/terms" leave for the maker's own pages when the deployment names them. */
export function externalPageFor(
  pathname: string,
  pages: { privacyUrl: string; termsUrl: string },
): string | null {
  const path = trimmedPath(pathname);
  if (path === '/privacy' && pages.privacyUrl) return pages.privacyUrl;
  if (path === '/terms' && pages.termsUrl) return pages.termsUrl;
  return null;
}
