// Links leaving the program and clicks on links. Only web, mail, phone and text-message addresses
// ever leave; a link to one of this program's notes opens the note in place; everything else
// ("javascript:", "file:", unknown schemes) is dropped without a word.
import { trimmedPath } from '../boot/routes';
import { readText, removeKey, sessionStore, writeText } from '../core/storage';
import { singleLinkTarget } from '../syntax/noteLinks';
import { parseNoteLink, PENDING_SHORTCUT_KEY, readPendingShortcut, type NoteLinkPlace, type PendingShortcut } from '../syntax/shortcutLinks';
import { openUrl } from './nativeShell';
import { inNativeShell } from './platform';

export interface OpenExternalOptions {
  /** Prefer the system browser to an in-app sheet; the desktop program always uses the browser. */
  browser?: boolean;
  /** Also let "itms-apps://" through (a store page). */
  allowStoreScheme?: boolean;
}

const OUTSIDE_SCHEMES = new Set(['http:', 'https:', 'tel:', 'sms:', 'mailto:']);

let noteLinkHandler: ((place: NoteLinkPlace) => void) | null = null;
let vedudHelpHandler: ((topic: string) => boolean) | null = null;

/** The notes view's way to open a note in place; null when it goes away. */
export function setNoteLinkHandler(handler: ((place: NoteLinkPlace) => void) | null): void {
  noteLinkHandler = handler;
}

/** The quick-note guide's handler of help links (`data-zq-vedud-help`); true when it took the link. */
export function setVedudHelpHandler(handler: ((topic: string) => boolean) | null): void {
  vedudHelpHandler = handler;
}

function parseAddress(url: string): URL | null {
  try {
    // The parser drops tabs and line feeds inside a scheme ("java\nscript:"), so the scheme read
    // here is the one a browser would act on.
    return new URL(url.trim());
  } catch {
    return null;
  }
}

function leavesProgram(address: URL, options: OpenExternalOptions): boolean {
  return OUTSIDE_SCHEMES.has(address.protocol) || (options.allowStoreScheme === true && address.protocol === 'itms-apps:');
}

/**
 * Opens a link the safe way: a note link opens its note when the notes view is there; allowed
 * outside addresses go to the system's handler (in the program) or a new tab (on the web).
 * Rejects only when the opening itself fails.
 */
export async function openExternal(url: string, options: OpenExternalOptions = {}): Promise<void> {
  let written = url.trim();
  if (!inNativeShell && /^\/(?!\/)/.test(written)) written = `${globalThis.location.origin}${written}`;
  const place = parseNoteLink(written);
  if (place !== null) {
    // A native note link never goes to the system: it would only start this program again.
    if (noteLinkHandler !== null) noteLinkHandler(place);
    return;
  }
  const address = parseAddress(written);
  if (address === null || !leavesProgram(address, options)) return;
  if (inNativeShell) {
    await openUrl(address.href);
    return;
  }
  // Web pages get a tab of their own; mail, phone and message links hand over from this one.
  if (address.protocol === 'http:' || address.protocol === 'https:') globalThis.open(address.href, '_blank', 'noopener,noreferrer');
  else globalThis.open(address.href, '_self');
}

/** `openExternal` that logs a failure instead of rejecting. */
export async function openExternalQuietly(url: string, options: OpenExternalOptions = {}): Promise<void> {
  try {
    await openExternal(url, options);
  } catch (error) {
    console.warn('[links] could not open', url, error);
  }
}

/**
 * A link a drawing or canvas element carries: "[[Title]]" names a note and opens it through the
 * notes view; anything else goes to the system browser the safe way (a note address still stays in).
 */
export function openElementLink(link: string, openNote: ((target: string) => void) | undefined): void {
  const target = singleLinkTarget(link);
  if (target !== null) openNote?.(target);
  else void openExternalQuietly(link, { browser: true });
}

