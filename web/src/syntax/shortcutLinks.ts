// The program's own link to a note, or to a heading inside it: "tessellarium://note/" + id, then
// optionally "/" + the heading's anchor. The operating system hands such links back to the program.

import { deployment } from '../boot/config';
import { parseJsonRecord } from '../core/json';

export const NATIVE_NOTE_LINK_PREFIX = 'tessellarium://note/';

const NOTE_ID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;
const HEADING_ANCHOR = /^h-[0-9a-f]{8}(?:-(?:[2-9]|[1-9][0-9]))?$/;

/** A note id that a link can carry: a UUID, in either case. */
export function isNoteId(text: string): boolean {
  return NOTE_ID.test(text);
}

/** "h-" and eight lower-case hexadecimal digits, optionally "-2" to "-99" for a repeated heading. */
export function isHeadingAnchor(text: string): boolean {
  return HEADING_ANCHOR.test(text);
}

export type NoteLinkPlace = { id: string; heading?: string };

/**
 * The native link to a note or one of its headings, the id written lower-case. Null when the id is
 * not a UUID or the heading is not an anchor: anything else would address a place the program
 * cannot find again, or put arbitrary text into the link's path.
 */
export function noteNativeLink(place: NoteLinkPlace): string | null {
  if (!isNoteId(place.id)) return null;
  const base = NATIVE_NOTE_LINK_PREFIX + place.id.toLowerCase();
  if (place.heading === undefined) return base;
  return isHeadingAnchor(place.heading) ? `${base}/${place.heading}` : null;
}

/** Where the web form of a link points: the web-app host's origin, or the page's own. */
export interface NoteLinkOrigins {
  /** "https://" + the web-app host, or "" where the deployment has none. */
  webApp: string;
  /** The page's own origin. */
  current: string;
}

function pageOrigins(): NoteLinkOrigins {
  const host = deployment.webAppHost;
  return { webApp: host === '' ? '' : `https://${host}`, current: globalThis.location?.origin ?? '' };
}

/**
 * The note (and heading) a link addresses, or null. The native form must have the host "note" and
 * nothing after the path; the web form only http or https, no user or password, one of the two
 * known origins and the path "/note", with at most "?demo=1" before the fragment.
 */
export function parseNoteLink(url: string, origins: NoteLinkOrigins = pageOrigins()): NoteLinkPlace | null {
  let parsed: URL;
  try {
    parsed = new URL(url.trim());
  } catch {
    return null;
  }
  let path: string;
  if (parsed.protocol === 'tessellarium:') {
    if (parsed.host !== 'note' || parsed.port !== '' || parsed.username !== '' || parsed.password !== '') return null;
    // An empty "?" or "#" leaves nothing in search or hash but still makes another address.
    if (parsed.search !== '' || parsed.hash !== '' || /[?#]/.test(url)) return null;
    path = parsed.pathname.replace(/^\//, '');
  } else if (parsed.protocol === 'http:' || parsed.protocol === 'https:') {
    if (parsed.username !== '' || parsed.password !== '') return null;
    const known = [origins.webApp, origins.current].filter((origin) => origin !== '');
    if (!known.includes(parsed.origin) || parsed.pathname !== '/note') return null;
    if (parsed.search !== '' && parsed.search !== '?demo=1') return null;
    path = parsed.hash.replace(/^#/, '');
  } else {
    return null;
  }
  const parts = path.split('/');
  const [id, heading] = parts;
  if (parts.length > 2 || id === undefined || !isNoteId(id)) return null;
  if (heading === undefined) return { id: id.toLowerCase() };
  return isHeadingAnchor(heading) ? { id: id.toLowerCase(), heading } : null;
}

// A note link opened in the browser before sign-in: kept for this tab until the notes view can open it.
export const PENDING_SHORTCUT_KEY = 'tessellarium.shortcut.pending';
export const PENDING_SHORTCUT_MS = 1_800_000;

export type PendingShortcut = NoteLinkPlace & { at: number };

/** A stored pending shortcut still young enough to use, or null for anything else. */
export function readPendingShortcut(raw: string | null, now: number): PendingShortcut | null {
  const value = parseJsonRecord(raw);
  if (value === null) return null;
  const { id, heading, at } = value;
  if (typeof id !== 'string' || !isNoteId(id) || typeof at !== 'number' || !Number.isFinite(at)) return null;
  if (heading !== undefined && (typeof heading !== 'string' || !isHeadingAnchor(heading))) return null;
  if (now < at || now - at > PENDING_SHORTCUT_MS) return null;
  return heading === undefined ? { id: id.toLowerCase(), at } : { id: id.toLowerCase(), heading, at };
}
