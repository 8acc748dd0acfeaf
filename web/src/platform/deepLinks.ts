// Deep links the system hands to the program ("tessellarium:" links on the command line of a first
// or second start) reach the one module that wants them. Each link has one owner; each subscriber
// gets the first link of its owner in a delivered list.
import { parseNoteLink } from '../syntax/shortcutLinks';
import { invoke, listen } from './nativeShell';
import { inNativeShell } from './platform';

export type DeepLinkOwner = 'totp' | 'shortcut' | 'connection' | 'signIn';
/** "open": delivered while running; "launch": the start's own links; "resume": read again on focus. */
export type DeepLinkKind = 'open' | 'launch' | 'resume';
export type DeepLinkTake = (link: string, kind: DeepLinkKind) => void | Promise<void>;

const NEW_URL_EVENT = 'deep-link://new-url';
const GET_CURRENT = 'plugin:deep-link|get_current';

/** The owner of a link, first rule that matches. */
export function deepLinkOwner(link: string): DeepLinkOwner {
  if (/^otpauth(?:-migration)?:\/\//i.test(link.trim())) return 'totp';
  if (parseNoteLink(link) !== null) return 'shortcut';
  try {
    if (new URL(link).searchParams.has('zq_connect')) return 'connection';
  } catch {
    // not a URL: falls through to sign-in, which checks it against its own flow
  }
  return 'signIn';
}

let suppressed: Promise<boolean> | null = null;

/**
 * Whether this process is the relaunch after an update restart, whose command line still holds the
 * old links. Asked once per page; a failure reads as false.
 */
export function relaunchSuppressedArgs(): Promise<boolean> {
  if (!inNativeShell) return Promise.resolve(false);
  suppressed ??= invoke<{ relaunchSuppressedArgs?: unknown }>('updater_target_info')
    .then((info) => info?.relaunchSuppressedArgs === true)
    .catch(() => false);
  return suppressed;
}

interface Subscriber {
  owner: DeepLinkOwner;
  take: DeepLinkTake;
}

const subscribers = new Set<Subscriber>();
let listener: Promise<(() => void) | null> | null = null;

function route(list: unknown, kind: DeepLinkKind, only?: Subscriber): void {
  if (!Array.isArray(list)) return;
  const links = list.filter((entry): entry is string => typeof entry === 'string' && entry !== '');
  if (links.length === 0) return;
  const owners = links.map((link) => ({ link, owner: deepLinkOwner(link) }));
  for (const subscriber of only ? [only] : [...subscribers]) {
    const mine = owners.find((entry) => entry.owner === subscriber.owner);
    if (!mine) continue;
    const failed = (error: unknown) => console.error('Deep-link handler failed:', subscriber.owner, error);
    try {
      const result = subscriber.take(mine.link, kind);
      if (result instanceof Promise) result.catch(failed);
    } catch (error) {
      failed(error);
    }
  }
}

async function readCurrent(): Promise<unknown> {
  try {
    return await invoke(GET_CURRENT);
  } catch {
    return null;
  }
}

async function startListener(): Promise<(() => void) | null> {
  // Only the host hands over links; a page in another window could emit the same event name.
  const unlisten = await listen<unknown>(NEW_URL_EVENT, (event) => {
    if (event.windowLabel === '') route(event.payload, 'open');
  });
  const resume = () => {
    if (document.visibilityState !== 'visible') return;
    void relaunchSuppressedArgs().then(async (skip) => {
      if (!skip) route(await readCurrent(), 'resume');
    });
  };
  window.addEventListener('focus', resume);
  document.addEventListener('visibilitychange', resume);
  return () => {
    unlisten();
    window.removeEventListener('focus', resume);
    document.removeEventListener('visibilitychange', resume);
  };
}

function ensureListener(): Promise<(() => void) | null> {
  if (!inNativeShell) return Promise.resolve(null);
  listener ??= startListener().catch((error: unknown) => {
    console.error('Deep-link listener setup failed:', error);
    // The next subscription tries again.
    listener = null;
    return null;
  });
  return listener;
}

/**
 * Subscribes `take` to the links of `owner`. With `launch`, the start's own links are delivered to
 * this subscriber once the listener is ready, unless this process is an update relaunch.
 */
export function subscribeDeepLinks(owner: DeepLinkOwner, take: DeepLinkTake, options: { launch?: boolean } = {}): { ready: Promise<void>; stop: () => void } {
  const subscriber: Subscriber = { owner, take };
  subscribers.add(subscriber);
  const started = ensureListener();
  const ready = started.then(async (stopListener) => {
    if (stopListener === null || !options.launch || !subscribers.has(subscriber)) return;
    if (await relaunchSuppressedArgs()) return;
    const current = await readCurrent();
    if (subscribers.has(subscriber)) route(current, 'launch', subscriber);
  });
  const stop = () => {
    if (!subscribers.delete(subscriber) || subscribers.size > 0) return;
    const running = listener;
    listener = null;
    suppressed = null;
    void running?.then((stopListener) => stopListener?.());
  };
  return { ready, stop };
}
