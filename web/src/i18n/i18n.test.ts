import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import i18n, { LANGUAGE_EXPLICIT_KEY, LANGUAGE_KEY, chooseLanguage, ensureLocaleLoaded, ensureVaultLoaded, i18nReady, intlLocale, languageSetting } from './index';

function setBrowserLanguage(language: string) {
  Object.defineProperty(navigator, 'language', { value: language, configurable: true });
}

describe('languages at run time', () => {
  beforeAll(async () => {
    await i18nReady;
  });
  afterEach(async () => {
    localStorage.clear();
    await i18n.changeLanguage('en');
  });

  it('shows the Czech text for a key the Slovak bundle lacks, before the English one', async () => {
    await ensureLocaleLoaded('sk');
    i18n.addResourceBundle('cs', 'common', { onlyCzech: 'jen česky' }, true, true);
    i18n.addResourceBundle('en', 'common', { onlyCzech: 'English only' }, true, true);
    await i18n.changeLanguage('sk');
    expect(i18n.t('onlyCzech')).toBe('jen česky');
    expect(i18n.t('close')).toBe('Zavrieť');
  });

  it('falls back to English and finally to the key itself', async () => {
    await chooseLanguage('fr');
    i18n.addResourceBundle('en', 'common', { englishOnly: 'Only in English' }, true, true);
    expect(i18n.t('englishOnly')).toBe('Only in English');
    expect(i18n.t('no.such.key')).toBe('no.such.key');
  });

  it('a screen\'s deferred texts follow a language chosen while it is open', async () => {
    await ensureVaultLoaded();
    expect(i18n.t('vault:form.copy')).toBe('Copy');
    await chooseLanguage('de');
    expect(i18n.t('vault:form.copy')).toBe('Kopieren');
    expect(i18n.t('vault:expiry.soon', { count: 3 })).toBe('Läuft in 3 Tagen ab');
  });

  it('stores an explicit choice, and "Automatic" follows the system again and clears both keys', async () => {
    setBrowserLanguage('de-DE');
    await chooseLanguage('fr');
    expect(localStorage.getItem(LANGUAGE_KEY)).toBe('fr');
    expect(localStorage.getItem(LANGUAGE_EXPLICIT_KEY)).toBe('1');
    expect(languageSetting()).toBe('fr');
    expect(i18n.t('close')).toBe('Fermer');

    await chooseLanguage('system');
    expect(i18n.language).toBe('de');
    expect(i18n.t('close')).toBe('Schließen');
    expect(localStorage.getItem(LANGUAGE_KEY)).toBeNull();
    expect(localStorage.getItem(LANGUAGE_EXPLICIT_KEY)).toBeNull();
    expect(languageSetting()).toBe('system');
  });

  it('turns the page right-to-left for Arabic while dates keep Latin digits', async () => {
    await chooseLanguage('ar');
    expect(document.documentElement.dir).toBe('rtl');
    expect(document.documentElement.lang).toBe('ar');
    const date = new Intl.DateTimeFormat(intlLocale(i18n.language), { day: 'numeric', month: 'numeric', year: 'numeric' }).format(new Date(2026, 0, 5));
    expect(date).toMatch(/2026/);
    await chooseLanguage('de');
    expect(document.documentElement.dir).toBe('ltr');
  });

  it('follows the language in the page metadata while no account is open', async () => {
    await chooseLanguage('es');
    expect(document.title).toBe('Tessellarium: notas privadas, cifradas en tu dispositivo');
  });
});
