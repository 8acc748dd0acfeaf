import { beforeAll, describe, expect, it } from 'vitest';
import i18n, { ensureLocaleLoaded } from '../i18n';
import { KNOWN_SIGN_IN_TEXTS, localizedSignInError } from './signInMessages';

describe('sign-in failure texts', () => {
  beforeAll(async () => {
    await ensureLocaleLoaded('de');
    await ensureLocaleLoaded('ja');
  });

  it('shows every known English text word for word in English', () => {
    const english = i18n.getFixedT('en', 'onboarding');
    for (const text of KNOWN_SIGN_IN_TEXTS) expect(localizedSignInError(english, text)).toBe(text);
  });

  it.each(['de', 'ja'])('translates every known text into %s, each differently', (locale) => {
    const local = i18n.getFixedT(locale, 'onboarding');
    const shown = KNOWN_SIGN_IN_TEXTS.map((text) => localizedSignInError(local, text));
    for (const [index, text] of shown.entries()) expect(text, KNOWN_SIGN_IN_TEXTS[index]).not.toBe(KNOWN_SIGN_IN_TEXTS[index]);
    expect(new Set(shown).size).toBe(shown.length);
  });

  it('passes an unknown service text through unchanged', () => {
    const german = i18n.getFixedT('de', 'onboarding');
    expect(localizedSignInError(german, 'quota_exceeded: try tomorrow')).toBe('quota_exceeded: try tomorrow');
  });
});
