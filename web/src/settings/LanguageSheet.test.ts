import { describe, expect, it } from 'vitest';
import { flagOf, localesByNativeName } from './LanguageSheet';

describe('language sheet', () => {
  it('sorts locales by native name with English collation', () => {
    const names = localesByNativeName().map((locale) => locale.nativeName);
    expect(names.slice(0, 3)).toEqual(['Català', 'Čeština', 'Deutsch']);
    expect(names).toHaveLength(22);
  });

  it('draws English with the United States flag', () => {
    expect(flagOf('en')).toBe('🇺🇸');
    expect(flagOf('pt-BR')).toBe('🇧🇷');
  });
});
