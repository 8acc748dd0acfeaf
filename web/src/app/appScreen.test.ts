import { describe, expect, it } from 'vitest';
import { chooseAppScreen, type AppScreenFacts } from './appScreen';

const base: AppScreenFacts = {
  web: true,
  localePrefixActive: false,
  locked: false,
  lockReloading: false,
  status: 'authenticated',
  phraseCopyStored: false,
  codeInQuery: false,
  demo: false,
  marketingHost: false,
  notesRequested: false,
};

describe('application screen', () => {
  it.each<[string, Partial<AppScreenFacts>, string]>([
    ['signed in', {}, 'notes'],
    ['locale prefix on the web', { localePrefixActive: true, locked: true }, 'localeOnboarding'],
    ['locale prefix ignored on the desktop', { web: false, localePrefixActive: true }, 'notes'],
    ['locked during a lock reload', { locked: true, lockReloading: true }, 'busy'],
    ['locked', { locked: true, status: 'loading' }, 'lock'],
    ['sign-in did not finish', { status: 'oauth_hydrate_failed' }, 'signInFailed'],
    ['loading on the desktop', { web: false, status: 'loading' }, 'loading'],
    ['loading with a phrase copy', { status: 'loading', phraseCopyStored: true }, 'loading'],
    ['loading with a code query', { status: 'loading', codeInQuery: true }, 'loading'],
    ['loading in demo mode', { status: 'loading', demo: true }, 'loading'],
    ['loading on the web otherwise', { status: 'loading' }, 'onboarding'],
    ['onboarding', { status: 'onboarding' }, 'onboarding'],
    ['custody choice', { status: 'oauth_custody_choice' }, 'onboarding'],
    ['device limit', { status: 'device_limit_reached' }, 'deviceLimit'],
    ['phrase replaced', { status: 'phrase_replaced' }, 'phraseReplaced'],
    ['marketing host', { marketingHost: true }, 'moveToWebApp'],
    ['marketing host once notes are asked for', { marketingHost: true, notesRequested: true }, 'notes'],
    ['marketing host in demo mode', { marketingHost: true, demo: true }, 'notes'],
  ])('%s', (_name, facts, expected) => {
    expect(chooseAppScreen({ ...base, ...facts })).toBe(expected);
  });
});
