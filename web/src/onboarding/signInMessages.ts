import { PUBLISHED_PHRASE_MESSAGE } from '../account/publishedPhrases';
import {
  ACCOUNT_GONE_MESSAGE,
  INVALID_PHRASE_MESSAGE,
  NETWORK_MESSAGE,
  SIGN_IN_BUSY_MESSAGE,
  TIMEOUT_MESSAGE,
  UNEXPECTED_FAILURE_MESSAGE,
} from '../account/signIn';

// The sign-in layer and the service answer in English; the texts it is known to give are shown
// in the user's language, and anything else as it came.

const KNOWN_TEXTS: ReadonlyMap<string, string> = new Map([
  [NETWORK_MESSAGE, 'errors.network'],
  [TIMEOUT_MESSAGE, 'errors.timeout'],
  [UNEXPECTED_FAILURE_MESSAGE, 'errors.unexpected'],
  [PUBLISHED_PHRASE_MESSAGE, 'errors.published'],
  [INVALID_PHRASE_MESSAGE, 'errors.invalidPhrase'],
  [SIGN_IN_BUSY_MESSAGE, 'errors.inProgress'],
  [ACCOUNT_GONE_MESSAGE, 'errors.accountGone'],
  ['Sign-in is disabled in the demo.', 'errors.demo'],
  ['New sign-ups are temporarily paused. Please try again later.', 'errors.signUpsPaused'],
  ['Too many sign-in attempts right now. Please wait a minute and try again.', 'errors.rateLimited'],
  [
    'This login already has a recovery phrase, and a device is still signed in with it. Open the app on the device that holds that phrase, or sign in with it here.',
    'errors.loginHasPhrase',
  ],
  [
    'A privacy filter or proxy on this device removed a header the app needs. Allow this app in its HTTPS filtering settings and try again, because syncing needs the same header.',
    'errors.headerRemoved',
  ],
]);

/** The known English texts, for the bundle check. */
export const KNOWN_SIGN_IN_TEXTS: readonly string[] = [...KNOWN_TEXTS.keys()];

/** A sign-in failure's text in the language of `t` (the "onboarding" namespace). */
export function localizedSignInError(t: (key: string) => string, text: string): string {
  const key = KNOWN_TEXTS.get(text);
  return key === undefined ? text : t(key);
}
