// The application root's choice of screen; the first matching rule wins.

export type AccountStatus =
  | 'loading'
  | 'onboarding'
  | 'oauth_custody_choice'
  | 'authenticated'
  | 'device_limit_reached'
  | 'phrase_replaced'
  | 'oauth_hydrate_failed';

export type AppScreen =
  | 'localeOnboarding'
  | 'busy'
  | 'lock'
  | 'signInFailed'
  | 'loading'
  | 'onboarding'
  | 'deviceLimit'
  | 'phraseReplaced'
  | 'moveToWebApp'
  | 'notes';

export interface AppScreenFacts {
  web: boolean;
  /** The address began with a locale prefix at load and no account was signed in since. */
  localePrefixActive: boolean;
  locked: boolean;
  lockReloading: boolean;
  status: AccountStatus;
  phraseCopyStored: boolean;
  codeInQuery: boolean;
  demo: boolean;
  marketingHost: boolean;
  notesRequested: boolean;
}

export function chooseAppScreen(facts: AppScreenFacts): AppScreen {
  const { status } = facts;
  if (facts.web && facts.localePrefixActive) return 'localeOnboarding';
  if (facts.locked && facts.lockReloading) return 'busy';
  if (facts.locked) return 'lock';
  if (status === 'oauth_hydrate_failed') return 'signInFailed';
  if (status === 'loading' && (facts.phraseCopyStored || !facts.web || facts.codeInQuery || facts.demo)) return 'loading';
  if (status === 'onboarding' || status === 'oauth_custody_choice' || status === 'loading') return 'onboarding';
  if (status === 'device_limit_reached') return 'deviceLimit';
  if (status === 'phrase_replaced') return 'phraseReplaced';
  if (facts.web && facts.marketingHost && !facts.demo && !facts.notesRequested) return 'moveToWebApp';
  return 'notes';
}
