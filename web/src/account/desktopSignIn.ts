// A desktop sign-in through an outside provider ends with the provider sending the browser to a
// "tessellarium:" link. Any web page can send a browser to such a link, so a link completes a
// sign-in only while one started here is waiting, and only the one it names (its `state`). The
// waiting flow is kept in local storage for 10 minutes so that a link which starts the program
// anew can still find it.
import { localStore, readJson, removeKey, writeText } from '../core/storage';
import { subscribeDeepLinks, type DeepLinkKind } from '../platform/deepLinks';
import { isDesktop } from '../platform/platform';

export const DESKTOP_SIGN_IN_KEY = 'tessellarium.signIn.desktopPending';
export const DESKTOP_SIGN_IN_WAIT_MS = 600_000;
const LAST_LINK_KEY = 'tessellarium.signIn.lastLink';

type WaitingFlow = { state: string; at: number };
/** Finishes the flow with the provider's answer (the code exchange); the provider sign-in registers it. */
export type SignInFinisher = (link: URL) => Promise<void>;

let finisher: SignInFinisher | null = null;

export function setSignInFinisher(finish: SignInFinisher | null): void {
  finisher = finish;
}

function randomState(): string {
  const bytes = crypto.getRandomValues(new Uint8Array(16));
  return Array.from(bytes, (byte) => byte.toString(16).padStart(2, '0')).join('');
}

/** Records a sign-in started here; the provider is sent the returned `state` and must bring it back. */
export function beginDesktopSignIn(now = Date.now()): string {
  const state = randomState();
  writeText(DESKTOP_SIGN_IN_KEY, JSON.stringify({ state, at: now } satisfies WaitingFlow), localStore());
  return state;
}

/** The sign-in is done or cancelled: no link completes it any more. */
export function endDesktopSignIn(): void {
  removeKey(DESKTOP_SIGN_IN_KEY, localStore());
}

function waitingFlow(now: number): WaitingFlow | null {
  const value = readJson(DESKTOP_SIGN_IN_KEY, localStore());
  if (typeof value !== 'object' || value === null) return null;
  const { state, at } = value as Record<string, unknown>;
  if (typeof state !== 'string' || state === '' || typeof at !== 'number') return null;
  if (now < at || now - at > DESKTOP_SIGN_IN_WAIT_MS) {
    endDesktopSignIn();
    return null;
  }
  return { state, at };
}

/**
 * The sign-in link's address when it completes the waiting flow, else null. Launch links repeat
 * the program's command line, so one equal to the last seen, or one arriving while a session is
 * already stored, is not used; "resume" links are used only when they are new.
 */
export function signInLinkFor(link: string, kind: DeepLinkKind, facts: { sessionStored: boolean; now: number }): URL | null {
  const last = localStore()?.getItem(LAST_LINK_KEY) ?? null;
  if (kind === 'launch' && (link === last || facts.sessionStored)) return null;
  if (kind === 'resume' && link === last) return null;
  const flow = waitingFlow(facts.now);
  if (flow === null) return null;
  let address: URL;
  try {
    address = new URL(link);
  } catch {
    return null;
  }
  if (address.protocol !== 'tessellarium:' || address.searchParams.get('state') !== flow.state) return null;
  writeText(LAST_LINK_KEY, link, localStore());
  return address;
}

/** The sign-in owner of deep links, for the life of the page. */
export function startSignInLinkHandler(sessionStored: () => boolean): () => void {
  if (!isDesktop()) return () => {};
  const { stop } = subscribeDeepLinks(
    'signIn',
    async (link, kind) => {
      const address = signInLinkFor(link, kind, { sessionStored: sessionStored(), now: Date.now() });
      const finish = finisher;
      if (address === null || finish === null) return;
      endDesktopSignIn();
      await finish(address);
    },
    { launch: true },
  );
  return stop;
}
