// What the About surfaces say about this build: the version details people paste into a report,
// the bug-report address, the latest release, the maker's pages, and which announcement shows.
import { deployment } from '../boot/config';
import { appVersion } from '../core/version';
import { helpPath } from '../i18n/locales';
import type { OperatingSystem, PlatformKind } from '../platform/platform';

const DESKTOP_SYSTEMS: Record<string, string> = { macOS: 'Mac', Windows: 'Windows', Linux: 'Linux' };

/** Where this copy runs, as the version details name it: "Linux app", "Web, Linux", "Desktop app". */
export function runsWhere(kind: PlatformKind, os: OperatingSystem): string {
  if (kind === 'desktop') return os === 'macOS' || os === 'Windows' || os === 'Linux' ? `${os} app` : 'Desktop app';
  return os && os !== 'unknown' ? `Web, ${os}` : 'Web';
}

/** "v0.974.1 (Linux app)": the text the copy button puts on the clipboard. */
export function versionDetails(kind: PlatformKind, os: OperatingSystem, version: string = appVersion): string {
  return `v${version} (${runsWhere(kind, os)})`;
}

/** The issue tracker's `where` choice for this copy, or null when none fits. */
export function reportWhere(kind: PlatformKind, os: OperatingSystem): string | null {
  if (kind === 'web') return 'In a browser';
  const system = DESKTOP_SYSTEMS[os];
  return system ? `${system} app` : null;
}

/** The tracker's new-issue address with the bug template, the version and, when known, where it runs. */
export function bugReportUrl(kind: PlatformKind, os: OperatingSystem, tracker: string = deployment.issueTrackerUrl, version: string = appVersion): string {
  const query = new URLSearchParams({ template: 'bug_report.yml', version });
  const where = reportWhere(kind, os);
  if (where) query.set('where', where);
  return `${tracker.replace(/\/+$/, '')}/new?${query.toString()}`;
}

/** The release this build describes in its "What's new" card. */
export const LATEST_RELEASE = { version: '0.972', date: '2026-12-07' } as const;

/** The maker's site: its host when configured, else the origin the page came from. */
export function marketingBase(host: string = deployment.marketingHost, origin: string = globalThis.location?.origin ?? ''): string {
  return host === '' ? origin : `https://${host}`;
}

export function makerPages(locale: string, base: string = marketingBase()) {
  return {
    home: `${base}/`,
    downloads: `${base}/#downloads`,
    themes: `${base}/themes`,
    changelog: `${base}/changelog`,
    roadmap: `${base}/roadmap`,
    help: `${base}${helpPath(locale)}`,
  };
}

export type AnnouncementSurface = 'site' | 'app' | 'both';

export interface Announcement {
  id: string;
  surface: AnnouncementSurface;
  textKey: string;
  textNarrowKey: string;
  ctaKey: string;
  ctaNarrowKey: string;
  href: string;
}

/** This build's announcements; the one entry is for the maker's pages, so the application shows none. */
export const ANNOUNCEMENTS: readonly Announcement[] = [
  { id: 'oss-launch', surface: 'site', textKey: 'announcements.ossLaunch', textNarrowKey: 'announcements.ossLaunchNarrow', ctaKey: 'announcements.ossLaunchCta', ctaNarrowKey: 'announcements.ossLaunchCtaNarrow', href: '/changelog' },
];

/** The announcement a banner on `surface` shows: the first for that surface (or both) not dismissed. */
export function visibleAnnouncement(list: readonly Announcement[], surface: 'site' | 'app', dismissed: readonly string[]): Announcement | null {
  return list.find((entry) => (entry.surface === surface || entry.surface === 'both') && !dismissed.includes(entry.id)) ?? null;
}

/** The marketing pages' own record of dismissed announcements; the application keeps its own in the settings. */
export const SITE_DISMISSED_KEY = 'tessellarium.announcementsDismissed';

export function readSiteDismissed(storage: Pick<Storage, 'getItem'> = localStorage): string[] {
  try {
    const value: unknown = JSON.parse(storage.getItem(SITE_DISMISSED_KEY) ?? '[]');
    return Array.isArray(value) ? value.filter((entry): entry is string => typeof entry === 'string') : [];
  } catch {
    // A damaged record dismisses nothing.
    return [];
  }
}

export function dismissOnSite(id: string, storage: Pick<Storage, 'getItem' | 'setItem'> = localStorage): void {
  const current = readSiteDismissed(storage);
  if (!current.includes(id)) storage.setItem(SITE_DISMISSED_KEY, JSON.stringify([...current, id]));
}

/** Only http and https addresses leave the About window. */
export function isWebAddress(address: string): boolean {
  try {
    const protocol = new URL(address).protocol;
    return protocol === 'http:' || protocol === 'https:';
  } catch {
    return false;
  }
}
