import { describe, expect, it } from 'vitest';
import { defaultPasswordOptions, normalizePasswordOptions } from './options';

describe('password generator options', () => {
  it.each([
    [{ length: 7 }, { length: 20 }],
    [{ length: 129 }, { length: 20 }],
    [{ length: 12.5 }, { length: 20 }],
    [{ length: 8 }, { length: 8 }],
    [{ usernameWords: 5 }, { usernameWords: 2 }],
    [{ usernameWords: 4 }, { usernameWords: 4 }],
    [{ separator: '+' }, { separator: '-' }],
    [{ separator: ' ' }, { separator: ' ' }],
    [{ exactSymbols: -1 }, { exactSymbols: 1 }],
    [{ passphraseLanguage: 'xx' }, { passphraseLanguage: 'en' }],
    [{ passphraseLanguage: 'auto' }, { passphraseLanguage: 'auto' }],
    [{ usernameKind: 'pet' }, { usernameKind: 'words' }],
    [{ usernameSeparator: '+' }, { usernameSeparator: '' }],
    [{ aliasStyle: 'any' }, { aliasStyle: 'plus' }],
    [{ aliasEmail: `  ${'a'.repeat(300)}  ` }, { aliasEmail: 'a'.repeat(254) }],
    [{ aliasDomain: ' @example.com ' }, { aliasDomain: '@example.com' }],
    [{ uppercase: 'yes', mode: 'pin' }, { uppercase: true, mode: 'password' }],
  ])('reads %j as %j', (stored, expected) => {
    expect(normalizePasswordOptions(stored)).toMatchObject(expected);
  });

  it.each([
    [{ capitalize: false }, { capitalize: false, passphraseCapitalize: 'none' }],
    [{ capitalize: false, passphraseCapitalize: 'upper' }, { capitalize: true, passphraseCapitalize: 'upper' }],
    [{ capitalize: true, passphraseCapitalize: 'none' }, { capitalize: false, passphraseCapitalize: 'none' }],
    [{ addNumber: false }, { addNumber: false, passphraseNumbers: 0 }],
    [{ addNumber: false, passphraseNumbers: 3 }, { addNumber: true, passphraseNumbers: 3 }],
    [{ addNumber: true, passphraseNumbers: 0 }, { addNumber: false, passphraseNumbers: 0 }],
    [{ addSymbol: true }, { addSymbol: true, passphraseSymbols: 1 }],
    [{ addSymbol: true, passphraseSymbols: 0 }, { addSymbol: false, passphraseSymbols: 0 }],
    [{ addSymbol: true, passphraseSymbols: 12 }, { addSymbol: true, passphraseSymbols: 1 }],
  ])('couples the passphrase settings: %j reads as %j', (stored, expected) => {
    expect(normalizePasswordOptions(stored)).toMatchObject(expected);
  });

  it('gives the defaults for what is not an object', () => {
    for (const value of [null, [], 'x', 3]) expect(normalizePasswordOptions(value)).toEqual(defaultPasswordOptions());
  });
});
