import { describe, expect, it } from 'vitest';
import { SUPPORTED_LOCALES, fallbackChain, helpPath, intlLocale, localeFromPath, normalizeLocale } from './locales';

describe('normalizeLocale', () => {
  it.each([
    ['pt-br', 'pt-BR'],
    ['pt-BR', 'pt-BR'],
    ['pt-AO', 'pt-PT'],
    ['pt', 'pt-PT'],
    ['zh-Hant-HK', 'zh-TW'],
    ['zh-hk', 'zh-TW'],
    ['zh-MO', 'zh-TW'],
    ['zh-TW', 'zh-TW'],
    ['zh-SG', 'zh-CN'],
    ['zh', 'zh-CN'],
    ['zh-Hans-CN', 'zh-CN'],
    ['kk-KZ', 'ru'],
    ['kk', 'ru'],
    ['de-AT', 'de'],
    ['  FR  ', 'fr'],
    ['xx', 'en'],
    ['', 'en'],
    [null, 'en'],
    ['sv-FI', 'sv'],
    ['ar-EG', 'ar'],
  ])('%j gives %s', (tag, expected) => {
    expect(normalizeLocale(tag)).toBe(expected);
  });
});

describe('fallback chains', () => {
  it.each([
    ['sk', ['cs', 'en']],
    ['pt', ['pt-PT', 'en']],
    ['zh-HK', ['zh-TW', 'en']],
    ['zh-SG', ['zh-CN', 'en']],
    ['kk', ['ru', 'en']],
    ['zh-TW', ['en']],
    ['de', ['en']],
  ])('%s falls back to %j', (code, chain) => {
    expect(fallbackChain(code)).toEqual(chain);
  });
});

describe('locale addresses and formatting', () => {
  it('has 22 locales with unique prefixes', () => {
    expect(SUPPORTED_LOCALES).toHaveLength(22);
    expect(new Set(SUPPORTED_LOCALES.map((locale) => locale.prefix)).size).toBe(22);
  });

  it.each([
    ['/br/welcome', 'pt-BR'],
    ['/CN', 'zh-CN'],
    ['/pt', 'pt-PT'],
    ['/notes', null],
    ['/', null],
  ])('path %s names %j', (path, expected) => {
    expect(localeFromPath(path)).toBe(expected);
  });

  it('builds help paths and Latin-digit Arabic formatting', () => {
    expect(helpPath('en')).toBe('/help');
    expect(helpPath('zh-TW')).toBe('/tw/help');
    expect(intlLocale('ar')).toBe('ar-u-nu-latn');
    expect(intlLocale('ar-EG')).toBe('ar-EG-u-nu-latn');
    expect(intlLocale('de')).toBe('de');
    expect(new Intl.NumberFormat(intlLocale('ar')).format(123)).toBe('123');
  });
});