/** Whether `openExternal` would do anything with this address (open a note or leave the program). */
export function isOpenableLink(url: string, options: OpenExternalOptions = {}): boolean {
  let written = url.trim();
  if (!inNativeShell && /^\/(?!\/)/.test(written)) written = `${globalThis.location.origin}${written}`;
  if (parseNoteLink(written) !== null) return true;
  const address = parseAddress(written);
  return address !== null && leavesProgram(address, options);
}

export interface LinkClickContext {
  isTouch: boolean;
  /** The user's setting: links in the editor open only with the modifier key. */
  linkModifier: boolean;
  isModifier: (event: MouseEvent) => boolean;
}

// Clicks whose link the router has dealt with; the editor's own click handler leaves them alone.
const routedClicks = new WeakSet<Event>();

export function clickWasRouted(event: Event): boolean {
  return routedClicks.has(event);
}

function hasScheme(href: string): boolean {
  return /^[a-z][a-z0-9+.-]*:/i.test(href.trim());
}

/**
 * The document's capturing click policy in the program: no link ever opens a second web view,
 * allowed links open outside (the editor decides for its own editable text), the rest do nothing.
 */
export function routeLinkClick(event: MouseEvent, context: LinkClickContext): void {
  if (event.defaultPrevented || event.button !== 0) return;
  const target = event.target instanceof Element ? event.target : null;
  const anchor = target?.closest('a');
  if (!anchor) return;
  const anyModifier = event.ctrlKey || event.metaKey || event.shiftKey || event.altKey;
  const help = anchor.getAttribute('data-zq-vedud-help')?.trim() ?? '';
  if (help !== '' && !anyModifier && vedudHelpHandler?.(help) === true) {
    event.preventDefault();
    return;
  }
  const href = anchor.getAttribute('href');
  if (href === null) return;
  const blank = anchor.getAttribute('target') === '_blank';
  let resolved: URL | null;
  try {
    resolved = new URL(href, globalThis.location.href);
  } catch {
    resolved = null;
  }
  const newWindowAsked = !event.metaKey && !event.altKey && (blank || event.ctrlKey || event.shiftKey);
  const samePlace = resolved !== null && resolved.protocol === globalThis.location.protocol && resolved.host === globalThis.location.host;
  if ((newWindowAsked && samePlace) || (blank && !hasScheme(href))) {
    event.preventDefault();
    return;
  }
  if (!hasScheme(href) || !isOpenableLink(href)) return;
  const editable = anchor.closest('[contenteditable]');
  if (!context.isTouch && editable?.getAttribute('contenteditable') === 'true') {
    event.preventDefault();
    return;
  }
  event.preventDefault();
  routedClicks.add(event);
  const inEditor = anchor.closest('.ProseMirror') !== null;
  if (context.linkModifier && inEditor && !context.isTouch && !context.isModifier(event)) return;
  const browser = inEditor || anchor.closest('.zq-detail-notes, [data-open-browser]') !== null;
  void openExternalQuietly(href, { browser });
}

/**
 * At boot: a page opened at "/note" (a web note link) keeps the link for the notes view and shows
 * the plain address instead, so a reload or a shared screen does not carry the note's id on.
 */
export function capturePendingShortcut(demo: boolean, now = Date.now()): void {
  const address = globalThis.location;
  if (trimmedPath(address.pathname) !== '/note') return;
  const place = parseNoteLink(address.href);
  if (place !== null) writeText(PENDING_SHORTCUT_KEY, JSON.stringify({ ...place, at: now }), sessionStore());
  history.replaceState(history.state, '', demo ? '/?demo=1' : '/');
}

export function peekPendingShortcut(now = Date.now()): PendingShortcut | null {
  const pending = readPendingShortcut(readText(PENDING_SHORTCUT_KEY, sessionStore()), now);
  if (pending === null) removeKey(PENDING_SHORTCUT_KEY, sessionStore());
  return pending;
}

export function takePendingShortcut(now = Date.now()): PendingShortcut | null {
  const pending = peekPendingShortcut(now);
  removeKey(PENDING_SHORTCUT_KEY, sessionStore());
  return pending;
}
